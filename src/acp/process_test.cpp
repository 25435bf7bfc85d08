// The agent program in its group: the stop ladder, seen from the scripted
// agent's own log and from /proc; the tail; the grace defaults.
#include "acp/process.h"

#include <gtest/gtest.h>

#include "acp/testing/scripted_agent.h"
#include "procgroup/testing/tree.h"

namespace tandrel::acp {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAgent;

// Drives startProcess, process, tail and Grace, with real child processes where one is needed. The
// ladder test starts a scripted agent, waits until it logs that it is ready, stops it and checks
// the log, the exit status and that no process of the run is left. The tree test at the end works
// in two halves: a disabled test acts as host and starts a shell script, and an ordinary test
// names that host and expects the whole tree to die with it.
TEST(Process, GraceDefaultsApplyToValuesThatAreNotPositive) {
  struct Case {
    std::string_view name;
    Grace in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"all unset", {}, {2s, 3s, 10s}},
           {"negative", {-1s, -1ns, -5s}, {2s, 3s, 10s}},
           {"kept", {100ms, 1ns, 200ms}, {100ms, 1ns, 200ms}},
       }) {
    SCOPED_TRACE(c.name);
    Grace got = c.in.withDefaults();
    EXPECT_EQ(got.Stdin, c.want.Stdin);
    EXPECT_EQ(got.Term, c.want.Term);
    EXPECT_EQ(got.Cancel, c.want.Cancel);
  }
}

TEST(Process, TailKeepsTheLast16KiBFromAWholeCharacter) {
  tail t;
  // Write reports the full 20000 bytes even though only the last 16384 are kept.
  EXPECT_EQ(t.Write(std::string(20000, 'a')), 20000u);
  EXPECT_EQ(t.String(), std::string(tail::kSize, 'a'));

  // "é" is two bytes; the cut falls after its first one.
  tail cut;
  // 2 + 16383 bytes is one over kSize, so only the first byte of é is dropped; String then skips
  // the second.
  cut.Write("é" + std::string(tail::kSize - 1, 'b'));
  EXPECT_EQ(cut.String(), std::string(tail::kSize - 1, 'b'));

  tail noise;
  noise.note(std::string(1000, 'n'));
  EXPECT_EQ(noise.String(), "stdout: " + std::string(512, 'n') + "\n");
}

TEST(Process, AnEmptyCommandFailsAtOnce) {
  auto p = startProcess({}, {}, "");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "start agent: no command");
  auto missing = startProcess({"/nonexistent/agent"}, {}, "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("start agent: ")) << missing.error().Message();
}

TEST(Process, TheStopLadderGoesNoFurtherThanNeeded) {
  struct Case {
    std::string_view name;
    std::string script;
    bool term_sent;
    std::string exit;
  };
  const Grace grace{300ms, 300ms, 300ms};
  for (const Case& c : std::vector<Case>{
           {"leaves when its input closes", "{}", false, "exit status 0"},
           {"stays until terminated", R"({"after_eof":"stay"})", true, "exit status 0"},
           {"ignores both, with a child that ignores TERM",
            R"({"after_eof":"stay","term":"ignore","child":true})", true, "exit status 1223"},
       }) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent(c.script);
    auto p = startProcess(agent.argv(), {"ACP_TEST=1"}, agent.folder());
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ((*p)->exitStatus(), "");
    // The ladder's first step is only fair to an agent that reads its input.
    ASSERT_TRUE(agent.AwaitLog("ready"));
    // Taken while the leader still runs, because after stop there is no process left to read it
    // from; Survivors needs it below.
    const std::string token = testing::RunTokenOf(static_cast<pid_t>((*p)->pgid()));
    ASSERT_FALSE(token.empty());
    (*p)->stop(grace);
    ASSERT_TRUE((*p)->exited().WaitFor(5s));
    EXPECT_TRUE(agent.Logged("eof"));
    // A TERM in the log would show that stop went past its first step.
    EXPECT_EQ(agent.Logged("signal TERM"), c.term_sent);
    EXPECT_EQ((*p)->exitStatus(), c.exit);
    EXPECT_TRUE(testing::Survivors(static_cast<pid_t>((*p)->pgid()), token).empty());
  }
}

TEST(Process, ExitStatusAndEnvironmentReachTheAgent) {
  ScriptedAgent agent;
  auto p = startProcess({"sh", "-c", "printf %s \"$ACP_TEST\" >&2; exit 3"}, {"ACP_TEST=a", "ACP_TEST=b"},
                        agent.folder());
  ASSERT_TRUE(p) << p.error().Message();
  std::string err;
  char buf[256];
  // Read returns 0 once the shell has exited and its end of the pipe is closed, so err holds the
  // full output. The later ACP_TEST=b wins over a.
  for (;;) {
    auto n = (*p)->err().Read(buf, sizeof buf);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    err.append(buf, *n);
  }
  ASSERT_TRUE((*p)->exited().WaitFor(5s));
  EXPECT_EQ(err, "b");
  EXPECT_EQ((*p)->exitStatus(), "exit status 3");
  (*p)->stop(Grace{}.withDefaults());
}

// The host side of the tree test below; runs only in a host started by it.
TEST(TreeHost, DISABLED_Agent) {
  // The DISABLED_ prefix keeps this out of normal runs; the skip covers a run that includes
  // disabled tests without a host's report.
  const auto report = procgroup::testing::TreeReport();
  if (!report) GTEST_SKIP() << "runs only as a tree's host";
  auto p = startProcess({"/bin/sh", "-c", procgroup::testing::TreeScript(), "tree", *report}, {}, "");
  ASSERT_TRUE(p) << p.error().Message();
  procgroup::testing::AwaitKill();
}

TEST(Process, AnAgentsWholeTreeDiesWithItsKilledHost) {
  // The string must match the suite and test name above.
  procgroup::testing::ExpectTreeDiesWithHost("TreeHost.DISABLED_Agent");
}

}  // namespace
}  // namespace tandrel::acp
