// The fixtures of the tests of opening a folder and of an open project: a
// model root, and a repository opened in it with the store watch's ticks.
// Shared by the tests of more than one folder, so each suite keeps one
// fixture type.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/root/app.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app::testing {

class OpenTest : public ModelTest {
 protected:
  // A new model opens the repository once and closes it, so the project's
  // store stands on disk at *db for the test to damage or move.
  void OpenedOnceAndClosed(const std::string& repo, std::string* db) {
    *db = paths::ProjectDB(MakeRepo(repo));
    App& app = NewApp();
    OpenAndWait(repo);
    ASSERT_NE(app.Project(), nullptr) << app.Err;
    app.CloseProject();
    app.waitClosing(base::Background());
    loop_.RunUntilIdle();
  }
};

class ProjectTest : public ModelTest {
 protected:
  Project& Opened() {
    repo_ = tmp_ / "shop";
    root_ = MakeRepo(repo_);
    NewApp();
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }
  std::string sqlite(const std::string& sql) {
    return base::testing::Run("sqlite3 " + base::testing::ShellQuote(paths::ProjectDB(root_)) + " " +
                              base::testing::ShellQuote(sql))
        .Stdout;
  }
  // One tick of the store watch: the clock moves once the watch waits, and
  // the tick is over when it waits again (what it posted is queued by then).
  // Only the watch waits a second at a time; the task watch and the landings
  // wait too, and counting them would move the clock before the watch waits.
  void Tick() {
    const auto watch = std::chrono::seconds(1);
    ASSERT_TRUE(loop_.RunUntil([&] { return clock_->Waiting(watch) > 0; }, "the watch to wait"));
    clock_->Advance(watch);
    ASSERT_TRUE(loop_.RunUntil([&] { return clock_->Waiting(watch) > 0; }, "the watch to wait again"));
  }
  // Whether the project reached the version; until then the clock moves on.
  // Other workers wait on the same clock, so a tick may end before the store
  // watch is back at its wait, and its next tick must still come. (A tick
  // during a load asks for one more load, so tests that count loads wait
  // without it.)
  bool reloadedTo(const Project& p, int64_t version) {
    if (p.Version == version) return true;
    if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(1));
    return false;
  }
  std::string repo_, root_;
};

}  // namespace tandrel::app::testing
