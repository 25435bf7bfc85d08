// A shop project with captured frames and comments, for the tests of the
// Tasks pane, the give and write-tasks questions and the session panes:
// the runs landed by the built tandrel, comments saved through the model
// and statuses moved in the store as an agent would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/testing/fixtures.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "store/collab/comment_status.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell::testing {

class TasksTest : public ShellTest {
 protected:
  // Lands the shop's map runs and opens it until its view is in.
  std::shared_ptr<app::Project> OpenShop(ShellHarness& h) {
    auto q = base::testing::ShellQuote;
    repo_ = tmp_ / "shop";
    app::testing::MakeRepo(repo_);
    auto head = base::testing::Run("git -C " + q(repo_) + " rev-parse HEAD").Stdout;
    while (!head.empty() && head.back() == '\n') head.pop_back();
    auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp_ / "runs") + " " + head +
                                     " && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " +
                                     q(tmp_ / "runs/and1") + " >/dev/null 2>&1 && echo landed");
    EXPECT_EQ(landed.Stdout, "landed\n");
    EXPECT_TRUE(h.Open(repo_));
    auto p = h.app().ctl().Project();
    EXPECT_TRUE(p);
    EXPECT_TRUE(h.loop().RunUntil([&] { return p->Snapshot().View && !p->Snapshot().View->Frames.empty(); },
                                  "the project's view"));
    return p;
  }

  // Marks every open task file done, as an agent does: each file is swapped
  // whole, so the folder watch never reads one half-written.
  static void MarkTasksDone(app::Project& p) {
    for (const auto& entry : std::filesystem::directory_iterator(p.tasks().TasksDir())) {
      if (entry.path().extension() != ".md") continue;
      std::string text = base::testing::ReadFile(entry.path());
      auto at = text.find("status: open");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, 12, "status: done");
      std::string next = entry.path().string() + ".new";
      std::ofstream(next) << text;
      std::filesystem::rename(next, entry.path());
    }
  }

  // Saves a comment on the first frame and waits for the snapshot to hold it.
  std::string Comment(ShellHarness& h, app::Project& p, const std::string& text) {
    app::CommentDraft d;
    d.FrameID = p.Snapshot().View->Frames.begin()->first;
    d.X = d.Y = 0.5;
    d.Text = text;
    std::string id;
    bool done = false;
    p.comments().AddComment(d, [&](base::Status st, model::Comment c) {
      EXPECT_TRUE(st) << st.error().Message();
      id = c.ID;
      done = true;
    });
    EXPECT_TRUE(h.loop().RunUntil([&] { return done; }, "the comment's save"));
    EXPECT_TRUE(h.loop().RunUntil([&] { return Has(p, id); }, "the comment in the snapshot"));
    return id;
  }

  static bool Has(app::Project& p, const std::string& id) {
    auto snap = p.Snapshot();
    if (!snap.View) return false;
    for (const auto& c : snap.View->Comments)
      if (c.ID == id) return true;
    return false;
  }

  // Moves the comment in the store through each status in turn, as an
  // agent (as the person into "resolved"), then waits for the reload.
  void Move(ShellHarness& h, app::Project& p, const std::string& id, const std::vector<std::string>& path) {
    for (const auto& to : path) {
      store::Actor who{to == "resolved" ? "person" : "agent", to == "resolved" ? "Dana" : "scripted"};
      auto st = store::SetCommentStatus(base::Background(), *p.Store(), id, to, who);
      ASSERT_TRUE(st) << st.error().Message();
    }
    p.reload();
    ASSERT_TRUE(h.loop().RunUntil([&] { return StatusIn(p, id) == path.back(); }, "the status in the snapshot"));
  }

  static std::string StatusIn(app::Project& p, const std::string& id) {
    for (const auto& c : p.Snapshot().View->Comments)
      if (c.ID == id) return c.Status;
    return "";
  }

  std::string repo_;
};

}  // namespace tandrel::ui::shell::testing
