// The capture set-up panel as the shell drives it: waiting, the save cycle
// and its debounced check on a fake clock, the walk picker's remembered
// choices, number entries, devices and the footer's words.
#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/testing/questions.h"
#include "ui/sheets/walk.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
namespace fx = testing;

// Drives the panel through a fake shell and a harness with a stepped clock, then looks at the
// rows, saves and checks that result. Panel owns the sheet, this shell and the harness, which
// rebuilds the sheet with funcs() as it steps. Saves are recorded and written back into the sheet
// at once, so settle reads the new settings in the same build. Checks are merely recorded, so a
// test that needs an answer puts the question into the sheet itself.
struct SetupShell {
  CaptureSheet* sheet = nullptr;
  std::vector<std::string> checks;
  std::vector<std::pair<std::string, CaptureSettings>> saves;
  std::vector<double> check_times;
  int walks_chosen = 0, starts = 0;
  Harness* h = nullptr;
  CaptureFuncs funcs() {
    CaptureFuncs f;
    f.check = [this](const std::string& c) {
      checks.push_back(c);
      // h stays null until Panel has constructed the harness, so a check sent before that gets
      // time 0.
      check_times.push_back(h ? h->frame().time_ms : 0);
    };
    f.saveSettings = [this](const std::string& pick, const CaptureSettings& s) {
      saves.push_back({pick, s});
      sheet->Settings = s;  // stored and written back
      sheet->Pick = pick;
    };
    f.walkChosen = [this] { ++walks_chosen; };
    f.start = [this] { ++starts; };
    return f;
  }
};

// The harness callback and the shell hold pointers into this object, so it has to stay where it
// was constructed. Members are destroyed in reverse order, so the harness goes before the sheet
// and shell it refers to.
struct Panel {
  CaptureSheet s;
  SetupShell shell;
  std::unique_ptr<Harness> h;
  explicit Panel(CaptureSheet sheet, std::vector<std::string> kinds = {"crawl", "shards", "devices", "browser"}) : s(std::move(sheet)) {
    s.Open = false;
    s.Kinds = std::move(kinds);
    shell.sheet = &s;
    h = std::make_unique<Harness>([this](fw::Ui& ui) { s.Panel(ui, shell.funcs()); }, fw::Size{700, 900});
    shell.h = h.get();
    h->Step(2);
  }
  // Clicks the element with that role and label (segments of a choice).
  void ClickLabel(std::string_view label) {
    auto f = h->FindRole(fw::Role::Button, label);
    // A failed ASSERT ends this helper and not the test, so a missing button is reported and the
    // test runs on without the click.
    ASSERT_TRUE(f) << label;
    h->ClickAt({f->bounds.x + f->bounds.w / 2, f->bounds.y + f->bounds.h / 2});
    h->Step(1);
  }
  void ClickKey(std::string_view key) {
    ASSERT_TRUE(h->Click(key)) << key;
    h->Step(1);
  }
  std::string Text(std::string_view key) {
    auto f = h->Find(key);
    return f ? f->text : "<none>";
  }
};

// With no question and no error the panel shows placeholder rows, while devices and appearance
// depend on Kinds alone and are already there. The button is off but keeps its plain words,
// because a missing question counts as trusted.
TEST(SetupPanel, WaitsForTheFirstQuestion) {
  CaptureSheet sheet;
  sheet.Reset("Shop");
  sheet.Busy = true;
  Panel p(sheet);
  EXPECT_EQ(p.Text("capture-commit-label"), "Commit");
  EXPECT_TRUE(p.h->Find("capture-waiting-data"));
  EXPECT_TRUE(p.h->Find("capture-waiting-covers"));
  EXPECT_TRUE(p.h->Find("capture-devices-row"));
  EXPECT_TRUE(p.h->Find("capture-scheme-row"));
  EXPECT_EQ(p.Text("capture-foot-checking"), "Checking…");
  auto go = p.h->Find("capture-go");
  ASSERT_TRUE(go);
  EXPECT_FALSE(go->enabled);
  EXPECT_EQ(go->label, "Capture Now");
  EXPECT_FALSE(p.h->Find("capture-open-what-runs")->enabled);
}

TEST(SetupPanel, ASettingsChangeSavesAndChecksHalfASecondLater) {
  CaptureQuestion q = fx::ReadyQuestion();
  q.Walks.front().Budgeted = true;
  Panel p(fx::SheetFor(q));
  ASSERT_TRUE(p.h->Find("capture-budget-row"));
  EXPECT_FALSE(p.h->Find("capture-budget-numbers"));
  const double clicked_at = p.h->frame().time_ms;
  p.ClickLabel("Thorough");
  ASSERT_EQ(p.shell.saves.size(), 1u);
  EXPECT_EQ(p.shell.saves[0].second.Crawl.Depth, 8);
  EXPECT_EQ(p.shell.saves[0].second.Crawl.Steps, 600);
  EXPECT_TRUE(p.shell.checks.empty());
  // at() throws for a missing key, so this also shows that the number fields were built once the
  // preset was saved.
  EXPECT_EQ(p.s.fields.at("capture-depth").text, "8");
  EXPECT_FALSE(p.h->Find("capture-go")->enabled);
  p.h->Step(20, 20);  // 400 ms more
  EXPECT_TRUE(p.shell.checks.empty());
  // These 200 ms carry the clock past the half second. The upper bound of 560 leaves some room for
  // whole 20 ms frames.
  p.h->Step(10, 20);
  ASSERT_EQ(p.shell.checks.size(), 1u);
  EXPECT_EQ(p.shell.checks[0], "");
  EXPECT_GE(p.shell.check_times[0] - clicked_at, 500);
  EXPECT_LE(p.shell.check_times[0] - clicked_at, 560);
  p.ClickLabel("Dark");
  ASSERT_EQ(p.shell.saves.size(), 2u);
  EXPECT_EQ(p.shell.saves[1].second.Browser.Scheme, "dark");
  // The second save starts from the written-back settings, so changing the scheme keeps the depth.
  EXPECT_EQ(p.shell.saves[1].second.Crawl.Depth, 8);
}

// The cases run in order on one panel, each starting from the depth the last one left: 4, then 12,
// 1, 1, 8, 12 and 12. So "1e9" ends at 1 and "deep" at 12, because text that is no number restores
// the earlier depth.
TEST(SetupPanel, DepthRangeWhileTypingAndClampOnLeaving) {
  CaptureQuestion q = fx::ReadyQuestion();
  q.Walks.front().Budgeted = true;
  CaptureSheet sheet = fx::SheetFor(q);
  sheet.Settings.Crawl = {4, 120};
  Panel p(sheet);
  struct Case {
    const char* name;
    const char* typed;
    const char* range;  // while focused
    int saved;          // after leaving
  } cases[] = {
      {"too deep", "15", "Depth: from 1 to 12.", 12},
      {"negative", "-3", "Depth: from 1 to 12.", 1},
      {"exponent", "1e9", "Depth: from 1 to 12.", 1},
      {"leading zero", "08", "", 8},
      {"ten thousand digits", nullptr, "Depth: from 1 to 12.", 12},
      {"letters restore", "deep", "Depth: from 1 to 12.", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = p.s.Settings.Crawl.Depth;
    ASSERT_TRUE(p.h->FocusKey("capture-depth-input"));
    ASSERT_TRUE(p.h->Key("Ctrl+A"));
    p.h->Type(c.typed ? c.typed : std::string(10000, '9'));
    // The warning is laid out before the field is rebuilt and shows the state of the build before,
    // so one step would be too few.
    p.h->Step(2);
    EXPECT_EQ(p.Text("capture-depth-range"), *c.range ? c.range : "<none>");
    if (*c.range) {
      EXPECT_EQ(p.s.Settings.Crawl.Depth, before);
    }
    p.h->tree().Blur();
    // Leaving the field clamps the number in one build, and settle saves it in the next.
    p.h->Step(3);
    EXPECT_EQ(p.s.Settings.Crawl.Depth, c.saved);
    EXPECT_EQ(p.s.fields.at("capture-depth").text, std::to_string(c.saved));
    EXPECT_FALSE(p.h->Find("capture-depth-range"));
  }
}

// Follows Question->Walk through the picker's choices. Going to "Whole app" and back has to return
// to flow-b-phone, which shows that flow and target are both remembered along with the scope.
TEST(SetupPanel, WalkPickerRemembersChoices) {
  Panel p(fx::SheetFor(fx::PickerQuestion()));
  auto walk = [&] { return p.s.Question->Walk; };
  ASSERT_EQ(walk(), "whole-fixtures");
  ASSERT_TRUE(p.h->Find("capture-data"));
  // Data: fixtures → real → fixtures lands on the same walk.
  p.ClickLabel("Real");
  EXPECT_EQ(walk(), "whole-real");
  p.ClickLabel("Fixtures");
  EXPECT_EQ(walk(), "whole-fixtures");
  EXPECT_GE(p.shell.walks_chosen, 2);
  // With real data, "Record by hand" is only with fixtures.
  p.ClickLabel("Real");
  auto hand = p.h->FindRole(fw::Role::Button, "Record by hand");
  ASSERT_TRUE(hand);
  EXPECT_FALSE(hand->enabled);
  EXPECT_EQ(hand->disabled_reason, "Only with fixtures");
  p.ClickLabel("Fixtures");
  // One flow: the Flow select is shown; pick flow B.
  p.ClickLabel("One flow");
  EXPECT_EQ(walk(), "flow-a");
  ASSERT_TRUE(p.h->Find("capture-flow-row"));
  p.ClickKey("capture-flow");
  p.ClickKey("capture-flow-item-1");
  EXPECT_EQ(walk(), "flow-b");
  EXPECT_EQ(p.Text("capture-flow-name"), "Flow B");
  // Flow B runs on two targets: pick the phone.
  ASSERT_TRUE(p.h->Find("capture-target-row"));
  p.ClickKey("capture-target-flow-b");
  p.ClickKey("capture-target-flow-b-item-1");
  EXPECT_EQ(walk(), "flow-b-phone");
  EXPECT_EQ(p.s.Question->Target, "pixel");
  // Whole app and back: flow B on the phone again.
  p.ClickLabel("Whole app");
  EXPECT_EQ(walk(), "whole-fixtures");
  EXPECT_FALSE(p.h->Find("capture-flow-row"));
  p.ClickLabel("One flow");
  EXPECT_EQ(walk(), "flow-b-phone");
  EXPECT_EQ(p.Text("capture-flow-name"), "Flow B");
}

// Goes through the menu, the text field and back. In the menu 0 is Latest, 1 and 2 are the recent
// commits, 3 is the saved pick added because it is not among them, and 4 is "Other…".
TEST(SetupPanel, CommitChoiceTypedAndListed) {
  CaptureSheet sheet = fx::SheetFor(fx::ReadyQuestion());
  sheet.Commits = {{"aaaaaaa1111111111111111111111111111111111", "First"}, {"bbbbbbb2222222222222222222222222222222222", ""}};
  sheet.Pick = "cccccccc3333333333333333333333333333333333";  // saved, not among the recent ones
  Panel p(sheet);
  EXPECT_EQ(p.Text("capture-commit-choice-name"), "ccccccc");
  p.ClickKey("capture-commit-choice");
  EXPECT_EQ(p.h->Find("capture-commit-choice-item-3")->label, "ccccccc");
  EXPECT_EQ(p.h->Find("capture-commit-choice-item-1")->description, "First");
  p.ClickKey("capture-commit-choice-item-4");  // "Other…"
  EXPECT_TRUE(p.s.Other);
  ASSERT_TRUE(p.h->Find("capture-commit"));
  // Focus is requested while the field is being built, so a step is allowed for it to land before
  // the typing starts.
  p.h->Step(1);
  EXPECT_TRUE(p.h->tree().FocusedNode() && p.h->tree().FocusedNode()->key.text() == "capture-commit");
  p.h->Type("release/2.0");
  p.h->Step(1);
  EXPECT_EQ(p.Text("capture-checking-words"), "Checking…");
  EXPECT_FALSE(p.h->Find("capture-go")->enabled);
  EXPECT_FALSE(p.s.CanCapture());
  ASSERT_TRUE(p.h->Key("Enter"));
  // Enter skips the delay: this one check is there without the clock having been stepped through
  // the half second.
  ASSERT_EQ(p.shell.checks, std::vector<std::string>{"release/2.0"});
  // The shell answers: the branch resolves to a commit.
  CaptureQuestion answered = fx::ReadyQuestion();
  answered.Commit = "dddddddd4444444444444444444444444444444444";
  // The fake shell gives no answers, so the test plays that part. keepEntered saves once settled()
  // holds, which is why Checked is set along with the question.
  p.s.Question = std::make_shared<CaptureQuestion>(answered);
  p.s.Checked = "release/2.0";
  p.h->Step(2);
  EXPECT_FALSE(p.s.Other);
  ASSERT_FALSE(p.shell.saves.empty());
  EXPECT_EQ(p.shell.saves.back().first, answered.Commit);
  EXPECT_FALSE(p.shell.saves.back().second.Latest);
  EXPECT_EQ(p.Text("capture-commit-choice-name"), "ddddddd");
  // Other… again, type, then List: the text is dropped and the default checked.
  p.ClickKey("capture-commit-choice");
  p.ClickKey("capture-commit-choice-item-4");
  p.h->Type("nope");
  p.ClickKey("capture-commit-list");
  EXPECT_FALSE(p.s.Other);
  EXPECT_EQ(p.s.Commit, "");
  EXPECT_EQ(p.shell.checks.back(), "");
}

TEST(SetupPanel, DevicesToggleAndTheirWords) {
  Panel p(fx::SheetFor(fx::ReadyQuestion()));
  EXPECT_EQ(p.Text("capture-devices-name"), "Default");
  p.ClickKey("capture-devices");
  p.ClickKey("capture-device-phone");
  EXPECT_EQ(p.Text("capture-devices-name"), "Phone");
  // The list is still open after the first pick, because the item's handler sets devicesOpen, so
  // the second device needs no reopening.
  p.ClickKey("capture-device-tablet");
  EXPECT_EQ(p.Text("capture-devices-name"), "Phone +1");
  EXPECT_EQ(p.s.Settings.Devices, (std::vector<std::string>{"phone", "tablet"}));
  EXPECT_TRUE(p.h->FindText("Default"));
  p.ClickKey("capture-device-phone");
  EXPECT_EQ(p.Text("capture-devices-name"), "Tablet");
  EXPECT_EQ(devicesWords({"not-a-preset"}), "Default");
  // Three of the four ids are presets, so the first is named and the other two are counted.
  EXPECT_EQ(devicesWords({"phone", "nope", "tablet", "desktop"}), "Phone +2");
  EXPECT_EQ(toggled({"a", "b", "a"}, "a"), (std::vector<std::string>{"b", "a"}));
}

TEST(SetupPanel, FolderRowsAskTheShell) {
  CaptureQuestion q = fx::ReadyQuestion();
  q.Walks.front().Needs = {{"coreRepo", "folder", "The core's own repository", "", ""},
                           {"harnessRepo", "folder", "", "", "/home/ana/src/seed/"}};
  q.Walks.front().Ready = false;
  q.Walks.front().Missing = "Choose the core folder";
  Panel p(fx::SheetFor(q));
  std::vector<std::string> asked;
  CaptureFuncs f = p.shell.funcs();
  f.chooseFolder = [&](const std::string& option) { asked.push_back(option); };
  // A second harness builds the same sheet with a chooseFolder that records its argument, which
  // funcs() leaves unset.
  Harness h([&](fw::Ui& ui) { p.s.Panel(ui, f); }, {700, 900});
  h.Step(2);
  EXPECT_EQ(h.Find("capture-folder-coreRepo")->text, "Required for this capture.");
  EXPECT_EQ(h.Find("capture-folder-coreRepo")->tooltip, "The core's own repository");
  // The folder is shown by its last part, and the trailing slash does not count as one.
  EXPECT_EQ(h.Find("capture-folder-harnessRepo")->text, "…/seed");
  EXPECT_FALSE(h.Find("capture-walk-missing-whole-line"));  // the folder row says it
  EXPECT_EQ(h.tree().Find("capture-choose-coreRepo")->children[0]->text, "Select…");
  EXPECT_EQ(h.tree().Find("capture-choose-harnessRepo")->children[0]->text, "Change…");
  ASSERT_TRUE(h.Click("capture-choose-coreRepo"));
  EXPECT_EQ(asked, std::vector<std::string>{"coreRepo"});
  EXPECT_FALSE(h.Find("capture-go")->enabled);
}

// Both cases leave the button on: a question that still needs trust changes the words and drops
// the tooltip, but a click calls start all the same.
TEST(SetupPanel, FooterWords) {
  struct Case {
    const char* name;
    CaptureQuestion q;
    std::string label, a11y, tooltip;
  } cases[] = {
      {"trusted", fx::ReadyQuestion(), "Capture", "Capture Now", "Run capture (Ctrl+R)"},
      {"needs trust", fx::CoreTrustQuestion(), "Capture…", "Capture Now…", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p(fx::SheetFor(c.q));
    auto go = p.h->Find("capture-go");
    ASSERT_TRUE(go);
    // The visible words sit in the button's first child, while the button's own label holds the
    // accessible ones.
    EXPECT_EQ(p.h->tree().Find("capture-go")->children[0]->text, c.label);
    EXPECT_EQ(go->label, c.a11y);
    EXPECT_EQ(go->tooltip, c.tooltip);
    EXPECT_TRUE(go->enabled);
    ASSERT_TRUE(p.h->Click("capture-go"));
    EXPECT_EQ(p.shell.starts, 1);
    EXPECT_FALSE(p.s.Open);
    ASSERT_TRUE(p.h->Click("capture-open-what-runs"));
    EXPECT_TRUE(p.s.Open);  // the shell then closes the pop-over and shows the sheet
    EXPECT_TRUE(p.s.WhatRuns);
  }
}

}  // namespace
}  // namespace tandrel::ui::sheets
