// The bounded runner with real children: credentials kept out, the output
// cap, the time limit that ends the whole group, and how failures read.
#include "toolenv/run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/testing/alive.h"
#include "toolenv/toolenv.h"

namespace tandrel::toolenv {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kPathOnly = {"PATH=/usr/bin:/bin"};

TEST(ProbeRun, ChildSeesNoCredentials) {
  Options opts;
  opts.Process = std::vector<std::string>{
      "PATH=/usr/bin:/bin",
      "GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz",
      "AWS_ACCESS_KEY_ID=AKIAABCDEFGHIJKLMNOP",
      "AWS_SECRET_ACCESS_KEY=secret",
      "ANTHROPIC_API_KEY=sk-ant-123456789",
      "DATABASE_URL=postgres://u:p@db/x",
      "NPM_CONFIG_REGISTRY=https://user:pw@registry.example/",
      "SLACK_HOOK=xoxb-123456789-abcdef",
      "TERM=xterm",
      "KEEP_ME=visible",
  };
  const Toolenv env = Toolenv::New(opts);
  const RunResult r = env.probeRun(env.envMap(), {"/usr/bin/env"});
  ASSERT_FALSE(r.err) << r.err->Message();
  std::vector<std::string> names;
  std::istringstream lines(r.stdout_text);
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('=')));
  for (std::string_view gone : {"GITHUB_TOKEN", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                                "ANTHROPIC_API_KEY", "DATABASE_URL", "NPM_CONFIG_REGISTRY",
                                "SLACK_HOOK", "TERM"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << gone;
  }
  for (std::string_view kept : {"PATH", "HOME", "LANG", "KEEP_ME"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
  }
}

TEST(RunAs, OutputPastTheCapEndsTheRunAtOnce) {
  // Without the cap ending it, the sleep would hold the run for five minutes.
  const RunResult r =
      runAs("sh", 60s, kPathOnly, "/", "/bin/sh", {"-c", "head -c 20971520 /dev/zero; sleep 300"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "printed more than 16 MiB");
  EXPECT_TRUE(r.output_cap);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(static_cast<int64_t>(r.stdout_text.size()), kOutputCap);
}

TEST(RunAs, TimeLimitEndsTheWholeGroup) {
  // Long enough for a loaded machine to start both children before the limit.
  const RunResult r = runAs("sh", 2s, kPathOnly, "/", "/bin/sh",
                            {"-c", "sleep 300 & echo $!; setsid sleep 300 & echo $!; sleep 300"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "timed out after 2s");
  EXPECT_TRUE(r.timed_out);
  std::istringstream pids(r.stdout_text);
  int count = 0;
  for (int pid; pids >> pid; ++count) EXPECT_FALSE(base::testing::IsAlive(pid)) << pid;
  EXPECT_EQ(count, 2);
}

TEST(RunAs, ResultsAndFolders) {
  struct Case {
    std::string_view name;
    std::string folder;
    std::string script;
    std::string out;
    std::string error;  // empty: none
  };
  const Case cases[] = {
      {"success", "/tmp", "pwd", "/tmp\n", ""},
      {"relative folder becomes /", "tmp", "pwd", "/\n", ""},
      {"missing folder becomes /", "/nonexistent/dir", "pwd", "/\n", ""},
      {"exit status", "/", "exit 3", "", "exit status 3"},
      {"first word is the name", "/", "tr '\\0' ' ' </proc/$$/cmdline", "probe-name -c tr '\\0' ' ' </proc/$$/cmdline ", ""},
      {"crash", "/", "kill -SEGV $$", "", "signal: segmentation fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runAs("probe-name", 20s, kPathOnly, c.folder, "/bin/sh", {"-c", c.script});
    EXPECT_EQ(r.stdout_text, c.out);
    EXPECT_EQ(r.err ? r.err->Message() : "", c.error);
    EXPECT_FALSE(r.timed_out);
  }
  const RunResult missing = runAs("x", 20s, kPathOnly, "/", "/nonexistent/tool", {});
  ASSERT_TRUE(missing.err);
  EXPECT_EQ(missing.err->Message(), "fork/exec /nonexistent/tool: No such file or directory");
}

TEST(RunAs, DescribeFailureAddsTheFirstSafeErrorLine) {
  const EnvMap env = {{"API_SECRET_VALUE", "verysecretvalue"}};
  const RunResult r = runAs("sh", 20s, kPathOnly, "/", "/bin/sh",
                            {"-c", "echo 'bad: verysecretvalue\tFOO=bar' >&2; echo second >&2; exit 2"});
  EXPECT_EQ(r.describeFailure(env), "exit status 2: bad: <hidden>?FOO=<hidden>");
}

}  // namespace
}  // namespace tandrel::toolenv
