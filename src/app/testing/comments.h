// A project for comment, board and plan tests: a repository of two commits
// whose first holds the code a captured run's UI tree and handler
// attributions name, the run landed with the built `tandrel ingest`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app::testing {

// Code the tree names: app/views/cart.rb of 60 lines, app/handlers/h0 to h7
// of 20 lines each.
inline void MakeCodeRepo(const std::string& dir) {
  std::filesystem::create_directories(dir);
  gitx::testing::Sh(dir,
                    "git init -q . && mkdir -p app/views app/handlers && seq -f 'cart line %g' 1 60 > "
                    "app/views/cart.rb && for i in 0 1 2 3 4 5 6 7; do seq -f \"h$i line %g\" 1 20 > "
                    "app/handlers/h$i.rb; done && git add -A && git commit -qm first");
}

// Ten lines inserted above the cart's code, committed.
inline void MoveCartCode(const std::string& dir) {
  gitx::testing::Sh(dir,
                    "{ seq -f 'inserted %g' 1 10; cat app/views/cart.rb; } > cart.new && mv cart.new "
                    "app/views/cart.rb && git commit -qam second");
}

class CommentModelTest : public ModelTest {
 protected:
  // Lands the run at the first commit and opens the repository with the
  // built program as the outline helper.
  Project& Landed() {
    repo_ = tmp_ / "shop";
    MakeCodeRepo(repo_);
    first_ = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    auto q = base::testing::ShellQuote;
    auto made = base::testing::Run("python3 " + q(TANDREL_COMMENT_RUNS) + " " + q(tmp_ / "runs") + " run1 " + first_ +
                                   " && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " +
                                   q(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
    EXPECT_EQ(made.Stdout, "landed\n");
#ifdef TANDREL_TS_LIBRARY_FILE
    ::setenv("TANDREL_TS_LIBRARY", TANDREL_TS_LIBRARY_FILE, 1);  // for the helper's parser
#endif
    Options opts;
    opts.Helper = TANDREL_PROGRAM;
    opts.Person = "Dana";
    NewApp(std::move(opts));
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }

  // The frame after the step whose id ends with the suffix.
  std::string FrameOf(std::string_view step_suffix) {
    auto snap = app_->Project()->Snapshot();
    for (const auto& [id, f] : snap.View->Frames) {
      if (f && f->StepID.ends_with(step_suffix) && f->Phase == "after") return id;
    }
    ADD_FAILURE() << "no frame after " << step_suffix;
    return "";
  }

  void TearDown() override {
    ModelTest::TearDown();
    ::unsetenv("TANDREL_TS_LIBRARY");
  }

  // Adds the comment through the model and waits for its save.
  model::Comment AddAndWait(const CommentDraft& d) {
    bool done = false;
    model::Comment out;
    app_->Project()->comments().AddComment(d, [&](base::Status st, model::Comment c) {
      EXPECT_TRUE(st) << st.error().Message();
      out = std::move(c);
      done = true;
    });
    Wait(done, "the comment's save");
    return out;
  }
  // Runs the loop until done is set.
  void Wait(const bool& done, std::string_view what) { ASSERT_TRUE(loop_.RunUntil([&] { return done; }, what)); }
  // Runs an edit whose completion takes a status, and waits for it.
  base::Status Do(const std::function<void(std::function<void(base::Status)>)>& edit) {
    bool done = false;
    base::Status got;
    edit([&](base::Status s) {
      got = s;
      done = true;
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return done; }, "the edit"));
    return got;
  }
  // Waits until a snapshot read after every write so far is installed: the
  // reload the last edit asked for (it may have begun before an earlier
  // write landed), then one more asked while none runs, so none is left
  // queued behind it.
  void Settle() {
    Project& p = *app_->Project();
    const int64_t seen = p.Version;
    (void)loop_.RunUntil([&] { return p.Version > seen; }, "the edit's reload", std::chrono::seconds(5));
    const int64_t now = p.Version;
    p.reload();
    ASSERT_TRUE(loop_.RunUntil([&] { return p.Version > now; }, "a reload"));
  }

  std::string repo_, first_;
};

}  // namespace tandrel::app::testing
