#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "base/testing/programs.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/testing/tasks_fixture.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;
using testing::TasksTest;

TEST(TaskFiles, QuestionAndOutcomeWords) {
  EXPECT_EQ(tasksAskTitle(1, "/work/shop"), "Write a task into shop/agents/tasks?");
  EXPECT_EQ(tasksAskTitle(3, "/work/shop"), "Write 3 tasks into shop/agents/tasks?");
  EXPECT_EQ(tasksAskTitle(1200, "/work/shop"), "Write 1200 tasks into shop/agents/tasks?");
  EXPECT_EQ(tasksAskButton(1), "Write Task");
  EXPECT_EQ(tasksAskButton(3), "Write Tasks");
  struct Case {
    const char* name;
    size_t written, skipped;
    base::Status st;
    std::string words;
  } cases[] = {
      {"one", 1, 0, base::Ok(), "Wrote 1 task to agents/tasks"},
      {"three and two done", 3, 2, base::Ok(),
       "Wrote 3 tasks to agents/tasks. 2 tasks are already done and left unchanged."},
      {"all done, one", 0, 1, base::Ok(), "1 task is already done and left unchanged"},
      {"thousands", 1500, 0, base::Ok(), "Wrote 1,500 tasks to agents/tasks"},
      {"a failure", 2, 0, base::Fail(base::Error("disk full")),
       "Wrote 2 tasks to agents/tasks. Couldn't write all tasks: Disk full."},
      {"nothing", 0, 0, base::Ok(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wroteWords(c.written, c.skipped, c.st), c.words);
  }
}

class TaskFilesTest : public TasksTest {
 protected:
  Options Revealing() {
    Options o;
    o.RevealFolder = [this](std::string_view path) { revealed_.emplace_back(path); };
    return o;
  }
  // Runs the loop until the notice line says something that starts so.
  void Said(ShellHarness& h, const std::string& start) {
    ASSERT_TRUE(h.loop().RunUntil([&] { return h.ws().notice.starts_with(start); }, "the notice"))
        << h.ws().notice;
  }
  std::vector<std::string> revealed_;
};

// The first write asks, naming the count; Write remembers the agreement and
// later writes go ahead at once.
TEST_F(TaskFilesTest, FirstWriteAsksOnce) {
  ShellHarness h(tmp_, Revealing());
  auto p = OpenShop(h);
  std::vector<std::string> ids;
  for (const char* t : {"One", "Two", "Three"}) ids.push_back(Comment(h, *p, t));
  auto& ws = h.ws();
  ws.planPanes().openTasks();
  h.Frame();
  ws.planPanes().writeTasks(*p, ids);
  h.Frame();
  auto card = h.ui().Find("tasks-ask");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->label, "Write tasks into the project?");
  EXPECT_TRUE(h.ui().FindText("Write 3 tasks into shop/agents/tasks?"));
  EXPECT_TRUE(h.ui().FindText("Write Tasks"));
  EXPECT_FALSE(std::filesystem::exists(p->tasks().TasksDir())) << "nothing is written before the answer";
  ASSERT_TRUE(h.ui().Click("tasks-ask-write"));
  Said(h, "Wrote 3 tasks to agents/tasks");
  EXPECT_TRUE(p->tasks().TasksAgreed());
  EXPECT_FALSE(ws.settingsSheets().ask);
  ASSERT_TRUE(ws.noticeAct);
  EXPECT_EQ(ws.noticeAct->label, "Show in Folder");
  ws.noticeAct->act();
  EXPECT_EQ(revealed_, std::vector<std::string>{p->tasks().TasksDir()});

  // Agreed: one more goes ahead, and its action shows that one file.
  auto four = Comment(h, *p, "Four");
  ws.notice.clear();
  ws.planPanes().writeTasks(*p, {four});
  EXPECT_FALSE(ws.settingsSheets().ask);
  Said(h, "Wrote 1 task to agents/tasks");
  ws.noticeAct->act();
  ASSERT_EQ(revealed_.size(), 2u);
  EXPECT_TRUE(revealed_[1].starts_with(p->tasks().TasksDir() + "/")) << revealed_[1];
  EXPECT_TRUE(revealed_[1].ends_with(".md")) << revealed_[1];

  // No ids: nothing.
  ws.notice.clear();
  ws.planPanes().writeTasks(*p, {});
  EXPECT_FALSE(ws.settingsSheets().ask);
  EXPECT_EQ(ws.notice, "");
}

// Writing five comments of which two are done says both sentences and
// offers to show the tasks folder.
TEST_F(TaskFilesTest, FiveWrittenTwoAlreadyDone) {
  ShellHarness h(tmp_, Revealing());
  auto p = OpenShop(h);
  std::vector<std::string> ids;
  for (const char* t : {"One", "Two", "Three", "Four", "Five"}) ids.push_back(Comment(h, *p, t));
  p->tasks().AgreeTasks();
  auto& ws = h.ws();
  ws.planPanes().writeTasks(*p, {ids[0], ids[1]});
  Said(h, "Wrote 2 tasks");
  // The agent marks the two done; each file is swapped whole.
  MarkTasksDone(*p);
  if (HasFatalFailure()) return;
  ws.notice.clear();
  ws.planPanes().writeTasks(*p, ids);
  Said(h, "Wrote 3");
  EXPECT_EQ(ws.notice, "Wrote 3 tasks to agents/tasks. 2 tasks are already done and left unchanged.");
  ASSERT_TRUE(ws.noticeAct);
  EXPECT_EQ(ws.noticeAct->label, "Show in Folder");
  revealed_.clear();
  ws.noticeAct->act();
  EXPECT_EQ(revealed_, std::vector<std::string>{p->tasks().TasksDir()});
}

// The map reads the open project's own task watch: once the comment's task
// file is written, its pin on the map says so.
TEST_F(TaskFilesTest, AWrittenTaskFileShowsOnItsPin) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  std::string id = Comment(h, *p, "One");
  p->tasks().AgreeTasks();
  auto& ws = h.ws();
  auto tip = [&] {
    for (const auto& pin : ws.mapPanes().canvases.canvasFor(*ws.mapCanvas).Pins())
      if (pin.ID == id) return pin.Tip;
    return std::string();
  };
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !tip().empty(); }, "the pin"));
  EXPECT_EQ(tip().find("Task written"), std::string::npos) << tip();
  ws.planPanes().writeTasks(*p, {id});
  Said(h, "Wrote 1 task");
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return tip().find("Task written") != std::string::npos; }, "the task"))
      << tip();
}

// A question of another project is dropped, never shown; a new question
// replaces the write-tasks one.
TEST_F(TaskFilesTest, QuestionsOfAnotherProjectAreDropped) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  auto& ws = h.ws();
  ws.settingsSheets().ask = tasksAsk{"/elsewhere/other", {"c1"}};
  h.Frame();
  EXPECT_FALSE(ws.settingsSheets().ask);
  EXPECT_FALSE(h.ui().Find("tasks-ask"));
  ws.planPanes().writeTasks(*p, {"c1"});
  h.Frame();
  EXPECT_TRUE(h.ui().FindText("Write a task into shop/agents/tasks?"));
  EXPECT_TRUE(h.ui().FindText("Write Task"));
  ASSERT_TRUE(h.ui().Click("tasks-ask-cancel"));
  h.Frame();
  EXPECT_FALSE(ws.settingsSheets().ask);
  EXPECT_FALSE(p->tasks().TasksAgreed());
}

// Each question in the window holds the keys while it is up: its default
// button has them as it shows, Tab walks its buttons and stays within it,
// and Escape cancels it.
TEST_F(ShellTest, AQuestionHoldsTheKeysWhileItIsUp) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 1);
  testing::WaitForComments(h, *p, 1);
  struct Case {
    const char* name;
    std::function<void()> ask;
    const char* card;
    const char* chosen;  // the default button's label
    std::function<bool()> up;
  } cases[] = {
      {"delete a comment", [&] { h.ws().reviewPanes().askDelete(ids); }, "delete-ask", "Delete",
       [&] { return h.ws().reviewPanes().deleting.has_value(); }},
      {"write a task", [&] { h.ws().planPanes().writeTasks(*p, ids); }, "tasks-ask", "Write Task",
       [&] { return h.ws().settingsSheets().ask.has_value(); }},
  };
  auto within = [&](const char* card) {
    const fw::Node* n = h.ui().tree().FocusedNode();
    for (; n; n = n->parent)
      if (n->key.text() == card) return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.ask();
    h.Frame();
    h.Frame();
    ASSERT_TRUE(h.ui().Find(c.card));
    const fw::Node* f = h.ui().tree().FocusedNode();
    EXPECT_EQ(f ? fw::testing::Describe(*f).label : "", c.chosen);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(h.ui().Key("Tab"));
      h.Frame();
      EXPECT_TRUE(within(c.card)) << "Tab " << i + 1;
    }
    ASSERT_TRUE(h.ui().Key("Escape"));
    h.Frame();
    EXPECT_FALSE(c.up());
    EXPECT_FALSE(h.ui().Find(c.card));
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
