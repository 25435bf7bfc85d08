// The settings window's pages over a real model: each General choice and
// what window.json holds after it, the Agents page's work place and passes,
// the Updates section's absence without an updater, and the add-agent sheet
// opened over the settings window.
#include "ui/shell/settings/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/root/saves.h"
#include "base/json.h"
#include "paths/testing/env_var.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// window.json as its keys and values, after the saver wrote it.
std::map<std::string, std::string> windowFile(const base::testing::TempDir& tmp) {
  // A choice may still be on its way to disk, and reading without this wait could find the earlier
  // file.
  app::waitSaves(base::Background());
  std::ifstream in(tmp / "data/window.json");
  std::stringstream text;
  text << in.rdbuf();
  std::map<std::string, std::string> out;
  // A file that does not exist streams no text, so it counts as having no keys and never reaches
  // the parser.
  if (text.str().empty()) return out;
  auto j = base::JsonValue::parse(text.str());
  // Values that are not strings are kept as their JSON text, for example true as "true", so that
  // one map type can hold every key.
  for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
  return out;
}

// The settings window drawn as a second window of the same App.
struct settingsWindow {
  // The first frame is drawn here because the record's lists and callbacks are empty until
  // settingsView has run, and the tests index into them straight away.
  explicit settingsWindow(App& a) : ui(a.settings().SettingsView(), {840, 680}) { ui.Step(); }
  fw::testing::Harness ui;
};

// Each case calls the choice's callback, draws a frame and then checks both ends: the index the
// refilled record shows and the key in window.json.
TEST_F(ShellTest, EachGeneralChoiceIsShownAndStoredInTheWindowSettings) {
  ShellHarness h(tmp_);
  App& a = h.app();
  settingsWindow w(a);
  struct Case {
    int row, term;
    std::string key;
    std::string stored;  // empty: the key is left out
  };
  // A default term comes after another term of the same row, so a missing key proves that a stored
  // one was removed rather than never written. Appearance ends on Light, which the last check of
  // the test relies on.
  const Case cases[] = {
      {0, 2, "appearance", "dark"}, {0, 0, "appearance", ""},  {0, 1, "appearance", "light"},
      {1, 1, "minimap", "on"},      {1, 2, "minimap", "off"}, {1, 0, "minimap", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.term));
    a.ws().settingsSheets().settings.General[c.row].Choose(c.term);
    // At is read from the App only when a frame refills the record, so without this step it would
    // still show the term before the choice.
    w.ui.Step();
    ASSERT_EQ(a.ws().settingsSheets().settings.General.size(), 2u);
    EXPECT_EQ(a.ws().settingsSheets().settings.General[c.row].At, c.term);
    auto file = windowFile(tmp_);
    if (c.stored.empty()) EXPECT_FALSE(file.contains(c.key)) << file[c.key];
    else EXPECT_EQ(file[c.key], c.stored);
  }
  EXPECT_EQ(a.ws().settingsSheets().settings.General[0].Title, "Appearance");
  EXPECT_EQ(a.ws().settingsSheets().settings.General[1].Title, "Minimap");
  EXPECT_EQ(a.appearance, Appearance::Light);
}

// Goes through the pop-up with real clicks, so it also covers the link from an item's number to
// the index that Choose receives.
TEST_F(ShellTest, PickingDarkInTheSettingsWindowsPopUpStoresIt) {
  ShellHarness h(tmp_);
  settingsWindow w(h.app());
  // Dark comes first so that the second round, back to System, has a stored key to remove.
  for (const auto& [item, want] : {std::pair{"settings-appearance-choice-item-2", "dark"},
                                   std::pair{"settings-appearance-choice-item-0", ""}}) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(w.ui.Click("settings-appearance-choice"));
    w.ui.Step();
    ASSERT_TRUE(w.ui.Click(item));
    w.ui.Step();
    w.ui.Step();
    auto file = windowFile(tmp_);
    if (std::string(want).empty()) EXPECT_FALSE(file.contains("appearance"));
    else EXPECT_EQ(file["appearance"], want);
  }
  EXPECT_EQ(h.app().appearance, Appearance::System);
}

// Checks that a new appearance reaches the very next frame of the settings, in both directions.
TEST_F(ShellTest, DarkAppliesToTheSettingsWindowAtOnce) {
  ShellHarness h(tmp_);
  App& a = h.app();
  settingsWindow w(a);
  bool dark = false;
  // The probe wraps settingsView so that the theme can be read from the same Ui once the page has
  // been drawn.
  fw::testing::Harness probe([&](fw::Ui& ui) {
    a.settings().settingsView(ui);
    dark = theme::For(ui).Dark;
  });
  // General[0] already exists here because w drew a frame when it was made; the probe's own step
  // comes only afterwards.
  a.ws().settingsSheets().settings.General[0].Choose(2);
  probe.Step();
  EXPECT_TRUE(dark);
  a.ws().settingsSheets().settings.General[0].Choose(1);
  probe.Step();
  EXPECT_FALSE(dark);
}

TEST_F(ShellTest, TheWorkPlaceChoiceShowsAndStoresOnlyItsTwoValues) {
  ShellHarness h(tmp_);
  App& a = h.app();
  settingsWindow w(a);
  struct Case {
    std::string stored;
    int at;
  };
  for (const Case& c : {Case{"", 0}, Case{"folder", 1}, Case{"elsewhere", -1}}) {
    SCOPED_TRACE(c.stored);
    // The model is written directly because the page's own callback can store nothing but "" and
    // "folder", which leaves "elsewhere" out of its reach.
    a.ctl().agentSettings.WorkIn = c.stored;
    w.ui.Step();
    EXPECT_EQ(a.ws().settingsSheets().settings.Agents.WorkIn.At, c.at);
  }
  // The loop ends with "elsewhere" stored, so this also shows that a choice replaces a value the
  // page does not know.
  a.ws().settingsSheets().settings.Agents.WorkIn.Choose(1);
  EXPECT_EQ(a.ctl().agentSettings.WorkIn, "folder");
  // Refills the page, so the next callback starts from settings that already hold "folder".
  w.ui.Step();
  a.ws().settingsSheets().settings.Agents.WorkIn.Choose(0);
  EXPECT_EQ(a.ctl().agentSettings.WorkIn, "");
  EXPECT_EQ(a.ws().settingsSheets().settings.Agents.WorkIn.Title, "Workspace");
  ASSERT_EQ(a.ws().settingsSheets().settings.Agents.WorkIn.Terms.size(), 2u);
  EXPECT_EQ(a.ws().settingsSheets().settings.Agents.WorkIn.Terms[1].Label, "Project folder");
}

TEST_F(ShellTest, PassesChangeOneAtATimeAndResetPutsTheDefaultBack) {
  ShellHarness h(tmp_);
  App& a = h.app();
  settingsWindow w(a);
  const sheets::PassRow def = sheets::DefaultPass();
  // A new model holds exactly the default pass, which is also why Changed is false at this point.
  ASSERT_EQ(a.ws().settingsSheets().settings.Agents.Passes, std::vector<sheets::PassRow>{def});
  EXPECT_FALSE(a.ws().settingsSheets().settings.Agents.Changed);
  EXPECT_EQ(def.Name, "Cleanup");

  sheets::PassRow off = def;
  off.On = false;
  // Only On differs from the default pass, and that alone must turn Changed on.
  a.ws().settingsSheets().settings.Agents.SetPass(0, off);
  w.ui.Step();
  EXPECT_TRUE(a.ws().settingsSheets().settings.Agents.Changed);
  EXPECT_FALSE(a.ws().settingsSheets().settings.Agents.Passes[0].On);
  a.ws().settingsSheets().settings.Agents.Reset();
  // Reset changes the model at once, but Changed and Passes are the page's copies and follow with
  // this frame.
  w.ui.Step();
  EXPECT_FALSE(a.ws().settingsSheets().settings.Agents.Changed);
  EXPECT_TRUE(a.ws().settingsSheets().settings.Agents.Passes[0].On);

  // Editing pass 2 of three leaves 1 and 3 as they were.
  app::AgentSettings three = a.ctl().agentSettings;
  // The three passes differ in name, prompt and state, so a mix-up between rows would show in the
  // comparison below.
  three.Passes = {{"One", "p1", true}, {"Two", "p2", true}, {"Three", "p3", false}};
  a.ctl().SetAgentSettings(three);
  w.ui.Step();
  a.ws().settingsSheets().settings.Agents.SetPass(1, {"Second", "p2 again", false});
  w.ui.Step();
  const std::vector<sheets::PassRow> want = {{"One", "p1", true}, {"Second", "p2 again", false}, {"Three", "p3", false}};
  EXPECT_EQ(a.ws().settingsSheets().settings.Agents.Passes, want);
  EXPECT_TRUE(a.ws().settingsSheets().settings.Agents.Changed);
  // A pass that isn't there is not made.
  a.ws().settingsSheets().settings.Agents.SetPass(3, {"Four", "", true});
  // Index 3 equals the number of passes, the first value the range check refuses. The model is
  // asked directly, so no frame is needed.
  EXPECT_EQ(a.ctl().agentSettings.Passes.size(), 3u);
  // The stored file holds what the page shows.
  app::waitSaves(base::Background());
  std::ifstream in(tmp_ / "data/agents.json");
  std::stringstream text;
  text << in.rdbuf();
  auto j = base::JsonValue::parse(text.str());
  // Reads back the edited pass and the one after it, which shows that the edit kept its place in
  // the stored list.
  EXPECT_EQ(j["passes"][1]["name"], "Second");
  EXPECT_EQ(j["passes"][2]["name"], "Three");
}

// The harness is made without an updater, so updatesSettings returns nothing and the pointer in
// the record stays null.
TEST_F(ShellTest, WithoutAnUpdaterTheSettingsHaveNoUpdatesSection) {
  ShellHarness h(tmp_);
  settingsWindow w(h.app());
  EXPECT_EQ(h.app().ws().settingsSheets().settings.Updates, nullptr);
  EXPECT_FALSE(h.app().ws().settingsSheets().settingsUpdates);
}

TEST_F(ShellTest, AddAgentFromTheSettingsOpensOverThemWithoutBlockingTheMainWindow) {
  ShellHarness h(tmp_);
  App& a = h.app();
  settingsWindow w(a);
  EXPECT_FALSE(w.ui.Find("add-agent-list").has_value());
  a.ws().settingsSheets().settings.Agents.AddAgent();
  EXPECT_TRUE(a.ws().settingsSheets().addAgentOpen);
  EXPECT_TRUE(a.ws().settingsSheets().addAgentInSettings);
  // The sheet is open, yet the main window must not report one, since sheetShowing leaves out a
  // sheet that belongs to the settings.
  EXPECT_FALSE(a.SheetShowing());
  w.ui.Step();
  EXPECT_TRUE(w.ui.Find("add-agent-list").has_value());
  // Opened from the main window it is not drawn over the settings.
  a.ws().settingsSheets().addAgentInSettings = false;
  w.ui.Step();
  EXPECT_FALSE(w.ui.Find("add-agent-list").has_value());
}

// An agent added to the editor's settings while the Agents page shows is
// listed with no input: the page asks for its own frames, and the frames it
// asks for are all that is drawn here.
TEST_F(ShellTest, AnOpenAgentsPageListsAnAgentAddedWhileItShows) {
  // HOME points into the test's own folder, so the agents found come from the file written below
  // and not from the machine running the test.
  paths::testing::EnvVar home{"HOME", tmp_ / "home"};
  std::filesystem::create_directories(tmp_ / "home/.config/zed");
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // before anything reads it. Each call replaces the earlier content.
  auto hold = [&](std::string_view settings) { std::ofstream(tmp_ / "home/.config/zed/settings.json") << settings; };
  hold(R"({"agent_servers": {}})");
  ShellHarness h(tmp_);
  App& a = h.app();
  settingsWindow w(a);
  ASSERT_TRUE(w.ui.Click("settings-section-agents"));
  // Waits for the first read with no agent in the file, so that the later listing can only come
  // from a second read.
  ASSERT_TRUE(h.loop().RunUntil([&] { return a.ctl().AgentsKnown(); }, "the first read of the agents"));
  w.ui.Step();
  EXPECT_FALSE(w.ui.Find("settings-agent-my-agent").has_value());

  hold(R"({"agent_servers": {"my-agent": {"command": "/bin/true"}}})");
  auto listed = [&] { return w.ui.Find("settings-agent-my-agent").has_value(); };
  // Each round advances by the delay the page asked for. At 1000 ms, twenty rounds give the page
  // 20 seconds of simulated time, and the loop ends as soon as the agent is listed.
  for (int i = 0; i < 20 && !listed(); ++i) {
    auto ms = w.ui.tree().RebuildAfterMs();
    ASSERT_TRUE(ms.has_value()) << "the Agents page asks for no frame of its own";
    // The App's clock and the window's frame time move by the same amount, so neither runs ahead
    // of the other.
    h.clock().Advance(std::chrono::milliseconds(static_cast<int64_t>(*ms)));
    w.ui.Step(1, *ms);
    // The read lands as a posted closure, after which the window draws.
    auto read = [&] {
      std::string stamp;
      const agentcatalog::Catalog* cat = a.ctl().lastAgents(stamp);
      // Exactly one agent is expected, the one just written. The wait's result is ignored because
      // a round may pass without a new read, and the next round tries again.
      return cat && cat->Agents.size() == 1;
    };
    (void)h.loop().RunUntil(read, "the agents read again", std::chrono::milliseconds(200));
    // Draws once more with no time passing, so that a catalog that has just arrived is on screen
    // when listed() looks.
    w.ui.Step(1, 0);
  }
  EXPECT_TRUE(listed());
}

}  // namespace
}  // namespace tandrel::ui::shell
