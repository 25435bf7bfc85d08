/*
 * Checks how a plan input becomes rows, columns, stages, counts and words, by building small
 * inputs in memory and comparing whole results. Most tests go through Build and read the finished
 * table. The states of planned screens are taken from Reader instead, since the table's epics
 * carry only counts. Cases sit in tables run by one loop, each under a trace with its name, so a
 * failure tells which case broke. The inputs come from the plantest builders, and addTasks must
 * fill an epic before that epic is copied into the input.
 */
#include "plan/table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "plan/reading.h"
#include "plan/testing/inputs.h"

namespace tandrel::plan {
namespace {

using namespace plantest;

// The rows as "area [kept] [mapped] | Now: ids | ... | measured" lines.
std::string rows(const Table& t) {
  std::string out;
  for (const Row& r : t.Rows) {
    // The quotes keep the row without an area visible, as ''.
    out += "'" + r.Area + "'";
    if (r.Kept) out += " kept";
    if (r.Mapped) out += " mapped";
    for (std::size_t c = 0; c < kColumns; ++c) {
      // Empty cells leave no trace, so a row without epics ends after its flags, as in "'Browse'
      // kept".
      if (r.Cells[c].empty()) continue;
      out += " | " + std::string(Title(static_cast<Column>(c))) + ":";
      for (const Epic& e : r.Cells[c]) out += " " + e.ID;
    }
    if (r.Measured)
      out += base::Sprintf(" | measured by %s, %d steps", r.Measured->On.ID, r.Measured->Steps);
    out += "\n";
  }
  return out;
}

// Areas come from three sources in turn, and an area already seen gets no second row. In the mixed
// input, Pay and Browse come from the plan, the map adds Sign-up, and the epics add Search and
// Help in the order they first name them.
TEST(Build, MakesRowsInPlanMapAndEpicOrder) {
  struct Case {
    std::string_view name;
    Input in;
    std::string want;
  };
  // Gives no rows at all, yet the aspiration must still reach the table.
  Input only_aspiration;
  only_aspiration.Plan.Aspiration = "Sell more plans";

  Input mixed;
  mixed.Plan.Areas = {makeArea("Pay", "2 taps"), makeArea("Browse")};
  // Pay is listed after Sign-up here but keeps its earlier place from the plan and only gains the
  // mapped flag. The empty name must not make a row.
  mixed.Mapped = {"Sign-up", "", "Pay"};
  // e2 has no area and comes before Help's first epic, yet its row must still be last. e1 and e4
  // share one Search row and keep their order in it.
  mixed.Epics = {makeEpic("e1", "One", "Search"), makeEpic("e2", "Two"),
                 makeEpic("e3", "Three", "Pay"),  makeEpic("e4", "Four", "Search"),
                 makeEpic("e5", "Five", "Help"),  makeEpic("e6", "Six")};

  Input no_loose;
  no_loose.Mapped = {"Sign-up"};
  no_loose.Epics = {makeEpic("e1", "One", "Sign-up")};

  // Every epic here lands in Later, because it has no horizon, tasks or screens.
  const Case cases[] = {
      {"nothing at all", only_aspiration, ""},
      {"plan areas, then mapped ones, then epics' own, then the row without area", mixed,
       "'Pay' kept mapped | Later: e3\n"
       "'Browse' kept\n"
       "'Sign-up' mapped\n"
       "'Search' | Later: e1 e4\n"
       "'Help' | Later: e5\n"
       "'' | Later: e2 e6\n"},
      {"no row without area when every epic has one", no_loose, "'Sign-up' mapped | Later: e1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t = Build(c.in);
    EXPECT_EQ(t.Aspiration, c.in.Plan.Aspiration);
    EXPECT_EQ(rows(t), c.want);
  }
  // rows() doesn't print objectives, so the plan area's objective is checked on its own.
  Table t = Build(mixed);
  EXPECT_EQ(t.Rows[0].Objective, "2 taps");
}

// One epic read on its own: its stage, column, counts and words.
struct EpicCase {
  std::string_view name;
  // Empty lets the stage choose the column.
  std::string horizon;
  std::vector<Task> tasks;
  std::vector<store::EpicScreen> screens;
  std::vector<MapScreen> captured;
  Stage stage;
  Column column;
  // In the order All, Out, Resolved, Waiting.
  Cards cards;
  // In the order All, Captured; kept screens are in neither.
  Planned planned;
  std::string words;
};

// Builds a table with this one epic and looks for the cell that holds it. The column is written
// only when the epic is found; otherwise the test is marked failed and an empty epic returned, so
// the caller's other checks still run.
Epic readOne(const EpicCase& c, Column& column) {
  Input in;
  // The fixed area is the input's only one, so the epic's row is Rows[0].
  store::Epic e = makeEpic("e1", "Epic", "Pay", c.horizon);
  e.Screens = c.screens;
  // Appends the comment ids to e itself, so it has to run before e is copied into the input below.
  addTasks(in, e, c.tasks);
  in.Epics = {e};
  in.Captured = c.captured;
  Table t = Build(in);
  for (std::size_t col = 0; col < kColumns; ++col) {
    if (!t.Rows[0].Cells[col].empty()) {
      column = static_cast<Column>(col);
      return t.Rows[0].Cells[col][0];
    }
  }
  ADD_FAILURE() << "the epic is in no cell";
  return {};
}

// Without a horizon, an idea goes to Later, a shaped epic to Next and a building one to Now. A
// horizon overrides that, except that a captured epic is Launched even under "later". The words
// count planned screens where there are some, and tasks otherwise.
TEST(Build, ReadsEachEpicsStageColumnAndWords) {
  const std::vector<store::EpicScreen> twelve = [] {
    std::vector<store::EpicScreen> v;
    for (int i = 0; i < 12; ++i)
      v.push_back(makeScreen("changed", "S" + std::to_string(i), "k" + std::to_string(i)));
    return v;
  }();
  // Three of the twelve screens count as captured through their resolved tasks alone, as the case
  // gives no captured screens. The blocked and the failed task both wait for the person, which
  // makes the counts 5, 5, 3, 2.
  std::vector<Task> building_tasks = {{"resolved", "k0"},
                                      {"resolved", "k1"},
                                      {"resolved", "k2"},
                                      {"blocked", "k3"},
                                      {"failed", "k4"}};
  // Enough tasks to need the thousands separator in "1,250 tasks".
  std::vector<Task> many(1250, Task{"open"});
  const EpicCase cases[] = {
      {"no tasks, no screens",
       "",
       {},
       {},
       {},
       Stage::Idea,
       Column::Later,
       {},
       {},
       "Idea: no tasks or screens yet"},
      {"only a dismissed task is still an idea",
       "",
       {{"dismissed"}},
       {},
       {},
       Stage::Idea,
       Column::Later,
       {0, 0, 0, 0},
       {},
       "Idea: no tasks or screens yet"},
      {"a dismissed task and a planned screen",
       "",
       {{"dismissed"}},
       {makeScreen("new", "Pick")},
       {},
       Stage::Shaped,
       Column::Next,
       {0, 0, 0, 0},
       {1, 0},
       "Shaped: 0 of 1 planned screen captured"},
      {"one open task",
       "",
       {{"open"}},
       {},
       {},
       Stage::Shaped,
       Column::Next,
       {1, 0, 0, 0},
       {},
       "Shaped: 1 task, none with an agent yet"},
      {"1,250 open tasks",
       "",
       many,
       {},
       {},
       Stage::Shaped,
       Column::Next,
       {1250, 0, 0, 0},
       {},
       "Shaped: 1,250 tasks, none with an agent yet"},
      {"one task sent, no horizon: Now",
       "",
       {{"sent"}},
       {},
       {},
       Stage::Building,
       Column::Now,
       {1, 1, 0, 0},
       {},
       "Building: 0 of 1 task resolved"},
      {"a horizon places a building epic",
       "later",
       {{"working"}, {"resolved"}},
       {},
       {},
       Stage::Building,
       Column::Later,
       {2, 2, 1, 0},
       {},
       "Building: 1 of 2 tasks resolved"},
      {"all resolved under later: Launched",
       "later",
       {{"resolved"}, {"resolved"}, {"dismissed"}},
       {},
       {},
       Stage::Captured,
       Column::Launched,
       {2, 2, 2, 0},
       {},
       "Captured: all tasks resolved"},
      {"one waiting task",
       "now",
       {{"needs_review"}, {"open"}},
       {},
       {},
       Stage::Building,
       Column::Now,
       {2, 1, 0, 1},
       {},
       "Building: 0 of 2 tasks resolved. 1 task needs input"},
      {"3 of 12 planned screens, two waiting",
       "",
       building_tasks,
       twelve,
       {},
       Stage::Building,
       Column::Now,
       {5, 5, 3, 2},
       {12, 3},
       "Building: 3 of 12 planned screens captured. 2 tasks need input"},
      {"two changed and one kept: two planned",
       "next",
       {},
       {makeScreen("changed", "A", "ka"), makeScreen("kept", "B", "kb"),
        makeScreen("changed", "C", "kc")},
       {},
       Stage::Shaped,
       Column::Next,
       {},
       {2, 0},
       "Shaped: 0 of 2 planned screens captured"},
      {"only kept screens: read by its tasks",
       "",
       {{"open"}},
       {makeScreen("kept", "B", "kb")},
       {},
       Stage::Shaped,
       Column::Next,
       {1, 0, 0, 0},
       {0, 0},
       "Shaped: 1 task, none with an agent yet"},
      {"every planned screen captured",
       "now",
       {},
       {makeScreen("new", "Pick"), makeScreen("kept", "B", "kb")},
       {{"k:pick", "Pick", "Pay"}},
       Stage::Captured,
       Column::Launched,
       {},
       {1, 1},
       "Captured: all planned screens are on the map"},
      {"some captured is building",
       "",
       {},
       {makeScreen("new", "Pick"), makeScreen("new", "Pay")},
       {{"k:pick", "Pick", "Pay"}},
       Stage::Building,
       Column::Now,
       {},
       {2, 1},
       "Building: 1 of 2 planned screens captured"},
  };
  for (const EpicCase& c : cases) {
    SCOPED_TRACE(c.name);
    Column column = Column::Now;
    Epic e = readOne(c, column);
    EXPECT_EQ(e.Stage, c.stage);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(e.Cards, c.cards);
    EXPECT_EQ(e.Planned, c.planned);
    EXPECT_EQ(e.Words(), c.words);
  }
}

TEST(Share, IsTheFractionDone) {
  Epic none;
  // Nothing to count must give 0, not a division by zero.
  EXPECT_EQ(none.Share(), 0);
  EXPECT_EQ(none.Cards.Share(), 0);
  Epic tasks;
  // Only resolved tasks count as done, not those sent: 1 of 4 is 0.25, which a double holds
  // exactly, so plain equality works.
  tasks.Cards = {4, 2, 1, 0};
  EXPECT_EQ(tasks.Share(), 0.25);
  Epic screens = tasks;
  // Planned screens take over the epic's share, 3 of 3, while the share of its tasks stays 0.25.
  screens.Planned = {3, 3};
  EXPECT_EQ(screens.Share(), 1);
  EXPECT_EQ(screens.Cards.Share(), 0.25);
}

TEST(Words, OfTheEnumerations) {
  EXPECT_EQ(String(Stage::Idea), "Idea");
  EXPECT_EQ(String(Stage::Shaped), "Shaped");
  EXPECT_EQ(String(Stage::Building), "Building");
  EXPECT_EQ(String(Stage::Captured), "Captured");
  const std::string_view titles[] = {"Now", "Next", "Later", "Launched"};
  const std::string_view help[] = {"In progress", "Up next", "Ideas for later",
                                   "Completed automatically when all work is done"};
  // The index is cast to the enum, so the lists above must follow its numeric order. A new column
  // needs an entry in both and a higher bound here.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Title(static_cast<Column>(c)), titles[c]);
    EXPECT_EQ(Help(static_cast<Column>(c)), help[c]);
  }
  const std::string_view states[] = {"Unchanged", "Draft", "With an agent", "Waits for you",
                                     "Captured"};
  for (int s = 0; s < 5; ++s) EXPECT_EQ(Words(static_cast<ScreenState>(s)), states[s]);
}

// A kept screen is Unchanged before its tasks are looked at. For the others a waiting task
// outweighs resolved ones: two resolved and one blocked give WaitsForYou.
TEST(Build, GivesPlannedScreensTheirStates) {
  // Each case: one planned screen of an epic with the tasks given.
  struct Case {
    std::string_view name;
    store::EpicScreen screen;
    std::vector<Task> tasks;
    ScreenState state;
    std::string shown;
    Cards cards;
  };
  // Two screens share a name on purpose: the first in this order, k:pick, must be the one shown.
  const std::vector<MapScreen> captured = {{"k:pick", "Pick a plan", "Pay"},
                                           {"k:pick2", "Pick a plan", "Pay"},
                                           {"k:cart", "Cart", "Pay"}};
  // A new screen is found by its exact name and a changed one by its key; tasks are then counted
  // on the key found. "pick a plan" differs in case, so it finds no screen, and the open task on
  // k:pick stays out of its counts. A dismissed task is not counted either, so one resolved beside
  // it is 1 of 1 and the screen is Captured.
  const Case cases[] = {
      {"kept, whatever its tasks",
       makeScreen("kept", "Cart", "k:cart"),
       {{"blocked", "k:cart"}},
       ScreenState::Unchanged,
       "k:cart",
       {1, 1, 0, 1}},
      {"a new screen the map shows, by its exact name",
       makeScreen("new", "Pick a plan"),
       {},
       ScreenState::Captured,
       "k:pick",
       {}},
      {"a new screen no captured screen is named like",
       makeScreen("new", "pick a plan"),
       {{"open", "k:pick"}},
       ScreenState::Draft,
       "",
       {}},
      {"a blocked task among resolved ones waits",
       makeScreen("changed", "Cart", "k:cart"),
       {{"resolved", "k:cart"}, {"blocked", "k:cart"}, {"resolved", "k:cart"}},
       ScreenState::WaitsForYou,
       "k:cart",
       {3, 3, 2, 1}},
      {"all tasks resolved",
       makeScreen("changed", "Cart", "k:cart"),
       {{"resolved", "k:cart"}, {"dismissed", "k:cart"}},
       ScreenState::Captured,
       "k:cart",
       {1, 1, 1, 0}},
      {"a task with an agent",
       makeScreen("changed", "Cart", "k:cart"),
       {{"working", "k:cart"}, {"resolved", "k:cart"}},
       ScreenState::WithAgent,
       "k:cart",
       {2, 2, 1, 0}},
      {"tasks on other screens or none do not count",
       makeScreen("changed", "Cart", "k:cart"),
       {{"resolved", "k:pick"}, {"resolved"}, {"open", "k:cart"}},
       ScreenState::Draft,
       "k:cart",
       {1, 0, 0, 0}},
      {"a new screen counts the tasks on the screen that shows it",
       makeScreen("new", "Pick a plan"),
       {{"blocked", "k:pick"}},
       ScreenState::WaitsForYou,
       "k:pick",
       {1, 1, 0, 1}},
      {"an unknown status counts among all only",
       makeScreen("changed", "Cart", "k:cart"),
       {{"thinking", "k:cart"}},
       ScreenState::Draft,
       "k:cart",
       {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in;
    in.Captured = captured;
    store::Epic e = makeEpic("e1", "Epic");
    e.Screens = {c.screen};
    addTasks(in, e, c.tasks);
    in.Epics = {e};
    std::vector<Screen> got = Reader(in).read(in.Epics[0]).Screens;
    // Stops the test here, as got[0] below must exist.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].State, c.state);
    EXPECT_EQ(got[0].Shown, c.shown);
    EXPECT_EQ(got[0].Cards, c.cards);
    // The stored record must come through unchanged beside what was derived from it.
    EXPECT_EQ(got[0].Planned, c.screen);
  }
}

// The epics are passed over in turn: the first has a known journey but sits in Later, the next
// names j9, which no journey has, and the third names none. The fourth gives j1 and its 7 steps,
// so the fifth is not used.
TEST(Build, MeasuresARowByItsFirstNowEpicWithAKnownJourney) {
  Input in;
  in.Journeys = {{"j1", "Checkout", "C1", 7, {}, {}}, {"j2", "Browse", "", 3, {}, {}}};
  store::Epic later = makeEpic("later", "Later one", "Pay", "later");
  later.Journey = "j2";
  store::Epic unknown = makeEpic("unknown", "Unknown journey", "Pay", "now");
  unknown.Journey = "j9";
  store::Epic none = makeEpic("none", "No journey", "Pay", "now");
  store::Epic first = makeEpic("first", "Measures", "Pay", "now");
  first.Journey = "j1";
  store::Epic second = makeEpic("second", "Too late", "Pay", "now");
  second.Journey = "j2";
  // The order matters: first must stand before second, and after the epics that can't measure the
  // row.
  in.Epics = {later, unknown, none, first, second};
  Table t = Build(in);
  EXPECT_EQ(rows(t),
            "'Pay' | Now: unknown none first second | Later: later | measured by j1, 7 steps\n");
}

}  // namespace
}  // namespace tandrel::plan
