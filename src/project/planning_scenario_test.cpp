// One project's planning worked on by a coding agent and a person through
// the project's write interface: boards, task columns, epics with planned
// screens, a signal filed from the Inbox, and the plan's areas. Every refusal
// is told by its error value and leaves the store as it was; the acting-actor
// table is empty after every write. Raw writes from the sqlite3 shell meet
// the same rules in the triggers.
#include <gtest/gtest.h>

#include <functional>

#include "store/testing/planning_fixture.h"
#include "project/write_interface.h"

namespace tandrel::project {
namespace {

using namespace store;
using namespace store::planningtest;

// Runs planning writes against a real store and checks each outcome in one of two ways. Writes
// that should pass go through ok, which hands back their value for the next step; writes that
// should fail go through refused, which compares the error and a snapshot of the store before and
// after. The tests build on this in order: ids returned by one write are the input of later ones,
// so a step can't be moved without looking at what follows. The raw SQL test skips the write
// interface and uses the snapshot directly.
class PlanningScenarioTest : public PlanningTest {
 protected:
  // StoreWrites is built on the store_ of the base fixture, so the base SetUp has to run first.
  void SetUp() override {
    PlanningTest::SetUp();
    writes_ = std::make_unique<StoreWrites>(store_);
  }

  WriteInterface& w() { return *writes_; }

  // A write that must succeed; its value, if any.
  template <class T>
  T ok(std::string_view what, base::Result<T> r) {
    // The streamed part is evaluated only when the check fails, so r.error() is not touched on a
    // success.
    EXPECT_TRUE(r) << what << ": " << r.error().Message();
    EXPECT_EQ(count("epic_actor"), 0) << what;
    // An empty value lets the test go on after a failed write. Callers that index into a returned
    // list check its size first.
    if (!r) return T{};
    return std::move(*r);
  }
  void ok(std::string_view what, const base::Status& st) {
    EXPECT_TRUE(st) << what << ": " << st.error().Message();
    EXPECT_EQ(count("epic_actor"), 0) << what;
  }
  // A write that must be refused with the error value and message, writing nothing.
  void refused(std::string_view what, const std::function<base::Status()>& call,
               const base::Error& want, const std::string& message) {
    SCOPED_TRACE(what);
    // The write is passed as a function so that this snapshot is taken before it runs; a call made
    // in the argument list would already have happened.
    std::string before = snapshot();
    EXPECT_TRUE(Refused(call(), want, message));
    EXPECT_EQ(snapshot(), before);
  }

  std::unique_ptr<StoreWrites> writes_;
};

BoardItem item(std::string kind) {
  BoardItem it;
  it.Kind = std::move(kind);
  return it;
}

TEST_F(PlanningScenarioTest, AnAgentAndAPersonPlanTogether) {
  // The comments must exist before cards and epics can refer to them by id further down.
  addComments({"c1", "c2", "c3"});
  const std::string only_person = "store: only a person may do this: ";

  // Boards: the person's board takes the agent's items.
  Board board = ok("add board", w().AddBoard(kBg, " Checkout flow ", kPerson));
  // The spaces around the given name are trimmed before it is stored.
  EXPECT_EQ(board.Name, "Checkout flow");
  BoardItem shot = item("screen");
  shot.Frame = "f1";
  BoardItem idea = item("note");
  idea.Text = "Pay later here?";
  auto agents = ok("agent's items", w().AddBoardItems(kBg, board.ID, {shot, idea}, kAgent));
  ASSERT_EQ(agents.size(), 2u);
  // Arrows and sections name other items by id, and the ids exist only once the first call has
  // returned. That is why these two items go in a second write.
  BoardItem link = item("arrow");
  link.From = agents[0].ID;
  link.To = agents[1].ID;
  BoardItem group = item("section");
  group.Members = {agents[0].ID, agents[1].ID};
  group.Title = "Payment";
  auto more = ok("arrow and section", w().AddBoardItems(kBg, board.ID, {link, group}, kAgent));
  BoardItem persons_note = item("note");
  persons_note.Text = "Keep the card form";
  auto mine = ok("person's note", w().AddBoardItems(kBg, board.ID, {persons_note}, kPerson));
  ASSERT_EQ(mine.size(), 1u);

  ok("agent moves its note", w().MoveBoardItems(kBg, board.ID, {{agents[1].ID, 300, 40}}, kAgent));
  refused("agent moves the person's note",
          [&] { return w().MoveBoardItems(kBg, board.ID, {{mine[0].ID, 1, 1}}, kAgent); },
          ErrPersonOnly, only_person + "agent moving another author's item");
  // This edit is used twice: refused here for the agent on the person's note, and accepted below
  // for the person on the agent's note, with only the ID changed.
  BoardEdit words;
  words.ID = mine[0].ID;
  words.Text = "Drop the card form";
  refused("agent edits the person's note",
          [&] { return w().EditBoardItem(kBg, board.ID, words, kAgent); }, ErrPersonOnly,
          only_person + "agent editing another author's item");
  refused("agent removes the person's note",
          [&] { return status(w().RemoveBoardItems(kBg, board.ID, {mine[0].ID}, kAgent)); },
          ErrPersonOnly, only_person + "agent removing another author's item");
  refused("agent renames the board",
          [&] { return w().RenameBoard(kBg, board.ID, "Mine", kAgent); }, ErrPersonOnly,
          only_person + "agent renaming a board");
  // One end is a real item and the other an id that no item has, so the message must name the
  // missing end.
  BoardItem dangling = item("arrow");
  dangling.From = mine[0].ID;
  dangling.To = "bi_00000000000000000000";
  refused("an arrow to nothing",
          [&] { return status(w().AddBoardItems(kBg, board.ID, {dangling}, kAgent)); },
          ErrBadBoard,
          "store: board is not valid: an arrow's end \"bi_00000000000000000000\" is not an item of the board");
  words.ID = agents[1].ID;
  ok("person edits the agent's note", w().EditBoardItem(kBg, board.ID, words, kPerson));

  // The agent takes its screen away, with its own arrow; the section keeps the note.
  auto removed = ok("agent removes its screen",
                    w().RemoveBoardItems(kBg, board.ID, {agents[0].ID}, kAgent));
  // The arrow more[0] started at the removed screen, so it goes too and is listed after the item
  // that was asked for.
  EXPECT_EQ(removed, (std::vector<std::string>{agents[0].ID, more[0].ID}));
  auto contents = GetBoard(kBg, store(), board.ID);
  ASSERT_TRUE(contents);
  // Five items were added: screen, note, arrow, section and the person's note. Without the screen
  // and its arrow three are left, and the section has lost one of its two members.
  ASSERT_EQ(contents->Items.size(), 3u);
  EXPECT_EQ(contents->Items[0].Text, "Drop the card form");
  EXPECT_EQ(contents->Items[1].Members, std::vector<std::string>{agents[1].ID});
  EXPECT_EQ(contents->Info.Items, 3);

  // Having put items on a board gives the agent no right to delete it. The person's delete then
  // takes the three remaining items along.
  refused("agent deletes the board", [&] { return w().DeleteBoard(kBg, board.ID, kAgent); },
          ErrPersonOnly, only_person + "agent deleting a board");
  ok("person deletes the board", w().DeleteBoard(kBg, board.ID, kPerson));
  EXPECT_EQ(count("board_items"), 0);

  // Task columns are the person's alone.
  refused("agent adds a column", [&] { return status(w().AddColumn(kBg, "Agent's", kAgent)); },
          ErrPersonOnly, only_person + "agent changing a column");
  Column doing = ok("person adds a column", w().AddColumn(kBg, "Doing", kPerson));
  ok("person places cards", w().SetCardColumn(kBg, {"c1", "c2"}, doing.ID, kPerson));
  // c1 is already in a column, and an empty column id would take it out; the agent may not do that
  // either.
  refused("agent moves a card",
          [&] { return w().SetCardColumn(kBg, {"c1"}, "", kAgent); }, ErrPersonOnly,
          only_person + "agent changing a column");

  // Epics with planned screens.
  Epic later = ok("agent's epic", w().AddEpic(kBg, "Pay later", kAgent));
  Epic search = ok("person's epic", w().AddEpic(kBg, "Search", kPerson));
  EpicScreen pick;
  pick.Kind = "new";
  pick.Name = "Pick a plan";
  pick.Spec.On = "three plans side by side";
  EpicScreen pay = ok("agent plans a screen", w().AddEpicScreen(kBg, later.ID, pick, kAgent));
  EpicScreen changed;
  changed.Kind = "changed";
  changed.Name = "Checkout";
  changed.Screen = "map:checkout";
  EpicScreen checkout = ok("and another", w().AddEpicScreen(kBg, later.ID, changed, kAgent));
  // Moves the screen one place up: [pay, checkout] becomes [checkout, pay], which the listing
  // below confirms by name.
  ok("agent moves it first", w().MoveEpicScreen(kBg, checkout.ID, -1, kAgent));
  // Only the name is set. The spec stays absent in the edit, so the text planned with the screen
  // must survive, as checked below.
  ScreenEdit rename;
  rename.Name = "Choose a plan";
  ok("person renames the agent's screen", w().EditEpicScreen(kBg, pay.ID, rename, kPerson));
  EpicEdit brief;
  brief.Why = "Half the carts are left at the card form";
  brief.Appetite = "two weeks";
  ok("agent writes its brief", w().EditEpic(kBg, later.ID, brief, kAgent));
  ok("agent files comments", w().AddEpicComments(kBg, later.ID, {"c1", "c2"}, kAgent));
  refused("agent renames the person's epic",
          [&] { return w().RenameEpic(kBg, search.ID, "Mine", kAgent); }, ErrPersonOnly,
          only_person + "agent changing another author's epic");
  refused("agent plans a screen on the person's epic",
          [&] { return status(w().AddEpicScreen(kBg, search.ID, pick, kAgent)); }, ErrPersonOnly,
          only_person + "agent changing another author's epic");
  refused("agent takes a comment into the person's epic",
          [&] { return w().AddEpicComments(kBg, search.ID, {"c3"}, kAgent); }, ErrPersonOnly,
          only_person + "agent changing another author's epic");
  // A comment belongs to one epic at a time. c2 leaves the agent's epic, which keeps c1, and the
  // person's epic ends up with c2 and c3.
  ok("person moves a comment over",
     w().AddEpicComments(kBg, search.ID, {"c2", "c3"}, kPerson));

  // A signal from the Inbox, filed in the agent's epic by the person.
  Signal heard;
  heard.Text = "I only want to pay when it ships";
  heard.Source = "support mail";
  Signal inbox = ok("agent brings a signal", w().AddSignal(kBg, heard, kAgent));
  refused("agent files it", [&] { return w().FileSignal(kBg, inbox.ID, later.ID, kAgent); },
          ErrPersonOnly, only_person + "agent filing a signal");
  ok("person files it", w().FileSignal(kBg, inbox.ID, later.ID, kPerson));
  // Sets the flag to false so that later steps can show it outlasting both the area and the epic.
  ok("person keeps it out of the brief", w().IncludeSignal(kBg, inbox.ID, false, kPerson));

  // The plan: areas, an epic placed on one, the area renamed and deleted.
  ok("person orders areas", w().OrderAreas(kBg, {"Pay", "Browse"}, kPerson));
  refused("agent orders areas", [&] { return w().OrderAreas(kBg, {"Mine"}, kAgent); },
          ErrPersonOnly, only_person + "agent changing the plan");
  // The area is the person's but the epic is the agent's own, and the epic's author is what counts
  // for placing it.
  ok("agent places its epic", w().PlaceEpic(kBg, later.ID, "Pay", "now", kAgent));
  refused("agent places the person's epic",
          [&] { return w().PlaceEpic(kBg, search.ID, "Browse", "next", kAgent); }, ErrPersonOnly,
          only_person + "agent changing another author's epic");
  // The agent may place this epic, so the refusal can only come from the unknown horizon.
  refused("a horizon that is none", [&] { return w().PlaceEpic(kBg, later.ID, "Pay", "soon", kAgent); },
          ErrBadPlan, "store: plan is not valid: no horizon \"soon\"");
  ok("person renames the area", w().RenameArea(kBg, "Pay", "Payments", kPerson));
  refused("agent deletes the area", [&] { return w().DeleteArea(kBg, "Payments", kAgent); },
          ErrPersonOnly, only_person + "agent changing the plan");
  // Asked by the person, so the author rule can't be what refuses it: the rename left no area
  // called Pay.
  refused("the old name is gone", [&] { return w().DeleteArea(kBg, "Pay", kPerson); }, ErrNotFound,
          "store: not found: area Pay");

  auto epics = ListEpics(kBg, store());
  ASSERT_TRUE(epics) << epics.error().Message();
  ASSERT_EQ(epics->size(), 2u);
  const Epic& got = epics->front();
  // The epic was placed on "Pay"; renaming the area carried the epic along to the new name.
  EXPECT_EQ(got.Area, "Payments");
  EXPECT_EQ(got.Horizon, "now");
  EXPECT_EQ(got.Why, brief.Why);
  EXPECT_EQ(got.CommentIDs, std::vector<std::string>{"c1"});
  ASSERT_EQ(got.Screens.size(), 2u);
  EXPECT_EQ(got.Screens[0].Name, "Checkout");
  EXPECT_EQ(got.Screens[1].Name, "Choose a plan");
  EXPECT_EQ(got.Screens[1].Spec.On, "three plans side by side");
  EXPECT_EQ(epics->back().CommentIDs, (std::vector<std::string>{"c2", "c3"}));

  ok("person deletes the area", w().DeleteArea(kBg, "Payments", kPerson));
  // Deleting an area keeps its epics: the area turns empty and the horizon stays, so the joined
  // value is "|now".
  EXPECT_EQ(value("SELECT area || '|' || horizon FROM epics WHERE id = ?", {later.ID}), "|now");
  auto signals = ListSignals(kBg, store());
  ASSERT_TRUE(signals);
  ASSERT_EQ(signals->size(), 1u);
  // Deleting the area did not unfile the signal, which still hangs on the epic.
  EXPECT_EQ(signals->front().EpicID, later.ID);
  EXPECT_FALSE(signals->front().Included);

  // The agent ends its epic: comments freed, screens gone, the signal back in the Inbox.
  ok("agent deletes its epic", w().DeleteEpic(kBg, later.ID, kAgent));
  // The person's epic never got a screen, so the table is empty once the agent's epic takes its
  // two away.
  EXPECT_EQ(count("epic_screens"), 0);
  // A null epic_id reads as "inbox" here. The signal's row survives the epic and keeps its
  // included flag at 0, as the person set it.
  EXPECT_EQ(value("SELECT coalesce(epic_id, 'inbox') || ' ' || included FROM plan_signals"),
            "inbox 0");
  // The two rows left are c2 and c3 of the person's epic; c1's row went with the deleted epic.
  EXPECT_EQ(count("epic_comments"), 2);
}

// The records travel as JSON (a guest's intents and their answers) under
// their field names, the actor as {"Kind", "Name"}, absent optional fields as
// null, and read back the same.
template <class T>
std::string roundTrip(const T& v) {
  // Failures come back as text in place of the JSON, so a case that can't be written or read shows
  // its reason in the comparison with want.
  auto json = base::ToJson(v);
  if (!json) return "error: " + json.error().Message();
  T back{};
  if (auto st = base::FromJson(*json, back); !st) return "error: " + st.error().Message();
  if (!(back == v)) return "reads back otherwise: " + *json;
  return *json;
}

TEST(PlanningRecords, TravelAsJSONUnderTheirFieldNames) {
  // Most records are filled only in part, so the expected JSON also shows how untouched fields
  // travel: absent optionals as null, plain strings as "", numbers as 0.
  BoardEdit edit;
  edit.ID = "bi_1";
  edit.Text = "t";
  // Set to false on purpose: it must travel as false, while the fields of the edit that were not
  // set travel as null.
  edit.Shipped = false;
  BoardItem arrow;
  arrow.ID = "bi_2";
  arrow.Kind = "arrow";
  arrow.Author = kAgent;
  arrow.From = "bi_1";
  arrow.To = "bi_3";
  EpicScreen screen;
  screen.ID = "es_1";
  screen.Position = 2;
  screen.Kind = "new";
  // The spec has its own form: a lower-case key, and only the filled part is written, giving
  // {"change":"c"}.
  screen.Spec.Change = "c";
  EpicEdit brief;
  brief.Why = "w";
  ScreenEdit rename;
  rename.Name = "n";
  Signal signal;
  signal.ID = "sg_1";
  signal.Author = kPerson;
  signal.Text = "x";
  signal.Included = true;
  Plan plan;
  plan.Aspiration = "a";
  plan.Areas.push_back(Area{"Pay", "o", "Money", 1, "t0", "t1"});

  struct Case {
    std::string_view name;
    std::string got;
    std::string want;
  };
  // The round trips run while this table is built, before the loop. An item with no members is
  // written with null for the list, not [].
  const Case cases[] = {
      {"a move", roundTrip(BoardMove{"bi_1", 1.5, -2}), R"({"ID":"bi_1","X":1.5,"Y":-2})"},
      {"an edit", roundTrip(edit),
       R"({"ID":"bi_1","Text":"t","Title":null,"Role":null,"Screen":null,"Shipped":false,"Label":null})"},
      {"a board", roundTrip(Board{"b_1", "Flows", kAgent, "t0", "t1", 2}),
       R"({"ID":"b_1","Name":"Flows","Author":{"Kind":"agent","Name":"bot"},"CreatedAt":"t0","UpdatedAt":"t1","Items":2})"},
      {"an item", roundTrip(arrow),
       R"({"ID":"bi_2","BoardID":"","Kind":"arrow","Author":{"Kind":"agent","Name":"bot"},"CreatedAt":"","UpdatedAt":"",)"
       R"("X":0,"Y":0,"W":0,"H":0,"Frame":"","Screen":"","Title":"","Text":"","Role":"","Shipped":false,)"
       R"("From":"bi_1","To":"bi_3","Label":"","Members":null})"},
      {"a column", roundTrip(Column{1, "col_1", "Doing", 2, "t0", "t1"}),
       R"({"Number":1,"ID":"col_1","Name":"Doing","Position":2,"CreatedAt":"t0","UpdatedAt":"t1"})"},
      {"a planned screen", roundTrip(screen),
       R"({"ID":"es_1","EpicID":"","Position":2,"Kind":"new","Name":"","Screen":"","Spec":{"change":"c"},"CreatedAt":"","UpdatedAt":""})"},
      {"a brief", roundTrip(brief), R"({"Why":"w","Appetite":null,"NotDoing":null,"Journey":null})"},
      {"a screen edit", roundTrip(rename), R"({"Name":"n","Spec":null})"},
      {"a signal", roundTrip(signal),
       R"({"Number":0,"ID":"sg_1","Author":{"Kind":"person","Name":"Ann"},"Source":"","Ref":"","Text":"x",)"
       R"("Screen":"","EpicID":"","Included":true,"CreatedAt":"","UpdatedAt":""})"},
      {"the plan", roundTrip(plan),
       R"({"Aspiration":"a","Areas":[{"Name":"Pay","Objective":"o","Band":"Money","Position":1,"CreatedAt":"t0","UpdatedAt":"t1"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// Debian's sqlite3 shell on the store's own file: each raw write is refused
// by a trigger with its message, and the file is as it was.
TEST_F(PlanningScenarioTest, RawWritesFromTheShellMeetTheTriggers) {
  // The rows are made through the store's own functions, so the raw statements below have real
  // ones to act on.
  auto epic = AddEpic(kBg, store(), "Pay later", kAgent);
  ASSERT_TRUE(epic) << epic.error().Message();
  auto board = AddBoard(kBg, store(), "Flows", kAgent);
  ASSERT_TRUE(board) << board.error().Message();
  BoardItem n = item("note");
  n.Text = "hi";
  auto items = AddBoardItems(kBg, store(), board->ID, {n}, kAgent);
  ASSERT_TRUE(items) << items.error().Message();
  Signal s;
  s.Text = "heard";
  ASSERT_TRUE(AddSignal(kBg, store(), s, kAgent));
  const std::string e = epic->ID, b = board->ID, i = (*items)[0].ID;

  struct Case {
    std::string_view name;
    std::string sql;
    std::string message;
  };
  // Each statement is valid SQL on an existing row, so a trigger is what stops it. No write is in
  // progress, so epic_actor is empty and the triggers find no person behind the change.
  const Case cases[] = {
      {"an epic renamed with nobody in epic_actor", "UPDATE epics SET name = 'Mine' WHERE id = '" + e + "';",
       "only a person changes what another author made"},
      {"an epic's brief with nobody in epic_actor",
       "UPDATE epics SET why = 'because' WHERE id = '" + e + "';",
       "only a person changes what another author made"},
      {"a board item deleted without its boards_gone row",
       "DELETE FROM board_items WHERE id = '" + i + "';",
       "an item is deleted only with a row saying who deleted it"},
      {"an agent's gone row for a board",
       "INSERT INTO boards_gone(id, actor_kind, actor, at) VALUES ('" + b + "', 'agent', 'bot', 't');",
       "only a person deletes a board or another author's item"},
      {"a signal deleted with nobody in epic_actor", "DELETE FROM plan_signals;",
       "only a person files or deletes a signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    // The shell works on the database file from outside this program, so only rules kept in the
    // file itself can refuse the statement.
    base::testing::Ran ran = storetest::Shell(dbPath(), c.sql);
    const std::string& out = ran.Stdout;
    EXPECT_NE(ran.Status, 0) << out;
    // The shell adds words of its own around the trigger's message, so the test looks for the
    // message within the output.
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_EQ(count("epic_actor"), 0);
}

}  // namespace
}  // namespace tandrel::project
