// The board tools over a real store: a board built by an agent and read back,
// the refusals of each tool as tables, overlap with another item's place and
// size, arranging, and what the agent may not move or remove of a person's.
#include <gtest/gtest.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "mcpserver/testing/tool_fixture.h"
#include "store/collab/boards.h"

namespace tandrel::mcpserver {
namespace {

using testing::kBg;
using J = base::JsonValue;

using testing::kPerson;

// The helpers work on two levels. board and add go through the tools as the agent would, while
// stored and personNote go straight to the store, so a test can check what was really written and
// put a person's items beside the agent's.
class BoardToolsTest : public testing::ToolTest {
 protected:
  std::string board(Server& s, std::string name = "Checkout") {
    return ok(s, "create_board", J{{"name", name}})["id"].get<std::string>();
  }
  // Hands back the reply's rows, one for each item asked for and in the same order. An item that
  // was already on the board still gets its row, so a test can index the result by its place in
  // the call.
  J add(Server& s, const std::string& b, J items) {
    return ok(s, "add_board_items", J{{"board_id", b}, {"items", std::move(items)}})["items"];
  }
  // Reads past the tools, so a refusal is checked against the store itself. If the read fails, the
  // test is marked failed and goes on with an empty board instead of stopping here.
  store::BoardContents stored(const std::string& b) {
    auto got = store::GetBoard(kBg, *st_, b);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(store::BoardContents{});
  }
  // A person's note on the board, at the place given.
  std::string personNote(const std::string& b, double x, double y) {
    store::BoardItem it;
    it.Kind = "note";
    it.Text = "Ann's note";
    it.X = x;
    it.Y = y;
    auto added = store::AddBoardItems(kBg, *st_, b, {it}, kPerson);
    EXPECT_TRUE(added) << added.error().Message();
    // A failed add gives an empty id, after the expectation above has already marked the test
    // failed.
    return added ? added->front().ID : "";
  }
};

// Five items go in and four are stored, because the second screen names frame f1 again. The reply
// to the add and the later get_board therefore index the same items differently from the second
// row on.
TEST_F(BoardToolsTest, AnAgentBuildsABoardAndReadsItBack) {
  Server& me = server("acc-1");
  const std::string b = board(me);
  J rows = ok(me, "list_boards", J::object())["boards"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], b);
  EXPECT_EQ(rows[0]["items"], 0);
  EXPECT_EQ(rows[0]["authorKind"], "agent");
  EXPECT_TRUE(rows[0]["yours"].get<bool>());
  EXPECT_EQ(rows[0]["fromApp"]["name"], "Checkout");
  EXPECT_EQ(rows[0]["fromApp"]["author"], "acc-1");

  // The arrow and the section name their items by ref, which works because both refs are made
  // earlier in the same call. The second screen has no ref, to show that the match is on the
  // frame.
  J added = add(me, b,
                J::array({J{{"kind", "screen"}, {"ref", "s"}, {"frame_id", "f1"}},
                          J{{"kind", "screen"}, {"frame_id", "f1"}},
                          J{{"kind", "note"}, {"ref", "n"}, {"text", "Why\nthe total is wrong"}},
                          J{{"kind", "arrow"}, {"from", "n"}, {"to", "s"}, {"label", "see"}},
                          J{{"kind", "section"}, {"title", "Pay"}, {"members", {"s", "n"}}}}));
  ASSERT_EQ(added.size(), 5u);
  EXPECT_EQ(added[0]["ref"], "s");
  // With no x and y given, the first item of an empty board lands at 0, 0.
  EXPECT_EQ(added[0]["x"], 0);
  EXPECT_EQ(added[0]["y"], 0);
  // The repeat is matched against an item made a moment before in the same call, not just against
  // items stored by earlier calls.
  EXPECT_EQ(added[1]["id"], added[0]["id"]);
  EXPECT_TRUE(added[1]["existing"].get<bool>());
  EXPECT_FALSE(added[0].contains("existing"));
  // An arrow has no place of its own; it is known by the two items it joins.
  EXPECT_FALSE(added[3].contains("x"));
  // The note goes to the free spot beside the screen, not on it.
  EXPECT_GT(added[2]["x"].get<double>(), 0);

  J got = ok(me, "get_board", J{{"id", b}});
  // The board's count is 3 although four rows follow, so it leaves one kind of item out and must
  // not be used as the length of the list.
  EXPECT_EQ(got["board"]["items"], 3);
  ASSERT_EQ(got["items"].size(), 4u);
  // Row 1 here is row 2 of the add's reply: the repeated screen had a row there but made no stored
  // item.
  const J& note = got["items"][1];
  EXPECT_EQ(note["kind"], "note");
  EXPECT_TRUE(note["yours"].get<bool>());
  EXPECT_GT(note["w"].get<double>(), 0);
  EXPECT_EQ(note["fromApp"]["text"], "Why\nthe total is wrong");
  const J& arrow = got["items"][2];
  EXPECT_FALSE(arrow.contains("x"));
  EXPECT_FALSE(arrow.contains("w"));
  // The refs were good for that one call. What is stored and read back are the ids they stood for.
  EXPECT_EQ(arrow["from"], added[2]["id"]);
  EXPECT_EQ(arrow["to"], added[0]["id"]);
  EXPECT_EQ(arrow["fromApp"]["label"], "see");
  EXPECT_EQ(got["items"][3]["members"], J::array({added[0]["id"], added[2]["id"]}));

  // Every item already there: nothing is written.
  const std::string updated = stored(b).Info.UpdatedAt;
  J again = add(me, b, J::array({J{{"kind", "screen"}, {"frame_id", "f1"}}}));
  EXPECT_TRUE(again[0]["existing"].get<bool>());
  // An unchanged time shows that the board was not touched at all, which a count of its items
  // could not show.
  EXPECT_EQ(stored(b).Info.UpdatedAt, updated);
}

// The board holds exactly one item, the screen, before the table runs. Finding one item after each
// case shows that the call was refused whole, including any good item that came before the bad
// one.
TEST_F(BoardToolsTest, AddRefusesAndWritesNothing) {
  Server& me = server("acc-1");
  const std::string b = board(me);
  // The place is given outright because the overlap case below quotes it as "a screen at 0, 0".
  J screen = add(me, b, J::array({J{{"kind", "screen"}, {"frame_id", "f1"}, {"x", 0}, {"y", 0}}}))[0];
  const std::string sid = screen["id"].get<std::string>();
  const J one = J::array({J{{"kind", "note"}, {"text", "a"}}});
  J many = J::array();
  for (int i = 0; i < 51; ++i) many.push_back(J{{"kind", "note"}, {"text", "a"}});
  // Puts a good note with ref "a" in front of the item under test. The fault is then reported as
  // items[1], and the good note would show up in the store if the call wrote as it went.
  auto item = [](J fields) { return J::array({J{{"kind", "note"}, {"text", "first"}, {"ref", "a"}}, std::move(fields)}); };
  struct Case {
    std::string_view name;
    J args;
    std::string want;
  };
  // The size is read from the store, so the expected sentence follows the fixture's frame and not
  // a number typed here.
  const std::string screen_size = "that is " + base::Sprintf("%v by %v", stored(b).Items[0].W, stored(b).Items[0].H);
  // Each message is compared whole. A fault in one item starts with its index counted from 0, a
  // fault of the whole call has no index, and the last case carries the store's own words, which
  // the tool passes on.
  const Case cases[] = {
      {"no board id", J{{"items", one}}, "board_id is required"},
      {"bad board id", J{{"board_id", "b_12"}, {"items", one}},
       "board_id is not a board or item id; pass it exactly as a tool returned it"},
      {"no such board", J{{"board_id", "b_" + std::string(20, '0')}, {"items", one}},
       "no board b_00000000000000000000 in this project"},
      {"no items", J{{"board_id", b}, {"items", J::array()}}, "items is empty"},
      {"51 items", J{{"board_id", b}, {"items", many}}, "items has 51 entries; the limit is 50 per call"},
      {"x without y", J{{"board_id", b}, {"items", item(J{{"kind", "note"}, {"text", "b"}, {"x", 5}})}},
       "items[1]: give x and y together, or neither"},
      {"bad ref", J{{"board_id", b}, {"items", item(J{{"kind", "note"}, {"text", "b"}, {"ref", "a b"}})}},
       "items[1]: ref is letters, digits, _ and -, up to 40"},
      {"ref twice", J{{"board_id", b}, {"items", item(J{{"kind", "note"}, {"text", "b"}, {"ref", "a"}})}},
       "items[1]: ref is used twice in this call"},
      {"ref before it is made",
       J{{"board_id", b},
         {"items", J::array({J{{"kind", "arrow"}, {"from", sid}, {"to", "later"}},
                             J{{"kind", "note"}, {"text", "b"}, {"ref", "later"}}})}},
       "items[0]: to names no item of this board and no earlier ref of this call"},
      {"kind in capitals", J{{"board_id", b}, {"items", item(J{{"kind", "Note"}})}},
       "items[1]: kind is screen, note, arrow or section"},
      {"empty section", J{{"board_id", b}, {"items", item(J{{"kind", "section"}, {"members", J::array()}})}},
       "items[1]: members lists the items the section goes round"},
      {"arrow without an end", J{{"board_id", b}, {"items", item(J{{"kind", "arrow"}, {"to", "a"}})}},
       "items[1]: from is required"},
      {"screen by neither", J{{"board_id", b}, {"items", item(J{{"kind", "screen"}})}},
       "items[1]: pass exactly one of frame_id and screen_id"},
      {"no such frame", J{{"board_id", b}, {"items", item(J{{"kind", "screen"}, {"frame_id", "f9"}})}},
       "items[1]: no frame f9 in this project"},
      {"note on the screen",
       J{{"board_id", b}, {"items", J::array({J{{"kind", "note"}, {"text", "b"}, {"x", 10}, {"y", 10}}})}},
       "items[0]: at 10, 10 it would lie on item " + sid + ", a screen at 0, 0 " + screen_size +
           "; give it a place clear of that, or leave x and y out to put it after the last item"},
      {"an arrow joining an item to itself",
       J{{"board_id", b}, {"items", J::array({J{{"kind", "arrow"}, {"from", sid}, {"to", sid}}})}},
       "store: board is not valid: an arrow joins two items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(me, "add_board_items", c.args), c.want);
    EXPECT_EQ(stored(b).Items.size(), 1u);
  }
  // The store holds a board to 400 items, and the call adds none past them.
  const std::string full = board(me, "Full");
  // The notes are added by a person through the store, since the tool itself takes at most 50
  // items a call. This leaves the board exactly full.
  std::vector<store::BoardItem> notes(400);
  for (size_t i = 0; i < notes.size(); ++i) {
    notes[i].Kind = "note";
    notes[i].Text = "n";
    // The step of 300 gives each note a place of its own, from 0 for the first to 119700 for the
    // last.
    notes[i].X = static_cast<double>(i) * 300;
  }
  ASSERT_TRUE(store::AddBoardItems(kBg, *st_, full, notes, kPerson));
  // The same single note that is good input elsewhere is refused here, so the full board is the
  // one reason left.
  EXPECT_EQ(refused(me, "add_board_items", J{{"board_id", full}, {"items", one}}),
            "store: board is not valid: a board holds at most 400 items");
  EXPECT_EQ(stored(full).Items.size(), 400u);

  // A note whose edge only touches the screen is placed where asked.
  const double right = stored(b).Items[0].W;
  // The screen starts at x 0, so its width is also the x of its right edge. Overlap has to be a
  // strict test: a note starting exactly on that edge is not moved.
  J touching = add(me, b, J::array({J{{"kind", "note"}, {"text", "b"}, {"x", right}, {"y", 0}}}));
  EXPECT_EQ(touching[0]["x"].get<double>(), right);
}

// First the plain run over the agent's own items, then the refusals with a person's note on the
// board, then a second agent who owns nothing there.
TEST_F(BoardToolsTest, ArrangeMovesOnlyTheAgentsOwnItems) {
  Server& me = server("acc-1");
  const std::string b = board(me);
  J added = add(me, b, J::array({J{{"kind", "note"}, {"text", "one"}, {"ref", "a"}},
                                 J{{"kind", "note"}, {"text", "two"}, {"ref", "b"}},
                                 J{{"kind", "arrow"}, {"from", "a"}, {"to", "b"}}}));
  // Without item_ids the tool takes the agent's own screens and notes. The arrow is not placed, so
  // three items give a count of 2. The second run compares the whole reply as text, so it must
  // list both notes again.
  J got = ok(me, "arrange_board", J{{"board_id", b}, {"layout", "flow"}});
  EXPECT_EQ(got["count"], 2);
  EXPECT_EQ(got["more"], 0);
  ASSERT_EQ(got["moved"].size(), 2u);
  // The same items give the same places.
  EXPECT_EQ(ok(me, "arrange_board", J{{"board_id", b}, {"layout", "flow"}}).dump(), got.dump());

  const std::string theirs = personNote(b, 900, 900);
  // Count and time are joined into one string, taken after the person's note is added, so that
  // this write is not mistaken for one made by a refused call.
  const std::string before = J(stored(b).Items.size()).dump() + stored(b).Info.UpdatedAt;
  struct Case {
    std::string_view name;
    J args;
    std::string want;
  };
  // Naming just an arrow ends in the same words as having nothing to arrange, because an arrow is
  // no screen or note. Naming a person's note is refused outright and not skipped.
  const Case cases[] = {
      {"layout in capitals", J{{"board_id", b}, {"layout", "Row"}}, "layout is row, grid or flow"},
      {"a person's note", J{{"board_id", b}, {"layout", "row"}, {"item_ids", {theirs}}},
       "only a person can do that in Tandrel"},
      {"not on the board", J{{"board_id", b}, {"layout", "row"}, {"item_ids", {"bi_" + std::string(20, '1')}}},
       "board: item bi_11111111111111111111 is not on the board"},
      {"only an arrow", J{{"board_id", b}, {"layout", "row"}, {"item_ids", {added[2]["id"]}}},
       "there are no screens or notes of yours to arrange; name some in item_ids"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(me, "arrange_board", c.args), c.want);
  }
  // The person's note was added last, so it is looked for at the back, still at the x it was
  // given.
  EXPECT_EQ(stored(b).Items.back().X, 900);
  EXPECT_EQ(J(stored(b).Items.size()).dump() + stored(b).Info.UpdatedAt, before);

  Server& other = server("acc-2");
  // Ownership goes by account and not by being an agent: the notes of acc-1 are not there for
  // acc-2 to move.
  EXPECT_EQ(refused(other, "arrange_board", J{{"board_id", b}, {"layout", "grid"}}),
            "there are no screens or notes of yours to arrange; name some in item_ids");
}

// The board ends up with five items: the agent's screen, note and arrow, then a person's note and
// a person's arrow.
TEST_F(BoardToolsTest, RemoveTakesOwnItemsWithTheirArrowsOnly) {
  Server& me = server("acc-1");
  const std::string b = board(me);
  J added = add(me, b, J::array({J{{"kind", "screen"}, {"frame_id", "f1"}, {"ref", "s"}},
                                 J{{"kind", "note"}, {"text", "mine"}, {"ref", "n"}},
                                 J{{"kind", "arrow"}, {"from", "n"}, {"to", "s"}}}));
  const std::string screen = added[0]["id"], note = added[1]["id"], arrow = added[2]["id"];
  const std::string theirs = personNote(b, 2000, 2000);
  // This arrow runs from the person's note to the agent's screen. It makes the screen one that the
  // agent may no longer remove, although the agent added it.
  store::BoardItem person_arrow;
  person_arrow.Kind = "arrow";
  person_arrow.From = theirs;
  person_arrow.To = screen;
  ASSERT_TRUE(store::AddBoardItems(kBg, *st_, b, {person_arrow}, kPerson));

  J many = J::array();
  // One id 51 times over: the limit is on the entries as sent, before repeats are dropped.
  for (int i = 0; i < 51; ++i) many.push_back(note);
  struct Case {
    std::string_view name;
    J ids;
    std::string want;
  };
  const std::string only_person =
      "only a person can remove what another author put on a board, or an item a person has drawn "
      "an arrow on. Remove only items you added";
  // In the case with note and screen, the note alone could be removed. The screen beside it
  // refuses the whole call, so all five items must still be there.
  const Case cases[] = {
      {"none", J::array(), "item_ids is empty"},
      {"51", many, "item_ids has 51 entries; the limit is 50 per call"},
      {"19 hex digits", J{"bi_" + std::string(19, 'a')},
       "item_ids is not a board or item id; pass it exactly as a tool returned it"},
      {"a person's note", J{theirs}, only_person},
      {"a person's arrow on it", J{note, screen}, only_person},
      {"not on the board", J{"bi_" + std::string(20, '2')}, "an item or the board is not in this project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(me, "remove_board_items", J{{"board_id", b}, {"item_ids", c.ids}}), c.want);
    EXPECT_EQ(stored(b).Items.size(), 5u);
  }
  // The id is sent twice and removed once. The agent's arrow starts at the note and goes with it,
  // so two ids come back and 5 - 2 = 3 items stay.
  J removed = ok(me, "remove_board_items", J{{"board_id", b}, {"item_ids", {note, note}}});
  std::vector<std::string> ids = removed["removed"].get<std::vector<std::string>>();
  // Both lists are sorted because the order of the removed ids is not part of what is tested.
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> want{note, arrow};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  EXPECT_EQ(stored(b).Items.size(), 3u);
}

TEST_F(BoardToolsTest, ListAndCreateRefusals) {
  Server& me = server("acc-1");
  // Sixty boards are ten more than the list gives when no limit is asked for, so the reply has to
  // show 50 rows, a count of 60 and 10 more.
  for (int i = 0; i < 60; ++i) board(me, "B" + std::to_string(i));
  J listed = ok(me, "list_boards", J::object());
  EXPECT_EQ(listed["count"], 60);
  EXPECT_EQ(listed["more"], 10);
  EXPECT_EQ(listed["boards"].size(), 50u);
  // The board made first is listed first.
  EXPECT_EQ(listed["boards"][0]["fromApp"]["name"], "B0");
  // The other account sees the same boards, but none may be marked as its own. The search runs
  // over the reply's raw text, so it covers each row at once.
  EXPECT_FALSE(server("acc-2").callTool(kBg, "list_boards", J::object())->structured.find("\"yours\":true") != std::string::npos);

  struct Case {
    std::string_view tool;
    J args;
    std::string want;
  };
  // A tab is refused in the same words as a line break. The long name is one character over its
  // limit, as the two limits asked for are one over theirs.
  const Case cases[] = {
      {"list_boards", J{{"limit", 201}}, "limit must be 1 to 200"},
      {"get_board", J{{"id", "b_x"}}, "id is not a board or item id; pass it exactly as a tool returned it"},
      {"get_board", J{{"id", listed["boards"][0]["id"]}, {"limit", 401}}, "limit must be 1 to 400"},
      {"create_board", J{{"name", "a\tb"}}, "name is one line"},
      {"create_board", J{{"name", "a\nb"}}, "name is one line"},
      {"create_board", J{{"name", std::string(121, 'n')}}, "name has 121 characters; the limit is 120"},
  };
  for (const Case& c : cases) {
    // Several rows share a tool, so the trace carries the wanted message to tell them apart.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(refused(me, c.tool, c.args), c.want);
  }
  // The count is still 60, so none of the refused names left a board behind.
  EXPECT_EQ(ok(me, "list_boards", J::object())["count"], 60);
}

}  // namespace
}  // namespace tandrel::mcpserver
