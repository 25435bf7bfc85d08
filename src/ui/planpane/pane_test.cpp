// The Plan pane's table over plans built from store records: the words of
// its cells and band heads, and its typed fields under the headless harness.
#include "ui/planpane/pane.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::planpane {
namespace {

using fw::testing::Harness;

store::Area areaOf(std::string name, std::string objective = "", std::string band = "") {
  store::Area a;
  a.Name = std::move(name);
  a.Objective = std::move(objective);
  a.Band = std::move(band);
  return a;
}

store::Epic epicOf(std::string id, std::string name, std::string area, std::string horizon) {
  store::Epic e;
  e.ID = std::move(id);
  e.Name = std::move(name);
  e.Area = std::move(area);
  e.Horizon = std::move(horizon);
  return e;
}

plan::Table tableOf(std::vector<store::Area> areas, std::vector<store::Epic> epics = {}) {
  plan::Input in;
  in.Plan.Aspiration = "Report problems fast";
  in.Plan.Areas = std::move(areas);
  in.Epics = std::move(epics);
  return plan::Build(in);
}

// Every callback the table can fire, written down as one line each.
struct Calls {
  std::vector<std::string> lines;
  Actions act;
  Calls() {
    act.OnAspiration = [this](const std::string& t) { lines.push_back("aspiration " + t); };
    act.OnAddArea = [this](const std::string& n) { lines.push_back("add " + n); };
    act.OnObjective = [this](const std::string& a, const std::string& t) {
      lines.push_back("objective " + a + "=" + t);
    };
    act.OnRenameArea = [this](const std::string& a, const std::string& n) {
      lines.push_back("rename " + a + "=" + n);
    };
    act.OnRenameBand = [this](const std::string& b, const std::string& n) {
      lines.push_back("band " + b + "=" + n);
    };
    act.OnSetBand = [this](const std::string& a, const std::string& b) { lines.push_back("set " + a + "=" + b); };
  }
};

struct Pane {
  State s;
  Data d;
  Calls calls;
  Harness h;
  explicit Pane(plan::Table t, fw::Size size = {1200, 700})
      : h([this](fw::Ui& ui) { View(ui, s, d, calls.act); }, size) {
    d.Table = std::move(t);
    h.Step(2);
  }
};

TEST(Table, Words) {
  const plan::Table banded = tableOf({areaOf("Onboarding", "", "Start"), areaOf("Reports", "", "Work"),
                                      areaOf("Login", "", "Start"), areaOf("Admin")});
  struct Case {
    const char* name;
    size_t row;
    bool heads;
  } cases[] = {{"first row of a band", 0, true},
               {"band changes", 1, true},
               {"band again after another: a head per run", 2, true},
               {"no band after a banded row", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(headsBand(banded, c.row), c.heads);
  }
  EXPECT_FALSE(headsBand(tableOf({areaOf("Admin"), areaOf("Login", "", "Start")}), 0));
  EXPECT_EQ(bandLabel(banded, "Start"), "Start, 2 areas");
  EXPECT_EQ(bandLabel(banded, "Work"), "Work, 1 area");
  EXPECT_EQ(bandLabel(banded, ""), "Other areas, 1 area");
  EXPECT_FLOAT_EQ(columnOf(1).grow, 1.5f);
  EXPECT_FLOAT_EQ(columnOf(5).least, 116);
}

TEST(Table, ObjectiveWords) {
  plan::Journey j;
  j.Name = "Report a problem";
  j.Code = "J2";
  struct Case {
    const char* name;
    std::string objective;
    std::optional<int64_t> steps;
    std::string figure, rest, tip;
  } cases[] = {
      {"leading figure", "6 → 4 steps to report a problem", {}, "6", " → 4 steps to report a problem", ""},
      {"measured", "6 → 4 steps to report a problem", 9, "9", " → 4 steps to report a problem",
       "Measured on J2 Report a problem: 9 steps"},
      {"one step", "6 → 4 steps", 1, "1", " → 4 steps", "Measured on J2 Report a problem: 1 step"},
      {"no figure, measured", "Fewer steps", 9, "", "Fewer steps", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan::Row r;
    r.Area = "Reports";
    r.Objective = c.objective;
    if (c.steps) r.Measured = plan::Measure{*c.steps, j};
    const objectiveWords w = objectiveOf(r);
    EXPECT_EQ(w.figure, c.figure);
    EXPECT_EQ(w.rest, c.rest);
    EXPECT_EQ(w.tip, c.tip);
    EXPECT_EQ(w.label, "Objective of Reports: " + c.objective + (c.tip.empty() ? "" : ". " + c.tip));
  }
}

TEST(Pane, BandHeadsAndRows) {
  Pane p(tableOf({areaOf("Onboarding", "", "Start"), areaOf("Reports", "", "Work"),
                  areaOf("Login", "", "Start"), areaOf("Admin")},
                 {epicOf("ep_1", "Faster login", "Login", "now")}));
  auto start = p.h.Find("plan-band-Start");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->label, "Start, 2 areas");
  ASSERT_TRUE(p.h.Find("plan-band-Other areas").has_value());
  ASSERT_TRUE(p.h.Find("plan-area-Login").has_value());
  EXPECT_EQ(p.h.Find("plan-area-Login")->tooltip, "Login");
  EXPECT_TRUE(p.h.Find("plan-area-add").has_value());
  EXPECT_FALSE(p.h.Find("plan-first").has_value());
  EXPECT_EQ(p.h.Find("plan-head-Launched")->tooltip, "Completed automatically when all work is done");
}

TEST(Pane, EmptyTableAddsItsFirstArea) {
  Pane p(tableOf({}));
  ASSERT_TRUE(p.h.Find("plan-first").has_value());
  EXPECT_FALSE(p.h.Find("plan-add-area").has_value());
  ASSERT_TRUE(p.h.Click("plan-area-first").has_value());
  p.h.Step(2);
  p.h.Type("  Reports  ");
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  p.h.Step(2);
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"add Reports"});
  EXPECT_FALSE(p.s.typing.has_value());
}

TEST(Pane, AddAreaCommitsTrimmedOnceAndEscapeSendsNothing) {
  Pane p(tableOf({areaOf("Reports")}));
  ASSERT_TRUE(p.h.Click("plan-area-add").has_value());
  p.h.Step(2);
  p.h.Type(" Admin ");
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  p.h.Step(3);
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"add Admin"});

  ASSERT_TRUE(p.h.Click("plan-area-add").has_value());
  p.h.Step(2);
  p.h.Type("Billing");
  ASSERT_TRUE(p.h.Key("Escape").has_value());
  p.h.Step(2);
  EXPECT_EQ(p.calls.lines.size(), 1u);
  EXPECT_FALSE(p.s.typing.has_value());
  EXPECT_TRUE(p.h.Find("plan-area-add").has_value());
}

TEST(Pane, ObjectiveCommits) {
  struct Case {
    const char* name;
    std::string typed;  // over the whole field
    std::vector<std::string> calls;
  } cases[] = {
      {"unchanged sends nothing", "6 steps", {}},
      {"changed, trimmed", "  4 steps ", {"objective Reports=4 steps"}},
      {"emptied clears it", "   ", {"objective Reports="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p(tableOf({areaOf("Reports", "6 steps")}));
    ASSERT_TRUE(p.h.Click("plan-objective-Reports").has_value());
    p.h.Step(2);
    ASSERT_TRUE(p.s.typing.has_value());
    EXPECT_EQ(p.s.typing->text, "6 steps");
    ASSERT_TRUE(p.h.Key("Ctrl+A").has_value());
    p.h.Type(c.typed);
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    p.h.Step(2);
    EXPECT_EQ(p.calls.lines, c.calls);
  }
}

TEST(Pane, FieldOfARenamedAreaClosesWithoutCallback) {
  Pane p(tableOf({areaOf("Reports"), areaOf("Admin")}));
  p.s.open(whatAreaName, cell{"Reports", plan::Column::Now}, "Reports");
  p.h.Step(2);
  ASSERT_TRUE(p.h.Find("plan-area-name").has_value());
  p.h.Type("Reporting");
  p.d.Table = tableOf({areaOf("Problems"), areaOf("Admin")});
  p.h.Step(2);
  EXPECT_FALSE(p.s.typing.has_value());
  EXPECT_FALSE(p.h.Find("plan-area-name").has_value());
  EXPECT_TRUE(p.calls.lines.empty());
}

TEST(Pane, RenameCommitsOnlyAChangedName) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> calls;
  } cases[] = {{"unchanged", "Reports", {}}, {"empty", " ", {}}, {"renamed", " Problems ", {"rename Reports=Problems"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p(tableOf({areaOf("Reports")}));
    p.s.open(whatAreaName, cell{"Reports", plan::Column::Now}, "");
    p.h.Step(2);
    p.h.Type(c.typed);
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    p.h.Step(2);
    EXPECT_EQ(p.calls.lines, c.calls);
  }
}

TEST(Pane, NewEpicKey) {
  struct Case {
    const char* name;
    plan::Table table;
    cell at;
    planpane::what kind;
    cell want;
  } cases[] = {
      {"no area starts the first area", tableOf({}), {}, whatNewArea, {}},
      {"launched cell goes to the first area",
       tableOf({areaOf("Reports"), areaOf("Admin")}),
       {"Admin", plan::Column::Launched},
       whatNewEpic,
       {"Reports", plan::Column::Now}},
      {"gone area goes to the first area", tableOf({areaOf("Reports")}), {"Old", plan::Column::Next}, whatNewEpic,
       {"Reports", plan::Column::Now}},
      {"kept cell", tableOf({areaOf("Reports"), areaOf("Admin")}), {"Admin", plan::Column::Later}, whatNewEpic,
       {"Admin", plan::Column::Later}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p(c.table);
    p.s.at = c.at;
    ASSERT_TRUE(p.h.FocusKey("planpane").has_value());
    ASSERT_TRUE(p.h.Key("N").has_value());
    ASSERT_TRUE(p.s.typing.has_value());
    EXPECT_EQ(p.s.typing->what, c.kind);
    EXPECT_EQ(p.s.typing->at, c.want);
  }
}

TEST(Pane, ScrollsSidewaysBelow920FromTheSecondFrame) {
  struct Case {
    float width;
    bool across;
  } cases[] = {{700, true}, {919, true}, {920, false}, {1300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    State s;
    Data d;
    d.Table = tableOf({areaOf("Reports")});
    Actions act;
    Harness h([&](fw::Ui& ui) { View(ui, s, d, act); }, {c.width, 600});
    h.Step(1);
    EXPECT_FALSE(h.Find("plan-across").has_value());
    h.Step(2);
    EXPECT_EQ(h.Find("plan-across").has_value(), c.across);
    EXPECT_TRUE(h.Find("plan-aspiration").has_value());
  }
}

TEST(State, ShowAndShowInbox) {
  State s;
  s.epic = "ep_1";
  s.screen = "sc";
  s.reply = "half";
  s.picker = pickEpic;
  s.open(whatWhy, {}, "x");
  s.Show("ep_1");
  EXPECT_EQ(s.reply, "half");
  s.Show("ep_2");
  EXPECT_EQ(s.epic, "ep_2");
  EXPECT_TRUE(s.reply.empty());
  EXPECT_TRUE(s.screen.empty());
  EXPECT_FALSE(s.typing.has_value());
  EXPECT_EQ(s.picker, noPicker);

  s.signal = "sg_1";
  s.ShowInbox(true);
  s.NoteAbout("k", "Home");
  s.ShowInbox(true);  // already shown: the note stays
  ASSERT_TRUE(s.note.has_value());
  EXPECT_EQ(s.note->about, "Home");
  s.ShowInbox(false);
  EXPECT_FALSE(s.note.has_value());
  EXPECT_EQ(s.signal, "sg_1");
  EXPECT_EQ(s.epic, "ep_2");
}

}  // namespace
}  // namespace tandrel::ui::planpane
