// Core process groups: escalation that ends a whole group with its escapees,
// the exit words, the flags and the notes of processes that left.
#include "corejob/group.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/temp_dir.h"
#include "corejob/test_util.h"
#include "procgroup/testing/tree.h"

namespace tandrel::corejob {
namespace {

using namespace std::chrono_literals;

// Runs real shell scripts through startGroup and checks what the group reports: signals sent,
// processes that left, exit words, flags, holds and the token. The start helper records a failure
// and returns null when a start fails, so its callers check for null first. carrying counts
// processes by the token in their environment, which also finds those outside the group. Tests
// wait on done() before they read a final exit status.
std::unique_ptr<procGroup> start(const std::string& script) {
  auto g = procGroup::startGroup({"/bin/sh", "-c", script}, "", std::nullopt, -1, -1, -1);
  EXPECT_TRUE(g) << g.error().Message();
  return g ? std::move(*g) : nullptr;
}

// Live processes whose environment carries the token.
int carrying(const std::string& token) {
  int n = 0;
  DIR* d = ::opendir("/proc");
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream env(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
    std::stringstream s;
    s << env.rdbuf();
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    // The state letter stands two places behind the last ')'. A zombie has already ended and only
    // awaits reaping, so it is not counted.
    const bool zombie = paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
    if (!zombie && s.str().find(std::string(kCoreRunVar) + "=" + token) != std::string::npos) ++n;
  }
  ::closedir(d);
  return n;
}

TEST(ProcGroup, EscalationEndsTheWholeGroupAndItsEscapeesOnce) {
  auto g = start("sleep 300 & setsid sleep 300 & trap '' TERM; sleep 300");
  ASSERT_NE(g, nullptr);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(g->exitStatus().Code, -1) << "not reaped yet";
  EXPECT_FALSE(g->settle()) << "its children linger";
  // The shell, its two sleeps and the one that setsid moved out of the group all inherited the
  // token.
  EXPECT_EQ(carrying(g->token()), 4);

  bool a = false, b = false;
  std::thread t1([&] { a = g->escalate(Graces{}); });
  std::thread t2([&] { b = g->escalate(Graces{}); });
  t1.join();
  t2.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  // Two threads escalated, yet one name is recorded: the later one finds the group already gone.
  EXPECT_EQ(g->signalsSent(), std::vector<std::string>{"terminate job"});
  ASSERT_TRUE(g->done().WaitFor(5s));
  g->release();
  EXPECT_EQ(g->exitStatus().String(), "exited with status 1223");
  const auto left = g->leftGroup();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(testing::isLeftNote(left[0], "sleep 300")) << left[0];
  EXPECT_EQ(carrying(g->token()), 0);
}

TEST(ProcGroup, AnEmptyGroupIsGoneAndSignalsNothing) {
  auto g = start("exit 3");
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->done().WaitFor(5s));
  g->expectExit();
  EXPECT_FALSE(g->expectedExit()) << "announced after the reaping";
  EXPECT_TRUE(g->exited());
  EXPECT_TRUE(g->settle());
  EXPECT_TRUE(g->escalate(Graces{}));
  g->signal(procgroup::kSignalKill, "terminate job");
  EXPECT_TRUE(g->signalsSent().empty());
  EXPECT_EQ(g->exitStatus().String(), "exited with status 3");
}

TEST(ProcGroup, ExitWordsFlagsHoldsAndToken) {
  base::testing::TempDir dir;
  auto segv = start("kill -SEGV $$");
  ASSERT_NE(segv, nullptr);
  ASSERT_TRUE(segv->done().WaitFor(5s));
  EXPECT_EQ(segv->exitStatus().String(), "was killed by SIGSEGV");

  // With no stdin, read meets the end of input at once and the script goes on to write the file.
  // The given environment replaces the inherited one, so PATH has to be in it.
  auto g = procGroup::startGroup({"/bin/sh", "-c", "read x; echo \"$TANDREL_CORE_RUN\" > token"},
                                 dir.Path(), std::vector<std::string>{"PATH=/usr/bin:/bin"}, -1,
                                 -1, -1);
  ASSERT_TRUE(g);
  auto& p = **g;
  p.expectExit();
  EXPECT_TRUE(p.expectedExit());
  EXPECT_EQ(p.holds(), 1);
  auto release = p.busy();
  EXPECT_EQ(p.holds(), 2);
  release();
  // The start hold and busy's make 2; the first release leaves 1 and this one changes nothing.
  // started() likewise counts once, so the end is 0 and not below.
  release();
  p.started();
  p.started();
  EXPECT_EQ(p.holds(), 0);
  ASSERT_TRUE(p.done().WaitFor(5s));
  std::ifstream in(dir / "token");
  std::string token;
  std::getline(in, token);
  EXPECT_EQ(token, p.token());
  EXPECT_EQ(token.size(), 24u);
}

// The host side of the tree test below; runs only in a host started by it.
TEST(TreeHost, DISABLED_Core) {
  const auto report = procgroup::testing::TreeReport();
  if (!report) GTEST_SKIP() << "runs only as a tree's host";
  // After the script, sh takes "tree" as $0 and the report as $1.
  auto g = procGroup::startGroup({"/bin/sh", "-c", procgroup::testing::TreeScript(), "tree", *report},
                                 "", std::nullopt, -1, -1, -1);
  ASSERT_TRUE(g) << g.error().Message();
  procgroup::testing::AwaitKill();
}

TEST(ProcGroup, ACoresWholeTreeDiesWithItsKilledHost) {
  // The string names the disabled test above, so the two must be renamed together.
  procgroup::testing::ExpectTreeDiesWithHost("TreeHost.DISABLED_Core");
}

}  // namespace
}  // namespace tandrel::corejob
