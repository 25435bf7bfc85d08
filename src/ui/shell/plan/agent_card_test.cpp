// A coding agent works a comment through `tandrel mcp` with the official MCP
// SDK client, in a program of its own, while the window shows the Tasks
// pane: each move reaches the card through the model's store watch.
#include <gtest/gtest.h>

#include "base/testing/programs.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/testing/tasks_fixture.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::TasksTest;

class AgentCardTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  }
  // The agent's steps, in a node process of their own against the same store.
  void Agent(const std::string& id, const std::vector<std::string>& steps) {
    auto q = base::testing::ShellQuote;
    std::string cmd = "node " + q(TANDREL_MCP_CARD) + " " + q(TANDREL_PROGRAM) + " " + q(repo_) + " acc-1 " + q(id);
    for (const auto& s : steps) cmd += " " + q(s);
    auto r = base::testing::Run(cmd + " 2>&1");
    ASSERT_TRUE(r.Stdout.ends_with("moved\n")) << r.Stdout;
  }
};

const taskpane::Card* cardOf(const taskpane::Data& d, const std::string& id) {
  for (const auto& c : d.Cards)
    if (c.ID == id) return &c;
  return nullptr;
}

TEST_F(AgentCardTest, AnAgentsMovesThroughMcpReachTheCardAfterTheReload) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  const std::string id = Comment(h, *p, "The button is cut off");
  h.ws().planPanes().openTasks();
  h.Frame();
  ASSERT_TRUE(h.ws().paneOnShow("tasks"));

  struct Step {
    std::vector<std::string> moves;
    std::string status, column, ask, button;
  } steps[] = {
      {{}, "open", "open", "", "Tasks"},
      {{"claim"}, "working", "agent", "", "Tasks"},
      {{"ask:Wrap the label or shrink it?"}, "blocked", "agent", "Wrap the label or shrink it?", "Tasks"},
      {{"claim", "submit:The label wraps"}, "needs_review", "done", "", "Tasks, 1 completed"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.status);
    if (!s.moves.empty()) {
      ASSERT_NO_FATAL_FAILURE(Agent(id, s.moves));
    }
    // The model's store watch looks once a second on the window's clock.
    bool seen = false;
    for (int i = 0; i < 600 && !seen; ++i) {
      h.Advance(std::chrono::milliseconds(250));
      (void)h.loop().RunUntil([&] { return StatusIn(*p, id) == s.status; }, "the reload",
                              std::chrono::milliseconds(20));
      seen = StatusIn(*p, id) == s.status;
    }
    ASSERT_TRUE(seen) << "still " << StatusIn(*p, id);
    h.Frame();
    const taskpane::Card* c = cardOf(h.ws().planPanes().tasksData(*p), id);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Status, s.status);
    EXPECT_EQ(c->Column, s.column);
    EXPECT_EQ(c->Ask, s.ask);
    const fw::Node* b = h.ui().tree().Find("toggle-tasks");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->label, s.button);
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
