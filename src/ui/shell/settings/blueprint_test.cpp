// The project blueprint sheet over a real model and library: importing
// through the folder dialog, the stacks detected in the project, attaching
// them, late detections dropped, refused imports and the Blueprints page.
#include "app/capture/capture_setup.h"
#include "ui/shell/settings/blueprint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/agents/agent_runs.h"
#include "app/testing/agents.h"
#include "app/testing/fixtures.h"
#include "paths/testing/env_var.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"

namespace tandrel::ui::shell {
namespace {

namespace fs = std::filesystem;
using testing::ShellHarness;
using testing::ShellTest;

// Runs the blueprint sheet and the Blueprints page through the shell harness, on blueprint folders
// written into the test's temporary directory. The fixture's folder dialog returns chosen_ and
// counts its calls in asked_, so a test sets chosen_ before it starts an import. Imports,
// attachments and detections answer through the event loop, so the tests run it until a condition
// holds. To show that a detection changed nothing, they first join its thread with waitDetections
// and then draw a frame, which gives a posted answer its chance to run.
void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A blueprint whose stacks are each found by one file of its own.
void writeBlueprint(const fs::path& dir, const std::string& id, const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& stacks) {
  std::string list;
  for (const auto& [stack, file] : stacks) {
    if (!list.empty()) list += ",";
    // For node and package.json this adds "node":{"name":"node","detect":["package.json"]}, with a
    // comma before all entries but the first.
    list += "\"" + stack + R"(":{"name":")" + stack + R"(","detect":[")" + file + "\"]}";
  }
  // The version is fixed at 1.0.0, which the tests pass when they attach, choose or remove. The
  // one module's path has to match the folder of the README written below.
  put(dir / "blueprint.json", R"({"schema":"tandrel.blueprint/1","id":")" + id + R"(","name":")" + name +
                                  R"(","version":"1.0.0","stacks":{)" + list +
                                  R"(},"modules":{"auth":{"name":"Auth","path":"modules/auth"}}})");
  put(dir / "modules/auth/README.md", "auth");
}

// A std::map is walked in key order, so the names come out sorted, go before node, whatever order
// they were switched on in. The expected lists rely on that.
std::vector<std::string> on(const std::map<std::string, bool>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m)
    if (v) out.push_back(k);
  return out;
}

// A project holding two of the four stacks of "four"; "other" finds none.
class Blueprints : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    writeBlueprint(tmp_ / "four", "four", "Four",
                   {{"node", "package.json"}, {"go", "go.mod"}, {"rust", "Cargo.toml"}, {"python", "pyproject.toml"}});
    writeBlueprint(tmp_ / "other", "other", "Other", {{"java", "pom.xml"}, {"swift", "Package.swift"}});
    repo_ = tmp_ / "shop";
    app::testing::MakeRepo(repo_);
    put(fs::path(repo_) / "package.json", "{}");
    put(fs::path(repo_) / "go.mod", "module shop\n");
  }
  Options opts() {
    Options o;
    o.ChooseBlueprint = [this] {
      ++asked_;
      return chosen_;
    };
    return o;
  }
  // Imports into the library and waits for the list to hold it.
  void Imported(ShellHarness& h, const std::string& folder) {
    std::optional<base::Status> got;
    // The callback writes to a local by reference, so the wait below has to see it run before this
    // helper returns.
    h.app().ctl().ImportBlueprint(folder, [&](base::Status st, blueprint::Entry) { got = std::move(st); });
    ASSERT_TRUE(h.loop().RunUntil([&] { return got.has_value(); }, "the import"));
    // A failed ASSERT leaves just this helper; the caller goes on with its next line.
    ASSERT_TRUE(*got) << got->error().Message();
  }
  void Attached(ShellHarness& h) {
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Project()->captureSetup().Blueprint().second; }, "the attachment"));
  }

  std::string repo_, chosen_;
  std::atomic<int> asked_{0};
};

TEST_F(Blueprints, AnImportAttachesTheStacksTheProjectHas) {
  ShellHarness h(tmp_, opts());
  ASSERT_TRUE(h.Open(repo_));
  h.app().ShowProjectBlueprint();
  // A reference to the live state: opening again assigns into the same object, so it stays good
  // for the whole test.
  auto& s = h.app().ws().settingsSheets().blueprintSheet;
  ASSERT_TRUE(s.Open);
  h.Frame();
  ASSERT_TRUE(s.Library.empty());
  // The library is empty, so nothing is chosen and no detection has run. The import's callback
  // makes the choice.
  chosen_ = tmp_ / "four";
  ASSERT_TRUE(h.ui().Click("bp-import-empty"));
  ASSERT_TRUE(h.loop().RunUntil([&] { return s.SelectedID == "four"; }, "the import"));
  // Choosing the row switches on all four stacks first, so a count of two can come only from the
  // detection's answer.
  ASSERT_TRUE(h.loop().RunUntil([&] { return on(s.Stacks).size() == 2; }, "the detection"));
  // Joins the thread and empties detections_, so the check for an empty list further down shows
  // that opening again started no detection.
  h.app().settings().waitDetections();
  h.Frame();
  EXPECT_EQ(on(s.Stacks), (std::vector<std::string>{"go", "node"}));
  EXPECT_EQ(on(s.Modules), std::vector<std::string>{});
  EXPECT_EQ(s.Error, "");

  ASSERT_TRUE(h.ui().Click("bp-attach"));
  Attached(h);
  // AttachedID is copied from the project when the sheet is drawn, so it needs this frame before
  // it is checked.
  h.Frame();
  auto [stored, has] = h.app().ctl().Project()->captureSetup().Blueprint();
  EXPECT_EQ(stored.BlueprintID, "four");
  EXPECT_EQ(stored.Stacks, (std::vector<std::string>{"go", "node"}));
  EXPECT_EQ(h.ws().notice, "Blueprint attached");
  EXPECT_EQ(s.AttachedID, "four");

  // Opened again, it shows what is attached and detects nothing.
  ASSERT_TRUE(h.ui().Click("bp-done"));
  h.Frame();
  EXPECT_FALSE(s.Open);
  h.app().ShowProjectBlueprint();
  EXPECT_EQ(on(s.Stacks), (std::vector<std::string>{"go", "node"}));
  EXPECT_EQ(s.SelectedID, "four");
  EXPECT_TRUE(h.app().ws().settingsSheets().detections_.empty());

  h.Frame();
  // Applying with an agent the catalog doesn't have is refused in the sheet.
  h.app().ws().settingsSheets().applyBlueprint(*h.app().ctl().Project(), "nobody");
  ASSERT_TRUE(h.loop().RunUntil([&] { return !s.Error.empty(); }, "the refusal"));
  EXPECT_EQ(s.Error, "That agent isn't in the list.");
  // A refusal returns before the sheet is closed, so its words have a place to show.
  EXPECT_TRUE(s.Open);

  ASSERT_TRUE(h.ui().Click("bp-detach"));
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().ctl().Project()->captureSetup().Blueprint().second; }, "the detach"));
  EXPECT_EQ(h.ws().notice, "Blueprint detached");
}

TEST_F(Blueprints, ApplyingAsksItsTrustQuestionInPlaceOfAnyOther) {
  acp::testing::ScriptedAgent agent(R"({"on":{"session/prompt":[[{"reply":{"stopReason":"end_turn"}}]]}})");
  app::testing::RegisterScripted(::getenv("HOME"), agent, "scripted");
  paths::testing::EnvVar helper{"TANDREL_HELPER", TANDREL_PROGRAM};
  ShellHarness h(tmp_, opts());
  ASSERT_TRUE(h.Open(repo_));
  Imported(h, tmp_ / "four");
  auto p = h.app().ctl().Project();
  std::optional<base::Status> got;
  // One stack and one module, so the saved switches differ both from a fresh choice, which has
  // four stacks and no modules, and from a detection, which would find go and node.
  p->captureSetup().AttachBlueprint("four", "1.0.0", {"node"}, {"auth"}, [&](base::Status st) { got = std::move(st); });
  ASSERT_TRUE(h.loop().RunUntil([&] { return got.has_value(); }, "the attachment"));
  ASSERT_TRUE(*got) << got->error().Message();
  Attached(h);
  h.app().ctl().Agents();
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().AgentsKnown(); }, "the agent catalog"));

  h.app().ShowProjectBlueprint();
  auto& s = h.app().ws().settingsSheets().blueprintSheet;
  EXPECT_EQ(on(s.Stacks), std::vector<std::string>{"node"});
  EXPECT_EQ(on(s.Modules), std::vector<std::string>{"auth"});
  // An attached blueprint opens with its saved switches, so no detection was started.
  EXPECT_TRUE(h.app().ws().settingsSheets().detections_.empty());
  h.Frame();
  ASSERT_EQ(s.Agents.size(), 1u) << h.app().ctl().Agents().RefusedHelp();
  // A question asked earlier gives way to the trust question.
  h.ws().settingsSheets().ask = tasksAsk{};
  ASSERT_TRUE(h.ui().Click("bp-apply"));
  // The wait ends on an error as well, so a refusal fails at the next line with its words instead
  // of running out the wait.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.ws().settingsSheets().giving.has_value() || !s.Error.empty(); }, "the trust question"));
  ASSERT_EQ(s.Error, "");
  EXPECT_FALSE(s.Open);
  // dropAsks clears the earlier question before the new one is stored in giving.
  EXPECT_FALSE(h.ws().settingsSheets().ask);
  EXPECT_EQ(h.ws().settingsSheets().giving->q->Blueprint, "four");
  EXPECT_EQ(h.ws().settingsSheets().giving->project, p->Root);
  EXPECT_FALSE(p->agents().BlueprintRun()) << "nothing runs before the person agrees";
}

TEST_F(Blueprints, ADetectionThatEndsAfterTheChoiceChangedIsDropped) {
  ShellHarness h(tmp_, opts());
  ASSERT_TRUE(h.Open(repo_));
  Imported(h, tmp_ / "four");
  Imported(h, tmp_ / "other");
  h.app().ShowProjectBlueprint();
  auto& s = h.app().ws().settingsSheets().blueprintSheet;
  ASSERT_EQ(s.Library.size(), 2u);
  // Nothing is attached, so the sheet opens on the library's first row and starts a detection for
  // it.
  EXPECT_EQ(s.SelectedID, "four");
  // Still four: an answer would have to be posted and run by the loop, which has not run since the
  // sheet opened.
  EXPECT_EQ(on(s.Stacks).size(), 4u);
  // Chosen before the first detection's answer ran: an empty version takes
  // the first row of that id. "other" finds nothing, so only a late answer
  // for "four" could change its switches.
  h.app().ws().settingsSheets().selectBlueprintInSheet(*h.app().ctl().Project(), "other", "");
  // Joining first makes sure that the answer for "four" has been posted; without it the checks
  // could pass merely because the thread was slow. The frames then let the answer run and be
  // turned down.
  h.app().settings().waitDetections();
  h.Frame();
  h.Frame();
  EXPECT_EQ(s.SelectedID, "other");
  EXPECT_EQ(on(s.Stacks), (std::vector<std::string>{"java", "swift"}));

  // A sheet closed before the answer drops it too.
  h.app().ws().settingsSheets().selectBlueprintInSheet(*h.app().ctl().Project(), "four", "1.0.0");
  // Closed right after the choice and before the loop runs, so the posted answer finds Open false.
  s.Open = false;
  h.app().settings().waitDetections();
  h.Frame();
  // An accepted answer would have left two stacks, go and node.
  EXPECT_EQ(on(s.Stacks).size(), 4u);
}

TEST_F(Blueprints, ImportsOutsideTheSheetSayTheirOutcomeOnTheNoticeLine) {
  put(tmp_ / "empty/README.md", "no manifest");
  // 50 << 20 is 52428800 bytes of spaces, well over the 16777216 that the expected words name.
  put(tmp_ / "huge/blueprint.json", std::string(50 << 20, ' '));
  ShellHarness h(tmp_, opts());
  ASSERT_TRUE(h.Open(repo_));
  // The library's words, which never name the staging copy: it is gone.
  struct Case {
    std::string folder, starts, ends;
  };
  const Case cases[] = {
      {tmp_ / "empty", "Blueprint has no blueprint.json at its root: No such file or directory", ""},
      {tmp_ / "huge", "Blueprint has no blueprint.json at its root: it is larger than the limit of 16777216 bytes", ""},
      {tmp_ / "four", "Imported blueprint Four", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Cleared for each case, so the wait below can't end on the words of the one before.
    h.ws().notice.clear();
    chosen_ = c.folder;
    h.app().ImportBlueprint();
    ASSERT_TRUE(h.loop().RunUntil([&] { return !h.ws().notice.empty(); }, "the import's outcome"));
    EXPECT_TRUE(h.ws().notice.starts_with(c.starts)) << h.ws().notice;
    EXPECT_TRUE(h.ws().notice.ends_with(c.ends)) << h.ws().notice;
  }
  // The two refused folders left no entry behind; only "four" is listed.
  EXPECT_EQ(h.app().ws().settingsSheets().blueprintsPage().List.size(), 1u);

  // No dialog while another sheet shows.
  const int asked = asked_;
  // An open about sheet makes SheetShowing true, and openBlueprintSheet returns early on that.
  h.app().about.Open = true;
  h.app().ImportBlueprint();
  h.app().ShowProjectBlueprint();
  h.Frame();
  EXPECT_EQ(asked_, asked);
  EXPECT_FALSE(h.app().ws().settingsSheets().blueprintSheet.Open);
}

TEST_F(Blueprints, TheSettingsPageListsImportsAndRemoves) {
  ShellHarness h(tmp_, opts());
  // No project is opened here: the library belongs to the app's model, so importing and listing
  // work without one.
  Imported(h, tmp_ / "four");
  sheets::BlueprintsPage page = h.app().ws().settingsSheets().blueprintsPage();
  ASSERT_EQ(page.List.size(), 1u);
  EXPECT_EQ(page.List[0].Name, "Four");
  EXPECT_EQ(page.List[0].Stacks.size(), 4u);
  EXPECT_FALSE(page.List[0].SHA256.empty());
  ASSERT_TRUE(page.Import);
  // Without a project an import only refreshes the list.
  chosen_ = tmp_ / "other";
  page.Import();
  ASSERT_TRUE(h.loop().RunUntil(
      [&] { return h.app().ws().settingsSheets().blueprintsPage().List.size() == 2; }, "the import"));
  // With no sheet open and no project, the import's callback has nowhere to put its words and just
  // redraws.
  EXPECT_EQ(h.ws().notice, "");
  page.Remove("four", "1.0.0");
  ASSERT_TRUE(h.loop().RunUntil(
      [&] { return h.app().ws().settingsSheets().blueprintsPage().List.size() == 1; }, "the removal"));
  EXPECT_EQ(h.app().ws().settingsSheets().blueprintsPage().List[0].ID, "other");
  EXPECT_EQ(h.app().ws().settingsSheets().blueprintsPage().Error, "");
}

TEST_F(Blueprints, NoSheetForTheDemoOrWithoutAProject) {
  Options o = opts();
  o.Resources = testing::DemoResources(tmp_);
  ShellHarness h(tmp_, o);
  // No project is open yet, and usable turns down a null one.
  h.app().ShowProjectBlueprint();
  EXPECT_FALSE(h.app().ws().settingsSheets().blueprintSheet.Open);
  h.app().OpenDemo();
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().inDemo(); }, "the demo"));
  h.Frame();
  h.app().ShowProjectBlueprint();
  EXPECT_FALSE(h.app().ws().settingsSheets().blueprintSheet.Open);

  ASSERT_TRUE(h.Open(repo_));
  // The same call now opens the sheet, so the refusals above came from the missing project and the
  // demo.
  h.app().ShowProjectBlueprint();
  ASSERT_TRUE(h.app().ws().settingsSheets().blueprintSheet.Open);
  // The project goes: the open sheet closes on the next frame.
  h.app().ctl().CloseProject();
  h.Frame();
  EXPECT_FALSE(h.app().ws().settingsSheets().blueprintSheet.Open);

  // Options without a folder chooser leave the page's Import empty, whatever the library holds.
  ShellHarness bare(tmp_, Options{});
  EXPECT_FALSE(bare.app().ws().settingsSheets().blueprintsPage().Import);
}

}  // namespace
}  // namespace tandrel::ui::shell
