/*
 * Checks capture set-up at two levels: the notification words as a plain table, and the page, its
 * actions and its notifications in a whole window. The window tests open a fresh repository in a
 * ShellHarness, change the set-up by a click, a callback or a direct edit, and then read the
 * record, the drawn elements or the notice. The window catches up with a change only when a frame
 * is drawn, so they call Frame between acting and looking.
 */
#include "app/capture/capture_setup.h"
#include "ui/shell/capture/setup_side.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agentcatalog/zed.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell {
namespace {

// Each row is one move from (was, wasWaiting) to (step, waits), and {} expects no note. The
// "still" rows keep the new state equal to the old one, so they fail if a state were announced
// again on later frames.
TEST(SetupNote, WordsForEachMove) {
  struct Case {
    const char* name;
    std::string was;
    bool wasWaiting;
    std::string step;
    bool waits;
    std::string agent, stopped;
    setupNote note;
  } cases[] = {
      {"ready", "check", false, "ready", false, "Coder", "",
       {"Shop is ready to capture", "Coder finished setup and the capture test passed. Click to open the map."}},
      {"ready without an agent", "agent", false, "ready", false, "", "",
       {"Shop is ready to capture", "Your agent finished setup and the capture test passed. Click to open the map."}},
      {"still ready", "ready", false, "ready", false, "Coder", "", {}},
      {"test failed", "agent", false, "check", false, "Coder", "", {"Capture test failed for Shop", ""}},
      {"waiting starts", "agent", false, "agent", true, "Coder", "",
       {"Coder needs input on Shop", "Waiting for your reply. Click to answer."}},
      {"still waiting", "agent", true, "agent", true, "Coder", "", {}},
      {"waiting outside the agent step", "check", false, "check", true, "Coder", "", {}},
      {"stopped with a reason", "agent", false, "brief", false, "", "The agent crashed.",
       {"Your agent stopped on Shop", "The agent crashed."}},
      {"back to the brief without a reason", "agent", false, "brief", false, "Coder", "", {}},
      {"brief from the found page", "", false, "brief", false, "Coder", "Old reason", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // setupNoteFor reads just the step and the wait of the old side, so root and page can stay at
    // their defaults.
    setupSide was{.step = c.was, .waits = c.wasWaiting, .filled = true};
    EXPECT_EQ(setupNoteFor(was, c.step, c.waits, c.agent, "Shop", c.stopped), c.note);
  }
}

class SetupSideTest : public testing::ShellTest {
 protected:
  // A fresh repository with no runs, no capture files and no core, opened
  // and read.
  std::shared_ptr<app::Project> open(testing::ShellHarness& h) {
    app::testing::MakeRepo(repo_);
    EXPECT_TRUE(h.Open(repo_));
    auto p = h.app().ctl().Project();
    EXPECT_NE(p, nullptr);
    // A fatal ASSERT cannot be used in a function that returns a value, so null goes back to the
    // caller, which has to assert on it before going on.
    if (!p) return nullptr;
    // The reading arrives while the loop runs; before that setupFacts gives the project row alone,
    // and the Stack, Flows and Data rows would be missing.
    EXPECT_TRUE(h.loop().RunUntil([&] { return p->reading.has_value(); }, "the folder reading"));
    // A fresh project opens on its plan; the set-up page is the map pane's.
    h.app().ShowMap();
    h.Frame();
    EXPECT_TRUE(h.ws().paneOnShow("map"));
    return p;
  }
  std::string repo_ = tmp_ / "shop";
};

TEST_F(SetupSideTest, AFreshProjectShowsTheFoundPageAndFourStepsAhead) {
  testing::ShellHarness h(tmp_);
  auto p = open(h);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->captureSetup().NeedsSetup());
  auto& ui = h.ui();
  EXPECT_TRUE(ui.Find("setup-write-brief")) << "the found page's Prepare Brief";
  EXPECT_FALSE(ui.Find("setup-copy"));
  EXPECT_TRUE(ui.FindText("Set Up Capture")) << "the pane's title";
  // The bare repository has nothing to detect, so these are the fallback words of setupFacts.
  for (auto [fact, value] : {std::pair{"Stack", "Not detected"}, {"Flows", "None found"}, {"Data", "None found"}}) {
    auto f = ui.Find(std::string("setup-fact-") + fact + "-value");
    ASSERT_TRUE(f) << fact;
    EXPECT_EQ(f->text, value) << fact;
  }
  for (const char* step : {"Brief", "Agent", "Test", "Capture"}) {
    auto row = ui.Find(std::string("setup-step-") + step);
    ASSERT_TRUE(row) << step;
    EXPECT_EQ(row->label, std::string(step) + ", ahead");
  }
  // Prepare Brief moves the page and the steps on.
  ASSERT_TRUE(ui.Click("setup-write-brief"));
  // The click has changed the record, but the page and the steps are rebuilt from it only in this
  // frame.
  h.Frame();
  EXPECT_EQ(p->captureSetup().Setup().Step, "brief");
  EXPECT_TRUE(ui.Find("setup-copy"));
  EXPECT_EQ(ui.Find("setup-step-Brief")->label, "Brief, now");
  EXPECT_EQ(ui.Find("setup-step-Capture")->label, "Capture, ahead");
}

TEST_F(SetupSideTest, CopyPutsTheBriefOnTheClipboardAndCarriesIt) {
  // Declared before the harness, since the clipboard hook refers to it and must not outlive it.
  std::string copied;
  Options opts;
  opts.Clipboard = [&](std::string_view text) { copied = text; };
  testing::ShellHarness h(tmp_, std::move(opts));
  auto p = open(h);
  ASSERT_NE(p, nullptr);
  p->captureSetup().SetSetupStep("brief");
  h.Frame();
  // Taken before the click, which moves the record on to the next step.
  std::string brief = p->captureSetup().SetupBrief();
  ASSERT_FALSE(brief.empty());
  ASSERT_TRUE(h.ui().Click("setup-copy"));
  h.Frame();
  EXPECT_EQ(copied, brief);
  EXPECT_EQ(h.ws().notice, "Brief copied");
  app::Setup record = p->captureSetup().Setup();
  EXPECT_EQ(record.Step, "agent");
  // No agent is named, as the brief was copied and not given to one; the step still moves to
  // "agent".
  EXPECT_EQ(record.Agent, "");
  EXPECT_EQ(record.Folder, p->Root);
  // The working page tells where the capture files go and whether they are there yet.
  setup::Data d = h.ws().captureChrome().setupData(*p);
  // With no live run setupWork takes its second branch: it names the folder to expect and leaves
  // Session false.
  EXPECT_EQ(d.Page, setup::PageWorking);
  EXPECT_EQ(d.CaptureDir, p->Root + "/.tandrel");
  EXPECT_FALSE(d.CaptureThere);
  EXPECT_FALSE(d.Session);
}

TEST_F(SetupSideTest, TheAgentRowCountsEditorAgentsLeftOutWithWhy) {
  testing::ShellHarness h(tmp_);
  auto p = open(h);
  ASSERT_NE(p, nullptr);
  // In the tests' own home, which the repository made above set.
  const std::string zed = agentcatalog::ZedSettingsPath();
  std::filesystem::create_directories(std::filesystem::path(zed).parent_path());
  // Neither name is a plain id: one has capitals, the other a space. Both are refused and nothing
  // startable remains, hence "None configured" and a count of 2.
  std::ofstream(zed) << R"({"agent_servers":{"MyAgent":{"command":"a"},"my agent":{"command":"b"}}})";
  // Removes the settings when the test ends, even when a failed ASSERT returns early.
  struct removed {
    std::string path;
    ~removed() { std::filesystem::remove(path); }
  } remove_last{zed};
  // The settings were written after the project was opened, so the agents must be read again
  // before the row can count them.
  h.app().ctl().readAgents();
  h.Frame();
  const auto value = h.ui().Find("setup-fact-Agent-value");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->text, "None configured · 2 left out");
  EXPECT_NE(value->tooltip.find("MyAgent: its name isn't a plain id (1 to 64 lower-case letters"), std::string::npos)
      << value->tooltip;
  EXPECT_NE(value->tooltip.find("\nmy agent: "), std::string::npos) << value->tooltip;
}

TEST_F(SetupSideTest, WriteTaskSaysWhereOrWhyNot) {
  // Success moves the set-up from "brief" to "agent"; a failed write must leave it at "brief" and
  // say why without claiming "Wrote".
  struct Case {
    const char* name;
    bool blocked;  // a file stands where the task folder goes
    std::string step;
  } cases[] = {{"written", false, "agent"}, {"the folder cannot be made", true, "brief"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that the task written by the first cannot affect the second.
    base::testing::TempDir tmp;
    testing::ShellHarness h(tmp);
    std::string repo = tmp / "shop";
    app::testing::MakeRepo(repo);
    if (c.blocked) std::ofstream(repo + "/agents") << "not a folder\n";
    ASSERT_TRUE(h.Open(repo));
    auto p = h.app().ctl().Project();
    ASSERT_NE(p, nullptr);
    p->captureSetup().SetSetupStep("brief");
    h.Frame();
    setup::Actions act = h.ws().captureChrome().setupActions(*p);
    ASSERT_TRUE(act.OnTask);
    act.OnTask();
    h.Frame();
    EXPECT_EQ(p->captureSetup().Setup().Step, c.step);
    if (c.blocked) {
      EXPECT_FALSE(h.ws().notice.empty());
      EXPECT_EQ(h.ws().notice.find("Wrote"), std::string::npos) << h.ws().notice;
    } else {
      EXPECT_EQ(h.ws().notice, "Wrote agents/tasks/set-up-capture.md");
      EXPECT_TRUE(std::filesystem::exists(repo + "/agents/tasks/set-up-capture.md"));
    }
  }
}

// A fresh project has no set-up run and the harness no demo, so these three must be empty; the
// page can tell from that what not to offer.
TEST_F(SetupSideTest, ActionsWithoutARunOrDemoAreLeftOut) {
  testing::ShellHarness h(tmp_);
  auto p = open(h);
  ASSERT_NE(p, nullptr);
  setup::Actions act = h.ws().captureChrome().setupActions(*p);
  EXPECT_FALSE(act.OnStop);
  EXPECT_FALSE(act.OnSession);
  EXPECT_FALSE(act.OnDemo);
  EXPECT_TRUE(act.OnCopy && act.OnTask && act.OnGive && act.OnCheck && act.OnStopCheck);
}

TEST_F(SetupSideTest, EachStepMoveNotifiesOnce) {
  std::vector<std::pair<std::string, std::string>> notes;
  Options opts;
  opts.Notify = [&](std::string_view title, std::string_view body) { notes.emplace_back(title, body); };
  testing::ShellHarness h(tmp_, std::move(opts));
  auto p = open(h);
  ASSERT_NE(p, nullptr);
  // Step and agent are set in one edit, so no frame can see one without the other. The frame drawn
  // in open has already filled the memory at the found step, which is why this move counts.
  p->captureSetup().editSetup([](app::Setup& s) {
    s.Step = "check";
    s.Agent = "Coder";
  });
  h.Frame();
  h.Frame();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, "Capture test failed for " + p->Name);
  p->captureSetup().SetSetupStep("ready");
  // Extra frames see the same step again and must add nothing to the second note.
  for (int i = 0; i < 3; ++i) h.Frame();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1], (std::pair<std::string, std::string>{
                          p->Name + " is ready to capture",
                          "Coder finished setup and the capture test passed. Click to open the map."}));
  // A project followed afresh announces nothing on its first frame.
  h.ws().captureChrome().setupMem = {};
  // From "ready" to "check" would normally be announced; with the memory emptied, this frame only
  // fills it, and the count stays at 2.
  p->captureSetup().SetSetupStep("check");
  h.Frame();
  EXPECT_EQ(notes.size(), 2u);
}

}  // namespace
}  // namespace tandrel::ui::shell
