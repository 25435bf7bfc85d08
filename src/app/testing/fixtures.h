// What model tests set up with real tools: private data and cache folders, a
// git repository with commits, and a model root driven by the test loop and
// a fake clock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include "app/open/compose.h"
#include "app/root/app.h"
#include "app/testing/fake_clock.h"
#include "app/testing/loop.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app::testing {

// A repository in dir with two commits; its root commit, as
// `git rev-list --max-parents=0 HEAD` prints it.
inline std::string MakeRepo(const std::string& dir) {
  std::filesystem::create_directories(dir);
  gitx::testing::Sh(dir,
                    "git init -q . && mkdir -p src && printf 'one\\n' > src/a.txt && git add -A && "
                    "git commit -qm first && printf 'two\\n' >> src/a.txt && git commit -qam second");
  return gitx::testing::ShOut(dir, "git rev-list --max-parents=0 HEAD");
}

#if defined(TANDREL_LIVE_RUNS) && defined(TANDREL_PROGRAM)
// A repository in dir that Live can start from: MakeRepo's, an Android
// marker commit, and the run "live1" made under work/runs and landed at that
// commit through `tandrel ingest`. Returns the commit, or empty (a failure
// recorded) when the run did not land.
inline std::string MakeLiveRepo(const std::string& dir, const std::string& work) {
  MakeRepo(dir);
  gitx::testing::Sh(dir, "touch build.gradle && git add -A && git commit -qm marker");
  const std::string head = gitx::testing::ShOut(dir, "git rev-parse HEAD");
  auto q = base::testing::ShellQuote;
  auto landed = base::testing::Run("python3 " + q(TANDREL_LIVE_RUNS) + " " + q(work + "/runs") + " live1 " + head +
                                   " && " TANDREL_PROGRAM " ingest --project " + q(dir) + " " +
                                   q(work + "/runs/live1") + " >/dev/null 2>&1 && echo landed");
  if (landed.Stdout != "landed\n") {
    ADD_FAILURE() << "the live run did not land: " << landed.Stdout;
    return "";
  }
  return head;
}
#endif

#ifdef TANDREL_FAKECORE
// A resources folder whose cores folder holds the fake core, detected by a
// build.gradle at the project's top.
inline std::string MakeResources(const base::testing::TempDir& tmp) {
  std::string dir = tmp / "resources";
  gitx::testing::WriteFile(
      dir + "/cores/fake/tandrel-core.toml",
      std::string("schema = 1\nid = \"fake\"\nversion = \"0.1.0\"\napp.compatible = \">=0.1 <2\"\n"
                  "detect.any_files = [\"build.gradle\"]\npermissions.network = \"none\"\n"
                  "level = 2\nprotocol = 1\n[run]\ncommand = [\"node\", \"") +
          TANDREL_FAKECORE + "\", \"--rpc\", \"" TANDREL_NODE_MODULES "/json-rpc-2.0\"]\n");
  return dir;
}
#endif

// Data and cache folders of its own, a loop, a fake clock and a model root.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gitx::testing::IsolateGit();
    ::setenv("TANDREL_DATA_DIR", (tmp_ / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    if (app_) {
      auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
      app_->Shutdown(ctx);
      cancel();
      app_.reset();
    }
    ::unsetenv("TANDREL_DATA_DIR");
    ::unsetenv("TANDREL_CACHE_DIR");
  }

  App& NewApp(Options opts = {}) {
    if (!opts.Post) opts.Post = loop_.Poster();
    if (!opts.Clock) opts.Clock = clock_;
    auto a = app::NewApp(std::move(opts));
    if (!a) throw std::runtime_error(a.error().Message());
    app_ = std::move(*a);
    return *app_;
  }

  // Opens path and runs the loop until the open has ended.
  void OpenAndWait(const std::string& path) {
    app_->Open(path);
    ASSERT_TRUE(loop_.RunUntil([&] { return app_->Opening.empty(); }, "the open to end"));
  }
  // Opens path and waits until the project's detection ended; none, with a
  // failure recorded, when it did not open.
  Project* OpenDetected(const std::string& path) {
    OpenAndWait(path);
    Project* p = app_->Project().get();
    EXPECT_NE(p, nullptr) << app_->Err;
    if (p) {
      EXPECT_TRUE(loop_.RunUntil([&] { return !p->Detecting; }, "the detection"));
    }
    return p;
  }

  // Runs the loop, moving the fake clock 50 ms a turn, until pred holds.
  void UntilTicking(const std::function<bool()>& pred, std::string_view what,
                    std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    ASSERT_TRUE(loop_.RunUntil(
        [&] {
          clock_->Advance(std::chrono::milliseconds(50));
          return pred();
        },
        what, limit));
  }

  base::testing::TempDir tmp_;
  Loop loop_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::unique_ptr<App> app_;
};

}  // namespace tandrel::app::testing
