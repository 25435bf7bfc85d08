// The Plan pane's table over plans built from store records: the words of
// its cells and band heads, and its typed fields under the headless harness.
#include "ui/planpane/pane.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/planpane/testing/pages.h"
#include "ui/theme/words.h"

namespace tandrel::ui::planpane {
namespace {

using fw::testing::Harness;
using testing::AreaOf;
using testing::EpicOf;

// Runs the records through plan::Build, so the tests see the rows and cells the real plan code
// makes. The aspiration is fixed, and the unchanged case of AspirationAndBandFields relies on that
// exact text.
plan::Table tableOf(std::vector<store::Area> areas, std::vector<store::Epic> epics = {}) {
  plan::Input in;
  in.Plan.Aspiration = "Report problems fast";
  in.Plan.Areas = std::move(areas);
  in.Epics = std::move(epics);
  return plan::Build(in);
}

// Every callback the table can fire, written down as one line each.
struct Calls {
  // Kept in the order fired, so a test that compares the whole vector also fails on a repeated or
  // unexpected callback, not just on a missing one.
  std::vector<std::string> lines;
  Actions act;
  // Each lambda captures this, so a Calls has to stay where it was built: a copy's act would still
  // write into the lines of the first object. Callbacks of Actions that are not set here stay
  // empty.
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
    act.OnNewEpic = [this](const std::string& n, const std::string& a, plan::Column c) {
      lines.push_back("new " + n + " in " + a + "/" + std::string(plan::Title(c)));
    };
    act.OnPlaceEpic = [this](const std::string& e, const std::string& a, plan::Column c) {
      lines.push_back("place " + e + " in " + a + "/" + std::string(plan::Title(c)));
    };
    act.OnMoveArea = [this](const std::string& a, int step) { lines.push_back("move " + a + " " + std::to_string(step)); };
    act.OnDeleteArea = [this](const std::string& a) { lines.push_back("delete " + a); };
    act.OnRenameEpic = [this](const std::string& e) { lines.push_back("rename epic " + e); };
    act.OnDeleteEpic = [this](const std::string& e) { lines.push_back("delete epic " + e); };
  }
};

// The harness draws through a lambda that reads s, d and calls at every frame, so a test changes
// p.s or p.d directly and the next Step shows it. The order of the members matters: h comes last,
// so it is built after the state it draws and destroyed before it.
struct Pane {
  State s;
  Data d;
  Calls calls;
  Harness h;
  explicit Pane(plan::Table t, fw::Size size = {1200, 700})
      : h([this](fw::Ui& ui) { View(ui, s, d, calls.act); }, size) {
    d.Table = std::move(t);
    // The sideways layout only appears from the second frame, once a width has been measured, so
    // two frames give each test a settled pane to start from.
    h.Step(2);
  }
};

TEST(Table, Words) {
  // Start holds rows 0 and 2 with Work between them. That separates the two rules: headsBand goes
  // by runs of neighbouring rows and so heads Start twice, while bandLabel counts over the whole
  // table and says 2 areas.
  const plan::Table banded = tableOf({AreaOf("Onboarding", "", "Start"), AreaOf("Reports", "", "Work"),
                                      AreaOf("Login", "", "Start"), AreaOf("Admin")});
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
  // A first row without a band gets no head, although Admin at row 3 above gets one: the Other
  // areas head is only needed to close off a banded run before it.
  EXPECT_FALSE(headsBand(tableOf({AreaOf("Admin"), AreaOf("Login", "", "Start")}), 0));
  EXPECT_EQ(bandLabel(banded, "Start"), "Start, 2 areas");
  EXPECT_EQ(bandLabel(banded, "Work"), "Work, 1 area");
  EXPECT_EQ(bandLabel(banded, ""), "Other areas, 1 area");
  // Index 1 is {1.5, 200} and index 5 is {0.9, 116} in kColumnSizes, so the index counts from 0.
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
    // Without a value the row stays unmeasured, and the figure is the objective's own leading
    // number. With 9 steps, "6 → 4 steps" shows 9 in place of 6 and the rest stays as written. An
    // objective without a leading number has no figure to replace, so its measure is dropped from
    // the tip as well.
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
    // The label quotes the objective as stored, with its 6, even where the figure shows the
    // measured 9; the measurement only follows as a second sentence when there is a tip.
    EXPECT_EQ(w.label, "Objective of Reports: " + c.objective + (c.tip.empty() ? "" : ". " + c.tip));
  }
}

TEST(Table, AgoFirstLineAndWords) {
  // A fixed now keeps the ages independent of the clock of the machine that runs the test.
  const auto now = *theme::ParseTime("2026-03-07T12:00:00Z");
  EXPECT_EQ(ago(now, "yesterday"), "");
  EXPECT_EQ(ago(now, ""), "");
  // The expected words come from theme::ShortAgo, so this checks the parsing, here with a fraction
  // of a second, and leaves the wording to the theme. The next line does the same for a numeric
  // offset in place of Z.
  EXPECT_EQ(ago(now, "2026-03-07T11:58:00.5Z"), theme::ShortAgo(now, *theme::ParseTime("2026-03-07T11:58:00.5Z")));
  EXPECT_FALSE(ago(now, "2026-03-07T11:00:00+00:00").empty());

  struct Line {
    // The whole text is trimmed first and cut at the line feed second. So the space before the
    // break in "Crash on save " survives, leading blank lines do not give an empty first line when
    // text follows, and the \r of a \r\n stays. Trimming also takes the no-break space and the
    // ideographic space.
    std::string in, out;
  } lines[] = {{"  Crash on save \nmore", "Crash on save "}, {"\n\n  ", ""}, {" one ", "one"}, {"\u00a0wide\u3000", "wide"}, {"a\r\nb", "a\r"}};
  for (const Line& l : lines) {
    SCOPED_TRACE(l.in);
    EXPECT_EQ(firstLine(l.in), l.out);
  }

  struct Match {
    // The filter's words are plain text, not patterns: "rep.*" and "[" are looked for literally
    // and must neither match Report nor raise an error. A filter of white space has no words and
    // matches like an empty one, and case folding reaches beyond ASCII, as Ärger shows.
    std::string text, filter;
    bool match;
  } matches[] = {{"Report a problem home", "", true},
                 {"Report a problem home", "   ", true},
                 {"Report a problem home", "home REPORT", true},
                 {"Report a problem home", "rep.*", false},
                 {"Report a problem home", "[", false},
                 {"Ärger melden", "ärger", true},
                 {"Report", "report missing", false}};
  for (const Match& m : matches) {
    SCOPED_TRACE(m.filter);
    EXPECT_EQ(matchesWords(m.text, m.filter), m.match);
  }
}

TEST(Pane, BandHeadsAndRows) {
  Pane p(tableOf({AreaOf("Onboarding", "", "Start"), AreaOf("Reports", "", "Work"),
                  AreaOf("Login", "", "Start"), AreaOf("Admin")},
                 {EpicOf("ep_1", "Faster login", "Login", "now")}));
  auto start = p.h.Find("plan-band-Start");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->label, "Start, 2 areas");
  // The head of the areas without a band is keyed by its shown words, not by the empty band name.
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
  // Type names no target, so the field has to be drawn and hold the focus before the text is sent.
  p.h.Step(2);
  p.h.Type("  Reports  ");
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  p.h.Step(2);
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"add Reports"});
  EXPECT_FALSE(p.s.typing.has_value());
}

TEST(Pane, AddAreaCommitsTrimmedOnceAndEscapeSendsNothing) {
  Pane p(tableOf({AreaOf("Reports")}));
  ASSERT_TRUE(p.h.Click("plan-area-add").has_value());
  p.h.Step(2);
  p.h.Type(" Admin ");
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  // Extra frames after Enter would bring out a second commit: the submitted flag must be read once
  // and the typing ended, or "add Admin" would appear again.
  p.h.Step(3);
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"add Admin"});

  ASSERT_TRUE(p.h.Click("plan-area-add").has_value());
  p.h.Step(2);
  p.h.Type("Billing");
  ASSERT_TRUE(p.h.Key("Escape").has_value());
  p.h.Step(2);
  // Still the one line from the first round, so Escape dropped "Billing" instead of committing it
  // on the way out.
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
    Pane p(tableOf({AreaOf("Reports", "6 steps")}));
    ASSERT_TRUE(p.h.Click("plan-objective-Reports").has_value());
    p.h.Step(2);
    ASSERT_TRUE(p.s.typing.has_value());
    // The field opens on the stored objective, which is why the test selects everything before it
    // types.
    EXPECT_EQ(p.s.typing->text, "6 steps");
    ASSERT_TRUE(p.h.Key("Ctrl+A").has_value());
    p.h.Type(c.typed);
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    p.h.Step(2);
    // An emptied objective is a real commit that sends the empty text, unlike an emptied area or
    // band name, which sends nothing.
    EXPECT_EQ(p.calls.lines, c.calls);
  }
}

TEST(Pane, AspirationAndBandFields) {
  struct Case {
    const char* name;
    planpane::what kind;
    cell at;
    // The field opens with start and typed is added to it. The unchanged cases open on the stored
    // value and type nothing, so Enter commits the same text and no callback may follow.
    std::string start, typed;
    // An emptied band field has to stay silent because an OnRenameBand with an empty name is what
    // Ungroup Band sends; an emptied aspiration has no such second meaning and is passed on.
    std::vector<std::string> calls;
  } cases[] = {
      {"unchanged aspiration", whatAspiration, {}, "Report problems fast", "", {}},
      {"aspiration", whatAspiration, {}, "", " Ship it ", {"aspiration Ship it"}},
      {"emptied aspiration", whatAspiration, {}, "", "  ", {"aspiration "}},
      {"band renamed", whatBandName, {"Work", plan::Column::Now}, "", "Works", {"band Work=Works"}},
      {"band unchanged", whatBandName, {"Work", plan::Column::Now}, "Work", "", {}},
      {"band emptied sends nothing", whatBandName, {"Work", plan::Column::Now}, "", " ", {}},
      {"new band for an area", whatAreaBand, {"Admin", plan::Column::Now}, "", "Ops", {"set Admin=Ops"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p(tableOf({AreaOf("Reports", "", "Work"), AreaOf("Admin")}));
    // Opens the field straight through State::open, without a click. For whatBandName the cell's
    // area slot carries the band's name, so Work here is a band; for whatAreaBand it carries the
    // area that is to join the new one.
    p.s.open(c.kind, c.at, c.start);
    p.h.Step(2);
    p.h.Type(c.typed);
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    p.h.Step(2);
    EXPECT_EQ(p.calls.lines, c.calls);
    EXPECT_FALSE(p.s.typing.has_value());
  }
}

TEST(Pane, FieldOfARenamedAreaClosesWithoutCallback) {
  Pane p(tableOf({AreaOf("Reports"), AreaOf("Admin")}));
  p.s.open(whatAreaName, cell{"Reports", plan::Column::Now}, "Reports");
  p.h.Step(2);
  ASSERT_TRUE(p.h.Find("plan-area-name").has_value());
  p.h.Type("Reporting");
  // Stands in for fresh Data in which the area was renamed elsewhere. The typing is tied to the
  // name Reports, which no row has now, so it must be dropped before its text can be sent for an
  // area that is gone.
  p.d.Table = tableOf({AreaOf("Problems"), AreaOf("Admin")});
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
    Pane p(tableOf({AreaOf("Reports")}));
    // The field opens empty rather than on the old name, so the unchanged case proves that the
    // comparison is with the area's name and not with the text the field started from.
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
    // The cell left in State::at by the last action. N starts there if an epic can be added to it;
    // a Launched cell or a vanished area falls back to the first area's Now, and a table without
    // areas asks for an area first.
    cell at;
    planpane::what kind;
    cell want;
  } cases[] = {
      {"no area starts the first area", tableOf({}), {}, whatNewArea, {}},
      {"launched cell goes to the first area",
       tableOf({AreaOf("Reports"), AreaOf("Admin")}),
       {"Admin", plan::Column::Launched},
       whatNewEpic,
       {"Reports", plan::Column::Now}},
      {"gone area goes to the first area", tableOf({AreaOf("Reports")}), {"Old", plan::Column::Next}, whatNewEpic,
       {"Reports", plan::Column::Now}},
      {"kept cell", tableOf({AreaOf("Reports"), AreaOf("Admin")}), {"Admin", plan::Column::Later}, whatNewEpic,
       {"Admin", plan::Column::Later}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p(c.table);
    p.s.at = c.at;
    // N is a key of the pane's root element, so the root needs the focus before the key is sent.
    ASSERT_TRUE(p.h.FocusKey("planpane").has_value());
    ASSERT_TRUE(p.h.Key("N").has_value());
    ASSERT_TRUE(p.s.typing.has_value());
    EXPECT_EQ(p.s.typing->what, c.kind);
    EXPECT_EQ(p.s.typing->at, c.want);
  }
}

TEST(Pane, InboxAndPickerKeys) {
  struct Case {
    const char* name;
    size_t signals;
    // An index into the inbox. Down and Up stop at the ends instead of wrapping: with 2 signals,
    // Down at 1 stays at 1, and Up at 0 stays at 0.
    int64_t at;
    std::string key;
    int64_t want;
  } cases[] = {{"no signals", 0, 0, "Down", 0}, {"down", 2, 0, "Down", 1}, {"last, down", 2, 1, "Down", 1},
               {"first, up", 2, 0, "Up", 0},    {"up", 3, 2, "Up", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p(tableOf({AreaOf("Reports")}));
    for (size_t i = 0; i < c.signals; ++i) {
      Signal g;
      g.ID = "sg_" + std::to_string(i);
      p.d.Inbox.push_back(g);
    }
    p.s.ShowInbox(true);
    p.s.signalAt = c.at;
    p.h.Step(2);
    ASSERT_TRUE(p.h.FocusKey("planpane").has_value());
    ASSERT_TRUE(p.h.Key(c.key).has_value());
    EXPECT_EQ(p.s.signalAt, c.want);
    // The chosen id has to follow the index whenever it moves, since State holds both signal and
    // signalAt.
    if (c.want != c.at) {
      EXPECT_EQ(p.s.signal, "sg_" + std::to_string(c.want));
    }
  }

  Pane p(tableOf({AreaOf("Reports")}));
  p.s.picker = pickJourney;
  p.s.filter = "home";
  p.h.Step(2);
  ASSERT_TRUE(p.h.FocusKey("planpane").has_value());
  ASSERT_TRUE(p.h.Key("Escape").has_value());
  EXPECT_EQ(p.s.picker, pickJourney);  // a filter holds the picker open
  p.s.filter.clear();
  // One frame lets the pane see the emptied filter before the second Escape, which then closes the
  // picker.
  p.h.Step(1);
  ASSERT_TRUE(p.h.Key("Escape").has_value());
  EXPECT_EQ(p.s.picker, noPicker);
}

// The table's columns at their least widths, their gaps and the side
// padding make 972: a narrower pane scrolls the table sideways from the
// second frame, and no head runs past what holds it, so the last column's
// head can be reached at every width.
TEST(Pane, ScrollsSidewaysBelowTheTablesLeastWidthFromTheSecondFrame) {
  // Two paddings of 20, five gaps of 12 and the least widths 150 + 200 + 150 + 140 + 116 + 116: 40
  // + 60 + 872 = 972.
  EXPECT_FLOAT_EQ(kAcrossBelow, 972);
  struct Case {
    float width;
    bool across;
  } cases[] = {{700, true}, {919, true}, {940, true}, {971, true}, {972, false}, {1300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // State, Data and Harness are set up by hand because the Pane fixture already steps two
    // frames, and the first frame is what has to be looked at here.
    State s;
    Data d;
    d.Table = tableOf({AreaOf("Reports")});
    Actions act;
    Harness h([&](fw::Ui& ui) { View(ui, s, d, act); }, {c.width, 600});
    h.Step(1);
    // No width has been measured in the first frame, so even a narrow pane is laid out without the
    // sideways scroll.
    EXPECT_FALSE(h.Find("plan-across").has_value());
    h.Step(2);
    EXPECT_EQ(h.Find("plan-across").has_value(), c.across);
    EXPECT_TRUE(h.Find("plan-aspiration").has_value());
    h.Step(2);
    EXPECT_TRUE(h.Find("plan-row-Reports").has_value()) << "the rows show while scrolling sideways";
    const auto last = h.Find("plan-head-Launched"), heads = h.Find("plan-heads");
    ASSERT_TRUE(last && heads);
    // While it scrolls, the table is wider than the pane, so the heads are held against the right
    // edge of the scrolled table. From 972 on they must fit the pane itself. The half pixel allows
    // for rounding.
    const float room = c.across ? h.Find("plan-across-table")->bounds.Right() : c.width;
    EXPECT_LE(heads->bounds.Right(), room + 0.5f);
    // The 20 is the same side padding that kAcrossBelow counts twice.
    EXPECT_LE(last->bounds.Right(), heads->bounds.Right() - 20 + 0.5f) << "inside the line's padding";
  }
}

TEST(State, ShowAndShowInbox) {
  State s;
  s.epic = "ep_1";
  s.screen = "sc";
  s.reply = "half";
  s.picker = pickEpic;
  s.open(whatWhy, {}, "x");
  // Showing the epic that is already open changes nothing, so a half-written reply survives. Only
  // another id clears the reply, the screen, the typing and the picker, which all belong to the
  // epic left behind.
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
  // Hiding the inbox drops the unfinished note but keeps the chosen signal and the open epic, so
  // both are still there when the inbox is shown again.
  s.ShowInbox(false);
  EXPECT_FALSE(s.note.has_value());
  EXPECT_EQ(s.signal, "sg_1");
  EXPECT_EQ(s.epic, "ep_2");
}

// Loose has no area and so sits in the row without one, whose cells are keyed plan-cell-none. That
// gives the drag and cell tests both kinds of row.
plan::Table twoAreas() {
  return tableOf({AreaOf("Reports"), AreaOf("Admin")},
                 {EpicOf("ep_a", "Faster reports", "Reports", "now"), EpicOf("ep_b", "Loose", "", "next")});
}

TEST(Pane, DraggingAChip) {
  struct Case {
    const char* name;
    std::string to;
    std::vector<std::string> calls;
    // Where State::at must end up. A drop on a named area moves it there, so the next N starts
    // beside the moved epic; a drop on the row without an area still places the epic but leaves it
    // alone, as no new epic can start there.
    cell at;
  } cases[] = {
      {"another column", "plan-cell-Reports-Next", {"place ep_a in Reports/Next"}, {"Reports", plan::Column::Next}},
      {"another area", "plan-cell-Admin-Now", {"place ep_a in Admin/Now"}, {"Admin", plan::Column::Now}},
      {"the row without an area leaves at", "plan-cell-none-Later", {"place ep_a in /Later"}, {}},
      {"its own cell", "plan-cell-Reports-Now", {}, {}},
      {"a Launched cell", "plan-cell-Admin-Launched", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p(twoAreas(), {1400, 700});
    ASSERT_TRUE(p.h.Drag("plan-epic-ep_a", c.to));
    EXPECT_EQ(p.calls.lines, c.calls);
    EXPECT_EQ(p.s.at, c.at);
  }
}

TEST(Pane, DropOfAnotherPayloadOrAGoneEpic) {
  const plan::Table t = twoAreas();
  EXPECT_TRUE(landsIn(t, "ep_a", {"Admin", plan::Column::Later}));
  // An epic can vanish from the table while its chip is being dragged; the drop then has nothing
  // to place and is refused.
  EXPECT_FALSE(landsIn(t, "ep_gone", {"Admin", plan::Column::Later}));
  EXPECT_FALSE(landsIn(t, "ep_a", {"Reports", plan::Column::Now}));
  // For an epic without an area the empty area name is its own row, so only the column tells
  // whether the cell is a new one.
  EXPECT_FALSE(landsIn(t, "ep_b", {"", plan::Column::Next}));
  EXPECT_TRUE(landsIn(t, "ep_b", {"", plan::Column::Now}));
  EXPECT_FALSE(landsIn(t, "ep_a", {"Admin", plan::Column::Launched}));
}

TEST(Pane, CellsOfferPlusOnlyWhereAddable) {
  Pane p(twoAreas(), {1400, 700});
  EXPECT_TRUE(p.h.Find("plan-add-Admin-Now").has_value());
  EXPECT_TRUE(p.h.Find("plan-add-Reports-Now").has_value());  // after the last chip
  // Launched fills by itself when the work is done, so it offers no plus.
  EXPECT_FALSE(p.h.Find("plan-add-Admin-Launched").has_value());
  EXPECT_FALSE(p.h.Find("plan-add--Next").has_value());
  EXPECT_EQ(p.h.Find("plan-cell-none-Next")->label, "Next of no area");
  auto chip = p.h.Find("plan-epic-ep_a");
  ASSERT_TRUE(chip.has_value());
  EXPECT_EQ(chip->label, "Faster reports, " + chip->tooltip);

  ASSERT_TRUE(p.h.Click("plan-add-Admin-Later").has_value());
  p.h.Step(2);
  ASSERT_TRUE(p.h.Find("plan-epic-name").has_value());
  p.h.Type("  Billing  ");
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  p.h.Step(2);
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"new Billing in Admin/Later"});
  // Adding through the plus also moves State::at, so the N key continues in the same cell.
  EXPECT_EQ(p.s.at, (cell{"Admin", plan::Column::Later}));

  ASSERT_TRUE(p.h.Click("plan-add-Admin-Later").has_value());
  p.h.Step(2);
  // Enter on an untouched field ends the typing without a callback, so no nameless epic is made.
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  p.h.Step(2);
  EXPECT_EQ(p.calls.lines.size(), 1u);
  EXPECT_FALSE(p.s.typing.has_value());
}

TEST(Table, PieShare) {
  struct Case {
    const char* name;
    int64_t planned, captured, cards, resolved;
    // In the first case 1 of 3 planned screens gives 1/3 although 9 of 10 tasks are resolved:
    // tasks only count when no screens are planned. With neither, the share is 0 and nothing is
    // divided by zero.
    double share;
  } cases[] = {{"planned screens win over tasks", 3, 1, 10, 9, 1.0 / 3},
               {"tasks without planned screens", 0, 0, 4, 1, 0.25},
               {"nothing", 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan::Epic e;
    e.Planned = {c.planned, c.captured};
    e.Cards.All = c.cards;
    e.Cards.Resolved = c.resolved;
    EXPECT_DOUBLE_EQ(pieShare(e), c.share);
  }
}

TEST(Pane, LargeAndOddPlansDraw) {
  std::vector<store::Area> areas;
  // Bands go round by i % 50, so neighbouring rows always differ in band and each of the 500 rows
  // starts a run, while each band still gathers 500 / 50 = 10 areas.
  for (int i = 0; i < 500; ++i) areas.push_back(AreaOf("Area " + std::to_string(i), "", "Band " + std::to_string(i % 50)));
  // Three awkward records: a name of 10240 characters, a name made only of zero-width spaces, and
  // a column word that is none of Now, Next, Later and Launched.
  std::vector<store::Epic> epics = {EpicOf("ep_long", std::string(10240, 'x'), "Area 1", "now"),
                                    EpicOf("ep_blank", "\u200b\u200b", "Area 2", "next"),
                                    EpicOf("ep_odd", "Odd", "Area 3", "someday")};
  Pane p(tableOf(std::move(areas), std::move(epics)), {1400, 900});
  size_t heads = 0;
  for (size_t i = 0; i < p.d.Table.Rows.size(); ++i) heads += headsBand(p.d.Table, i) ? 1 : 0;
  EXPECT_EQ(heads, 500u);  // every row starts a run of its band
  EXPECT_EQ(bandLabel(p.d.Table, "Band 7"), "Band 7, 10 areas");
  EXPECT_TRUE(p.h.Find("plan-epic-ep_long").has_value());
  EXPECT_TRUE(p.h.Find("plan-band-Band 0").has_value());
}

// The titles of a menu's items, separators as "-", disabled ones with "(off)".
std::vector<std::string> titles(const fw::Menu& m) {
  std::vector<std::string> out;
  for (const fw::MenuItem& i : m.items())
    out.push_back(i.kind == fw::MenuItem::Kind::Separator ? "-" : i.title + (i.disabled ? " (off)" : ""));
  return out;
}

TEST(Menus, Items) {
  const plan::Table t = tableOf({AreaOf("Reports", "", "Work"), AreaOf("Admin"), AreaOf("Login", "", "Start")},
                                {EpicOf("ep_a", "A", "Reports", "now")});
  State s;
  Calls calls;
  {
    fw::Menu m;
    // The table has ep_a in Now, but the menu goes by the column passed in. For Launched it leaves
    // out every move item.
    epicItems(m, s, t, calls.act, "Reports", plan::Column::Launched, "ep_a");
    EXPECT_EQ(titles(m), (std::vector<std::string>{"Open", "-", "Rename Epic…", "-", "Delete Epic…"}));
  }
  {
    fw::Menu m;
    // With ep_b absent from this table, the items must come from the id and cell passed in. The
    // column the epic is in stays listed but disabled.
    epicItems(m, s, t, calls.act, "", plan::Column::Next, "ep_b");
    EXPECT_EQ(titles(m), (std::vector<std::string>{"Open", "-", "Move to Now", "Move to Next (off)", "Move to Later",
                                                   "Move to Area", "-", "Rename Epic…", "-", "Delete Epic…"}));
    m.items()[2].on_choose();
    EXPECT_EQ(calls.lines.back(), "place ep_b in /Now");
    EXPECT_EQ(s.at, cell{});
    fw::Menu sub;
    // A submenu is filled by its own callback when it opens, so the test calls it by hand. With no
    // area to leave out, it lists all three.
    m.items()[5].submenu(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Reports", "Admin", "Login"}));
  }
  {
    fw::Menu m;
    areaItems(m, s, t, calls.act, t.Rows[0]);
    EXPECT_EQ(titles(m), (std::vector<std::string>{"New Epic", "Add Objective…", "-", "Move Up (off)", "Move Down",
                                                   "Move to Band", "-", "Rename Area…", "-", "Delete Area"}));
    fw::Menu sub;
    m.items()[5].submenu(sub);
    // The area's own band, Work, is left out and No Band is offered. The unbanded row further down
    // gets the reverse: both bands and no No Band.
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Start", "New Band…", "-", "No Band"}));
  }
  {
    // A copy of the Admin row with Mapped set, so the table stays as it was. A mapped area can
    // change its band, but its menu ends there, without the rename and delete items.
    plan::Row mapped = t.Rows[1];
    mapped.Mapped = true;
    fw::Menu m;
    areaItems(m, s, t, calls.act, mapped);
    EXPECT_EQ(titles(m).back(), "Move to Band");
    fw::Menu sub;
    m.items().back().submenu(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Work", "Start", "New Band…"}));
  }
  {
    fw::Menu m;
    bandMenuItems(m, s, calls.act, "Work");
    EXPECT_EQ(titles(m), (std::vector<std::string>{"Rename Band…", "-", "Ungroup Band"}));
    m.items()[2].on_choose();
    // Ungrouping has no callback of its own: it is a band rename to the empty name.
    EXPECT_EQ(calls.lines.back(), "band Work=");
  }
}

}  // namespace
}  // namespace tandrel::ui::planpane
