// Groups with real children: ending a whole tree (escapees included) under a
// context, the 1223 report for members the group ended, signals and probes.
#include "procgroup/procgroup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/testing/alive.h"
#include "procgroup/testing/tree.h"

namespace tandrel::procgroup {
namespace {

using namespace std::chrono_literals;

// Lines a child prints, seen while it runs.
class Lines {
 public:
  // The sink keeps a pointer to this object, so a Lines must outlive the command writing into it;
  // the tests declare it before their Cmd. A chunk may end in the middle of a line, so it is only
  // appended here and All does the splitting.
  Output Sink() {
    return Output::Sink([this](std::string_view chunk) {
      std::lock_guard lock(mu_);
      text_.append(chunk);
    });
  }
  // Waits until n whole lines have arrived.
  std::vector<std::string> First(size_t n) {
    // Polls up to 1000 times, 10 ms apart, so it gives up after about ten seconds. It may return
    // more than n lines, or fewer at the end, so callers check what they got.
    for (int i = 0; i < 1000; ++i) {
      auto lines = All();
      if (lines.size() >= n) return lines;
      std::this_thread::sleep_for(10ms);
    }
    return All();
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    std::istringstream in(text_);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    // getline also yields a last piece that has no newline yet. Dropping it keeps "12" from being
    // read as a pid while "1234\n" is still arriving. With no text at all out is empty, and the
    // first test avoids popping from it.
    if (!text_.empty() && text_.back() != '\n') out.pop_back();
    return out;
  }

 private:
  // Guards text_, which the sink appends to while the test's thread reads it.
  std::mutex mu_;
  std::string text_;
};

TEST(Group, ContextEndEndsTheWholeTreeAndItsEscapees) {
  Lines lines;
  // Without job control a background child is not a group leader, so setsid does not fork and $!
  // is still the pid of the sleep that left the group.
  Cmd cmd("/bin/sh",
          {"-c", "sleep 300 & echo $!; sleep 300 & echo $!; setsid sleep 300 & echo $!; wait"});
  cmd.stdout_to = lines.Sink();
  Group group;
  ASSERT_TRUE(group.Start(cmd, 1).has_value());
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 1s);
  const auto printed = lines.First(3);
  ASSERT_EQ(printed.size(), 3u);
  // The shell itself and its three sleeps, four processes in all; only the setsid one counts as
  // having left the group below.
  std::vector<pid_t> pids{cmd.Pid()};
  for (const auto& p : printed) pids.push_back(std::stoi(p));
  for (pid_t pid : pids) EXPECT_TRUE(base::testing::IsAlive(pid)) << pid;
  EXPECT_EQ(group.LeftGroup().size(), 1u);

  // Every process here would run for 300 seconds, so only the context's end can bring this wait
  // back in time. The checks after it do not poll: the tree must be gone when the call returns.
  auto s = group.WaitContext(ctx, cmd, 3s);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(base::Is(s.error(), base::ErrDeadlineExceeded));
  for (pid_t pid : pids) EXPECT_FALSE(base::testing::IsAlive(pid)) << pid;
  EXPECT_TRUE(base::Is(group.Probe().error(), ErrProcessDone));
}

TEST(Group, ANormalEndStillEndsWhatTheCommandLeftBehind) {
  // The sleep gives up both output streams, so it does not hold the captured stderr open; this
  // case is about a leftover process alone, not about held output.
  Cmd cmd("/bin/sh", {"-c", "sleep 300 >/dev/null 2>&1 & echo $! >&2; exit 4"});
  cmd.stderr_to = Output::Capture();
  Group group;
  ASSERT_TRUE(group.Start(cmd, 1).has_value());
  auto s = group.WaitContext(base::Background(), cmd, 3s);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "exit status 4");
  EXPECT_FALSE(base::testing::IsAlive(std::stoi(cmd.Stderr())));
}

// A capture script that fails and leaves its app running, the app holding
// the script's output: the wait ends with the script's own exit.
TEST(Group, OutputHeldByWhatTheCommandLeftBehindEndsTheWaitAfterTheGrace) {
  struct Case {
    std::string_view name;
    std::string script;
    std::chrono::milliseconds grace;
    std::string error;    // "" for success
    std::string printed;  // what stderr holds, "$!" for the leftover's pid
  };
  const Case cases[] = {
      // Ended once the grace is over.
      {"still running", "sleep 300 & echo $! >&2; exit 4", 200ms, "exit status 4", "$!"},
      // Writes within the grace and ends on its own: its output is kept.
      {"ends within the grace", "(sleep 0.1; echo late >&2) & exit 0", 20000ms, "", "late\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cmd cmd("/bin/sh", {"-c", c.script});
    cmd.stderr_to = Output::Capture();
    Group group;
    ASSERT_TRUE(group.Start(cmd, 1).has_value());
    // A backstop longer than the 20 second grace. If the wait hung until then, the context's error
    // would show up in place of the expected message.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 60s);
    auto s = group.WaitContext(ctx, cmd, c.grace);
    EXPECT_EQ(s ? "" : s.error().Message(), c.error);
    // "$!" is a marker and is not compared itself: stderr then holds a pid, which differs on each
    // run, so the test checks that the process is gone.
    if (c.printed == "$!") EXPECT_FALSE(base::testing::IsAlive(std::stoi(cmd.Stderr())));
    else EXPECT_EQ(cmd.Stderr(), c.printed);
  }
}

// A kernel exit status holds 0 to 255, so 1223 can't come from the child; it marks a member ended
// through the group. A signal the child raised itself keeps code -1 and its number.
TEST(Group, MembersTheGroupEndedReport1223AndCrashesTheirSignal) {
  struct Case {
    std::string_view name;
    std::string script;
    int group_signal;  // 0: none
    std::string error;
    int code;
    int signal;
  };
  // exec puts sleep in the shell's place, so the group's signal ends the very process that
  // cmd.Wait reports on.
  const Case cases[] = {
      {"terminated by the group", "exec sleep 300", kSignalTerminate, "exit status 1223", 1223, 0},
      {"killed by the group", "exec sleep 300", kSignalKill, "exit status 1223", 1223, 0},
      {"crash", "kill -SEGV $$", 0, "signal: segmentation fault", -1, SIGSEGV},
      {"own exit code", "exit 5", 0, "exit status 5", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cmd cmd("/bin/sh", {"-c", c.script});
    Group group;
    ASSERT_TRUE(group.Start(cmd, 1).has_value());
    if (c.group_signal != 0) {
      // Probe is repeated until the group has a live member. The join comes before cmd.Wait, so
      // the signal has been sent while the child is still unwaited for.
      std::thread([&] {
        while (!group.Probe().has_value()) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(group.Signal(c.group_signal).has_value());
      }).join();
    }
    auto s = cmd.Wait();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), c.error);
    EXPECT_EQ(ExitCodeOf(s.error()), c.code);
    EXPECT_EQ(cmd.Exit()->signal, c.signal);
    group.Close();
  }
}

TEST(Group, SignalsOtherThanTerminateAndKillAreRefused) {
  Cmd cmd("/bin/sh", {"-c", "sleep 300 & sleep 300"});
  Group group;
  ASSERT_TRUE(group.Start(cmd, 0).has_value());
  auto s = group.Signal(2);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(base::Is(s.error(), ErrUnsupported));
  EXPECT_EQ(s.error().Message(), "unsupported operation");
  // The refusal must not have delivered anything: the members still answer the probe until Close
  // ends them.
  EXPECT_TRUE(group.Probe().has_value());
  group.Close();
}

TEST(Group, ProbeAndSignalWithoutLiveMembers) {
  // A group that never started answers like one whose members have all ended, except that listing
  // succeeds with an empty list.
  Group fresh;
  EXPECT_EQ(fresh.Probe().error().Message(), "os: process already finished");
  EXPECT_EQ(fresh.Signal(kSignalKill).error().Message(), "os: process already finished");
  EXPECT_TRUE(fresh.Processes().value().empty());

  Cmd cmd("/bin/true", {});
  Group ended;
  ASSERT_TRUE(ended.Start(cmd, 1).has_value());
  ASSERT_TRUE(cmd.Wait().has_value());
  EXPECT_TRUE(base::Is(ended.Probe().error(), ErrProcessDone));
}

TEST(Group, ListsEveryMemberOfALargeGroup) {
  Lines lines;
  // "ready" is printed after the loop, so all 40 sleeps exist by then; with the shell that makes
  // the 41 members expected below.
  Cmd cmd("/bin/sh", {"-c", "for i in $(seq 40); do sleep 300 & done; echo ready; wait"});
  cmd.stdout_to = lines.Sink();
  Group group;
  ASSERT_TRUE(group.Start(cmd, 1).has_value());
  ASSERT_EQ(lines.First(1), std::vector<std::string>{"ready"});
  auto ids = group.Processes();
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->size(), 41u);
  group.Close();
  // The ids were taken before Close, and each must be gone as soon as it returns.
  for (uint64_t id : *ids) EXPECT_FALSE(base::testing::IsAlive(static_cast<pid_t>(id)));
}

TEST(Group, ContextEndTerminatesThenKillsAfterTheGrace) {
  struct Case {
    std::string_view name;
    std::string on_term;  // the command's trap for signal 15
    std::string printed;
  };
  const Case cases[] = {
      // Exits with its own error within the grace: the context's error still wins.
      {"exits on terminate", "echo term; exit 7", "term"},
      // Ignores signal 15: killed once the grace is over.
      {"ignores terminate", "echo term", "term"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines;
    // "up" is printed after the trap is set. Cancelling before that line arrives could end the
    // shell by signal 15's default action, and "term" would never be printed.
    Cmd cmd("/bin/sh",
            {"-c", "trap '" + c.on_term + "' TERM; echo up; while :; do sleep 0.05; done"});
    cmd.stdout_to = lines.Sink();
    Group group;
    ASSERT_TRUE(group.Start(cmd, 1).has_value());
    auto [ctx, cancel] = base::WithCancel(base::Background());
    ASSERT_EQ(lines.First(1), std::vector<std::string>{"up"});
    cancel();
    auto s = group.WaitContext(ctx, cmd, 300ms);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(base::Is(s.error(), base::ErrCanceled));
    // All does not wait, so the output must have arrived by the time WaitContext returned. One
    // "term" also means the trap ran once.
    EXPECT_EQ(lines.All(), (std::vector<std::string>{"up", c.printed}));
    EXPECT_FALSE(base::testing::IsAlive(cmd.Pid()));
  }
}

TEST(Group, FailedStartLeavesTheGroupNew) {
  Cmd cmd("/nonexistent/tool", {});
  Group group;
  auto s = group.Start(cmd, 1);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "fork/exec /nonexistent/tool: No such file or directory");
  EXPECT_EQ(group.Id(), 0);
  // A new group can still take a command.
  Cmd next("/bin/true", {});
  ASSERT_TRUE(group.Start(next, 1).has_value());
  EXPECT_TRUE(group.WaitContext(base::Background(), next, 3s).has_value());
}

// The host side of the tree tests below; runs only in a host started by them.
TEST(TreeHost, DISABLED_Group) {
  const auto report = testing::TreeReport();
  if (!report) GTEST_SKIP() << "runs only as a tree's host";
  Group group;
  // "tree" becomes $0 of the script and the report path its $1.
  Cmd cmd("/bin/sh", {"-c", testing::TreeScript(), "tree", *report});
  ASSERT_TRUE(group.Start(cmd, 1).has_value());
  testing::AwaitKill();
}

TEST(Group, TheWholeTreeDiesWithItsHostHoweverTheHostDies) {
  // SIGKILL can't be caught, so in that round no destructor or handler of the host can help end
  // the tree.
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    testing::ExpectTreeDiesWithHost("TreeHost.DISABLED_Group", sig);
  }
}

}  // namespace
}  // namespace tandrel::procgroup
