// End to end through tandrel-coredrive session: grants, calls, the status and
// the shutdown reports of a well-behaved core and of one that ignores
// "shutdown" and leaves a setsid grandchild; afterwards nothing of it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "corehost/test_util.h"

namespace tandrel::corehost {
namespace {

using base::testing::ShellQuote;

const std::string kDrive = TANDREL_COREDRIVE;

// The program's stderr is mixed into its output, so only lines that start with "{" are taken as
// answers and the rest is skipped. Such a line that is not valid JSON makes parse throw, which
// fails the test.
std::vector<nlohmann::json> lines(const std::string& out) {
  std::vector<nlohmann::json> got;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '{') got.push_back(nlohmann::json::parse(line));
  }
  return got;
}

struct drive {
  base::testing::TempDir dir;

  // Writes the core, the project and a home folder, then runs one session. HOME is set to the
  // temporary folder so that the run does not depend on the home of whoever starts the tests. The
  // actions string goes to the shell as it is, so callers must quote their JSON themselves.
  std::vector<nlohmann::json> run(const std::vector<std::string>& flags, const std::string& actions) {
    dir.Write("core/tandrel-core.toml", testing::fakeManifest(flags));
    dir.Write("proj/build.gradle", "");
    dir.Write("home/.keep", "");
    std::string cmd = "HOME=" + ShellQuote(dir / "home") + " " + ShellQuote(kDrive) + " session --core " +
                      ShellQuote(dir / "core") + " --project " + ShellQuote(dir / "proj") +
                      " --shutdown-wait 500ms " + actions + " 2>&1";
    return lines(base::testing::Run(cmd).Stdout);
  }
};

TEST(CoreDriveSession, AWellBehavedCoreEndsCleanly) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  drive d;
  auto out = d.run({}, "-- call echo '{}' -- grant echo -- call echo '{\"n\":1}' -- status -- shutdown");
  // The five actions give one answer each, in order, which is why the checks below can go by
  // index. The same call is made before and after the grant: first refused with the gate
  // "install-core", then answered with the n it was sent.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0]["error"], "core fake 0.1.0 has no install grant for this code");
  EXPECT_EQ(out[0]["notTrusted"]["gate"], "install-core");
  EXPECT_EQ(out[1]["granted"], nlohmann::json::parse(R"(["install-core","run-project"])"));
  EXPECT_EQ(out[2]["result"]["n"], 1);
  EXPECT_EQ(out[3]["status"]["state"], "ready");
  const auto& report = out[4]["reports"][0];
  EXPECT_EQ(report["clean"], true) << report.dump();
  EXPECT_EQ(report["exit"], "exited with status 0");
}

TEST(CoreDriveSession, ACoreIgnoringShutdownIsTerminatedWithItsGrandchild) {
  if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("setsid") ||
      !base::testing::HaveProgram("pgrep")) {
    GTEST_SKIP() << "node, setsid or pgrep is missing";
  }
  drive d;
  // A sleep length of its own, so that pgrep finds only this test's grandchild.
  const std::string secs = std::to_string(400 + (::getpid() % 5000));
  auto out = d.run({"--ignore-shutdown", "--grandchild", secs}, "-- grant echo -- call echo '{}' -- shutdown");
  // Grant, call and shutdown give one line each, so the report is the last of three.
  ASSERT_EQ(out.size(), 3u);
  const auto& report = out[2]["reports"][0];
  EXPECT_EQ(report["clean"], false);
  EXPECT_EQ(report["exit"], "exited with status 1223");
  EXPECT_EQ(report["signals"], nlohmann::json::parse(R"(["terminate job"])"));
  // setsid moves the grandchild into a session of its own, away from the core. The report must
  // still name it, as the one escaped process, together with its command line.
  ASSERT_EQ(report["escaped"].size(), 1u);
  EXPECT_NE(report["escaped"][0].get<std::string>().find(": sleep " + secs), std::string::npos);
  // The core never answers the shutdown request, so the report has to carry an error in place of
  // an answer.
  EXPECT_FALSE(report["answerError"].get<std::string>().empty());
  // The brackets keep pgrep from finding its own shell.
  EXPECT_EQ(base::testing::Run("pgrep -f " + ShellQuote("[s]leep " + secs)).Stdout, "");
  // The core itself is searched for as well, by its script name and the sleep length in its
  // arguments, so that fake cores of other tests are not found.
  EXPECT_EQ(base::testing::Run("pgrep -f " + ShellQuote("[f]akecore.js .*--grandchild " + secs)).Stdout, "");
}

}  // namespace
}  // namespace tandrel::corehost

namespace tandrel::corehost {
namespace {

TEST(CoreDriveSession, AJobIgnoringItsCancelIsStoppedAfterTheCancelWaitAndEndsCancelled) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  drive d;
  // The job neither finishes nor obeys its cancel. The cancel goes out after 300 ms and the host
  // then waits another 300 ms before it stops the core, so the outcome comes after about 600 ms at
  // the earliest.
  auto out = d.run({}, "--cancel-wait 300ms -- grant capture -- job capture "
                       "'{\"options\":{\"finish\":\"no\",\"ignoreCancel\":\"1\"}}' --cancel-after 300ms -- status");
  ASSERT_GE(out.size(), 3u);
  // The number of lines before the outcome is not fixed, so the checks count from the end: the
  // status action prints the last line and the job's outcome is the one before it. With five lines
  // that is out[3] and out[4].
  const nlohmann::json& outcome = out[out.size() - 2]["outcome"];
  EXPECT_EQ(outcome["status"], "cancelled") << outcome.dump();
  // The host stopped the core itself, and such a stop must not be counted as a crash.
  EXPECT_EQ(out.back()["status"]["crashes"], 0);
}

}  // namespace
}  // namespace tandrel::corehost

namespace tandrel::corehost {
namespace {

TEST(CoreDriveSession, ALevelOneCaptureIntoItsOutputFolderLandsWithIngest) {
  base::testing::TempDir dir;
  dir.Write("home/.keep", "");
  dir.Write("proj/build.gradle", "plugins {}\n");
  // The options supply an author, a branch name and no signing, so the commit works on a machine
  // without any git settings. They apply to a single git call, which is why the whole prefix is
  // repeated for init, add and commit.
  const std::string git = "git -c user.name=t -c user.email=t@t -c init.defaultBranch=main -c commit.gpgsign=false";
  ASSERT_EQ(base::testing::Run("cd " + ShellQuote(dir / "proj") + " && " + git + " init -q && " + git + " add -A && " +
                               git + " commit -qm c")
                .Status,
            0);
  // The commit in the trace comes from TANDREL_COMMIT and so names the project's real commit. The
  // first printf creates the file with ">" and the second has to append with ">>", or the meta
  // record would be lost.
  dir.Script("core/capture.sh", R"sh(run="$TANDREL_OUT_DIR/run-1"; mkdir -p "$run"
printf '{"type":"meta","schema":"tandrel.trace/1","run":"run-1","commit":"%s","source":"agent","dataSource":"fixture","proofLevel":"native-tap","core":{"id":"shell"},"clock":{"wallStart":"2025-01-02T03:04:05Z"}}\n' "$TANDREL_COMMIT" > "$run/trace.ndjson"
printf '{"type":"journey","id":"j1"}\n{"type":"step","id":"s1","seq":1,"journey":"j1"}\n{"type":"end","status":"passed"}\n' >> "$run/trace.ndjson")sh");
  dir.Write("core/tandrel-core.toml", testing::shellManifest("level = 1\n[commands]\ncapture = [\"capture.sh\"]\n"));
  // Both programs get the same home folder, so the ingest works with the same user data as the
  // capture session.
  const std::string home = "HOME=" + ShellQuote(dir / "home") + " ";
  auto out = lines(base::testing::Run(home + ShellQuote(kDrive) + " session --core " + ShellQuote(dir / "core") +
                                      " --project " + ShellQuote(dir / "proj") +
                                      " -- grant capture -- job capture '{}' 2>&1")
                       .Stdout);
  ASSERT_GE(out.size(), 2u);
  const nlohmann::json& outcome = out.back()["outcome"];
  ASSERT_EQ(outcome["status"], "passed") << outcome.dump();
  const std::string run_dir = outcome["runDir"];
  EXPECT_TRUE(run_dir.ends_with("/run-1")) << run_dir;

  // The run folder is passed on exactly as the outcome reported it, so this also checks that the
  // path can be used after the session has ended. The single step record in the trace is the 1
  // expected under "steps".
  auto ingested = base::testing::Run(home + ShellQuote(TANDREL_PROGRAM) + " ingest --project " +
                                     ShellQuote(dir / "proj") + " --json " + ShellQuote(run_dir));
  ASSERT_EQ(ingested.Status, 0) << ingested.Stdout;
  nlohmann::json doc = nlohmann::json::parse(ingested.Stdout);
  ASSERT_EQ(doc["runs"].size(), 1u);
  EXPECT_EQ(doc["runs"][0]["runId"], "run-1");
  EXPECT_EQ(doc["runs"][0]["status"], "passed");
  EXPECT_EQ(doc["runs"][0]["steps"], 1);
}

}  // namespace
}  // namespace tandrel::corehost
