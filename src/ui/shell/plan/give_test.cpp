#include <gtest/gtest.h>

#include <fstream>

#include "app/agents/agent_runs.h"
#include "app/testing/agents.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/tasks_fixture.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::TasksTest;

TEST(GiveQuestion, TitleAndBody) {
  struct Case {
    const char* name;
    std::string agent, root, title;
  } cases[] = {
      {"plain", "Scripted", "/work/shop", "Start Scripted in shop?"},
      {"long name cut at 48", std::string(60, 'a'), "/work/shop", "Start " + std::string(47, 'a') + "… in shop?"},
      {"hidden characters kept", "Scripted", "/work/sh\u200bop", "Start Scripted in sh\u200Bop?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(giveTitle(c.agent, c.root), c.title);
  }
  EXPECT_EQ(giveBody("folder"), "Runs in your project folder.");
  EXPECT_EQ(giveBody(""), "Runs in an isolated Git worktree.");
  EXPECT_EQ(questionWidth(1000), 360);
  EXPECT_EQ(questionWidth(300), 268);
  EXPECT_EQ(questionWidth(32), 360);
}

class GiveTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    ::setenv("TANDREL_HELPER", TANDREL_PROGRAM, 1);
  }
  void TearDown() override {
    ::unsetenv("TANDREL_HELPER");
    TasksTest::TearDown();
  }
  // Reads the agent catalog until its first read is in.
  void Agents(ShellHarness& h) {
    h.app().ctl().Agents();
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().AgentsKnown(); }, "the agent catalog"));
  }
  // Runs the loop, moving the fake clock, until pred holds.
  void Until(ShellHarness& h, const std::function<bool()>& pred, std::string_view what) {
    ASSERT_TRUE(h.loop().RunUntil(
        [&] {
          h.Advance(std::chrono::milliseconds(50));
          return pred();
        },
        what, std::chrono::seconds(90)));
  }
};

// A card given to the scripted agent asks first; Start opens the run's pane,
// whose feed shows what the agent said, and the card lands in Completed.
TEST_F(GiveTest, GivingACardAsksThenStartsAndFollowsTheRun) {
  acp::testing::ScriptedAgent agent(R"({"on":{"session/prompt":[
      [{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"I moved the Pay button."}}},
       {"reply":{"stopReason":"end_turn"}}],
      [{"reply":{"stopReason":"end_turn"}}]]}})");
  // Zed names a custom agent by its key, a plain lower-case id.
  app::testing::RegisterScripted(::getenv("HOME"), agent, "scripted");
  std::vector<std::string> revealed;
  Options opts;
  opts.RevealFolder = [&](std::string_view path) { revealed.emplace_back(path); };
  ShellHarness h(tmp_, opts);
  auto p = OpenShop(h);
  Agents(h);
  auto id = Comment(h, *p, "Pay is hard to find");
  auto& ws = h.ws();
  ws.planPanes().openTasks();
  h.Frame();
  auto agents = ws.planPanes().taskAgents().first;
  ASSERT_EQ(agents.size(), 1u) << h.app().ctl().Agents().RefusedHelp();
  const std::string scripted = agents[0].ID;

  // Refusals come back at once, nothing asked.
  EXPECT_EQ(ws.planPanes().giveCards(*p, {}, scripted), "Nothing is chosen to give.");
  EXPECT_EQ(ws.planPanes().giveCards(*p, {id}, "nobody"), "That agent isn't in the list.");
  EXPECT_FALSE(ws.settingsSheets().giving);

  EXPECT_EQ(ws.planPanes().giveCards(*p, {id}, scripted), "");
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.settingsSheets().giving.has_value(); }, "the give question"));
  h.Frame();
  ASSERT_TRUE(h.ui().Find("give-ask"));
  EXPECT_TRUE(h.ui().FindText("Start scripted in shop?"));
  EXPECT_EQ(h.ui().Find("give-ask")->label, "Start scripted in shop?");
  EXPECT_TRUE(h.ui().FindText("Runs in an isolated Git worktree."));
  EXPECT_TRUE(p->agents().Runs().empty()) << "nothing starts before Start";
  // The question is drawn over the Tasks pane, which had the focus.
  EXPECT_EQ(ws.settings().askHost(), "tasks");

  ASSERT_TRUE(h.ui().Click("give-ask-start"));
  h.Frame();
  EXPECT_FALSE(ws.settingsSheets().giving);
  ASSERT_EQ(p->agents().Runs().size(), 1u);
  auto run = p->agents().Runs().front();
  std::string pane;
  for (const auto& pid : shell::panes(ws.tiles.Root.get())) {
    auto [s, ok] = ws.tiles.spec(pid);
    if (ok && s.Kind == "session" && s.Subject == run->ID) pane = pid;
  }
  ASSERT_FALSE(pane.empty()) << "the run's pane opened";
  Until(h, [&] { return run->RunView.State == "completed"; }, "the run's end");
  h.Frame();
  EXPECT_TRUE(h.ui().FindText("I moved the Pay button.")) << "the feed shows the agent's words";
  // The card lands in Completed once the agent moved it.
  Until(h, [&] { return StatusIn(*p, id) == "needs_review"; }, "the card's status");
  const auto& memo = ws.planPanes().tasksMemoOf(*p);
  ASSERT_EQ(memo.data.Cards.size(), 1u);
  EXPECT_EQ(memo.data.Cards[0].Column, "done");
  EXPECT_EQ(memo.data.Cards[0].Agent, run->AgentName);
  // Giving it again is refused with its number.
  EXPECT_EQ(ws.planPanes().giveCards(*p, {id}, scripted), "Comment 1 waits for your review.");
  // Adding to the ended run is refused.
  EXPECT_NE(ws.planPanes().addToSession(*p, {id}, run->ID), "");
  EXPECT_EQ(ws.planPanes().addToSession(*p, {id}, "no-such-run"), "That session takes no cards.");

  // The ended run's pane: an answer is refused in the notice line, and the
  // end card shows the work folder.
  auto act = ws.planPanes().sessionActions(*p, run->ID);
  act.OnAnswer("yes");
  EXPECT_EQ(ws.notice, "The agent isn't asking anything now.");
  ASSERT_FALSE(run->RunView.Folder.empty());
  act.OnEnd("finder");
  EXPECT_EQ(revealed, std::vector<std::string>{run->RunView.Folder});

  // Trusted now: the next card starts at once, with no question.
  auto next = Comment(h, *p, "The total is wrong");
  EXPECT_EQ(ws.planPanes().giveCards(*p, {next}, scripted), "");
  ASSERT_TRUE(h.loop().RunUntil([&] { return p->agents().Runs().size() == 2; }, "the second run"));
  EXPECT_FALSE(ws.settingsSheets().giving);
  Until(h, [&] { return !app::Alive(p->agents().Runs().back()->RunView.State); }, "the second run's end");
}

// A question of another project is dropped the first time it would show;
// Cancel and Escape drop it too, and nothing starts.
TEST_F(GiveTest, QuestionsOfAnotherProjectAreDropped) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  auto q = std::make_shared<app::GiveQuestion>();
  q->Agent.Name = "Scripted";
  q->Argv = {"python3", "agent.py"};
  auto& ws = h.ws();
  ws.settingsSheets().giving = giveAsk{"/elsewhere/other", q};
  h.Frame();
  EXPECT_FALSE(ws.settingsSheets().giving);
  EXPECT_FALSE(h.ui().Find("give-ask"));

  ws.settingsSheets().giving = giveAsk{p->Root, q};
  h.Frame();
  ASSERT_TRUE(h.ui().Find("give-ask"));
  EXPECT_TRUE(h.ui().FindText("python3 \\\n  agent.py"));
  ASSERT_TRUE(h.ui().Click("give-ask-cancel"));
  h.Frame();
  EXPECT_FALSE(ws.settingsSheets().giving);
  EXPECT_TRUE(p->agents().Runs().empty());

  // Asking to write tasks replaces a pending give question.
  ws.settingsSheets().giving = giveAsk{p->Root, q};
  ws.planPanes().writeTasks(*p, {"c1"});
  EXPECT_FALSE(ws.settingsSheets().giving);
  EXPECT_TRUE(ws.settingsSheets().ask);
}

// The pickers offer the startable agents with the last used one first.
TEST_F(GiveTest, LastUsedAgentHeadsTheList) {
  acp::testing::ScriptedAgent one, two;
  std::string args;
  auto entry = [](const std::string& id, const acp::testing::ScriptedAgent& a) {
    std::string list;
    auto argv = a.argv();
    for (size_t i = 1; i < argv.size(); ++i) list += (i > 1 ? "," : "") + base::ToJson(argv[i]).value();
    return base::ToJson(id).value() + R"(:{"type":"custom","command":"/usr/bin/python3","args":[)" + list + "]}";
  };
  const std::string zed = std::string(::getenv("HOME")) + "/.config/zed/settings.json";
  std::filesystem::create_directories(std::filesystem::path(zed).parent_path());
  std::ofstream(zed) << R"({"agent_servers":{)" << entry("alpha", one) << "," << entry("beta", two) << "}}";
  ShellHarness h(tmp_);
  OpenShop(h);
  Agents(h);
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& a : h.ws().planPanes().taskAgents().first) out.push_back(a.ID);
    return out;
  };
  auto first = ids();
  ASSERT_EQ(first.size(), 2u);
  auto s = h.app().ctl().agentSettings;
  s.LastAgent = first.back();
  h.app().ctl().SetAgentSettings(s);
  auto now = ids();
  EXPECT_EQ(now, (std::vector<std::string>{first.back(), first.front()}));
  EXPECT_EQ(h.ws().planPanes().taskAgents().second, first.back());
}

}  // namespace
}  // namespace tandrel::ui::shell
