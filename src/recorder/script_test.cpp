// The capture script runner with real child processes and a driver that
// records its calls: the command's environment, its exit and time-out, the
// output tail, sessions recorded over the daemon, and the summary's wording.
#include "base/testing/background.h"
#include "base/testing/golden.h"
#include "recorder/script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/temp_dir.h"
#include "ingest/testing/fixture.h"
#include "recorder/testing/fake_driver.h"
#include "procgroup/testing/tree.h"
#include "store/store.h"
#include "store/testing/raw_access.h"

namespace tandrel::recorder {
namespace {

using namespace std::chrono_literals;

using base::testing::kBg;

using base::testing::ReadFile;

class ScriptTest : public ::testing::Test {
 protected:
  ScriptOptions options(std::string script) {
    ScriptOptions o;
    o.RepoRoot = repo_;
    o.CacheDir = dir_ / "cache";
    o.Command = {"sh", "-c", std::move(script)};
    o.Driver = driver_;
    o.Env = {"PATH=/usr/bin:/bin", "HOME=" + dir_.Path()};
    return o;
  }

  base::testing::TempDir dir_;
  std::string repo_ = [this] {
    std::filesystem::create_directories(dir_ / "repo");
    return dir_ / "repo";
  }();
  std::shared_ptr<testing::FakeDriver> driver_ = std::make_shared<testing::FakeDriver>();
};

TEST_F(ScriptTest, TheCommandSeesTheNineVariablesAndNoCredentials) {
  ScriptOptions o = options("env > \"$TANDREL_PROJECT_ROOT/env.txt\"");
  o.Env.insert(o.Env.end(), {"GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789", "AWS_SECRET_ACCESS_KEY=abc",
                             "TANDREL_FOO=bar baz", "TANDREL_COMMIT=old", "TANDREL_DIFF_SCOPED=1", "NOEQUALS",
                             "=empty"});
  o.AffectedJourneys = {"a", "b"};
  ScriptOutcome out = RunScript(kBg, o);
  ASSERT_TRUE(out.Err) << out.Err.error().Message();
  std::string env = ReadFile(repo_ + "/env.txt");
  for (const char* want : {"TANDREL_RECORDER_URL=http://127.0.0.1:", "TANDREL_RECORDER_TOKEN=",
                           "TANDREL_ATTRIBUTION_URL=http://127.0.0.1:", "TANDREL_TRACES_DIR=",
                           "TANDREL_AFFECTED_JOURNEYS=a,b\n", "TANDREL_FOO=bar baz\n"}) {
    EXPECT_NE(env.find(want), std::string::npos) << want << "\n" << env;
  }
  EXPECT_NE(env.find("TANDREL_PROJECT_ROOT=" + repo_ + "\n"), std::string::npos);
  for (const char* gone : {"GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY", "TANDREL_COMMIT", "TANDREL_DIFF_SCOPED",
                           "TANDREL_CHANGED_FILES", "NOEQUALS"}) {
    EXPECT_EQ(env.find(gone), std::string::npos) << gone;
  }
  // The temporary traces folder is gone afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "cache") || !std::filesystem::exists(dir_ / "cache"));
}

TEST_F(ScriptTest, ExitsFailuresAndTimeOuts) {
  ScriptOutcome three = RunScript(kBg, options("echo before; exit 3"));
  EXPECT_EQ(three.Result.ExitCode, 3);
  ASSERT_FALSE(three.Err);
  EXPECT_TRUE(three.Err.error().Message().starts_with("capture script failed: ")) << three.Err.error().Message();
  EXPECT_EQ(three.Result.LogTail, std::vector<std::string>{"before"});

  ScriptOptions slow = options("trap '' TERM; sleep 30 & wait; sleep 30");
  slow.Timeout = 300ms;
  auto began = std::chrono::steady_clock::now();
  ScriptOutcome timed = RunScript(kBg, slow);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(timed.Result.ExitCode, 1);
  ASSERT_FALSE(timed.Err);
  EXPECT_TRUE(timed.Err.error().Message().starts_with("capture script failed: "));

  ScriptOutcome blank = RunScript(kBg, [&] {
    ScriptOptions o = options("");
    o.Command = {"  "};
    return o;
  }());
  ASSERT_FALSE(blank.Err);
  EXPECT_EQ(blank.Err.error().Message(), "capture command is empty");

  ScriptOptions missing = options("");
  missing.Command = {"no-such-capture-tool"};
  ScriptOutcome absent = RunScript(kBg, missing);
  ASSERT_FALSE(absent.Err);
  EXPECT_EQ(absent.Err.error().Message(), "start capture script: \"no-such-capture-tool\" is not on PATH");
}

TEST_F(ScriptTest, ProgramsAreFoundOnTheCommandsOwnPath) {
  EXPECT_EQ(resolveScriptProgram("sh", {"Path=/nowhere", "pAtH=/bin"}).value_or(""), "/bin/sh");
  EXPECT_EQ(resolveScriptProgram("./run.sh", {}).value_or(""), "./run.sh");
  EXPECT_EQ(envPath({"PATH=/a", "Path=/b", "PATHX=/c"}), "/b");
  auto none = resolveScriptProgram("sh", {"PATH=/nowhere"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "\"sh\" is not on PATH");
}

TEST_F(ScriptTest, TheTailKeepsTheLast200LinesCutAt500Bytes) {
  std::vector<std::string> seen;
  tailRing tail([&](const std::string& l) { seen.push_back(l); });
  tail.Write("one\r\ntw");
  tail.Write("o\r\n\n");
  EXPECT_EQ(tail.lines(), (std::vector<std::string>{"one", "two", ""}));
  std::string long_line = std::string(499, 'x') + "é" + std::string(100, 'y');
  tail.Write(long_line + "\n");
  EXPECT_EQ(tail.lines().back(), std::string(499, 'x') + "…");
  for (int i = 0; i < 250; ++i) tail.Write("line " + std::to_string(i) + "\n");
  tail.Write("last\r");
  tail.flush();
  std::vector<std::string> kept = tail.lines();
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front(), "line 51");
  EXPECT_EQ(kept.back(), "last");
  EXPECT_EQ(seen.size(), 255u);
}

TEST_F(ScriptTest, SessionsOverTheDaemonAreRunsAndOneLeftOpenIsFinishedAsFailed) {
  std::string start = "curl -sf -H \"Authorization: Bearer $TANDREL_RECORDER_TOKEN\" -d "
                      "'{\"baseUrl\":\"http://127.0.0.1:3000\"}' \"$TANDREL_RECORDER_URL/v1/sessions\"";
  std::string script = "id=$(" + start + " | sed 's/.*\"sessionId\":\"\\([^\"]*\\)\".*/\\1/') && " +
                       "curl -sf -H \"Authorization: Bearer $TANDREL_RECORDER_TOKEN\" -d '{\"kind\":\"snapshot\"}' "
                       "\"$TANDREL_RECORDER_URL/v1/sessions/$id/step\" > /dev/null && " +
                       "curl -sf -H \"Authorization: Bearer $TANDREL_RECORDER_TOKEN\" -d '{}' "
                       "\"$TANDREL_RECORDER_URL/v1/sessions/$id/finish\" > /dev/null && " + start + " > /dev/null";
  ScriptOutcome out = RunScript(kBg, options(script));
  ASSERT_TRUE(out.Err) << out.Err.error().Message();
  ASSERT_EQ(out.Result.Runs.size(), 2u);
  EXPECT_EQ(out.Result.Runs[0].Status, "passed");
  EXPECT_EQ(out.Result.Runs[0].Steps, 1);
  EXPECT_EQ(out.Result.Runs[1].Status, "failed");
  ScriptSummary s = out.Result.Summary();
  EXPECT_EQ(s.Runs, 2);
  EXPECT_EQ(s.Steps, 1);
  EXPECT_EQ(s.FailedRuns, 1);
  ASSERT_FALSE(FailureErr(s));
  EXPECT_EQ(FailureErr(s).error().Message(), "capture recorded 1 failed run: failed");
}

// A run folder lands once its trace ends, while the script still runs: the
// script goes on only after the test has seen its steps in the store. A
// folder whose name starts with a dot never lands.
TEST_F(ScriptTest, ARunFolderLandsWhileTheScriptStillRuns) {
  namespace it = ingest::ingesttest;
  auto st = store::Store::OpenAt(kBg, dir_ / "project.db", dir_ / "blobs");
  ASSERT_TRUE(st) << st.error().Message();
  it::Folder f(dir_ / "fixtures/live");
  f.meta(it::Meta("live")).journey("j1").step(it::Step("s1", 1, "j1")).step(it::Step("s2", 2, "j1")).write();
  const std::string unended = f.lines();
  f.end("passed");
  it::WriteFile(dir_ / "fixtures/end.ndjson", f.lines().substr(unended.size()));
  it::Folder dot(dir_ / "fixtures/.dot");
  dot.meta(it::Meta("dot")).journey("j1").step(it::Step("d1", 1, "j1")).end("passed").write();

  const std::string seen = dir_ / "seen";
  ScriptOptions o = options(
      "set -e; cp -r '" + f.dir() + "' '" + dot.dir() + "' \"$TANDREL_TRACES_DIR/\"; sleep 0.3; cat '" +
      std::string(dir_ / "fixtures/end.ndjson") + "' >> \"$TANDREL_TRACES_DIR/live/trace.ndjson\"; i=0; "
      "while [ ! -e '" + seen + "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; [ -e '" + seen + "' ]");
  o.Store = *st;
  std::thread watcher([&] {
    for (int i = 0; i < 2000; ++i) {
      if (store::storetest::QueryInt(**st, "SELECT count(*) FROM steps").value_or(0) >= 2) {
        it::WriteFile(seen, "");
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  ScriptOutcome out = RunScript(kBg, o);
  watcher.join();
  ASSERT_TRUE(out.Err) << out.Err.error().Message();
  ASSERT_EQ(out.Result.IngestedRuns.size(), 1u);
  EXPECT_EQ(out.Result.IngestedRuns[0].Steps, 2);
  EXPECT_EQ(store::storetest::QueryInt(**st, "SELECT count(*) FROM runs").value_or(-1), 1);
  ASSERT_TRUE((*st)->Close());
}

TEST(ScriptSummaryTest, FailureWording) {
  ScriptResult r;
  FinishResult passed;
  passed.Status = "passed";
  passed.Steps = 4;
  r.Runs = {passed};
  ingest::Result failed;
  failed.Status = "failed";
  failed.Steps = 5;
  failed.FailedSteps = 2;
  failed.Issues = {store::Issue{"", "", "", "run-error", "  browser crashed  ", ""}};
  r.IngestedRuns = {failed};
  ScriptSummary s = r.Summary();
  EXPECT_EQ(s.Runs, 2);
  EXPECT_EQ(s.Steps, 9);
  EXPECT_EQ(s.FailedSteps, 2);
  EXPECT_EQ(s.FailedRuns, 1);
  EXPECT_EQ(s.FirstFailure, "browser crashed");
  EXPECT_EQ(FailureErr(s).error().Message(), "capture recorded 2 failed steps across 1 failed run: browser crashed");
  EXPECT_EQ(FailureErr({1, 0, 1234, 0, ""}).error().Message(), "capture recorded 1,234 failed steps across 1 failed run");
  EXPECT_EQ(FailureErr({3, 0, 0, 3, ""}).error().Message(), "capture recorded 3 failed runs");
  EXPECT_TRUE(FailureErr({1, 2, 0, 0, ""}));
}

// The host side of the tree test below; runs only in a host started by it.
// Its folders sit beside the report, in the test's own temporary folder.
TEST(TreeHost, DISABLED_CaptureScript) {
  const auto report = procgroup::testing::TreeReport();
  if (!report) GTEST_SKIP() << "runs only as a tree's host";
  const std::filesystem::path dir = std::filesystem::path(*report).parent_path();
  std::filesystem::create_directories(dir / "repo");
  ScriptOptions o;
  o.RepoRoot = dir / "repo";
  o.CacheDir = dir / "cache";
  o.Command = {"sh", "-c", procgroup::testing::TreeScript(), "tree", *report};
  o.Driver = std::make_shared<testing::FakeDriver>();
  o.Env = {"PATH=/usr/bin:/bin", "HOME=" + dir.string()};
  (void)RunScript(kBg, o);
  ADD_FAILURE() << "the capture script ended before its host was killed";
}

TEST_F(ScriptTest, TheScriptsWholeTreeDiesWithItsKilledHost) {
  procgroup::testing::ExpectTreeDiesWithHost("TreeHost.DISABLED_CaptureScript");
}

}  // namespace
}  // namespace tandrel::recorder
