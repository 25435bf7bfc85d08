// The brief sheet over a fresh repository and scripted agents registered as
// custom agents: which agent it offers, the question for the current choice
// only, the sheets it gives way to, and what approving starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>

#include "acp/testing/scripted_agent.h"
#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/root/project.h"
#include "app/testing/agents.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "ui/sheets/agents.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/setup_side.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;

class BriefSheetTest : public testing::ShellTest {
 protected:
  // Registers the agents as custom agents of the Zed settings under HOME,
  // in this order.
  void Register(const std::vector<std::string>& ids) {
    std::string list;
    for (const auto& id : ids) {
      // A turn holds until it is cancelled, so a started run stays live.
      agents_.emplace_back(R"({"on":{"session/prompt":[{"wait_cancel":true}]}})");
      std::string args;
      auto argv = agents_.back().argv();
      for (size_t i = 1; i < argv.size(); ++i) args += (i > 1 ? "," : "") + base::ToJson(argv[i]).value();
      list += (list.empty() ? "" : ",") + base::ToJson(id).value() +
              R"(:{"type":"custom","command":"/usr/bin/python3","args":[)" + args + "]}";
    }
    const std::string zed = std::string(::getenv("HOME")) + "/.config/zed/settings.json";
    std::filesystem::create_directories(std::filesystem::path(zed).parent_path());
    std::ofstream(zed) << R"({"agent_servers":{)" << list << "}}";
  }
  // A fresh repository opened with the agent catalog read.
  std::shared_ptr<app::Project> Open(ShellHarness& h) {
    app::testing::MakeRepo(repo_);
    EXPECT_TRUE(h.Open(repo_));
    auto p = h.app().ctl().Project();
    EXPECT_NE(p, nullptr);
    h.app().ctl().Agents();
    EXPECT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().AgentsKnown(); }, "the agent catalog"));
    // A fresh project opens on its plan; the set-up page is the map pane's.
    h.app().ShowMap();
    h.Frame();
    h.Frame();
    return p;
  }
  void Settings(ShellHarness& h, const std::string& last, const std::string& work_in) {
    auto s = h.app().ctl().agentSettings;
    s.LastAgent = last;
    s.WorkIn = work_in;
    h.app().ctl().SetAgentSettings(s);
  }
  // Draws until the sheet holds a question or an error.
  void Answered(ShellHarness& h) {
    const auto& b = h.app().ws().captureChrome().briefSheet;
    ASSERT_TRUE(h.loop().RunUntil(
        [&] {
          h.Frame();
          return b.Question || !b.Err.empty();
        },
        "the prepared question"));
    h.Frame();  // the answer may come between frames
  }
  std::list<acp::testing::ScriptedAgent> agents_;
  std::string repo_ = tmp_ / "shop";
};

// Give To… opens the sheet on the last agent still startable, else the first
// listed, working where the settings say.
TEST_F(BriefSheetTest, OpensOnTheLastStartableAgentWorkingWhereTheSettingsSay) {
  Register({"alpha", "beta"});
  struct Case {
    std::string name, last, work_in;
    std::string agent;
    bool folder;
  } cases[] = {
      {"the last agent in its folder", "beta", "folder", "beta", true},
      {"the last agent is gone", "gone", "folder", "alpha", true},
      {"no last agent, in a worktree", "", "worktree", "alpha", false},
      {"an unknown place means a worktree", "beta", "", "beta", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TempDir tmp;
    ShellHarness h(tmp);
    repo_ = tmp / "shop";
    auto p = Open(h);
    ASSERT_NE(p, nullptr);
    Settings(h, c.last, c.work_in);
    setup::Actions act = h.ws().captureChrome().setupActions(*p);
    ASSERT_TRUE(act.OnGive);
    act.OnGive();
    h.Frame();
    const auto& b = h.app().ws().captureChrome().briefSheet;
    ASSERT_TRUE(b.Open);
    EXPECT_EQ(b.Project, p->Name);
    ASSERT_EQ(b.Agents.size(), 2u);
    EXPECT_EQ(b.Agents[0].ID, "alpha");
    EXPECT_EQ(b.Agents[0].Group, "From Zed");
    EXPECT_EQ(b.Agent, c.agent);
    EXPECT_EQ(b.Folder, c.folder);
    EXPECT_EQ(h.ui().Find("brief-agent-name")->text, sheets::agentDisplayName(b.Agents, c.agent));
    Answered(h);
    ASSERT_TRUE(b.Question) << b.Err;
    EXPECT_EQ(b.Question->Where == p->Root, c.folder) << b.Question->Where;
    EXPECT_EQ(b.Question->Branch.empty(), c.folder) << b.Question->Branch;
    EXPECT_FALSE(b.Question->Trusted);
    EXPECT_TRUE(h.ui().Find("brief-start")->enabled);
  }
}

// Turning to the project folder while the worktree's question is on its way
// shows only the folder's question, whichever answer comes first.
TEST_F(BriefSheetTest, OnlyTheQuestionOfTheCurrentChoiceIsShown) {
  Register({"alpha"});
  ShellHarness h(tmp_);
  auto p = Open(h);
  ASSERT_NE(p, nullptr);
  Settings(h, "", "worktree");
  h.app().ws().captureChrome().openBriefSheet(*p);
  h.Frame();
  auto& b = h.app().ws().captureChrome().briefSheet;
  ASSERT_FALSE(b.Folder);
  auto seg = h.ui().FindRole(fw::Role::Button, "Project folder");
  ASSERT_TRUE(seg);
  h.ui().ClickAt({seg->bounds.x + seg->bounds.w / 2, seg->bounds.y + seg->bounds.h / 2});
  h.Frame();
  EXPECT_TRUE(b.Folder);
  Answered(h);
  ASSERT_TRUE(b.Question) << b.Err;
  EXPECT_EQ(b.Question->Where, p->Root);
  EXPECT_EQ(b.Question->Branch, "");
  // Whatever still comes leaves the folder's question.
  for (int i = 0; i < 20; ++i) h.Frame();
  ASSERT_TRUE(b.Question);
  EXPECT_EQ(b.Question->Where, p->Root);
}

// The sheet opens over nothing else, and goes with its project.
TEST_F(BriefSheetTest, OpensOverNoOtherSheetAndClosesWithItsProject) {
  Register({"alpha"});
  ShellHarness h(tmp_);
  auto p = Open(h);
  ASSERT_NE(p, nullptr);
  App& a = h.app();
  struct Case {
    std::string name;
    bool* open;
  } cases[] = {
      {"the capture sheet", &a.ws().captureChrome().cap.captureSheet.Open},
      {"the found flows sheet", &a.ws().captureChrome().cap.flowsSheet.Open},
      {"the about sheet", &a.about.Open},
      {"the add-agent sheet", &a.ws().settingsSheets().addAgentOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *c.open = true;
    a.ws().captureChrome().openBriefSheet(*p);
    EXPECT_FALSE(a.ws().captureChrome().briefSheet.Open);
    EXPECT_TRUE(a.ws().captureChrome().briefSheet.Agents.empty());
    *c.open = false;
  }
  a.ws().captureChrome().openBriefSheet(*p);
  h.Frame();
  ASSERT_TRUE(a.ws().captureChrome().briefSheet.Open);
  EXPECT_TRUE(h.ui().Find("brief-sheet"));
  a.ctl().CloseProject();
  h.Frame();
  EXPECT_FALSE(a.ws().captureChrome().briefSheet.Open);
  h.Frame();
  EXPECT_FALSE(h.ui().Find("brief-sheet"));
}

// Start Agent starts the set-up run with the question shown and opens its
// pane; a second sheet then hears that a run is live. Add Agent… leaves the
// sheet for the add-agent sheet.
TEST_F(BriefSheetTest, ApprovingStartsTheSetUpRunAndShowsItsPane) {
  Register({"alpha"});
  ShellHarness h(tmp_);
  auto p = Open(h);
  ASSERT_NE(p, nullptr);
  Settings(h, "", "folder");
  App& a = h.app();
  a.ws().captureChrome().openBriefSheet(*p);
  Answered(h);
  ASSERT_TRUE(a.ws().captureChrome().briefSheet.Question) << a.ws().captureChrome().briefSheet.Err;
  ASSERT_TRUE(h.ui().Click("brief-start"));
  h.Frame();
  EXPECT_FALSE(a.ws().captureChrome().briefSheet.Open);
  EXPECT_TRUE(a.ws().captureChrome().briefSheet.Err.empty())
      << a.ws().captureChrome().briefSheet.Err;
  auto run = p->captureSetup().SetupRun();
  ASSERT_TRUE(run);
  EXPECT_EQ(p->captureSetup().Setup().Step, "agent");
  h.Frame();
  bool shown = false;
  for (const auto& id : shell::panes(h.ws().tiles.Root.get())) {
    auto [s, ok] = h.ws().tiles.spec(id);
    shown = shown || (ok && s.Kind == "session" && s.Subject == run->ID);
  }
  EXPECT_TRUE(shown) << "the set-up run's pane";

  // The run is live: the sheet says so and prepares nothing.
  a.ws().captureChrome().openBriefSheet(*p);
  h.Frame();
  ASSERT_TRUE(a.ws().captureChrome().briefSheet.Open);
  Answered(h);
  EXPECT_EQ(a.ws().captureChrome().briefSheet.Err, "An agent is already setting this project up.");
  EXPECT_FALSE(a.ws().captureChrome().briefSheet.Question);
  EXPECT_EQ(h.ui().Find("brief-error")->text, a.ws().captureChrome().briefSheet.Err);
  EXPECT_FALSE(h.ui().Find("brief-start")->enabled);

  // The agent menu's last row adds an agent instead.
  ASSERT_TRUE(h.ui().Click("brief-agents"));
  h.Frame();
  ASSERT_TRUE(h.ui().Click("brief-agents-item-1"));
  h.Frame();
  EXPECT_FALSE(a.ws().captureChrome().briefSheet.Open);
  EXPECT_TRUE(a.ws().settingsSheets().addAgentOpen);
  EXPECT_FALSE(a.ws().settingsSheets().addAgentInSettings);
  p->agents().StopRun(*run);
}

}  // namespace
}  // namespace tandrel::ui::shell
