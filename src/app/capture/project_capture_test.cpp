/*
 * Checks a project's capture script from the question to the stored result, together with the
 * approved hosts and the set-up state that depend on it. Two plain tests call the free functions;
 * the others open a temporary git repository in an app and turn its event loop by hand.
 * ProjectScriptTest's helpers form the usual path: Open makes the project, Config writes
 * capture.json, Ask gets the question, and Capture approves it and waits for the end. Work done on
 * other threads becomes visible while the loop turns, so later state is awaited with RunUntil or
 * UntilTicking rather than read at once.
 */
#include "app/capture/capture_question.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/capture/project_capture.h"
#include "app/capture/setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <filesystem>
#include <functional>
#include <mutex>

#include "app/root/app.h"
#include "app/root/project_settings.h"
#include "app/testing/fixtures.h"
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

TEST(ProjectCapture, HostSummary) {
  struct Case {
    const char* name;
    std::vector<std::string> approved, unapproved;
    std::string want;
  };
  // The wanted strings begin with a space because they are appended to "loopback only". Approved
  // hosts come first, and each part is left out when its list is empty.
  const Case cases[] = {
      {"none", {}, {}, ""},
      {"approved", {"a.example", "b.example"}, {}, " + a.example, b.example"},
      {"unapproved", {}, {"c.example"}, " (requests approval: c.example)"},
      {"both", {"a.example"}, {"c.example", "d.example"}, " + a.example (requests approval: c.example, d.example)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hostSummary(c.approved, c.unapproved), c.want);
  }
}

TEST(ProjectCapture, RecordHelperServers) {
  // Without a helper there is no server entry at all, even though a host is given.
  EXPECT_TRUE(recordHelperServers("", "/repo", "claude", {"a.example"}, "").empty());
  ::setenv("TANDREL_DATA_DIR", "/d", 1);
  ::setenv("TANDREL_CACHE_DIR", "", 1);
  // The cache folder is set but empty at this call, so one variable is expected in the entry and
  // not two. The variables are unset right after it, before an assertion can leave the test early.
  auto got = recordHelperServers("/bin/tandrel", "/repo", "claude", {"a.example", "b.example"}, "127.0.0.1:9222");
  ::unsetenv("TANDREL_DATA_DIR");
  ::unsetenv("TANDREL_CACHE_DIR");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "tandrel");
  EXPECT_EQ(got[0].command, "/bin/tandrel");
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"mcp", "--project", "/repo", "--agent", "claude", "--record",
                                                    "--allow-host", "a.example", "--allow-host", "b.example",
                                                    "--cef-host", "127.0.0.1:9222"}));
  ASSERT_EQ(got[0].env.size(), 1u);
  EXPECT_EQ(got[0].env[0].name, "TANDREL_DATA_DIR");
  EXPECT_EQ(got[0].env[0].value, "/d");
}

class HostsTest : public testing::ModelTest {};

TEST_F(HostsTest, ApprovedHostsAreNormalSortedAndSaved) {
  const std::string repo = tmp_ / "app";
  testing::MakeRepo(repo);
  NewApp();
  OpenAndWait(repo);
  Project& p = *app_->Project();
  // Six names give three: "Z.Example." is lowered and loses its dot, the second "a.example" is a
  // duplicate, the address and the wildcard are refused, and the spaces around "api.test" are
  // trimmed.
  p.capturing().ApproveHosts({"Z.Example.", "a.example", "a.example", "10.0.0.1", "*.x", "  api.test  "});
  const std::vector<std::string> want{"a.example", "api.test", "z.example"};
  EXPECT_EQ(p.capturing().AllowedHosts(), want);
  p.capturing().ApproveHosts({"a.example"});
  EXPECT_EQ(p.capturing().AllowedHosts(), want);
  // Copied while the project is open, so that finding the settings file after Shutdown needs
  // nothing from the project.
  const std::string key = p.RootCommit;
  app_->Shutdown(base::Background());
  std::ifstream in(settingsFile(key));
  std::stringstream text;
  text << in.rdbuf();
  auto saved = base::JsonValue::parse(text.str(), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << text.str();
  EXPECT_EQ(saved["allowedHosts"], base::JsonValue(want));
}

// The project's own capture script: a capture.json in the repository whose
// command is a shell script, run under the built-in recorder.
class ProjectScriptTest : public testing::ModelTest {
 protected:
  using Json = nlohmann::json;

  // The reference is to the project the app holds at this moment. A test that replaces the app
  // with NewApp has to fetch the project again.
  Project& Open() {
    repo_ = tmp_ / "app";
    testing::MakeRepo(repo_);
    Options opts;
    opts.NoDoctor = true;
    NewApp(std::move(opts));
    OpenAndWait(repo_);
    Project* p = app_->Project().get();
    // EXPECT, because an ASSERT can't be used in a function that returns a value.
    EXPECT_NE(p, nullptr) << app_->Err;
    return *p;
  }
  // Writes capture.json running the script with sh.
  void Config(const std::string& script, Json more = Json::object()) {
    Json c{{"schema", "tandrel.project-capture/1"}, {"command", {"sh", "-c", script}}};
    // Entries in more replace the defaults of the same name, so a case can also give its own
    // "command". The file is written to the working folder and not committed.
    for (auto& [k, v] : more.items()) c[k] = v;
    gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", c.dump());
  }
  // Turns the asynchronous question into a result: the callback fills got while the loop runs.
  // Both a time-out after 60 seconds and the program's own refusal come back as an error, so
  // callers check one thing.
  base::Result<std::shared_ptr<CaptureQuestion>> Ask(Project& p, std::string_view commit = "") {
    std::optional<std::pair<std::shared_ptr<CaptureQuestion>, base::Status>> got;
    p.capturing().PrepareCapture(commit, [&](std::shared_ptr<CaptureQuestion> q, base::Status st) { got.emplace(q, st); });
    if (auto st = loop_.RunUntil([&] { return got.has_value(); }, "the question", std::chrono::seconds(60)); !st) {
      return base::Fail(st.error());
    }
    if (!got->second) return base::Fail(got->second.error());
    return got->first;
  }
  // Prepares, approves and waits for the end.
  void Capture(Project& p, std::function<void()> each = nullptr) {
    auto q = Ask(p);
    ASSERT_TRUE(q) << PlainError(q.error());
    p.capturing().ApproveCapture(*q);
    // The approval has to mark the capture as running before it returns, with no turn of the loop
    // in between. If it didn't, WaitEnd could take the idle state for the end.
    ASSERT_TRUE(p.capturing().Capture.Running) << p.capturing().Capture.Err;
    WaitEnd(p, std::move(each));
  }
  void WaitEnd(Project& p, std::function<void()> each = nullptr) {
    ASSERT_TRUE(loop_.RunUntil(
        [&] {
          // The hook runs before the condition each time the loop checks it, which lets a test
          // look at or influence a capture that is still running.
          if (each) each();
          // Both are awaited: the state says that the capture ended, and the empty pointer says
          // that the project let go of the run, so that a test can start the next one.
          return !p.capturing().Capture.Running && !p.capturing().capture;
        },
        "the capture to end", std::chrono::seconds(60)));
  }
  std::string Head() { return gitx::testing::ShOut(repo_, "git rev-parse HEAD"); }
  std::string repo_;
};

TEST_F(ProjectScriptTest, TheQuestionShowsTheRecorderItsCommandAndHosts) {
  Project& p = Open();
  p.capturing().ApproveHosts({"z.example", "cdn.example.com"});
  std::filesystem::create_directories(repo_ + "/tools/cap");
  // One host is new and written unclean, the other is already approved. Just "api.example.com" may
  // therefore turn up as unapproved.
  Config("true", {{"workDir", "tools/cap"}, {"allowedHosts", {"API.Example.com.", "cdn.example.com"}}});
  auto q = Ask(p);
  ASSERT_TRUE(q) << PlainError(q.error());
  const CaptureQuestion& got = **q;
  EXPECT_EQ(got.Core, "Built-in recorder");
  EXPECT_EQ(got.Commit, Head());
  EXPECT_EQ(got.Subject, "second");
  const std::vector<std::string> argv{"sh", "-c", "true"};
  EXPECT_EQ(got.Argv, argv);
  EXPECT_EQ(got.Cwd, repo_ + "/tools/cap");
  ASSERT_EQ(got.Needed.size(), 1u);
  // The request in the question has to equal one built afresh from the same configuration, since
  // grants are looked up by it.
  EXPECT_EQ(got.Needed[0], projectCaptureRequest(p.Root, got.ProjectCapture->Config));
  EXPECT_EQ(got.Needed[0].Gate, "run-project");
  EXPECT_EQ(got.Needed[0].Core->ID, "tandrel-recorder");
  EXPECT_EQ(got.Needed[0].Core->Version, "0.1.0");
  EXPECT_EQ(got.Needed[0].Core->SHA256, "builtin");
  EXPECT_EQ(got.Declared, (std::vector<std::string>{
                              "source: " + repo_ + "/.tandrel/capture.json", "runs:   sh -c true",
                              "proxy:  loopback only + cdn.example.com, z.example (requests approval: api.example.com)"}));
  EXPECT_EQ(got.Notice,
            "Tandrel enforces the browser proxy allowlist and strips credential environment variables; the script "
            "itself runs with your user permissions.");
  EXPECT_EQ(got.UnapprovedHosts, std::vector<std::string>{"api.example.com"});
  EXPECT_EQ(got.RunDir, paths::Join(paths::CacheDir(), "runs"));
  EXPECT_EQ(got.Target, "web");
  // The configuration isn't diff-scoped, so the whole walk is the sole one and is preselected.
  ASSERT_EQ(got.Walks.size(), 1u);
  EXPECT_EQ(got.Walk, "project-whole");
  const app::CaptureWalk& w = got.Walks[0];
  EXPECT_EQ(w.Name, "Whole app");
  EXPECT_EQ(w.Journey, "project-whole");
  EXPECT_EQ(w.Covers, "Whole app");
  EXPECT_EQ(w.Intent, "Run the project's capture script");
  EXPECT_TRUE(w.Whole && w.Default && w.Ready);
  EXPECT_EQ(w.Data, "fixture");
  EXPECT_EQ(w.Proof, "rendered-fixture");
  EXPECT_EQ(p.capturing().ProjectCapture()->Path, repo_ + "/.tandrel/capture.json");

  // Approving records the grant and the hosts; the next question needs none.
  p.capturing().ApproveCapture(*q);
  // Read without turning the loop: the approval itself fills in the state, including the first
  // event.
  EXPECT_EQ(p.capturing().Capture.Core, "tandrel-recorder");
  EXPECT_EQ(p.capturing().Capture.Walk, "Whole app");
  ASSERT_FALSE(p.capturing().Capture.Events.empty());
  EXPECT_EQ(p.capturing().Capture.Events.front().Text, "Starting built-in recorder");
  EXPECT_EQ(p.capturing().AllowedHosts(), (std::vector<std::string>{"api.example.com", "cdn.example.com", "z.example"}));
  WaitEnd(p);
  // A script that records nothing does not pass.
  EXPECT_EQ(p.capturing().Capture.Outcome, "failed");
  EXPECT_EQ(p.capturing().Capture.Err, kNothingRecorded);
  EXPECT_EQ(p.capturing().Capture.StatusWords(),
            (std::pair<std::string, std::string>{"Failed", "Whole app at " + got.Commit.substr(0, 7) + ": " +
                                                               std::string(kNothingRecorded)}));
  EXPECT_EQ(p.capturing().Capture.Runs, 0);
  // The commit last asked for is remembered although the capture failed, while MapCommit moves
  // only when a run was recorded.
  EXPECT_EQ(app_->CaptureCommit(p.RootCommit), got.Commit);
  EXPECT_EQ(p.settings.MapCommit, "");  // nothing was captured
  auto again = Ask(p);
  ASSERT_TRUE(again);
  // The grant and the host outlive a failed capture: approval is about what may run, not about how
  // it ended.
  EXPECT_TRUE((*again)->Needed.empty());
  EXPECT_TRUE((*again)->UnapprovedHosts.empty());
}

TEST_F(ProjectScriptTest, LabelsFollowTheKind) {
  Project& p = Open();
  struct Case {
    const char* name;
    Json more;
    std::string core, target, badge, proof, walk;
  };
  const Case cases[] = {
      {"no kind is web", {}, "Built-in recorder", "web", "Fixture · browser",
       "Captured through Tandrel's built-in browser recorder.", "Whole app"},
      {"trace", {{"kind", "trace"}, {"name", "Harness"}}, "Project capture script", "trace", "Trace · ingest",
       "Captured by the project's trace harness and ingested into Tandrel.", "Harness"},
      {"mobile", {{"kind", "mobile"}}, "Project capture script", "mobile", "Mobile · trace",
       "Captured by the project's mobile capture script and ingested into Tandrel.", "Whole app"},
      {"native", {{"kind", "native"}}, "Project capture script", "native", "Native · trace",
       "Captured by the project's native capture script and ingested into Tandrel.", "Whole app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case written as {} holds a null value, so an empty object is passed in its place. The file
    // is rewritten for each case, and the question has to follow it without a reopen.
    Config("true", c.more.is_null() ? Json::object() : c.more);
    auto q = Ask(p);
    ASSERT_TRUE(q) << PlainError(q.error());
    EXPECT_EQ((*q)->Core, c.core);
    EXPECT_EQ((*q)->Target, c.target);
    ASSERT_EQ((*q)->Walks.size(), 1u);
    EXPECT_EQ((*q)->Walks[0].Badge, c.badge);
    EXPECT_EQ((*q)->Walks[0].On, c.core);
    EXPECT_EQ((*q)->Walks[0].ProofWords, c.proof);
    EXPECT_EQ((*q)->Walks[0].Draws, std::vector<std::string>{c.target});
    EXPECT_EQ((*q)->Walks[0].Name, c.walk);
  }
}

TEST_F(ProjectScriptTest, BadHostsAndCommitsAreRefused) {
  Project& p = Open();
  struct Case {
    const char* name;
    std::vector<std::string> hosts;
    std::string commit;
    std::string want;
  };
  // Three hosts are refused when the configuration is read. The last case has no hosts and passes
  // that check, so its refusal comes from looking up the commit.
  const Case cases[] = {
      {"an IP address", {"10.0.0.1"}, "", "Invalid capture.json: "},
      {"a wildcard", {"*.x"}, "", "Invalid capture.json: "},
      {"a bare name", {"localhost"}, "", "Invalid capture.json: "},
      {"an unknown commit", {}, "no-such-branch", "No commit named \"no-such-branch\" in this repository."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config("true", {{"allowedHosts", c.hosts}});
    auto q = Ask(p, c.commit);
    ASSERT_FALSE(q);
    EXPECT_TRUE(PlainError(q.error()).starts_with(c.want)) << PlainError(q.error());
  }
}

TEST_F(ProjectScriptTest, BadScriptsEndAsTheirRunnerSays) {
  if (!base::testing::HaveProgram("sh")) GTEST_SKIP() << "no sh";
  Project& p = Open();
  struct Case {
    const char* name;
    std::string script;
    Json more;
    std::string outcome;
    std::string err;  // its start
    size_t log_lines;
    std::string last_line;
  };
  const Case cases[] = {
      {"exit 0 with nothing", "true", Json::object(), "failed", std::string(kNothingRecorded), 0, ""},
      {"non-zero after 10,000 lines", "i=0; while [ $i -lt 10000 ]; do echo line $i; i=$((i+1)); done; exit 3",
       Json::object(), "failed", "capture script failed: ", 200, "line 9999"},
      {"a time-out", "echo waiting; exec sleep 30", Json{{"timeoutSeconds", 1}}, "failed", "capture script failed: ",
       1, "waiting"},
      {"a 1 MB line", "head -c 1048576 /dev/zero | tr '\\0' x; echo", Json::object(), "failed",
       std::string(kNothingRecorded), 1, std::string(500, 'x') + "…"},
      {"an empty command", "", Json{{"command", {" "}}}, "failed", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config(c.script, c.more);
    auto q = Ask(p);
    if (std::string(c.name) == "an empty command") {
      // The configuration's own check refuses it before anything runs.
      EXPECT_FALSE(q);
      continue;
    }
    Capture(p);
    EXPECT_EQ(p.capturing().Capture.Outcome, c.outcome) << p.capturing().Capture.Err;
    EXPECT_TRUE(p.capturing().Capture.Err.starts_with(c.err)) << p.capturing().Capture.Err;
    EXPECT_EQ(p.capturing().Capture.Err.empty(), c.err.empty()) << p.capturing().Capture.Err;
    EXPECT_EQ(p.capturing().Capture.Runs, 0);
    EXPECT_EQ(p.settings.MapCommit, "");
    // No output means no log at all, rather than an empty one.
    if (c.log_lines == 0) {
      EXPECT_FALSE(p.capturing().Capture.FailLog);
    } else {
      ASSERT_TRUE(p.capturing().Capture.FailLog);
      // The script's output, kept in a file of its own, never capture.json.
      EXPECT_EQ(p.capturing().Capture.FailLog->Path, paths::Join(paths::ProjectDir(p.RootCommit), "capture-script.log"));
      std::ifstream kept(p.capturing().Capture.FailLog->Path);
      std::string first;
      std::getline(kept, first);
      // Compares the file with the log in memory, so the kept file has to hold the same cleaned
      // lines as the window shows.
      EXPECT_EQ(first, p.capturing().Capture.FailLog->Lines.front());
      EXPECT_EQ(p.capturing().Capture.FailLog->Lines.size(), c.log_lines);
      EXPECT_EQ(p.capturing().Capture.FailLog->Lines.back(), c.last_line);
    }
    // 500 one-byte characters and the three UTF-8 bytes of "…" make 503, so the limit holds for
    // the live events too and not just for the log.
    for (const CaptureEvent& e : p.capturing().Capture.Events) EXPECT_LE(e.Text.size(), 503u);
  }
}

TEST_F(ProjectScriptTest, RunsLandWhileTheScriptRunsAndTheDiffWalkFollows) {
  if (!base::testing::HaveProgram("python3") || !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "python3 or sqlite3 is not installed";
  }
  Project& p = Open();
  const std::string commit = Head();
  const std::string marker = tmp_ / "go-on";
  const std::string make = "python3 '" TANDREL_APP_TESTING "/make_run.py' \"$TANDREL_TRACES_DIR\" ";
  // The script records r1 with 3 steps and then waits for the marker file. The test creates it
  // once it has seen those steps, so r1 must land while the script is still running; then r2 adds
  // 2 more.
  Config("echo started; " + make + "r1 " + commit + " 3; while [ ! -e '" + marker + "' ]; do sleep 0.05; done; " +
             make + "r2 " + commit + " 2; echo done",
         {{"diffScoped", true}});
  const std::string db = p.store().DBPath();
  bool live = false;
  Capture(p, [&] {
    if (live || !p.capturing().Capture.Running) return;
    // Counts the rows through a separate sqlite3 process, which sees committed data, not what the
    // app merely holds in memory. The marker is written after that, and the flag keeps the query
    // from running again.
    live = gitx::testing::ShOut(".", "sqlite3 '" + db + "' 'select count(*) from steps'") == "3";
    if (live) gitx::testing::WriteFile(marker, "");
  });
  EXPECT_TRUE(live) << "the first run did not land while the script ran";
  EXPECT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
  EXPECT_EQ(p.capturing().Capture.Runs, 2);
  // 3 steps of r1 and 2 of r2.
  EXPECT_EQ(p.capturing().Capture.Steps, 5);
  EXPECT_EQ(p.settings.MapCommit, commit);
  bool heard = false;
  for (const CaptureEvent& e : p.capturing().Capture.Events) heard |= e.Text == "started";
  EXPECT_TRUE(heard);
  EXPECT_EQ(p.capturing().Capture.Message, "done");

  // A relevant commit later, the changed-only walk comes first.
  gitx::testing::Sh(repo_, "printf 'three\\n' >> src/a.txt && git commit -qam third");
  auto q = Ask(p, "HEAD");
  ASSERT_TRUE(q) << PlainError(q.error());
  ASSERT_EQ((*q)->Walks.size(), 2u);
  const app::CaptureWalk& diff = (*q)->Walks[0];
  EXPECT_EQ((*q)->Walk, "project-diff");
  EXPECT_EQ(diff.Name, "Changed since last capture");
  EXPECT_EQ(diff.Intent, "Re-capture only journeys affected by git changes since " + commit.substr(0, 7));
  // The changed file belongs to no recorded journey, so the words count files and not journeys.
  EXPECT_EQ(diff.Covers, "1 file changed");
  EXPECT_TRUE(diff.Default);
  EXPECT_FALSE(diff.Whole);
  // Just one walk may be the default, and here it's the changed-only one.
  EXPECT_FALSE((*q)->Walks[1].Default);
  p.capturing().ApproveCapture(*q);
  EXPECT_EQ(p.capturing().Capture.Walk, "Changed since last capture");
  // The same script runs again and waits for the same marker; writing it on each check makes sure
  // that this wait ends.
  WaitEnd(p, [&] { gitx::testing::WriteFile(marker, ""); });
}

TEST_F(ProjectScriptTest, ACaptureThatPassesEndsAFailedSetUpTestAndAPageHeldOpen) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Project& p = Open();
  // A page test failed once; the configuration was mended since.
  p.captureSetup().editSetup([](app::Setup& s) {
    s.Step = "check";
    s.Check = SetupCheck{.Failures = {"Capture script exited with status 1"}};
  });
  ASSERT_TRUE(p.captureSetup().NeedsSetup());
  const std::string make = "python3 '" TANDREL_APP_TESTING "/make_run.py' \"$TANDREL_TRACES_DIR\" ";
  // A capture that lands nothing leaves the failed test as it is.
  Config("true");
  Capture(p);
  // The script exits 0 but records nothing, so the capture fails and must not answer the failed
  // test.
  EXPECT_EQ(p.captureSetup().Setup().Step, "check");
  Config(make + "r1 " + Head() + " 3");
  Capture(p);
  ASSERT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
  const app::Setup s = p.captureSetup().Setup();
  EXPECT_EQ(s.Step, "ready");
  ASSERT_TRUE(s.Check);
  EXPECT_TRUE(s.Check->Passed);
  // The numbers are those of the capture: one run gives one journey, and its 3 steps give 3
  // states.
  EXPECT_EQ(s.Check->Journeys, 1);
  EXPECT_EQ(s.Check->States, 3);
  // The runs reach the view through a reload that finishes later, so NeedsSetup is asked once they
  // are there.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Snapshot().View && !p.Snapshot().View->Runs.empty(); }, "the runs"));
  EXPECT_FALSE(p.captureSetup().NeedsSetup());

  // Set Up Capture… at a later commit holds the page open and reads the
  // project as it is now; a capture that lands nothing keeps it, one that
  // passes gives way to the map.
  gitx::testing::Sh(repo_, "printf 'two\\n' >> src/a.txt && git commit -qam second");
  p.captureSetup().ResumeSetup();
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
  // The page has to describe the new commit. The reading is made in the background, so the test
  // waits until it names that commit.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.reading && p.reading->Commit == Head(); }, "the reading of now"));
  Config("true");
  Capture(p);
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
  Config(make + "r2 " + Head() + " 3");
  Capture(p);
  ASSERT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
  EXPECT_FALSE(p.captureSetup().NeedsSetup());
  // ResumeSetup went back to the first page, whose step is empty. A passing capture closes the
  // page but sets "ready" only when the step was "check".
  EXPECT_EQ(p.captureSetup().Setup().Step, "");
}

// The set-up branch merged by hand outside the program, then the merge
// undone: what the set-up page reads of the folder and the project's
// capture configuration follow the repository's commit each time.
TEST_F(ProjectScriptTest, TheCaptureStateFollowsAnOutsideMergeOfTheSetUpBranch) {
  Project& p = Open();
  // Opening returns before detection has finished; the checks below would otherwise read a state
  // that isn't there yet.
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.Detecting && p.reading.has_value(); }, "the detection"));
  const std::string before = Head();
  EXPECT_EQ(p.reading->Commit, before);
  EXPECT_EQ(p.capturing().ProjectCapture(), nullptr);
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
  // --no-ff forces a merge commit, so HEAD~1 further down is the commit from before the merge.
  // "git checkout -q -" returns to the branch the repository started on, whatever its name is.
  gitx::testing::Sh(repo_, "git checkout -q -b tandrel/setup && mkdir -p .tandrel && "
                           "printf '{\"schema\": \"tandrel.project-capture/1\", \"command\": [\"true\"]}' "
                           "> .tandrel/capture.json && git add .tandrel && git commit -qm 'capture set-up' && "
                           "git checkout -q - && git merge -q --no-ff -m 'merge the set-up' tandrel/setup");
  const std::string merged = Head();
  ASSERT_NE(merged, before);
  // The test tells the program nothing about the merge: it has to notice the new commit by itself
  // while time passes.
  UntilTicking([&] { return p.reading && p.reading->Commit == merged && p.capturing().ProjectCapture(); },
               "the merged commit and its capture configuration read");
  ASSERT_NE(p.capturing().ProjectCapture(), nullptr);
  EXPECT_EQ(p.capturing().ProjectCapture()->Config.Command, std::vector<std::string>{"true"});
  EXPECT_FALSE(p.captureSetup().NeedsSetup()) << "the project captures as it is";
  // A hard reset also takes capture.json out of the folder, so the configuration that was found
  // has to be dropped again and not kept from before.
  gitx::testing::Sh(repo_, "git reset -q --hard HEAD~1");
  UntilTicking([&] { return p.reading && p.reading->Commit == before && !p.capturing().ProjectCapture(); },
               "the commit before the merge read again, with no capture configuration");
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
}

// A switch of branch outside the program at the same commit, and back: the
// folder's reading names each branch in turn.
TEST_F(ProjectScriptTest, TheReadingFollowsABranchSwitchAtTheSameCommit) {
  Project& p = Open();
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.Detecting && p.reading.has_value(); }, "the detection"));
  const std::string first = p.reading->Branch, commit = Head();
  ASSERT_FALSE(first.empty());
  for (const std::string& branch : {std::string("topic"), first}) {
    SCOPED_TRACE(branch);
    // -B creates "topic" at the current commit, and on the way back resets the first branch to
    // where it already is. The commit therefore never changes, and a check that compares commits
    // alone would miss the switch.
    gitx::testing::Sh(repo_, "git checkout -q -B " + branch);
    UntilTicking([&] { return p.reading && p.reading->Branch == branch; }, "the branch read");
    EXPECT_EQ(p.reading->Commit, commit);
  }
}

TEST_F(ProjectScriptTest, OpeningForgetsAFailedTestWhoseConfigurationReadsNow) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Project* p = &Open();
  const std::string make = "python3 '" TANDREL_APP_TESTING "/make_run.py' \"$TANDREL_TRACES_DIR\" ";
  // Stores a failed test, writes the configuration, closes the app and opens the project in a new
  // one. The state has to go through the settings file, and p is fetched again because the old
  // project belonged to the app that was replaced.
  auto reopen = [&](const std::string& config, const std::vector<std::string>& failures) {
    p->captureSetup().editSetup([&](app::Setup& s) {
      s.Step = "check";
      s.Check = SetupCheck{.Failures = failures};
    });
    gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", config);
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
    app_->Shutdown(ctx);
    cancel();
    Options opts;
    opts.NoDoctor = true;
    NewApp(std::move(opts));
    OpenAndWait(repo_);
    p = app_->Project().get();
    return p != nullptr;
  };
  // The run is recorded at the commit that is current now. The test makes no further commit, so
  // the text stays right for all cases.
  const std::string mended =
      Json{{"schema", "tandrel.project-capture/1"}, {"command", {"sh", "-c", make + "r1 " + Head() + " 3"}}}.dump();
  const std::vector<std::string> cut = {"capture.json is invalid: Unexpected end of JSON input"};
  const std::string config_path = repo_ + "/.tandrel/capture.json";
  struct Case {
    std::string name;
    bool captured;  // the map holds a capture first
    std::string config;
    std::vector<std::string> failures;  // of the stored test
    std::string step;
  };
  // The order counts: the first case needs a project without runs, and the cases after it share
  // the capture made once before the second. What differs is whether the stored failures came from
  // reading the configuration, which a readable file answers, or from running the script, which it
  // doesn't.
  const Case cases[] = {
      {"mended, nothing captured", false, mended, cut, "check"},
      {"still cut short, captured", true, "{\"schema\": ", cut, "check"},
      {"mended and captured", true, mended, cut, "ready"},
      {"unreadable then, reads now", true, mended, {"Read " + config_path + ": no such file or directory"}, "ready"},
      {"an unapproved host then, none now", true, mended,
       {"capture.json requests 1 unapproved external host (x.example). Approve in Capture settings or remove."},
       "ready"},
      // The script itself failed: only a new test that passes answers that.
      {"the script failed", true, mended, {"capture script failed: exit status 3", "boom"}, "check"},
      {"the script recorded nothing", true, mended, {std::string(kNothingRecorded)}, "check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs are kept across a reopen, so this captures once, for the first case that needs it, and
    // uses the good configuration even if the case then stores a broken one.
    if (c.captured && p->Snapshot().View->Runs.empty()) {
      gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", mended);
      Capture(*p);
      ASSERT_EQ(p->capturing().Capture.Outcome, "passed") << p->capturing().Capture.Err;
    }
    ASSERT_TRUE(reopen(c.config, c.failures)) << app_->Err;
    ASSERT_EQ(p->Snapshot().View->Runs.empty(), !c.captured);
    const app::Setup s = p->captureSetup().Setup();
    EXPECT_EQ(s.Step, c.step);
    // A forgotten test leaves no result behind: the stored check has to go together with the step.
    EXPECT_EQ(s.Check.has_value(), c.step == "check");
    if (c.step == "ready") {
      EXPECT_FALSE(p->captureSetup().NeedsSetup());
    }
  }
}

TEST_F(ProjectScriptTest, ASetUpThatPassedSaysWhereItReallyIs) {
  Project& p = Open();
  const std::string branch = "tandrel/set-up-capture";
  const std::string wt = tmp_ / "worktree";
  // A worktree has its own folder and branch but shares the repository, so the project can find
  // the commit on the branch without the worktree's files.
  gitx::testing::Sh(repo_, "git worktree add -q -b " + branch + " " + base::testing::ShellQuote(wt));
  const std::string config = Json{{"schema", "tandrel.project-capture/1"}, {"command", {"true"}}}.dump();
  p.captureSetup().editSetup([&](app::Setup& s) {
    s.Step = "ready";
    s.Folder = wt;
    s.Branch = branch;
    s.Check = SetupCheck{.Passed = true, .Journeys = 1, .Walked = 1, .States = 2};
  });
  const std::string on_branch =
      "Capture is set up on the branch tandrel/set-up-capture. Tandrel uses it once it is in this project.";
  const std::string uncommitted = "Capture is set up in " + wt +
                                  "/.tandrel, not committed to the branch tandrel/set-up-capture yet. Tandrel uses "
                                  "it once it is in this project.";
  const std::string unreadable = "This project's capture.json does not read: ";
  struct Case {
    std::string name;
    std::string in_worktree;  // shell lines run in the agent's worktree first
    std::optional<std::string> merged;  // the project's own capture.json
    std::string words;                  // or their beginning, for the file that does not read
    std::string folder;
  };
  // Each case continues from the one before: the file is written, committed, deleted from the
  // folder and then taken off the branch as well. The last two put a capture.json into the project
  // itself, first cut short and then whole.
  const Case cases[] = {
      {"written, not committed", "mkdir -p .tandrel && printf '%s' '" + config + "' > .tandrel/capture.json", {},
       uncommitted, wt + "/.tandrel"},
      {"committed on the branch", "git add .tandrel && git commit -qm 'capture set-up'", {}, on_branch,
       wt + "/.tandrel"},
      {"the branch holds it, the folder is gone", "rm -r .tandrel", {}, on_branch, ""},
      {"neither the branch nor the folder", "git reset -q --hard HEAD~1", {}, "", ""},
      {"merged, does not read", "", "{\"schema\": ", unreadable, ""},
      {"merged and reads", "", config, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.in_worktree.empty()) gitx::testing::Sh(wt, c.in_worktree);
    if (c.merged) {
      gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", *c.merged);
      // The project's own file changed, so its configuration must be read again; that refresh also
      // updates the set-up place when it is done. The cases without such a file need just the
      // latter.
      p.capturing().RefreshCaptureConfig();
    } else {
      p.captureSetup().refreshSetupPlace();
    }
    const bool prefix = c.words == unreadable;
    // The words of two cases in a row can be the same: the folder tells the readings apart.
    auto now = [&] {
      const std::string got = p.captureSetup().SetupElsewhere();
      // For the unreadable file just the beginning is fixed, and some reason has to follow it.
      return (prefix ? got.starts_with(c.words) && got.size() > c.words.size() : got == c.words) &&
             p.captureSetup().SetupElsewhereFolder() == c.folder;
    };
    ASSERT_TRUE(loop_.RunUntil(now, "the words")) << p.captureSetup().SetupElsewhere() << " | "
                                                  << p.captureSetup().SetupElsewhereFolder();
    if (c.words == on_branch) {
      // The capture question says where the set-up is, not that there is none.
      auto q = Ask(p);
      ASSERT_FALSE(q);
      EXPECT_EQ(PlainError(q.error()), on_branch);
    }
  }
  // The last case left a readable configuration in the project, so the question can be asked.
  ASSERT_TRUE(Ask(p));
  // A set-up in the project folder names no branch.
  gitx::testing::Sh(repo_, "rm -r .tandrel");
  // With neither a branch nor a folder there is nowhere else to look, so the question falls back
  // to its plain words that no set-up exists.
  p.captureSetup().editSetup([](app::Setup& s) {
    s.Branch.clear();
    s.Folder.clear();
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return p.captureSetup().SetupElsewhere().empty(); }, "no words"));
  auto none = Ask(p);
  ASSERT_FALSE(none);
  EXPECT_EQ(PlainError(none.error()), kNoCaptureSetup);
}

// The project's folder moved away while it is open: the capture question
// says so, each time it is asked, not that no set-up was made.
TEST_F(ProjectScriptTest, AFolderMovedAwayIsSaidToBeGone) {
  Project& p = Open();
  const std::string moved = tmp_ / "moved";
  std::filesystem::rename(repo_, moved);
  // Asked twice, so that the first answer can't leave something behind that changes the second.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto q = Ask(p);
    ASSERT_FALSE(q);
    EXPECT_EQ(PlainError(q.error()), "The project's folder " + repo_ +
                                         " is gone: it was moved or deleted. Open the project again from where it is now.");
  }
  // With the folder back in its place the same open project works again, and the answer is the
  // ordinary one for a project that was never set up.
  std::filesystem::rename(moved, repo_);
  auto back = Ask(p);
  ASSERT_FALSE(back);
  EXPECT_EQ(PlainError(back.error()), kNoCaptureSetup);
}

TEST_F(ProjectScriptTest, WhereASetUpIsIsReadAgainWheneverItCouldHaveMoved) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Project& p = Open();
  const std::string branch = "tandrel/set-up-capture";
  const std::string wt = tmp_ / "worktree";
  gitx::testing::Sh(repo_, "git worktree add -q -b " + branch + " " + base::testing::ShellQuote(wt));
  // Its script records a run, then takes the project's configuration away,
  // as a checkout made while a capture runs would.
  const std::string script = "python3 '" TANDREL_APP_TESTING
                             "/make_run.py' \"$TANDREL_TRACES_DIR\" r1 \"$TANDREL_COMMIT\" 3 && "
                             "rm \"$TANDREL_PROJECT_ROOT/.tandrel/capture.json\"";
  gitx::testing::WriteFile(wt + "/.tandrel/capture.json",
                           Json{{"schema", "tandrel.project-capture/1"}, {"command", {"sh", "-c", script}}}.dump());
  p.captureSetup().editSetup([&](app::Setup& s) {
    s.Step = "ready";
    s.Folder = wt;
    s.Branch = branch;
    s.Check = SetupCheck{.Passed = true, .Journeys = 1, .Walked = 1, .States = 3};
  });
  // Set Up Capture… goes back to the first page.
  p.captureSetup().ResumeSetup();
  const std::string on_branch =
      "Capture is set up on the branch tandrel/set-up-capture. Tandrel uses it once it is in this project.";
  const SetupPlace uncommitted{"Capture is set up in " + wt +
                                   "/.tandrel, not committed to the branch tandrel/set-up-capture yet. Tandrel "
                                   "uses it once it is in this project.",
                               wt + "/.tandrel"};
  // The starting point: the file is in the worktree, but the branch doesn't hold it yet.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.captureSetup().SetupElsewhere() == uncommitted.Words; }, "the words"))
      << p.captureSetup().SetupElsewhere();

  // Each change is made outside the program; what the person does next
  // reads it, the step staying on the first page throughout.
  struct Case {
    std::string name;
    std::string in_worktree, in_project;  // shell lines run there first
    std::function<void()> then;
    SetupPlace want;
  };
  // The cases build on each other, and then is the person's next action, which has to trigger the
  // new reading. Committing gives the branch, with the folder still there; deleting the files
  // leaves the branch; merging clears the words; and the capture that removes the project's file
  // brings the branch's words back.
  const Case cases[] = {
      {"committed in the worktree, then Capture…", "git add .tandrel && git commit -qm 'set-up'", "",
       [&] {
         auto q = Ask(p);
         ASSERT_FALSE(q);
         EXPECT_EQ(PlainError(q.error()), on_branch);
       },
       {on_branch, wt + "/.tandrel"}},
      {"the worktree's files removed, then Set Up Capture… again", "rm -r .tandrel", "",
       [&] { p.captureSetup().ResumeSetup(); }, {on_branch, ""}},
      {"merged into the project, then Capture…", "", "git merge -q " + branch,
       [&] { ASSERT_TRUE(Ask(p)); }, {}},
      {"a capture that moved the repository ended", "", "", [&] { Capture(p); }, {on_branch, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.in_worktree.empty()) gitx::testing::Sh(wt, c.in_worktree);
    if (!c.in_project.empty()) gitx::testing::Sh(repo_, c.in_project);
    c.then();
    // The step stays empty throughout, so a reading made just for the "ready" step would miss
    // these changes.
    ASSERT_EQ(p.captureSetup().Setup().Step, "");
    ASSERT_TRUE(loop_.RunUntil(
        [&] {
          // Words and folder are compared together, because the first two cases have the same
          // words and differ in the folder.
          return SetupPlace{p.captureSetup().SetupElsewhere(), p.captureSetup().SetupElsewhereFolder()} == c.want;
        },
        "the words"))
        << p.captureSetup().SetupElsewhere() << " | " << p.captureSetup().SetupElsewhereFolder();
  }
  // The last case passed even though its configuration was gone by the time it ended.
  EXPECT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
}

TEST_F(ProjectScriptTest, SixtyFailedRunsListFifty) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Project& p = Open();
  const std::string write = tmp_ / "failed_runs.py";
  // Writes 60 run folders, f00 to f59, each with one journey, one failed step and a failed end.
  gitx::testing::WriteFile(write,
                           "import json, os, sys\n"
                           "for i in range(60):\n"
                           "    d = os.path.join(sys.argv[1], 'f%02d' % i)\n"
                           "    os.makedirs(d)\n"
                           "    recs = [{'type': 'meta', 'schema': 'tandrel.trace/1', 'run': 'f%02d' % i, 'commit': 'c0ffee'},\n"
                           "            {'type': 'journey', 'id': 'j', 'name': 'J'},\n"
                           "            {'type': 'step', 'id': 's', 'seq': 1, 'journey': 'j', 'status': 'failed'},\n"
                           "            {'type': 'end', 'status': 'failed'}]\n"
                           "    open(os.path.join(d, 'trace.ndjson'), 'w').write(''.join(json.dumps(r) + '\\n' for r in recs))\n");
  Config("python3 '" + write + "' \"$TANDREL_TRACES_DIR\"");
  Capture(p);
  // The script itself exits 0; the failed runs alone make the capture fail.
  EXPECT_EQ(p.capturing().Capture.Outcome, "failed");
  EXPECT_EQ(p.capturing().Capture.Runs, 60);
  EXPECT_EQ(p.capturing().Capture.Failed, 60);
  // The counts stay whole at 60 while the list stops at its limit of 50.
  EXPECT_EQ(p.capturing().Capture.FailedRuns.size(), 50u);
  EXPECT_TRUE(p.capturing().Capture.Err.starts_with("capture recorded ")) << p.capturing().Capture.Err;
  EXPECT_FALSE(p.capturing().Capture.FailLog);  // the script wrote nothing
}

TEST_F(ProjectScriptTest, ADiffScopedProjectNeverCapturedOffersTheWholeWalk) {
  Project& p = Open();
  Config("true", {{"diffScoped", true}});
  auto q = Ask(p);
  ASSERT_TRUE(q) << PlainError(q.error());
  // Without an earlier capture there is nothing to compare with, so the changed-only walk isn't
  // offered and the whole one keeps its Default flag.
  ASSERT_EQ((*q)->Walks.size(), 1u);
  EXPECT_EQ((*q)->Walks[0].ID, "project-whole");
  EXPECT_TRUE((*q)->Walks[0].Default);
}

TEST_F(ProjectScriptTest, ACancelEndsCancelledAndKeepsTheOutput) {
  Project& p = Open();
  // exec puts sleep in the shell's place, so the cancel reaches the process that is really
  // waiting.
  Config("echo started; exec sleep 30");
  auto q = Ask(p);
  ASSERT_TRUE(q) << PlainError(q.error());
  p.capturing().ApproveCapture(*q);
  // Waits for the first line before cancelling, so that there is output to keep.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.capturing().Capture.Message == "started"; }, "the script's first line"));
  p.capturing().CancelCapture();
  // Set by the cancel itself, before the script has ended; the end then clears it.
  EXPECT_TRUE(p.capturing().Capture.Stopping);
  WaitEnd(p);
  EXPECT_EQ(p.capturing().Capture.Outcome, "cancelled");
  // A cancel is no error, so there is no message, but the output so far is kept as it is for a
  // failure.
  EXPECT_EQ(p.capturing().Capture.Err, "");
  ASSERT_TRUE(p.capturing().Capture.FailLog);
  EXPECT_EQ(p.capturing().Capture.FailLog->Lines, std::vector<std::string>{"started"});
}

}  // namespace
}  // namespace tandrel::app
