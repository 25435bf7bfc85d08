// The test of what a set-up agent wrote, started from the page: the outcome
// as a set-up check, the hosts refused before anything runs, the live lines,
// and a cancelled test that leaves the record as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/capture/setup.h"
#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::testing::ShellQuote;

// Tests the set-up check by running real shell scripts as the project's capture command. open()
// creates the repository and must come first, because config() writes capture.json into it.
// check() starts a test and runs the loop until it is over. The outcome is then read from
// Setup().Check, and the output lines from the second half of SetupChecking(), which stay readable
// after the test has ended.
class SetupCheckTest : public testing::ModelTest {
 protected:
  Project& open() {
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
    NewApp();
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr);
    return *app_->Project();
  }
  // capture.json in the repository's .tandrel, running script with sh.
  void config(const std::string& script, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json c{{"schema", "tandrel.project-capture/1"}, {"command", {"sh", "-c", script}}};
    // Keys in extra are added to the base configuration or replace its own. An unknown key such as
    // "extra" is how a case makes the file invalid.
    c.update(extra);
    fs::create_directories(fs::path(repo_) / ".tandrel");
    std::ofstream(fs::path(repo_) / ".tandrel/capture.json") << c.dump();
  }
  // Runs a page test to its end.
  void check(Project& p) {
    p.captureSetup().CheckSetupAgain();
    // The test must count as running as soon as it is asked for. Otherwise the wait below would
    // hold at once and the caller would read the previous outcome.
    ASSERT_TRUE(p.captureSetup().SetupChecking().first);
    ASSERT_TRUE(loop_.RunUntil([&] { return !p.captureSetup().SetupChecking().first; }, "the test", std::chrono::seconds(120)));
  }
  // Reads the database file with the sqlite3 program, so the expected counts don't come from the
  // app itself. The output ends in a newline, which the comparisons add.
  std::string sql(Project& p, const std::string& query) {
    return base::testing::Run("sqlite3 " + ShellQuote(p.store().DBPath()) + " " + ShellQuote(query)).Stdout;
  }
  std::string repo_;
};

TEST_F(SetupCheckTest, APassingTestMakesTheProjectReadyWithTheStoresCounts) {
  if (!base::testing::HaveProgram("python3") || !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "python3 or sqlite3 is not installed";
  }
  Project& p = open();
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  // The variable is escaped for C++ only: the shell that runs the script expands it, from the
  // environment the command is given.
  const std::string make = "python3 '" TANDREL_APP_TESTING "/make_run.py' \"$TANDREL_TRACES_DIR\" ";
  config("echo starting; " + make + "r1 " + head + " 3; " + make + "r2 " + head + " 2");
  p.captureSetup().SetSetupStep("check");
  p.captureSetup().ResumeSetup();
  check(p);
  const app::Setup s = p.captureSetup().Setup();
  EXPECT_EQ(s.Step, "ready");
  ASSERT_TRUE(s.Check);
  EXPECT_TRUE(s.Check->Passed) << (s.Check->Failures.empty() ? "" : s.Check->Failures[0]);
  EXPECT_EQ(std::to_string(s.Check->Journeys) + "\n", sql(p, "select count(*) from runs"));
  EXPECT_EQ(std::to_string(s.Check->States) + "\n", sql(p, "select count(*) from steps"));
  EXPECT_EQ(s.Check->Walked, s.Check->Journeys);
  // A fixed number beside the database comparison, since two counts of zero would agree as well.
  EXPECT_EQ(s.Check->Journeys, 2);
  EXPECT_NE(s.Check->At, "");
  EXPECT_EQ(s.Folder, repo_);
  // Nothing in this test closes the set-up, so the passing check must have done it.
  EXPECT_FALSE(p.captureSetup().setup.open);
  auto [checking, lines] = p.captureSetup().SetupChecking();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].Status, "running");
  EXPECT_EQ(lines[0].Name, "capture");
  EXPECT_EQ(lines[0].Detail, "starting");
}

TEST_F(SetupCheckTest, FailingTestsGiveTheirLinesAndStepCheck) {
  Project& p = open();
  // The scripts touch this file first, so its presence shows whether the command was started at
  // all.
  const std::string marker = tmp_ / "ran";
  struct Case {
    const char* name;
    std::string script;
    nlohmann::json extra;
    std::vector<std::string> want;  // the failure lines; a line ending in "*" is a prefix
  };
  const std::string touch = "touch " + ShellQuote(marker) + "; ";
  // A blank output line is not shown but counts among the last eight.
  const Case cases[] = {
      {"nothing recorded", touch + "echo some output", nlohmann::json::object(), {std::string(kNothingRecorded)}},
      {"unapproved hosts", touch,
       {{"allowedHosts", {"fonts.example.com", "cdn.example.com"}}},
       {"capture.json requests 2 unapproved external hosts (fonts.example.com, cdn.example.com). Approve in "
        "Capture settings or remove."}},
      {"invalid", touch, {{"extra", 1}}, {"capture.json is invalid: *"}},
      {"failing command",
       touch + "i=0; while [ $i -lt 30 ]; do i=$((i+1)); echo \"line $i\"; done; printf '\\033[31mred\\033[0m\\n'; "
               "echo; exit 3",
       nlohmann::json::object(),
       {"*", "line 25", "line 26", "line 27", "line 28", "line 29", "line 30", "red"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one project and one marker. A marker left by an earlier case would make a
    // refused command look as if it had run.
    fs::remove(marker);
    config(c.script, c.extra);
    check(p);
    const app::Setup s = p.captureSetup().Setup();
    EXPECT_EQ(s.Step, "check");
    ASSERT_TRUE(s.Check);
    EXPECT_FALSE(s.Check->Passed);
    ASSERT_EQ(s.Check->Failures.size(), c.want.size()) << ::testing::PrintToString(s.Check->Failures);
    for (size_t i = 0; i < c.want.size(); ++i) {
      if (c.want[i].ends_with("*")) {
        // Compares without the final "*". A want of "*" alone leaves an empty prefix, which any
        // line matches.
        EXPECT_TRUE(s.Check->Failures[i].starts_with(c.want[i].substr(0, c.want[i].size() - 1)))
            << s.Check->Failures[i];
      } else {
        EXPECT_EQ(s.Check->Failures[i], c.want[i]);
      }
    }
    // Hosts and the configuration are judged before anything runs.
    const bool ran = !c.extra.contains("allowedHosts") && !c.extra.contains("extra");
    EXPECT_EQ(fs::exists(marker), ran);
  }
  // No configuration at all is a failed check that says what could not be read.
  fs::remove(fs::path(repo_) / ".tandrel/capture.json");
  check(p);
  ASSERT_TRUE(p.captureSetup().Setup().Check);
  ASSERT_EQ(p.captureSetup().Setup().Check->Failures.size(), 1u);
  // The ending is the system's own text for a missing file, and it is compared in full.
  EXPECT_EQ(p.captureSetup().Setup().Check->Failures[0], "Read " + repo_ + "/.tandrel/capture.json: No such file or directory");
}

TEST_F(SetupCheckTest, TheLiveLinesKeepTheMostRecentThousand) {
  Project& p = open();
  config("i=0; while [ $i -lt 1500 ]; do i=$((i+1)); echo \"line $i\"; done");
  check(p);
  auto [checking, lines] = p.captureSetup().SetupChecking();
  ASSERT_EQ(lines.size(), kSetupLiveLines);
  // Of 1500 lines the last 1000 are kept, so the first one left is 1500 - 1000 + 1 = 501.
  EXPECT_EQ(lines.front().Detail, "line 501");
  EXPECT_EQ(lines.back().Detail, "line 1500");
}

TEST_F(SetupCheckTest, ACancelledTestLeavesTheRecordAsItWas) {
  Project& p = open();
  // The sleep keeps the command alive after its one line, so that the cancel meets a running test.
  config("echo waiting; sleep 60");
  p.captureSetup().SetSetupStep("brief");
  // Taken after the step is set and before the test starts, so the comparison below covers the
  // whole record.
  const app::Setup before = p.captureSetup().Setup();
  p.captureSetup().CheckSetupAgain();
  // Waits for output, so the cancel comes after the command has really started and not while it is
  // still being prepared.
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.captureSetup().SetupChecking().second.empty(); }, "the first line"));
  // A second request while one runs starts nothing.
  p.captureSetup().CheckSetupAgain();
  p.captureSetup().StopSetupCheck();
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.captureSetup().SetupChecking().first; }, "the cancel", std::chrono::seconds(60)));
  EXPECT_EQ(p.captureSetup().Setup(), before);
  // The line printed before the cancel is still there, and the second request has added none.
  EXPECT_EQ(p.captureSetup().SetupChecking().second.size(), 1u);
}

}  // namespace
}  // namespace tandrel::app
