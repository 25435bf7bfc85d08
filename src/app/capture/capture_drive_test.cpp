// A capture through the built tandrel-appdrive: approving the question
// records its trust and runs the scenario core's job to its end; a driver
// killed while its capture lands leaves the run to the next open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/testing/cores.h"
#include "app/testing/drive_test.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/child.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

TEST(CaptureDrive, ApprovingRunsTheJobAndTellsHowItEnded) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  base::testing::TempDir tmp;
  const std::string repo = tmp / "app";
  testing::MakeRepo(repo);
  gitx::testing::Sh(repo, "touch build.gradle && git add -A && git commit -qm gradle");
  testing::InstallCore("scenario", tmp / "data/cores", tmp / "calls.log");
  auto q = base::testing::ShellQuote;
  auto drive = [&](const std::string& actions) {
    auto ran = base::testing::Run("env TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" +
                                  q(tmp / "cache") + " " TANDREL_APPDRIVE " --no-doctor -- open " + q(repo) + " -- " +
                                  actions);
    std::vector<JsonValue> out;
    std::istringstream lines(ran.Stdout);
    for (std::string l; std::getline(lines, l);) out.push_back(JsonValue::parse(l, nullptr, false));
    return out;
  };
  auto out = drive("prepare-capture -- approve -- wait-capture --timeout 60000 -- capture-status -- report -- "
                   "timeline -- failed-runs");
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[2]["running"], true) << out[2].dump();
  ASSERT_EQ(out[3]["ok"], true) << out[3].dump();
  const JsonValue& s = out[4]["capture"];
  EXPECT_EQ(s["running"], false);
  // The scenario core's job writes no trace: nothing was captured.
  EXPECT_EQ(s["outcome"], "failed");
  EXPECT_EQ(s["err"], "the core ended without writing a trace");
  EXPECT_EQ(s["status"], "Failed");
  EXPECT_EQ(s["core"], "scenario");
  EXPECT_TRUE(s["app"].get<std::string>().starts_with("0.9.1"));
  const std::string report = out[5]["report"];
  EXPECT_TRUE(report.starts_with("# Capture failed: " + s["commit"].get<std::string>().substr(0, 7) + "\n")) << report;
  EXPECT_NE(report.find("\n## Reason\n\n```text\nthe core ended without writing a trace\n```\n"), std::string::npos);
  ASSERT_FALSE(out[6]["timeline"].empty());
  EXPECT_EQ(out[6]["timeline"][0]["phase"], "start");
  EXPECT_EQ(out[7]["text"], "");
  // The trust given stays recorded.
  auto again = drive("prepare-capture -- trusted");
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[2]["trusted"], true) << again[1].dump();
}

// The scenario core's one job writes one run of four steps into the cache's
// runs folder and holds that trace after its first step until the file "go"
// appears; the driver follows the trace live into the store.
class KilledLandingDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
      GTEST_SKIP() << "node or sqlite3 is not installed";
    }
    repo_ = tmp_ / "app";
    root_ = testing::MakeRepo(repo_);
    gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm gradle");
    head_ = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    const std::string core = testing::InstallCore("scenario", tmp_ / "data/cores", tmp_ / "calls.log");
    std::ifstream in(core + "/scenario.json");
    JsonValue scenario = JsonValue::parse(in);
    scenario["jobOptions"] = {{"runs", "1"}, {"runSteps", "4"}, {"holdUntil", tmp_ / "go"}};
    std::ofstream(core + "/scenario.json") << scenario.dump();
  }
  // The driver with these actions after the open, its answers unread.
  std::unique_ptr<base::testing::Child> Start(std::vector<std::string> actions) {
    std::vector<std::string> argv{TANDREL_APPDRIVE, "--no-doctor", "--", "open", repo_};
    for (std::string& a : actions) argv.push_back(std::move(a));
    return std::make_unique<base::testing::Child>(std::move(argv));
  }
  // Approves the capture and returns once the held trace's first step is in
  // the store, with the run's folder; the driver is still landing.
  std::unique_ptr<base::testing::Child> Capturing(std::string& run_dir) {
    auto drive = Start({"--", "prepare-capture", "--", "approve", "--", "wait-capture", "--timeout", "120000"});
    EXPECT_TRUE(Until([&] { return stored() && Sqlite("SELECT count(*) FROM steps") == rows{"1"}; }))
        << "no step landed";
    rows dirs = Sqlite("SELECT run_dir FROM ingest_state");
    EXPECT_EQ(dirs.size(), 1u);
    run_dir = dirs.empty() ? "" : dirs[0];
    return drive;
  }
  // Kills the driver and checks that it left the run landing.
  void Kill(base::testing::Child& drive) {
    drive.Send(SIGKILL);
    const int status = drive.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Sqlite("SELECT r.status, i.ended FROM runs r JOIN ingest_state i ON i.run_id = r.id"),
              rows{"running|0"});
  }
  // Waits, generously, for done.
  static bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  bool stored() const { return std::filesystem::exists(paths::ProjectDB(root_)); }

  using rows = std::vector<std::string>;
};

bool traceEnded(const std::string& dir) {
  std::ifstream in(dir + "/trace.ndjson");
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last.find("\"type\":\"end\"") != std::string::npos;
}

TEST_F(KilledLandingDrive, TheNextOpenFinishesTheRunAndRemovesOnlyFilesOfTheRunsFolder) {
  std::string dir;
  auto drive = Capturing(dir);
  ASSERT_TRUE(dir.starts_with(tmp_ / "cache/runs/")) << dir;
  // Frozen, the driver lands nothing more while the core ends its trace.
  drive->Send(SIGSTOP);
  std::ofstream(tmp_ / "go").close();
  ASSERT_TRUE(Until([&] { return traceEnded(dir); })) << "the core never ended its trace";
  Kill(*drive);
  EXPECT_EQ(Sqlite("SELECT count(*) FROM steps"), rows{"1"});
  EXPECT_TRUE(std::filesystem::exists(dir + "/shots/s4.png"));

  // A run outside the cache, landed by `tandrel ingest` before its end was written.
  auto q = base::testing::ShellQuote;
  const std::string outside = tmp_ / "elsewhere/out";
  auto landed = base::testing::Run(
      "python3 " + q(TANDREL_COMMENT_RUNS) + " " + q(tmp_ / "elsewhere") + " out " + head_ + " && cd " + q(outside) +
      " && mv trace.ndjson full && head -n -1 full > trace.ndjson && " TANDREL_PROGRAM " ingest --project " +
      q(repo_) + " . >/dev/null 2>&1 && mv full trace.ndjson && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");

  auto again = Start({"--", "wait-version", "1000000", "--timeout", "120000"});
  ASSERT_TRUE(Until([&] { return Sqlite("SELECT count(*) FROM ingest_state WHERE ended = 0") == rows{"0"}; }))
      << "the runs were never finished";
  EXPECT_EQ(Sqlite("SELECT r.status, count(s.id) FROM runs r LEFT JOIN steps s ON s.run_id = r.id GROUP BY r.no "
                   "ORDER BY r.no"),
            (rows{"passed|4", "passed|3"}));
  EXPECT_FALSE(std::filesystem::exists(dir + "/shots")) << "the run's pictures stay in the runs folder";
  EXPECT_TRUE(std::filesystem::exists(outside + "/shots/s1.png"));
}

TEST_F(KilledLandingDrive, ARunningRunWhoseFolderIsGoneIsCrashedAtTheNextOpen) {
  std::string dir;
  auto drive = Capturing(dir);
  Kill(*drive);
  std::filesystem::remove_all(dir);
  auto again = Start({"--", "wait-version", "1000000", "--timeout", "120000"});
  EXPECT_TRUE(Until([&] { return Sqlite("SELECT status || '|' || ifnull(trace_blob, '') FROM runs") == rows{"crashed|"}; }))
      << "the run stays " << Sqlite("SELECT status FROM runs")[0];
}

}  // namespace
}  // namespace tandrel::app
