// record serve as a person or a script meets it: the built program started
// for a repository, its connection line, the daemon answering over loopback
// with the printed token, and a clean exit on an interrupt.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/testing/child.h"
#include "cli/testing/program.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "project/testing/data_folder.h"
#include "store/store.h"
#include "store/testing/raw_access.h"

namespace tandrel::cli {
namespace {

using nlohmann::json;

const std::string kServeUsage =
    "usage: tandrel record serve [--project DIR] [--allow-host HOST]... [--browser PATH] [--cef-host PATH] [--json]\n"
    "\n"
    "Starts Tandrel's authenticated loopback web recording daemon and prints its URL and bearer token.\n"
    "Runs until interrupted.\n"
    "\n"
    "  --project DIR       repository path (default \".\")\n"
    "  --allow-host HOST   approved external hostname for the browser proxy (repeatable)\n"
    "  --browser PATH      optional Chromium executable path\n"
    "  --cef-host PATH     optional bundled cef-host executable path\n"
    "  --json              print connection details as one JSON line on stdout\n"
    "\n"
    "Exit status: 0 on clean exit, 1 on error, 2 on a usage mistake.\n";

class RecordServeTest : public project::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1);
    repo_ = tmp_ / "shop";
    gitx::testing::Sh(tmp_.Path(), "mkdir shop");
    gitx::testing::InitRepo(repo_);
  }
  void TearDown() override {
    ::unsetenv("TANDREL_CACHE_DIR");
    DataFolderTest::TearDown();
  }
  std::string repo_;
};

TEST_F(RecordServeTest, UsageMistakesAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"record", "serve", "--help"}, 0, kServeUsage, ""},
      {{"record", "serve", "extra"}, 2, "", "tandrel record serve: unexpected argument\n\n" + kServeUsage},
      {{"record", "serve", "--allow-host", "bad host!"}, 2, "", ""},
      {{"record", "serve", "--project", tmp_ / "missing"}, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::Ran ran = testing::Run(TANDREL_PROGRAM, c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    if (!c.err.empty() || c.status == 0) {
      EXPECT_EQ(ran.err, c.err);
    } else {
      // The flag error and the project error carry their own texts.
      EXPECT_TRUE(ran.err.starts_with("tandrel record serve: ")) << ran.err;
      EXPECT_EQ(ran.err.ends_with(kServeUsage), c.status == 2) << ran.err;
    }
  }
}

TEST_F(RecordServeTest, ServesWithThePrintedTokenUntilInterrupted) {
  base::testing::Child serve({TANDREL_PROGRAM, "record", "serve", "--json", "--project", repo_});
  std::string line = serve.ReadLine();
  json conn = json::parse(line);
  ASSERT_EQ(conn.size(), 3u) << line;
  std::string url = conn["url"], token = conn["token"];
  EXPECT_EQ(line, json({{"attributionUrl", url + "/v1/attribution"}, {"token", token}, {"url", url}}).dump());
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(token.size(), 48u);

  httplib::Client c(url);
  auto ok = c.Get("/v1/health", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(json::parse(ok->body), json({{"ok", true}}));
  auto refused = c.Get("/v1/health", {{"Authorization", "bearer " + token}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  serve.Send(SIGINT);
  EXPECT_EQ(serve.Wait(), 0);
  EXPECT_FALSE(c.Get("/v1/health"));
}

TEST_F(RecordServeTest, PrintsShellAssignmentsWithoutJSON) {
  base::testing::Child serve({TANDREL_PROGRAM, "record", "serve", "--project", repo_});
  std::string url = serve.ReadLine(), token = serve.ReadLine(), attribution = serve.ReadLine();
  ASSERT_TRUE(url.starts_with("TANDREL_RECORDER_URL=http://127.0.0.1:")) << url;
  EXPECT_TRUE(token.starts_with("TANDREL_RECORDER_TOKEN=")) << token;
  EXPECT_EQ(attribution, "TANDREL_ATTRIBUTION_URL=" + url.substr(url.find('=') + 1) + "/v1/attribution");
  serve.Send(SIGTERM);
  EXPECT_EQ(serve.Wait(), 0);
}

namespace it = ingest::ingesttest;

class RecordRunTest : public RecordServeTest {
 protected:
  // A finished run folder of two steps, for a script to copy into its traces folder.
  std::string runFolder(const std::string& name) {
    it::Folder f(tmp_ / ("fixtures/" + name));
    f.meta(it::Meta(name))
        .journey("j1")
        .step(it::Step("s1", 1, "j1", {f.shot("shots/1.png", 1)}))
        .step(it::Step("s2", 2, "j1", {f.shot("shots/2.png", 2)}))
        .end("passed")
        .write();
    return f.dir();
  }
  int64_t count(const std::string& sql) {
    std::string root = gitx::testing::ShOut(repo_, "git rev-list --max-parents=0 HEAD");
    while (!root.empty() && root.back() == '\n') root.pop_back();
    auto st = store::Store::OpenAt(base::Background(), tmp_ / ("data/projects/" + root + "/project.db"),
                                   tmp_ / ("data/projects/" + root + "/blobs/sha256"));
    EXPECT_TRUE(st) << st.error().Message();
    if (!st) return -1;
    int64_t n = store::storetest::QueryInt(**st, sql).value_or(-1);
    (void)(*st)->Close();
    return n;
  }
  testing::Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), {"record", "run", "--project", repo_});
    return testing::Run(TANDREL_PROGRAM, args);
  }
};

TEST_F(RecordRunTest, AScriptsOwnRunFolderLandsAndASecondRunReplacesIt) {
  std::string first = runFolder("r_first");
  testing::Ran ran = run({"--", "sh", "-c", "echo copying; cp -r " + first + " \"$TANDREL_TRACES_DIR/\""});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(ran.out.starts_with("captured 1 runs (2 steps) in ")) << ran.out;
  EXPECT_EQ(ran.err, "copying\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 1);

  std::string second = runFolder("r_second");
  ran = run({"--json", "--", "sh", "-c", "cp -r " + second + " \"$TANDREL_TRACES_DIR/\""});
  EXPECT_EQ(ran.status, 0) << ran.err;
  json report = json::parse(ran.out);
  EXPECT_EQ(report["passed"], true);
  EXPECT_EQ(report["ingestedRuns"].size(), 1u);
  EXPECT_EQ(report["runs"], json::array());
  EXPECT_FALSE(report.contains("error"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 1);

  std::string third = runFolder("r_third");
  ran = run({"--no-replace", "--", "sh", "-c", "cp -r " + third + " \"$TANDREL_TRACES_DIR/\""});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 2);
}

TEST_F(RecordRunTest, ARunFolderSentAgainIsNotReplacedAway) {
  const std::string own = runFolder("own-1");
  testing::Ran ran = run({"--", "sh", "-c", "cp -r " + own + " \"$TANDREL_TRACES_DIR/\""});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string fresh = runFolder("fresh-1");
  // The store holds own-1 already: ingest skips it, and the replacement must not drop it.
  ran = run({"--", "sh", "-c", "cp -r " + own + " " + fresh + " \"$TANDREL_TRACES_DIR/\""});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(count("SELECT COUNT(*) FROM runs WHERE id IN ('own-1', 'fresh-1')"), 2);
}

TEST_F(RecordRunTest, FailuresAndUsageMistakes) {
  testing::Ran three = run({"--json", "--", "sh", "-c", "exit 3"});
  EXPECT_EQ(three.status, 1);
  json report = json::parse(three.out);
  EXPECT_EQ(report["exitCode"], 3);
  EXPECT_EQ(report["passed"], false);
  EXPECT_TRUE(report["error"].get<std::string>().starts_with("capture script failed: ")) << report.dump();

  testing::Ran nothing = run({"--", "true"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err, "tandrel record run: capture script exited 0 without recording any steps or traces\n");

  testing::Ran no_config = run({});
  EXPECT_EQ(no_config.status, 1);
  EXPECT_EQ(no_config.err, "tandrel record run: no .tandrel/capture.json found in " + repo_ +
                               " or sidecar folder; pass -- <command...> or run onboarding first\n");

  testing::Ran positional = run({"extra", "--", "true"});
  EXPECT_EQ(positional.status, 2);
  EXPECT_TRUE(positional.err.starts_with(
      "tandrel record run: unexpected argument (put script command after --)\n\nusage: tandrel record run "))
      << positional.err;
  testing::Ran negative = run({"--timeout", "-1s", "--", "true"});
  EXPECT_EQ(negative.status, 2);
  EXPECT_EQ(negative.err, "tandrel record run: timeout must not be negative\n");
}

TEST_F(RecordRunTest, ABadConfigurationIsRefusedBeforeTheStoreIsMade) {
  std::string root = gitx::testing::ShOut(repo_, "git rev-list --max-parents=0 HEAD");
  while (!root.empty() && root.back() == '\n') root.pop_back();
  const std::string bad = tmp_ / "bad.json";
  {
    std::ofstream f(bad);
    f << "{\"command\": [\"sh\",";
  }
  struct Case {
    std::string_view name;
    std::string path;
  } cases[] = {{"not JSON", bad}, {"missing", tmp_ / "none.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Ran ran = run({"--config", c.path});
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.err.starts_with("tandrel record run: ")) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(tmp_ / ("data/projects/" + root))) << "a store made for a refused configuration";
  }
}

// A diff-scoped run: with no capture to compare against the script runs
// unscoped and may record nothing; at the captured commit it never starts;
// after a change to a file the capture ran it sees the touched journey.
TEST_F(RecordRunTest, DiffScopedRunsOnlyWhatAChangeTouches) {
  const std::string env = tmp_ / "env.txt", marker = tmp_ / "marker";
  const std::string dump = "env > " + env + "; touch " + marker;
  testing::Ran ran = run({"--diff-scoped", "--", "sh", "-c", dump});
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::string seen = testing::readAll(env);
  EXPECT_NE(seen.find("TANDREL_DIFF_SCOPED=1\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TANDREL_AFFECTED_JOURNEYS="), std::string::npos) << seen;

  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  it::Folder f(tmp_ / "fixtures/captured");
  trace::Meta meta = it::Meta("captured");
  meta.Commit = head;
  trace::Step step = it::Step("s1", 1, "j1", {f.shot("shots/1.png", 1)});
  step.Screen.emplace();
  step.Screen->Name = "Home";
  step.Screen->Surface = "screen";
  step.Screen->Identity.Method = "typed";
  step.Screen->Identity.Key = "home";
  f.meta(meta).journey("j1").step(step).attribution("s1", "a.txt", "1F").end("passed").write();
  ran = run({"--", "sh", "-c", "cp -r " + f.dir() + " \"$TANDREL_TRACES_DIR/\""});
  ASSERT_EQ(ran.status, 0) << ran.err;

  std::filesystem::remove(marker);
  ran = run({"--diff-scoped", "--", "sh", "-c", dump});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "up to date: 0 affected journeys since " + head.substr(0, 7) + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
  ran = run({"--diff-scoped", "--json", "--", "sh", "-c", dump});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(json::parse(ran.out),
            json::parse(R"({"affectedJourneys":[],"changedFiles":[],"durationMs":0,"exitCode":0,"fromCommit":")" +
                        head +
                        R"(","ingestedRuns":[],"logTail":[],"newDarkFiles":[],"passed":true,"runs":[],)"
                        R"("skipped":true})"));
  EXPECT_FALSE(std::filesystem::exists(marker));

  gitx::testing::Sh(repo_, "echo two >> a.txt && echo b > b.txt && git add -A && git commit -qm two");
  ran = run({"--diff-scoped", "--", "sh", "-c", dump});
  // The touched journey was expected and nothing was recorded.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "tandrel record run: capture script exited 0 without recording any steps or traces\n");
  seen = testing::readAll(env);
  for (const char* want : {"TANDREL_DIFF_SCOPED=1\n", "TANDREL_AFFECTED_JOURNEYS=j1\n",
                           "TANDREL_CHANGED_FILES=a.txt,b.txt\n"}) {
    EXPECT_NE(seen.find(want), std::string::npos) << want << " in " << seen;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 1);
}

// The Node capture script through Debian's Chromium against the fixture
// app's page, served with its probe: a daemon session of five steps and a
// run folder of its own.
TEST_F(RecordRunTest, ANodeCaptureScriptRecordsASignInThroughChromium) {
  if (!std::filesystem::exists("/usr/bin/chromium") || std::system("command -v node > /dev/null") != 0) {
    GTEST_SKIP() << "needs chromium and node (scripts/setup installs them)";
  }
  // The app lives in the repository, so its probe names a repository file.
  for (const char* file : {"serve.mjs", "index.html"}) {
    std::filesystem::copy_file(std::string(E2E_DIR "/webapp/") + file, repo_ + "/" + file);
  }
  testing::Ran ran = run({"--browser", "/usr/bin/chromium", "--", "node", E2E_DIR "/capture/capture.mjs", repo_});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(ran.out.starts_with("captured 2 runs (6 steps) in ")) << ran.out;
  EXPECT_NE(ran.err.find("recorded 5 steps in "), std::string::npos) << ran.err;
  EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM steps"), 6);
  // The probe's reports reached the open step as the handler's own file.
  EXPECT_GE(count("SELECT COUNT(*) FROM attr_targets WHERE file = 'serve.mjs'"), 1);
  // The sign-in tap asked the server, which vouched for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM steps s JOIN actions a ON a.id = s.action_id "
                  "WHERE a.doc ->> '$.kind' = 'tap' AND a.doc ->> '$.target.label' = 'Sign in' "
                  "AND s.doc ->> '$.proofLevel' = 'server-asserted'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attributions a JOIN attr_targets t ON t.no = a.target_no "
                  "JOIN attr_steps st ON st.no = a.step_no JOIN steps s ON s.id = st.step_id "
                  "JOIN actions ac ON ac.id = s.action_id "
                  "WHERE ac.doc ->> '$.kind' = 'tap' AND t.file = 'serve.mjs' AND t.tier = 'server'"),
            1);

  // Again with --json: the report's runs are what the store now holds, the
  // first capture replaced.
  ran = run({"--json", "--browser", "/usr/bin/chromium", "--", "node", E2E_DIR "/capture/capture.mjs", repo_});
  ASSERT_EQ(ran.status, 0) << ran.err;
  json report = json::parse(ran.out);
  ASSERT_EQ(report["runs"].size(), 1u);
  ASSERT_EQ(report["ingestedRuns"].size(), 1u);
  EXPECT_EQ(report["runs"][0]["steps"].get<int64_t>() + report["ingestedRuns"][0]["steps"].get<int64_t>(),
            count("SELECT COUNT(*) FROM steps"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 2);
  // The private text reached no file of the project's data.
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_ / "data")) {
    if (e.is_regular_file()) {
      EXPECT_EQ(testing::readAll(e.path()).find("hunter22"), std::string::npos) << e.path();
    }
  }
}

TEST_F(RecordRunTest, TheConfigurationGivesTheCommandAndNotesUnapprovedHosts) {
  std::filesystem::create_directories(repo_ + "/.tandrel");
  std::string folder = runFolder("r_cfg");
  json cfg = {{"schema", "tandrel.project-capture/1"},
              {"command", {"sh", "-c", "cp -r " + folder + " \"$TANDREL_TRACES_DIR/\""}},
              {"allowedHosts", {"cdn.example.com"}}};
  std::ofstream(repo_ + "/.tandrel/capture.json") << cfg.dump();
  testing::Ran ran = run({});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err,
            "tandrel record run: note: capture.json declares external host(s) cdn.example.com not passed via "
            "--allow-host (they will be blocked by the proxy)\n");
  EXPECT_TRUE(ran.out.starts_with("captured 1 runs (2 steps) in ")) << ran.out;
}

// The script's environment as the command hands it over: the tool's own
// environment without its credentials, and the recorder's variables.
TEST_F(RecordRunTest, TheScriptSeesTheRecorderAndNoCredentials) {
  const std::string env = tmp_ / "env.txt", folder = runFolder("r_env");
  testing::Ran ran = testing::Run(
      TANDREL_PROGRAM,
      {"record", "run", "--project", repo_, "--", "sh", "-c", "env > " + env + "; cp -r " + folder + " \"$TANDREL_TRACES_DIR/\""},
      {"GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789", "AWS_SECRET_ACCESS_KEY=abc", "TANDREL_FOO=a b=c",
       "TANDREL_DIFF_SCOPED=1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string seen = testing::readAll(env);
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  for (const std::string& want : {std::string("TANDREL_RECORDER_URL=http://127.0.0.1:"),
                                  std::string("TANDREL_ATTRIBUTION_URL=http://127.0.0.1:"),
                                  std::string("TANDREL_TRACES_DIR=") + tmp_.Path(),
                                  "TANDREL_PROJECT_ROOT=" + repo_ + "\n", "TANDREL_COMMIT=" + head,
                                  std::string("TANDREL_FOO=a b=c\n")}) {
    EXPECT_NE(seen.find(want), std::string::npos) << want << " in " << seen;
  }
  const size_t token = seen.find("TANDREL_RECORDER_TOKEN=");
  ASSERT_NE(token, std::string::npos) << seen;
  EXPECT_EQ(seen.find('\n', token) - token, std::string("TANDREL_RECORDER_TOKEN=").size() + 48);
  for (const char* gone : {"GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY", "TANDREL_DIFF_SCOPED", "TANDREL_AFFECTED_JOURNEYS"}) {
    EXPECT_EQ(seen.find(gone), std::string::npos) << gone << " in " << seen;
  }
}

// A script that ignores TERM past its time-out is killed with everything it
// started, and a run folder that cannot land keeps the traces folder.
TEST_F(RecordRunTest, TimeOutsKillTheWholeScriptAndUnlandedFoldersAreKept) {
  const std::string marker = "tandrel-record-timeout-" + std::to_string(::getpid());
  auto began = std::chrono::steady_clock::now();
  testing::Ran ran = run({"--timeout", "2s", "--", "sh", "-c",
                          "trap '' TERM; sh -c 'trap \"\" TERM; sleep 60; : " + marker + "' & sleep 60; : " + marker});
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_TRUE(ran.err.starts_with("tandrel record run: capture script failed: ")) << ran.err;
  // The bracket keeps the pattern from matching the shell that runs pgrep.
  EXPECT_NE(std::system(("pgrep -f '[" + marker.substr(0, 1) + "]" + marker.substr(1) + "' > /dev/null").c_str()), 0)
      << "a process of the script survived";

  ran = run({"--", "sh", "-c", "mkdir \"$TANDREL_TRACES_DIR/broken\" && echo 'not a trace' > \"$TANDREL_TRACES_DIR/broken/trace.ndjson\""});
  EXPECT_EQ(ran.status, 1);
  const std::string kept = "capture traces kept in ";
  const size_t at = ran.err.find(kept);
  ASSERT_NE(at, std::string::npos) << ran.err;
  const std::string rest = ran.err.substr(at + kept.size());
  const std::string dir = rest.substr(0, rest.find(':'));
  EXPECT_EQ(rest.substr(dir.size()), ": 1 run folders did not land\n") << ran.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/broken/trace.ndjson")) << dir;
}

}  // namespace
}  // namespace tandrel::cli
