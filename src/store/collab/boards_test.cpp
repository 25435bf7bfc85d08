// Boards and their items on a real store file: the checks of each kind, who
// may change what, removals that take arrows and empty sections with them,
// and writers on two handles racing for the item limit and an arrow's end.
#include "store/collab/boards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <latch>
#include <thread>

#include "store/testing/planning_fixture.h"
#include "store/internal/raw.h"

namespace tandrel::store {
namespace {

using namespace planningtest;

// The n-th item id of a test: "bi_" and 20 hex digits.
std::string itemID(int n) { return base::Sprintf("bi_%020d", n); }

// Everything but the kind and id keeps its default, so a caller can hand in a kind the store
// doesn't know, such as "sticker". An empty id asks the store to make one.
BoardItem item(std::string kind, std::string id) {
  BoardItem it;
  it.ID = std::move(id);
  it.Kind = std::move(kind);
  return it;
}
// The corner is away from zero, so a stored document shows that both coordinates came through and
// in which order.
BoardItem note(std::string text, std::string id = "") {
  BoardItem it = item("note", std::move(id));
  it.X = 10;
  it.Y = 20;
  it.Text = std::move(text);
  return it;
}
// The frame has to exist in the store the item goes to: "f1" is accepted by the fixture's store,
// "f9" is refused as not found.
BoardItem screen(std::string frame, std::string id = "") {
  BoardItem it = item("screen", std::move(id));
  it.Frame = std::move(frame);
  return it;
}
// Both ends must name items that are on the board already or stand earlier in the same call. An
// arrow listed ahead of its end is refused.
BoardItem arrow(std::string from, std::string to, std::string id = "") {
  BoardItem it = item("arrow", std::move(id));
  it.From = std::move(from);
  it.To = std::move(to);
  return it;
}
// A width or height of 0 means the default size. That is accepted while the section has members;
// with an empty member list, a width of 0 is refused even when a height is given.
BoardItem section(std::vector<std::string> members, std::string id = "", double w = 0,
                  double h = 0) {
  BoardItem it = item("section", std::move(id));
  it.W = w;
  it.H = h;
  it.Members = std::move(members);
  return it;
}
BoardItem draft(std::string title, std::string id = "") {
  BoardItem it = item("draft", std::move(id));
  it.Title = std::move(title);
  return it;
}
// An edit of the item with the fields set by fill.
BoardEdit edit(std::string id, const std::function<void(BoardEdit&)>& fill) {
  // The optional fields start out absent, so a field that fill doesn't set leaves the stored item
  // as it is.
  BoardEdit e;
  e.ID = std::move(id);
  fill(e);
  return e;
}

// The helpers below return values, so they report a failure with EXPECT, since ASSERT works only
// in functions returning void. After a failure they hand back an empty value instead of reading a
// result that holds an error, and the test runs on.
class BoardsTest : public PlanningTest {
 protected:
  std::string newBoard(const Actor& actor = kPerson) {
    auto b = AddBoard(kBg, store(), "Flows", actor);
    EXPECT_TRUE(b) << b.error().Message();
    return b ? b->ID : "";
  }
  // Returns the items as stored, which is how a test learns the ids and times the store filled in.
  std::vector<BoardItem> add(std::string_view board, std::vector<BoardItem> items,
                             const Actor& actor = kPerson) {
    auto r = AddBoardItems(kBg, store(), board, items, actor);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : std::vector<BoardItem>{};
  }
  BoardContents get(std::string_view board) {
    auto b = GetBoard(kBg, store(), board);
    EXPECT_TRUE(b) << b.error().Message();
    return b ? *b : BoardContents{};
  }
  std::vector<std::string> itemIDs(std::string_view board) {
    std::vector<std::string> out;
    for (const BoardItem& it : get(board).Items) out.push_back(it.ID);
    return out;
  }
  // Reads the raw JSON text of the row, so a comparison also covers the order of the keys and
  // which fields were left out.
  std::string doc(std::string_view item) {
    return value("SELECT doc FROM board_items WHERE id = ?", {item});
  }
};

// Each name goes through both AddBoard and RenameBoard, so the two are held to the same rules and
// the same messages.
TEST_F(BoardsTest, BoardNamesAreTrimmedAndChecked) {
  std::string id = newBoard();
  struct Case {
    std::string_view name;
    std::string given;
    std::string stored;  // empty when refused
    std::string message;
  };
  // The limit lies between the second and third case: 120 characters pass and 121 don't. Three
  // spaces are refused as empty, because the length that matters is the one after trimming.
  const Case cases[] = {
      {"blanks around", "  Checkout  ", "Checkout", ""},
      {"120 characters", chars(120), chars(120), ""},
      {"121 characters", chars(121), "",
       "store: board is not valid: the board name is over 120 characters or not text"},
      {"spaces only", "   ", "", "store: board is not valid: the board name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before both calls, so in a refused case one comparison shows that neither the add nor
    // the rename wrote anything.
    std::string before = snapshot();
    auto added = AddBoard(kBg, store(), c.given, kAgent);
    auto renamed = RenameBoard(kBg, store(), id, c.given, kPerson);
    if (c.stored.empty()) {
      EXPECT_TRUE(Refused(status(added), ErrBadBoard, c.message));
      EXPECT_TRUE(Refused(renamed, ErrBadBoard, c.message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(added) << added.error().Message();
    EXPECT_EQ(added->Name, c.stored);
    EXPECT_EQ(added->Author, kAgent);
    EXPECT_TRUE(renamed) << renamed.error().Message();
    // The rename is read back from the store; the call itself returns no more than a status.
    EXPECT_EQ(get(id).Info.Name, c.stored);
  }
  EXPECT_TRUE(Refused(status(AddBoard(kBg, store(), "B", kNoAuthor)), ErrBadBoard,
                      "store: board is not valid: no author"));
}

TEST_F(BoardsTest, OnlyAPersonRenamesOrDeletesABoard) {
  // An agent may create a board and a person may add to it, yet owning the board doesn't let the
  // agent rename or delete it.
  std::string mine = newBoard(kAgent);
  add(mine, {note("an agent's board takes a person's note")}, kPerson);
  // One snapshot serves the four refusals that follow, since none of them may write.
  std::string before = snapshot();
  EXPECT_TRUE(Refused(RenameBoard(kBg, store(), mine, "New", kAgent), ErrPersonOnly,
                      "store: only a person may do this: agent renaming a board"));
  EXPECT_TRUE(Refused(DeleteBoard(kBg, store(), mine, kAgent), ErrPersonOnly,
                      "store: only a person may do this: agent deleting a board"));
  // Asked by a person, so the refusal can come only from the missing board and not from the rule
  // about who may delete.
  EXPECT_TRUE(Refused(DeleteBoard(kBg, store(), "b_missing", kPerson), ErrNotFound,
                      "store: not found: board b_missing"));
  EXPECT_TRUE(Refused(RenameBoard(kBg, store(), "b_missing", "New", kPerson), ErrNotFound,
                      "store: not found: board b_missing"));
  EXPECT_EQ(snapshot(), before);

  // The board still holds the person's note at this point, so the counts below show that deleting
  // it takes its items along.
  ASSERT_TRUE(DeleteBoard(kBg, store(), mine, kPerson));
  EXPECT_EQ(count("boards"), 0);
  EXPECT_EQ(count("board_items"), 0);
  // The board's gone row covers its items.
  EXPECT_EQ(value("SELECT group_concat(id || ' ' || actor_kind || ' ' || actor) FROM boards_gone"),
            mine + " person Ann");
  EXPECT_TRUE(Refused(status(GetBoard(kBg, store(), mine)), ErrNotFound,
                      "store: not found: board " + mine));
}

TEST_F(BoardsTest, ItemsAreStoredWithTheirDocument) {
  std::string id = newBoard();
  // A label means nothing on a note and the width is not whole. Both are set to show that adding
  // an item stores the fields it was given, even those its kind doesn't use.
  BoardItem odd = note("kept as given");
  odd.Label = "not a note's";
  odd.W = 160.5;
  auto stored = add(id, {odd, screen("f1"), draft("Pay", itemID(7))}, kAgent);
  ASSERT_EQ(stored.size(), 3u);
  for (const BoardItem& it : stored) {
    EXPECT_TRUE(it.ID.starts_with("bi_") && it.ID.size() == 23) << it.ID;
    EXPECT_EQ(it.BoardID, id);
    EXPECT_EQ(it.Author, kAgent);
    // Items added in one call share a single creation time, and until something changes them their
    // update time equals it.
    EXPECT_EQ(it.CreatedAt, stored[0].CreatedAt);
    EXPECT_EQ(it.UpdatedAt, it.CreatedAt);
  }
  // An id chosen by the caller is kept; the two items before this one came without ids and were
  // given new ones.
  EXPECT_EQ(stored[2].ID, itemID(7));
  // The corner is written even when it is 0, as the screen's document below shows. Other fields
  // are left out while empty or zero, so the height doesn't appear here.
  EXPECT_EQ(doc(stored[0].ID), R"({"x":10,"y":20,"w":160.5,"text":"kept as given","label":"not a note's"})");
  EXPECT_EQ(doc(stored[1].ID), R"({"x":0,"y":0,"frame":"f1"})");

  BoardContents got = get(id);
  // Reading the board returns the same items in the order of the call, equal in every field.
  EXPECT_EQ(got.Items, stored);
  EXPECT_EQ(got.Info.Items, 3);
  // Adding items also moves the board's own update time, to the same moment as the new items'
  // creation.
  EXPECT_EQ(got.Info.UpdatedAt, stored[0].CreatedAt);
  auto boards = ListBoards(kBg, store());
  ASSERT_TRUE(boards) << boards.error().Message();
  ASSERT_EQ(boards->size(), 1u);
  // ListBoards and GetBoard must agree on the whole record, item count included.
  EXPECT_EQ(boards->front(), got.Info);

  // A move sets the corner in place and leaves the rest of the document.
  ASSERT_TRUE(MoveBoardItems(kBg, store(), id, {{stored[0].ID, 5.5, -2}}, kAgent));
  EXPECT_EQ(doc(stored[0].ID), R"({"x":5.5,"y":-2,"w":160.5,"text":"kept as given","label":"not a note's"})");
}

// Arrows use up places but aren't counted in Board::Items: 299 notes and 100 arrows fill 399 of
// the 400 places, while the board reports 299 items.
TEST_F(BoardsTest, ABoardHoldsAtMost400ItemsArrowsIncluded) {
  std::string id = newBoard();
  std::vector<BoardItem> items;
  for (int i = 0; i < 299; ++i) items.push_back(note("n", itemID(i)));
  // Arrow i joins notes i and i + 1. The last one, with i = 99, ends at note 100, which is among
  // the 299 notes placed earlier in the same list.
  for (int i = 0; i < 100; ++i) items.push_back(arrow(itemID(i), itemID(i + 1)));
  add(id, items);
  EXPECT_EQ(get(id).Info.Items, 299);

  const std::string full = "store: board is not valid: a board holds at most 400 items";
  std::string before = snapshot();
  // One place is left and two notes are asked for, 399 + 2 = 401. The call is refused as a whole;
  // the first note is not squeezed in.
  EXPECT_TRUE(Refused(status(AddBoardItems(kBg, store(), id, {note("a"), note("b")}, kPerson)),
                      ErrBadBoard, full));
  EXPECT_EQ(snapshot(), before);
  // Filling the last place shows that 400 itself is allowed, so the next single item is the first
  // one over.
  add(id, {note("the 400th")});
  before = snapshot();
  EXPECT_TRUE(Refused(status(AddBoardItems(kBg, store(), id, {note("the 401st")}, kAgent)),
                      ErrBadBoard, full));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(count("board_items"), 400);
}

// The three items placed first, a note, a section and an arrow, stay on the board for all cases.
// Later cases use their ids as a taken id, as arrow ends and as section members.
TEST_F(BoardsTest, EachKindIsChecked) {
  std::string id = newBoard();
  add(id, {note("present", itemID(1)), section({itemID(1)}, itemID(2)),
           arrow(itemID(1), itemID(2), itemID(3))});
  const double nan = std::nan("");
  BoardItem huge = note("far");
  huge.X = 1'000'001;
  BoardItem not_a_number = note("nan");
  // NaN compares false with every number, so a range check that only looks for values too small or
  // too large would let it through. It must be refused like a distant position.
  not_a_number.H = nan;
  BoardItem negative = note("small");
  negative.W = -1;
  BoardItem long_role = draft("Pay");
  long_role.Role = chars(121);

  // An empty message marks a case that succeeds; want is then not looked at, so the ErrBadBoard
  // given there is a filler.
  struct Case {
    std::string_view name;
    std::vector<BoardItem> items;
    base::Error want;  // ErrBadBoard, ErrNotFound; success when message is empty
    std::string message;
  };
  const std::string bad = "store: board is not valid: ";
  // The cases share one board and the successful ones leave their items on it, so ids 10 to 12 are
  // taken once those have run. Cases that are to be refused for another reason use ids 20 and 21,
  // which therefore must never get stored.
  const Case cases[] = {
      {"an arrow after its ends", {note("a", itemID(10)), note("b", itemID(11)),
                                   arrow(itemID(10), itemID(11))}, ErrBadBoard, ""},
      {"an empty id gets a new one", {note("fresh")}, ErrBadBoard, ""},
      {"a section holding a draft", {draft("Pay", itemID(12)), section({itemID(12), itemID(1)})},
       ErrBadBoard, ""},
      {"a sized section without members", {section({}, "", 240, 160)}, ErrBadBoard, ""},
      {"a board id as item id", {note("x", "b_00000000000000000001")}, ErrBadBoard,
       bad + "item id \"b_00000000000000000001\""},
      {"upper-case hex", {note("x", "bi_0000000000000000000A")}, ErrBadBoard,
       bad + "item id \"bi_0000000000000000000A\""},
      {"a present item's id", {note("x", itemID(1))}, ErrBadBoard,
       bad + "item id " + itemID(1) + " is used twice"},
      {"one id twice in a call", {note("x", itemID(20)), note("y", itemID(20))}, ErrBadBoard,
       bad + "item id " + itemID(20) + " is used twice"},
      {"an arrow before its ends", {arrow(itemID(21), itemID(1)), note("a", itemID(21))},
       ErrBadBoard, bad + "an arrow's end \"" + itemID(21) + "\" is not an item of the board"},
      {"an arrow to an arrow", {arrow(itemID(1), itemID(3))}, ErrBadBoard,
       bad + "an arrow's end \"" + itemID(3) + "\" is not an item of the board"},
      {"an arrow to itself", {arrow(itemID(1), itemID(1))}, ErrBadBoard,
       bad + "an arrow joins two items"},
      {"a long arrow label", {[&] { auto a = arrow(itemID(1), itemID(2)); a.Label = chars(121); return a; }()},
       ErrBadBoard, bad + "the arrow label is over 120 characters or not text"},
      {"a section in a section", {section({itemID(2)})}, ErrBadBoard,
       bad + "a section's member " + itemID(2) + " is not a screen or note of the board"},
      {"a section without members or width", {section({}, "", 0, 160)}, ErrBadBoard,
       bad + "a section with no members needs a size"},
      {"an empty note", {note(" \t")}, ErrBadBoard, bad + "the note is empty"},
      {"a long note", {note(chars(4001))}, ErrBadBoard,
       bad + "the note is over 4000 characters or not text"},
      {"far away", {huge}, ErrBadBoard, bad + "a position or size is out of range"},
      {"not a number", {not_a_number}, ErrBadBoard, bad + "a position or size is out of range"},
      {"a negative size", {negative}, ErrBadBoard, bad + "a size is negative"},
      {"a screen without a frame", {screen("")}, ErrBadBoard, bad + "a screen item needs a frame"},
      {"a draft without a title", {draft("  ")}, ErrBadBoard, bad + "the draft title is empty"},
      {"a long draft role", {long_role}, ErrBadBoard,
       bad + "the draft role is over 120 characters or not text"},
      {"another kind", {item("sticker", "")}, ErrBadBoard, bad + "item kind \"sticker\""},
      {"a frame that is not there", {note("fine"), screen("f1"), screen("f9")}, ErrNotFound,
       "store: not found: frame not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    auto r = AddBoardItems(kBg, store(), id, c.items, kPerson);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->size(), c.items.size());
      continue;
    }
    EXPECT_TRUE(Refused(status(r), c.want, c.message));
    // Some refused calls begin with a good item, such as the note "fine" ahead of the missing
    // frame "f9". An unchanged snapshot means that such items were not kept either.
    EXPECT_EQ(snapshot(), before);
  }
  std::string before = snapshot();
  EXPECT_TRUE(Refused(status(AddBoardItems(kBg, store(), id, {note("x")}, kNoAuthor)), ErrBadBoard,
                      "store: board is not valid: no author"));
  EXPECT_TRUE(Refused(status(AddBoardItems(kBg, store(), "b_missing", {note("x")}, kPerson)),
                      ErrNotFound, "store: not found: board b_missing"));
  EXPECT_EQ(snapshot(), before);
}

// A project that has captured nothing yet has no frames: every kind but a
// screen goes on its boards, and an empty call adds nothing.
TEST_F(BoardsTest, AStoreWithoutFramesTakesItemsOtherThanScreens) {
  // A second store under its own file names, so the frames of the fixture's store aren't in it.
  auto fresh = Store::OpenAt(kBg, dir_ / "fresh.db", dir_ / "fresh-blobs");
  ASSERT_TRUE(fresh) << fresh.error().Message();
  // The result holds a pointer to the store, hence the two dereferences. The reference is good for
  // as long as fresh is.
  Store& s = **fresh;
  auto board = AddBoard(kBg, s, "First ideas", kPerson);
  ASSERT_TRUE(board) << board.error().Message();
  const std::string id = board->ID;

  // An empty list is a success with an empty answer, not an error.
  auto empty = AddBoardItems(kBg, s, id, {}, kAgent);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->empty());
  auto stored = AddBoardItems(kBg, s, id,
                              {note("start here", itemID(1)), section({itemID(1)}, itemID(2)),
                               draft("Sign in", itemID(3))},
                              kAgent);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->size(), 3u);
  auto got = GetBoard(kBg, s, id);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Items, *stored);
  // Frame "f1" is the one other tests use with success; here no such frame exists. The note in
  // front of it must not stay behind, so the board is read again below and still has 3 items.
  EXPECT_TRUE(Refused(status(AddBoardItems(kBg, s, id, {note("fine"), screen("f1")}, kPerson)),
                      ErrNotFound, "store: not found: frame not found"));
  got = GetBoard(kBg, s, id);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Items.size(), 3u);
  ASSERT_TRUE(s.Close());
}

// The id of a removed item stays recorded as removed: giving it to a new
// item is refused like any id used twice, and nothing is written.
TEST_F(BoardsTest, ARemovedItemsIdIsNotUsedAgain) {
  std::string id = newBoard();
  const std::string reused = itemID(42);
  add(id, {note("first", reused), note("stays")}, kAgent);
  // The agent may do this because the item is its own. The id then leaves the board's items but
  // remains taken.
  auto removed = RemoveBoardItems(kBg, store(), id, {reused}, kAgent);
  ASSERT_TRUE(removed) << removed.error().Message();

  std::string before = snapshot();
  // Being a person gives no exemption: the rule is about the id, not about who asks.
  for (const Actor& actor : {kAgent, kPerson}) {
    SCOPED_TRACE(actor.Kind);
    EXPECT_TRUE(Refused(status(AddBoardItems(kBg, store(), id, {note("again", reused)}, actor)),
                        ErrBadBoard,
                        "store: board is not valid: item id " + reused + " is used twice"));
    EXPECT_EQ(snapshot(), before);
  }
  // Nor on another board; the board it came from keeps what it had.
  std::string other = newBoard();
  // Creating the second board changed the store, so the earlier snapshot no longer serves.
  before = snapshot();
  // The first note of the call is fine by itself. With the reused id behind it, nothing of the
  // call is kept.
  EXPECT_TRUE(Refused(status(AddBoardItems(kBg, store(), other, {note("x"), note("again", reused)},
                                           kPerson)),
                      ErrBadBoard));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(get(id).Items.size(), 1u);
}

// The arrow belongs to the agent that tries to move it, so its refusal comes from the kind and not
// from the author. An arrow has no place of its own; it follows its ends.
TEST_F(BoardsTest, MovesAreCheckedAndOwned) {
  std::string id = newBoard();
  add(id, {note("person's", itemID(1)), note("other", itemID(2))}, kPerson);
  add(id, {note("agent's", itemID(3)), arrow(itemID(1), itemID(3), itemID(4))}, kAgent);
  struct Case {
    std::string_view name;
    std::vector<BoardMove> moves;
    Actor actor;
    base::Error want;
    std::string message;  // empty: the move succeeds
  };
  // The successful moves change the board for the cases after them. In the case "another author's"
  // the agent's own item comes first in the list, so the unchanged snapshot shows that a permitted
  // move is dropped when a later one is refused.
  const Case cases[] = {
      {"an agent moves its own note", {{itemID(3), 1, 2}}, kAgent, ErrBadBoard, ""},
      {"a person moves anybody's", {{itemID(3), -3, 4}, {itemID(1), 0, 0}}, kPerson, ErrBadBoard,
       ""},
      {"an empty list, whoever and wherever", {}, kNoAuthor, ErrBadBoard, ""},
      {"an arrow", {{itemID(4), 1, 2}}, kAgent, ErrBadBoard,
       "store: board is not valid: item " + itemID(4) + " can't be placed at (1, 2)"},
      {"too far", {{itemID(1), 1'000'001, 0}}, kPerson, ErrBadBoard,
       "store: board is not valid: item " + itemID(1) + " can't be placed at (1.000001e+06, 0)"},
      {"another author's", {{itemID(3), 1, 1}, {itemID(1), 1, 1}}, kAgent, ErrPersonOnly,
       "store: only a person may do this: agent moving another author's item"},
      {"another agent's", {{itemID(3), 1, 1}}, kOtherAgent, ErrPersonOnly,
       "store: only a person may do this: agent moving another author's item"},
      {"an item not there", {{itemID(9), 1, 1}}, kPerson, ErrNotFound,
       "store: not found: item " + itemID(9) + " on board " + id},
      {"no author", {{itemID(1), 1, 1}}, kNoAuthor, ErrBadBoard,
       "store: board is not valid: no author"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    // An empty list is sent to a board that doesn't exist, and by an actor without a name. It
    // still succeeds, so the call must return before it looks at the board or the author.
    auto st = MoveBoardItems(kBg, store(), c.moves.empty() ? "b_missing" : id, c.moves, c.actor);
    if (!c.message.empty()) {
      EXPECT_TRUE(Refused(st, c.want, c.message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    if (c.moves.empty()) {
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    BoardContents b = get(id);
    for (const BoardMove& m : c.moves) {
      for (const BoardItem& it : b.Items) {
        if (it.ID != m.ID) continue;
        EXPECT_EQ(it.X, m.X);
        EXPECT_EQ(it.Y, m.Y);
        // A move stamps the item and its board with one and the same time.
        EXPECT_EQ(it.UpdatedAt, b.Info.UpdatedAt);
        // Times are strings and are compared as text, so this depends on a format in which later
        // times also sort later.
        EXPECT_GT(it.UpdatedAt, it.CreatedAt);
      }
    }
  }
}

TEST_F(BoardsTest, EditsChangeWhatFitsTheKind) {
  std::string id = newBoard();
  add(id, {note("person's", itemID(1)), draft("Pay", itemID(2))}, kPerson);
  add(id, {arrow(itemID(1), itemID(2), itemID(3))}, kAgent);
  // Read once, ahead of the loop: edits change the item's update time but must leave the board's
  // alone, through all the cases.
  std::string board_updated = get(id).Info.UpdatedAt;

  struct Case {
    std::string_view name;
    BoardEdit edit;
    Actor actor;
    std::string doc;      // after a successful edit
    std::string message;  // of a refusal
    base::Error want = ErrBadBoard;
  };
  // Edits that succeed build on each other, so each document shows the item after all edits up to
  // then. A field that doesn't fit the kind is dropped here, as the note's label and role are,
  // whereas AddBoardItems stores such a field as given.
  const Case cases[] = {
      {"a label on a note is ignored", edit(itemID(1), [](BoardEdit& e) { e.Label = "x"; }), kPerson,
       R"({"x":10,"y":20,"text":"person's"})", ""},
      {"a note's text", edit(itemID(1), [](BoardEdit& e) { e.Text = "new words", e.Role = "ignored"; }), kPerson,
       R"({"x":10,"y":20,"text":"new words"})", ""},
      {"a draft's fields",
       edit(itemID(2),
            [](BoardEdit& e) {
              // The keys come out in the document's fixed order, screen before title before text,
              // whatever order the edit sets them in.
              e.Text = "note", e.Title = "Pay now", e.Role = "cashier", e.Screen = "sc1";
              e.Shipped = true;
            }),
       kPerson,
       R"({"x":0,"y":0,"screen":"sc1","title":"Pay now","text":"note","role":"cashier","shipped":true})",
       ""},
      {"an agent's own arrow", edit(itemID(3), [](BoardEdit& e) { e.Label = "then"; }), kAgent,
       R"({"x":0,"y":0,"from":")" + itemID(1) + R"(","to":")" + itemID(2) + R"(","label":"then"})",
       ""},
      {"an agent on a person's note", edit(itemID(1), [](BoardEdit& e) { e.Text = "mine"; }), kAgent, "",
       "store: only a person may do this: agent editing another author's item", ErrPersonOnly},
      {"a note made too long", edit(itemID(1), [](BoardEdit& e) { e.Text = chars(4001); }), kPerson, "",
       "store: board is not valid: the note is over 4000 characters or not text"},
      {"a draft's title cleared", edit(itemID(2), [](BoardEdit& e) { e.Title = ""; }), kPerson, "",
       "store: board is not valid: the draft title is empty"},
      {"an item not there", edit(itemID(9), [](BoardEdit& e) { e.Text = "x"; }), kPerson, "",
       "store: not found: item " + itemID(9) + " on board " + id, ErrNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    std::string item_updated = value("SELECT updated_at FROM board_items WHERE id = ?", {c.edit.ID});
    auto st = EditBoardItem(kBg, store(), id, c.edit, c.actor);
    if (!c.message.empty()) {
      EXPECT_TRUE(Refused(st, c.want, c.message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(doc(c.edit.ID), c.doc);
    // This holds for the ignored label too: an edit that changes nothing in the document still
    // advances the item's update time.
    EXPECT_GT(value("SELECT updated_at FROM board_items WHERE id = ?", {c.edit.ID}), item_updated);
    EXPECT_EQ(get(id).Info.UpdatedAt, board_updated);
  }
}

// Each case lays out a fresh board, removes some items and checks the answer, what is left and the
// record of removed ids. The boards stay in the store until the end, where the sections still
// there are read together.
TEST_F(BoardsTest, RemovalsTakeArrowsAndEmptySectionsWithThem) {
  // Symbolic ids; each case's items get ids of their own, since ids are never given twice.
  const std::string S = "S", N = "N", A1 = "A1", A2 = "A2", SEC = "SEC", A3 = "A3", SEC2 = "SEC2";
  const std::vector<std::string> symbols = {S, N, A1, A2, SEC, A3, SEC2};
  int round = 0;
  // The number is round * 10 plus the symbol's place counted from 1: in round 1, "N" is second and
  // becomes item 12. Seven symbols fit within ten, so rounds never share an id. The round is read
  // at each call, so the same symbol gives another id in the next case.
  auto real = [&](const std::string& sym) {
    auto at = std::find(symbols.begin(), symbols.end(), sym);
    return itemID(round * 10 + static_cast<int>(at - symbols.begin()) + 1);
  };
  auto realAll = [&](std::vector<std::string> syms) {
    for (std::string& x : syms) x = real(x);
    return syms;
  };
  // One call to AddBoardItems has one author, so items by different authors have to be added step
  // by step.
  struct Step {
    Actor author;
    BoardItem item;
  };
  struct Case {
    std::string_view name;
    std::vector<Step> layout;
    std::vector<std::string> remove;
    Actor actor;
    std::vector<std::string> removed;  // in the answer's order
    std::vector<std::string> left;     // the board's items after, in board order
    std::string message = {};          // of a refusal
    base::Error want = ErrPersonOnly;
  };
  // In the first case, removing S takes arrows A1 and A2 with it. That empties SEC, which goes too
  // and takes its arrow A3, while SEC2 still holds N and stays. The agent's cases show the limits:
  // a person's arrow on the named item stops the removal altogether, but a person's section, or a
  // person's arrow on an emptied section, only makes that section stay.
  const Case cases[] = {
      {"a person removes a screen, its arrows and the section it empties",
       {{kAgent, screen("f1", S)}, {kPerson, note("n", N)}, {kAgent, arrow(S, N, A1)},
        {kPerson, arrow(N, S, A2)}, {kPerson, section({S}, SEC)}, {kAgent, arrow(SEC, N, A3)},
        {kPerson, section({S, N}, SEC2)}},
       {S}, kPerson, {S, A1, A2, SEC, A3}, {N, SEC2}},
      {"an agent may not remove its screen under a person's arrow",
       {{kAgent, screen("f1", S)}, {kPerson, note("n", N)}, {kPerson, arrow(S, N, A1)}},
       {S}, kAgent, {}, {},
       "store: only a person may do this: agent removing an item another author's arrow is on"},
      {"an agent's screen leaves a person's section empty but sized",
       {{kAgent, screen("f1", S)}, {kPerson, section({S}, SEC, 0, 90)}},
       {S}, kAgent, {S}, {SEC}},
      {"an agent's own section goes with its own arrows",
       {{kAgent, screen("f1", S)}, {kAgent, note("n", N)}, {kAgent, section({S}, SEC)},
        {kAgent, arrow(SEC, N, A1)}},
       {S}, kAgent, {S, SEC, A1}, {N}},
      {"a person's arrow keeps an agent's emptied section",
       {{kAgent, screen("f1", S)}, {kAgent, note("n", N)}, {kAgent, section({S}, SEC, 300, 200)},
        {kPerson, arrow(N, SEC, A1)}},
       {S}, kAgent, {S}, {N, SEC, A1}},
      {"removing a section takes its arrows and leaves its members",
       {{kPerson, note("n", N)}, {kPerson, section({N}, SEC)}, {kAgent, arrow(SEC, N, A1)}},
       {SEC}, kPerson, {SEC, A1}, {N}},
      {"an id given twice is removed once", {{kPerson, note("n", N)}}, {N, N}, kPerson, {N}, {}},
      {"another author's item", {{kPerson, note("n", N)}}, {N}, kAgent, {}, {},
       "store: only a person may do this: agent removing another author's item"},
      {"an item not there", {{kPerson, note("n", N)}}, {S}, kPerson, {}, {},
       "store: not found: item ", ErrNotFound},
  };
  std::string first_n;  // the real id of N in the first case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raised before the first use of real, so the ids below belong to this case.
    ++round;
    if (round == 1) first_n = real(N);
    std::string id = newBoard();
    for (const Step& s : c.layout) {
      BoardItem it = s.item;
      it.ID = real(it.ID);
      // An empty end must stay empty. Passed to real, it would match no symbol and still come back
      // as an id, number 8 of the round.
      if (!it.From.empty()) it.From = real(it.From);
      if (!it.To.empty()) it.To = real(it.To);
      it.Members = realAll(it.Members);
      add(id, {it}, s.author);
    }
    std::string before = snapshot();
    auto r = RemoveBoardItems(kBg, store(), id, realAll(c.remove), c.actor);
    if (!c.message.empty()) {
      // The not-found text names an item id and a board id that exist only once the round has
      // begun, so the table holds just its beginning and the rest is joined on here.
      std::string message =
          c.want.SameAs(ErrNotFound) ? c.message + real(S) + " on board " + id : c.message;
      EXPECT_TRUE(Refused(status(r), c.want, message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, realAll(c.removed));
    EXPECT_EQ(itemIDs(id), realAll(c.left));
    // Arrows and sections that went along are recorded just like the items named in the call, and
    // under the actor who removed them, not under their authors.
    for (const std::string& gone : realAll(c.removed)) {
      EXPECT_EQ(value("SELECT actor_kind || ' ' || actor FROM boards_gone WHERE id = ?", {gone}),
                c.actor.Kind + " " + c.actor.Name);
    }
  }
  // The sections that stayed, as the cases above left them.
  auto sized = dbOf(store()).query(kBg, "SELECT doc FROM board_items WHERE kind = 'section' ORDER BY no");
  ASSERT_TRUE(sized);
  std::vector<std::string> docs;
  for (const auto& r : sized->Values) docs.push_back(str(r[0]));
  // Three sections are left. The first case's SEC2 has lost S and lists only N. The person's
  // emptied section had height 90 and no width, and gets width 240, since a section without
  // members needs a size. The last had 300 by 200 and keeps it.
  EXPECT_EQ(docs, (std::vector<std::string>{
                      R"({"x":0,"y":0,"members":[")" + first_n + R"("]})",
                      R"({"x":0,"y":0,"w":240,"h":90})",
                      R"({"x":0,"y":0,"w":300,"h":200})",
                  }));
}

// Two handles on one file, as two processes of one project have: each write
// reads the board inside its own transaction, so neither passes the limit or
// leaves an arrow whose end is gone.
TEST_F(BoardsTest, RacingWritersKeepTheBoardsRules) {
  // Opened on the same database path as the fixture's store, so both handles write to the same
  // boards.
  auto second = Store::OpenAt(kBg, dbPath(), dir_ / "blobs");
  ASSERT_TRUE(second) << second.error().Message();
  Store* handles[2] = {&store(), second->get()};

  // Two calls of four items each race for the last four places of a board:
  // exactly one of them gets in.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::string id = newBoard();
    // The copies carry no id, so each is given its own; copies with a preset id would be refused
    // as used twice.
    add(id, std::vector<BoardItem>(396, note("n")));
    std::atomic<int> won = 0;
    {
      // Neither thread goes on until both have arrived, which brings the two writes as close
      // together as possible. It is declared ahead of the threads so that it outlives them.
      std::latch start(2);
      // A jthread joins when destroyed, so both writers are done at the end of this block and the
      // count can be read after it.
      std::vector<std::jthread> writers;
      for (Store* h : handles) {
        // The handle is captured by value, because the loop variable changes while the first
        // thread may still be running.
        writers.emplace_back([&, h] {
          start.arrive_and_wait();
          // The first call brings the board to 396 + 4 = 400. The second would make it 404 and
          // must see the first one's items to be refused.
          auto r = AddBoardItems(kBg, *h, id, std::vector<BoardItem>(4, note("more")), kAgent);
          if (r) {
            ++won;
            return;
          }
          EXPECT_TRUE(Refused(status(r), ErrBadBoard,
                              "store: board is not valid: a board holds at most 400 items"));
        });
      }
    }
    EXPECT_EQ(won, 1);
    EXPECT_EQ(count("board_items", "board_id = '" + id + "'"), 400);
  }

  // An arrow to an item that is being removed, and a move of it.
  std::string race = newBoard();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // All rounds use one board. Each leaves only y behind, since an arrow that got in goes away
    // with x, so the board stays far below its limit.
    std::vector<BoardItem> ends = add(race, {note("x"), note("y")}, kAgent);
    const std::string x = ends[0].ID, y = ends[1].ID;
    base::Status linked, moved;
    {
      std::latch start(2);
      std::jthread remover([&] {
        start.arrive_and_wait();
        // A person may remove any author's items, so this must succeed whether or not the agent's
        // arrow has arrived on x.
        auto r = RemoveBoardItems(kBg, *handles[0], race, {x}, kPerson);
        EXPECT_TRUE(r) << r.error().Message();
      });
      std::jthread linker([&] {
        start.arrive_and_wait();
        // The removal can land before, between or after these two writes. Each may therefore
        // succeed or fail, and the checks below accept both outcomes but only one reason for a
        // failure.
        linked = status(AddBoardItems(kBg, *handles[1], race, {arrow(y, x)}, kAgent));
        moved = MoveBoardItems(kBg, *handles[1], race, {{x, 50, 50}}, kAgent);
      });
    }
    if (!linked) {
      EXPECT_TRUE(Refused(linked, ErrBadBoard,
                          "store: board is not valid: an arrow's end \"" + x +
                              "\" is not an item of the board"));
    }
    if (!moved) {
      EXPECT_TRUE(Refused(moved, ErrNotFound,
                          "store: not found: item " + x + " on board " + race));
    }
    // The operator ->> takes a field of the JSON document as text, so this counts arrows with an
    // end that has no row. There must be none, whichever write came first.
    EXPECT_EQ(count("board_items", "kind = 'arrow' AND (doc ->> 'from' NOT IN (SELECT id FROM "
                                   "board_items) OR doc ->> 'to' NOT IN (SELECT id FROM board_items))"),
              0);
    // The move must not bring x back either, so no row with its id may exist.
    EXPECT_EQ(count("board_items", "id = '" + x + "'"), 0);
  }
  // Once the removal has landed, a move of the removed item is reported.
  std::vector<BoardItem> late = add(race, {note("gone soon")}, kAgent);
  // The removal goes through one handle and the move through the other, so the second handle has
  // to see what the first has written. With no race here, the refusal is certain.
  ASSERT_TRUE(status(RemoveBoardItems(kBg, *handles[0], race, {late[0].ID}, kAgent)));
  EXPECT_TRUE(Refused(MoveBoardItems(kBg, *handles[1], race, {{late[0].ID, 1, 1}}, kAgent),
                      ErrNotFound));
  ASSERT_TRUE((*second)->Close());
}

}  // namespace
}  // namespace tandrel::store
