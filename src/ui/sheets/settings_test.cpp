// The settings window: sections, the General page with its choices and
// Updates group, the Agents page's rows, the passes and the reset button.
#include "ui/sheets/settings.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/testing/probe.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
using testing::PillText;

// Starts at index 1, "Light", so tests can pick the current term as well as another one. The
// vector is held by pointer and must outlive the choice; with null, Choose stays empty, which the
// row has to accept.
Choice appearance(std::vector<int>* chosen) {
  Choice c{"Appearance", "", {{"System", "Follow the desktop"}, {"Light", ""}, {"Dark", ""}}, 1, {}};
  if (chosen) c.Choose = [chosen](int i) { chosen->push_back(i); };
  return c;
}

TEST(Settings, Sections) {
  Settings s;
  Harness h([&](fw::Ui& ui) { s.View(ui); }, {840, 680});
  h.Step(2);
  // Written out by hand so that a renamed or moved section fails the test. The loop runs over
  // SettingsSections() and indexes this list, so a new section needs a title here too.
  const std::vector<std::string> titles = {"General", "Agents", "After Each Task", "Blueprints"};
  for (size_t i = 0; i < SettingsSections().size(); ++i) {
    SCOPED_TRACE(titles[i]);
    EXPECT_EQ(h.Find(SettingsSections()[i].key)->label, titles[i]);
    // A failed click ends the test, because the checks after it would still be looking at the
    // previous page.
    ASSERT_TRUE(h.Click(SettingsSections()[i].key));
    EXPECT_EQ(s.Section(), static_cast<int>(i));
    EXPECT_EQ(h.Find("sheet-title")->text, titles[i]);
  }
  // The loop ends on the last section, so Blueprints is open here. Moving to Agents must then swap
  // one head's controls for the other's.
  EXPECT_TRUE(h.Find("settings-blueprints-head"));
  ASSERT_TRUE(h.Click("settings-section-agents"));
  EXPECT_TRUE(h.Find("settings-agents-head"));
  EXPECT_FALSE(h.Find("settings-blueprints-head"));
}

TEST(Settings, PageWidthIsCapped) {
  // The narrowest window leaves 596 for the page, under the cap, and the other two reach 620. The
  // lower bound of 500 catches a page that collapses, which the cap alone would let pass.
  for (float w : {840.f, 1600.f, 3000.f}) {
    SCOPED_TRACE(w);
    Settings s;
    Harness h([&](fw::Ui& ui) { s.View(ui); }, {w, 700});
    h.Step(2);
    EXPECT_LE(h.Find("settings-page")->bounds.w, kSettingsPageWidth);
    EXPECT_GT(h.Find("settings-page")->bounds.w, 500);
  }
}

TEST(Settings, UpdatesGroup) {
  struct Case {
    std::string name;
    bool updater, can_download;
    std::string version, label;
    std::string version_words, action_words;
  };
  // The first case sets a version although there is no updater, to show that the null pointer
  // alone hides the group. The last leaves version and label empty to reach both fallback texts.
  const std::vector<Case> cases = {
      {"no updater", false, false, "1.4.2", "", "", ""},
      {"no auto download", true, false, "1.4.2", "Update to 1.5.0…", "Version 1.4.2", "Update to 1.5.0…"},
      {"empty label and version", true, true, "", "", "Tandrel", "Check for Updates…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These and the record are declared before the harness, so they outlive the build function and
    // the handlers that refer to them.
    std::vector<bool> checks, downloads;
    int actions = 0;
    UpdatesSection u;
    u.Version = c.version;
    u.ActionLabel = c.label;
    u.AutomaticChecks = true;
    u.CanAutoDownload = c.can_download;
    u.SetAutomaticChecks = [&](bool v) { checks.push_back(v); };
    u.SetAutomaticDownloads = [&](bool v) { downloads.push_back(v); };
    u.Action = [&] { ++actions; };
    Settings s;
    s.General = {appearance(nullptr)};
    if (c.updater) s.Updates = &u;
    Harness h([&](fw::Ui& ui) { s.View(ui); }, {840, 1200});
    h.Step(2);
    EXPECT_TRUE(h.Find("settings-preview"));
    EXPECT_EQ(h.Find("settings-updates").has_value(), c.updater);
    // The rest reads nodes of the Updates group, and Find returns an empty optional for them when
    // there is no updater.
    if (!c.updater) continue;
    EXPECT_EQ(h.Find("settings-updates-auto-download").has_value(), c.can_download);
    EXPECT_EQ(h.Find("settings-updates-version")->text, c.version_words);
    EXPECT_EQ(PillText(h, "settings-updates-action"), c.action_words);
    ASSERT_TRUE(h.Click("settings-updates-auto-check-switch"));
    // The record starts with checks on, so the first flip must report false. The downloads switch
    // below starts off and must report true. The braces make a list of one element.
    EXPECT_EQ(checks, std::vector<bool>{false});
    ASSERT_TRUE(h.Click("settings-updates-action"));
    EXPECT_EQ(actions, 1);
    if (c.can_download) {
      ASSERT_TRUE(h.Click("settings-updates-auto-download-switch"));
      EXPECT_EQ(downloads, std::vector<bool>{true});
    }
  }
}

TEST(Settings, ChoiceRow) {
  std::vector<int> chosen;
  Settings s;
  // This choice has a second line and appearance has none, so both forms of the row are covered.
  // It has no Choose function either.
  Choice minimap{"Minimap", "Shows the whole map in a corner.", {{"Auto", ""}, {"On", ""}, {"Off", ""}}, 0, {}};
  s.General = {appearance(&chosen), minimap};
  Harness h([&](fw::Ui& ui) { s.View(ui); }, {840, 900});
  h.Step(2);
  EXPECT_EQ(h.Find("settings-appearance-title")->text, "Appearance");
  EXPECT_FALSE(h.Find("settings-appearance-line"));
  EXPECT_EQ(h.Find("settings-minimap-line")->text, "Shows the whole map in a corner.");
  EXPECT_EQ(h.Find("settings-appearance-choice")->value, "Light");
  // The chosen term again: nothing.
  ASSERT_TRUE(h.Click("settings-appearance-choice"));
  ASSERT_TRUE(h.Click("settings-appearance-choice-item-1"));
  h.Step(2);
  // Picking the term already shown leaves the menu's copy equal to the last one displayed, so no
  // build sees a change.
  EXPECT_TRUE(chosen.empty());
  ASSERT_TRUE(h.Click("settings-appearance-choice"));
  ASSERT_TRUE(h.Click("settings-appearance-choice-item-2"));
  // The pick lands between frames and is reported by the build that follows, so frames have to run
  // before the check.
  h.Step(2);
  EXPECT_EQ(chosen, std::vector<int>{2});
  // The test plays the owner here and stores the pick. Until then At is still 1, and builds after
  // the report take the menu back to "Light".
  s.General[0].At = 2;
  h.Step(3);
  // At now equals the pick, and the menu takes it over without calling Choose again.
  EXPECT_EQ(chosen, std::vector<int>{2});  // reported once
  EXPECT_EQ(h.Find("settings-appearance-choice")->value, "Dark");
}

// Every agent has version "1.0", so a missing version line can come from nothing but the reason.
AgentRow agent(std::string id, bool own, std::string update = "", std::string reason = "") {
  return {id, "Agent " + id, "1.0", std::move(reason), own, std::move(update)};
}

TEST(Settings, AgentsPage) {
  struct Case {
    std::string name;
    std::vector<AgentRow> list;
    std::string installing, error;
    int left_out;
    // Keys in shown must exist and keys in hidden must not. Keys in off exist but are disabled, so
    // they are listed in shown as well.
    std::vector<std::string> shown, hidden, off;
  };
  // Agent z has an update on offer but isn't own, so it must get no buttons. The case with a
  // reason also sets both an error and three left out, which pins that the error hides the count.
  // In the last case a shows progress while b keeps its two buttons, disabled.
  const std::vector<Case> cases = {
      {"none", {}, "", "", 0, {"settings-agents-none-line", "settings-work-in-card", "settings-work-in-choice"},
       {"settings-agents-zed", "settings-agents-own", "settings-agents-left-out"}, {}},
      {"own only", {agent("a", true)}, "", "", 2, {"settings-agents-own-name", "settings-agent-a-remove", "settings-agents-left-out"},
       {"settings-agents-zed", "settings-agent-a-update", "settings-agents-none"}, {}},
      {"editor agent with an update", {agent("z", false, "2.0")}, "", "", 0, {"settings-agents-zed-card", "settings-agent-z-version"},
       {"settings-agent-z-update", "settings-agent-z-remove", "settings-agents-own"}, {}},
      {"can't start", {agent("r", true, "", "npx is missing")}, "", "The registry can't be reached.", 3,
       {"settings-agent-r-reason", "settings-agents-error"}, {"settings-agent-r-version", "settings-agents-left-out"}, {}},
      {"installing", {agent("a", true, "2.0"), agent("b", true, "3.0")}, "a", "", 0,
       {"settings-agent-a-working", "settings-agent-b-update", "settings-agent-b-remove"},
       {"settings-agent-a-update", "settings-agent-a-remove"}, {"settings-agent-b-update", "settings-agent-b-remove"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    Settings s;
    s.Agents.List = c.list;
    s.Agents.Installing = c.installing;
    s.Agents.Error = c.error;
    s.Agents.LeftOut = c.left_out;
    s.Agents.LeftOutHelp = "Old Bot: needs a newer Tandrel";
    s.Agents.WorkIn = {"Workspace", "", {{"Git worktree", ""}, {"Project folder", ""}}, 0, {}};
    s.Agents.Update = [&](const std::string& id) { calls.push_back("update " + id); };
    s.Agents.Remove = [&](const std::string& id) { calls.push_back("remove " + id); };
    s.Agents.AddAgent = [&] { calls.push_back("add"); };
    Harness h([&](fw::Ui& ui) { s.View(ui); }, {840, 900});
    h.Step(2);
    // Each case makes a new Settings, which opens on General, so the Agents page has to be chosen
    // first.
    ASSERT_TRUE(h.Click("settings-section-agents"));
    for (const std::string& k : c.shown) EXPECT_TRUE(h.Find(k)) << k;
    for (const std::string& k : c.hidden) EXPECT_FALSE(h.Find(k)) << k;
    for (const std::string& k : c.off) EXPECT_FALSE(h.Find(k)->enabled) << k;
    // The same condition as in headEnd: the count shows when there is something to count and no
    // error.
    if (c.left_out > 0 && c.error.empty()) {
      EXPECT_EQ(h.Find("settings-agents-left-out")->text, std::to_string(c.left_out) + " left out");
      EXPECT_EQ(h.Find("settings-agents-left-out")->tooltip, s.Agents.LeftOutHelp);
    }
    if (!c.installing.empty()) {
      // Progress is never set in this test, so the row falls back to its own word.
      EXPECT_EQ(h.Find("settings-agent-a-working")->text, "Updating…");
    }
    if (c.name == "can't start") {
      EXPECT_EQ(h.Find("settings-agent-r-reason")->text, "Can't start: npx is missing");
    }
    if (c.name == "own only") {
      ASSERT_TRUE(h.Click("settings-agent-a-remove"));
      ASSERT_TRUE(h.Click("settings-agents-add"));
      // The callback gets the ID "a", not the name "Agent a" that the row displays.
      EXPECT_EQ(calls, (std::vector<std::string>{"remove a", "add"}));
    }
  }
}

TEST(Settings, AgentsWordsFromOutsideShowTheirHiddenCharacters) {
  // Names and reasons come from the editors' settings files and the registry.
  struct Case {
    std::string name, error, help, key, want_text, want_tip;
  };
  // U+202E makes the text after it run right to left and U+202C ends that, so such a string can
  // read differently from what it holds. Each must appear as its code in brackets instead. The
  // first case looks at the tooltip, the second at text and tooltip both.
  const std::vector<Case> cases = {
      {"left out", "", "Fake \u202eevil\u202c agent: needs a newer Tandrel", "settings-agents-left-out", "1 left out",
       "Fake \u27e6U+202E\u27e7evil\u27e6U+202C\u27e7 agent: needs a newer Tandrel"},
      {"error", "registry \u202eevil\u202c down", "", "settings-agents-error",
       "registry \u27e6U+202E\u27e7evil\u27e6U+202C\u27e7 down",
       "registry \u27e6U+202E\u27e7evil\u27e6U+202C\u27e7 down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.Agents.Error = c.error;
    // Set in both cases; in the second one the error takes the count's place in the head.
    s.Agents.LeftOut = 1;
    s.Agents.LeftOutHelp = c.help;
    Harness h([&](fw::Ui& ui) { s.View(ui); }, {840, 900});
    h.Step(2);
    ASSERT_TRUE(h.Click("settings-section-agents"));
    auto n = h.Find(c.key);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text, c.want_text);
    EXPECT_EQ(n->tooltip, c.want_tip);
  }
}

TEST(Settings, Passes) {
  struct Case {
    std::string name;
    std::vector<PassRow> passes;
    bool changed, reset;
    bool reset_on;
  };
  // A copy of the default that differs in the switch alone, which is enough to count as changed.
  PassRow off = DefaultPass();
  off.On = false;
  // Changed is handed in by the case: the page doesn't compare the passes with the default itself.
  // The third case has a change but no function to call, so the button must stay off.
  const std::vector<Case> cases = {
      {"only the default", {DefaultPass()}, false, true, false},
      {"default switched off", {off}, true, true, true},
      {"changed, no reset function", {off}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, PassRow>> set;
    int resets = 0;
    Settings s;
    s.Agents.Passes = c.passes;
    s.Agents.Changed = c.changed;
    if (c.reset) s.Agents.Reset = [&] { ++resets; };
    s.Agents.SetPass = [&](int i, const PassRow& p) { set.push_back({i, p}); };
    Harness h([&](fw::Ui& ui) { s.View(ui); }, {840, 900});
    h.Step(2);
    ASSERT_TRUE(h.Click("settings-section-passes"));
    EXPECT_EQ(h.Find("settings-pass-0-name")->text, "Cleanup");
    EXPECT_EQ(h.Find("settings-passes-reset")->enabled, c.reset_on);
    // The click must land even on the disabled button; the count on the next line shows whether it
    // did anything.
    ASSERT_TRUE(h.Click("settings-passes-reset"));
    EXPECT_EQ(resets, c.reset_on ? 1 : 0);
    ASSERT_TRUE(h.Click("settings-pass-0-on"));
    // Exactly one report: the switch sent its flip, and the prompt box sent nothing merely for
    // being drawn.
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].first, 0);
    EXPECT_EQ(set[0].second.On, !c.passes[0].On);
    EXPECT_EQ(set[0].second.Prompt, c.passes[0].Prompt);
  }
  // Typing reports each change with the same index, name and switch.
  std::vector<std::pair<int, PassRow>> set;
  Settings s;
  // The typing goes into the second pass, so an index stuck at 0 or a name taken from the wrong
  // row would show.
  s.Agents.Passes = {DefaultPass(), {"Tests", "Add a test.", false}};
  s.Agents.SetPass = [&](int i, const PassRow& p) {
    set.push_back({i, p});
    // Stores the row as the real owner would. Without this the next build would copy "Add a test."
    // back into the box and the typed mark would be lost.
    s.Agents.Passes[static_cast<size_t>(i)] = p;
  };
  Harness h([&](fw::Ui& ui) { s.View(ui); }, {840, 1200});
  h.Step(2);
  ASSERT_TRUE(h.Click("settings-section-passes"));
  ASSERT_TRUE(h.FocusKey("settings-pass-1-prompt").has_value());
  // Moves the caret behind the last character, so the mark is added at the end and the expected
  // text is known.
  ASSERT_TRUE(h.Key("End"));
  h.Type("!");
  h.Step(1);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].first, 1);
  EXPECT_EQ(set[0].second, (PassRow{"Tests", "Add a test.!", false}));
  h.Step(3);
  // Further frames find the box, its last reported text and the record all equal, so the edit
  // isn't reported a second time.
  EXPECT_EQ(set.size(), 1u);
}

}  // namespace
}  // namespace tandrel::ui::sheets
