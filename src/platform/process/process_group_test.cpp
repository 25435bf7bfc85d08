// Process groups with real children: the spawner thread, what a child
// inherits, and a group that ends its members and its escapees.
#include "platform/process/process_group.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/alive.h"
#include "base/testing/programs.h"
#include "platform/process/guardian.h"
#include "platform/process/pidfd.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {
namespace {

struct Piped {
  UniqueFd read_end;
  UniqueFd write_end;
};
Piped makePipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::string readLine(int fd) {
  std::string out;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') out.push_back(c);
  return out;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

SpawnSpec shell(std::string script) {
  SpawnSpec s;
  s.path = "/bin/sh";
  s.argv = {"sh", "-c", std::move(script)};
  s.env = {"PATH=/usr/bin:/bin"};
  return s;
}

// Starts script as the group's leader, its standard output the read end
// returned; no leader when the start failed.
struct Talking {
  std::shared_ptr<Child> leader;
  UniqueFd out;
};
Talking startTalking(ProcessGroup& group, std::string script) {
  Piped pipe = makePipe();
  SpawnSpec s = shell(std::move(script));
  s.stdout_fd = pipe.write_end.Get();
  auto leader = group.Start(s);
  EXPECT_TRUE(leader.has_value()) << (leader ? "" : leader.error().Message());
  return {leader ? *leader : nullptr, std::move(pipe.read_end)};
}

TEST(Spawn, ChildOutlivesTheThreadThatAskedForIt) {
  // The parent-death signal is tied to the forking thread; children are forked
  // by the spawner thread, so a worker that returns does not take them along.
  std::shared_ptr<Child> child;
  std::thread([&] {
    auto c = Spawn(shell("exec sleep 30"));
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    child = *c;
  }).join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(child->Poll().has_value());
  EXPECT_TRUE(base::testing::IsAlive(child->Pid()));
  ASSERT_TRUE(child->Kill(SIGKILL).has_value());
  const RawExit e = child->Reap();
  EXPECT_FALSE(e.exited);
  EXPECT_EQ(e.signal, SIGKILL);
  EXPECT_TRUE(base::Is(child->Kill(SIGTERM).error(), ErrProcessDone));
}

TEST(Spawn, ChildGetsOnlyItsEnvironmentThreeStreamsAndDefaultSignals) {
  // This program ignores SIGPIPE and leaks a descriptor without O_CLOEXEC;
  // neither may reach the child.
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old);
  UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked.Valid());

  Piped out = makePipe();
  SpawnSpec s = shell("env; grep SigIgn /proc/$$/status; ls /proc/$$/fd");
  s.env = {"PATH=/usr/bin:/bin", "ONLY=this"};
  s.stdout_fd = out.write_end.Get();
  auto child = Spawn(s);
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  out.write_end.Reset();
  const std::string text = readAll(out.read_end.Get());
  EXPECT_TRUE((*child)->Reap().exited);

  std::istringstream lines(text);
  std::vector<std::string> env, fds;
  std::string sig_ign, line;
  while (std::getline(lines, line)) {
    if (line.starts_with("SigIgn:")) {
      sig_ign = line;
    } else if (line.find('=') != std::string::npos) {
      env.push_back(line);
    } else {
      fds.push_back(line);
    }
  }
  // sh adds PWD itself.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("PWD="); });
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/usr/bin:/bin", "ONLY=this"}));
  EXPECT_EQ(sig_ign, "SigIgn:\t0000000000000000");
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Spawn, FailuresNameTheStep) {
  char tmpl[] = "/tmp/tandrel-spawn-XXXXXX";
  UniqueFd plain(::mkstemp(tmpl));
  ASSERT_TRUE(plain.Valid());
  struct Case {
    std::string_view name;
    std::string path;
    std::string dir;
    std::string text;
    SpawnStep step;
  };
  const Case cases[] = {
      {"missing program", "/nonexistent/tool", "", "fork/exec /nonexistent/tool: No such file or directory",
       SpawnStep::kExec},
      {"not executable", tmpl, "", std::string("fork/exec ") + tmpl + ": Permission denied", SpawnStep::kExec},
      {"missing folder", "/bin/true", "/nonexistent/dir", "chdir /nonexistent/dir: No such file or directory",
       SpawnStep::kChdir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnSpec s;
    s.path = c.path;
    s.argv = {"x"};
    s.dir = c.dir;
    auto r = Spawn(s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.text);
    const auto* f = base::As<SpawnFailure>(r.error());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->step, c.step);
  }
  ::unlink(tmpl);
}

TEST(RunToken, AppendsToAnOuterGroupsToken) {
  struct Case {
    std::string_view name;
    std::vector<std::string> env;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"none yet", {"A=1"}, {"A=1", "TANDREL_GROUP_RUN=tok"}},
      {"outer group", {"TANDREL_GROUP_RUN=outer", "A=1"}, {"TANDREL_GROUP_RUN=outer:tok", "A=1"}},
      {"empty value", {"TANDREL_GROUP_RUN="}, {"TANDREL_GROUP_RUN=tok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithRunToken(c.env, "tok"), c.want);
  }
}

TEST(ProcessGroup, ScansKeepNamesWithSpacesAndParentheses) {
  // The kernel's name sits between parentheses in /proc/PID/stat and may
  // itself hold spaces and parentheses; the fields after it must still count.
  ProcessGroup group;
  auto [leader, out] = startTalking(
      group,
      "printf 'm) (x y' > /proc/self/comm; "
      "setsid sh -c \"printf 'e) (x y' > /proc/self/comm; echo; sleep 300; :\" & wait");
  ASSERT_TRUE(leader);
  readLine(out.Get());

  auto names = [](const std::vector<ProcessInfo>& found) {
    std::vector<std::string> out;
    for (const auto& p : found) out.push_back(p.name);
    return out;
  };
  using ::testing::Contains;
  using ::testing::Not;
  auto members = group.Members();
  ASSERT_TRUE(members.has_value());
  EXPECT_THAT(names(*members), Contains("m) (x y"));
  EXPECT_THAT(names(*members), Contains("e) (x y"));
  const auto escapees = names(group.Escapees());
  EXPECT_THAT(escapees, Contains("e) (x y"));
  EXPECT_THAT(escapees, Not(Contains("m) (x y")));
  group.Close();
}

TEST(ProcessGroup, CloseEndsMembersAndEscapees) {
  ProcessGroup group;
  auto [leader, out] = startTalking(group,
                                    "sleep 300 & echo $!; setsid sleep 300 & echo $!; "
                                    "sh -c 'sleep 300 & echo $!; wait' & wait");
  ASSERT_TRUE(leader);
  const pid_t member = std::stoi(readLine(out.Get()));
  const pid_t escapee = std::stoi(readLine(out.Get()));
  const pid_t grandchild = std::stoi(readLine(out.Get()));
  EXPECT_EQ(group.Id(), leader->Pid());
  EXPECT_EQ(::getpgid(member), group.Id());
  EXPECT_EQ(::getpgid(grandchild), group.Id());

  // setsid forks when it is already a group leader; the escapee is the sleep.
  std::vector<pid_t> escaped;
  for (int i = 0; i < 200 && escaped.empty(); ++i) {
    for (const auto& e : group.Escapees()) {
      if (e.name == "sleep") escaped.push_back(e.pid);
    }
    if (escaped.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(escaped, std::vector<pid_t>{escapee});
  auto members = group.Members();
  ASSERT_TRUE(members.has_value());
  EXPECT_GE(members->size(), 5u);  // two shells, three sleeps

  group.Close();
  for (pid_t pid : {leader->Pid(), member, escapee, grandchild}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(base::testing::IsAlive(pid));
  }
  EXPECT_TRUE(leader->Reaped());
  EXPECT_TRUE(group.Ledger()->Decide(leader->Reap()).code == kExitEndedByGroup);
  EXPECT_TRUE(base::Is(group.Signal(SIGTERM).error(), ErrProcessDone));
}

TEST(ProcessGroup, CloseAfterAKillWaitsForTheEscapeesItHit) {
  // An exiting process loses its environment before it frees its memory and
  // becomes a zombie, so no scan knows the escapee meanwhile: Close must wait
  // for those an earlier kill reached. Half a gigabyte to free makes the
  // window long enough to see.
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  ProcessGroup group;
  auto [leader, out] = startTalking(
      group,
      "setsid python3 -c 'import time; b = b\"x\" * (1 << 29); print(flush=True); "
      "time.sleep(300)' & echo $!; wait");
  ASSERT_TRUE(leader);
  const pid_t escapee = std::stoi(readLine(out.Get()));
  readLine(out.Get());  // the memory is filled
  ASSERT_TRUE(group.Signal(SIGKILL));
  group.Close();
  EXPECT_FALSE(base::testing::IsAlive(escapee));
}

// This program's children whose command name is name, from every thread's list.
std::vector<pid_t> childrenNamed(std::string_view name) {
  std::vector<pid_t> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string c;
      std::getline(comm, c);
      if (c == name) out.push_back(pid);
    }
  }
  return out;
}

// The guardians among our children once the one just started has named
// itself: it does so after its exec, which a loaded machine may not have
// reached when the group's start returns.
std::vector<pid_t> guardiansOnceNamed(pid_t started) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<pid_t> found = childrenNamed("tandrel-guard");
  while (std::find(found.begin(), found.end(), started) == found.end() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    found = childrenNamed("tandrel-guard");
  }
  return found;
}

TEST(ProcessGroup, OneGuardianStandsOutsideEveryGroupAndOutlivesTheirClose) {
  ProcessGroup first, second;
  auto [a, a_out] = startTalking(first, "echo up; exec sleep 300");
  auto [b, b_out] = startTalking(second, "echo up; exec sleep 300");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(readLine(a_out.Get()), "up");
  EXPECT_EQ(readLine(b_out.Get()), "up");
  const pid_t guardian = detail::GuardianPid();
  ASSERT_GT(guardian, 0);
  EXPECT_EQ(guardiansOnceNamed(guardian), std::vector<pid_t>{guardian});
  // Its own session: neither a group's end nor a terminal's signals reach it.
  EXPECT_EQ(::getsid(guardian), guardian);
  for (ProcessGroup* g : {&first, &second}) {
    auto members = g->Members();
    ASSERT_TRUE(members.has_value());
    for (const auto& m : *members) EXPECT_NE(m.pid, guardian);
  }
  first.Close();
  second.Close();
  EXPECT_FALSE(base::testing::IsAlive(a->Pid()));
  EXPECT_FALSE(base::testing::IsAlive(b->Pid()));
  // It stays for the groups to come; a failed start changes nothing.
  SpawnSpec s = shell("true");
  s.path = "/nonexistent/tool";
  ProcessGroup failed;
  EXPECT_FALSE(failed.Start(s).has_value());
  EXPECT_EQ(detail::GuardianPid(), guardian);
  EXPECT_EQ(childrenNamed("tandrel-guard"), std::vector<pid_t>{guardian});
}

TEST(ProcessGroup, AGuardianThatDiesIsReapedAndReplaced) {
  ProcessGroup group;
  auto [leader, out] = startTalking(group, "echo up; exec sleep 300");
  ASSERT_TRUE(leader);
  EXPECT_EQ(readLine(out.Get()), "up");
  const pid_t old = detail::GuardianPid();
  ASSERT_GT(old, 0);
  UniqueFd gone(detail::PidfdOpen(old));
  ASSERT_TRUE(gone.Valid());
  ASSERT_EQ(::kill(old, SIGKILL), 0);
  pollfd p{.fd = gone.Get(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  // The next group finds it gone, reaps it and starts another (which hears
  // of the group still live as well).
  ProcessGroup next;
  auto [started, next_out] = startTalking(next, "true");
  ASSERT_TRUE(started);
  const pid_t now = detail::GuardianPid();
  EXPECT_NE(now, old);
  EXPECT_EQ(guardiansOnceNamed(now), std::vector<pid_t>{now});
  group.Close();
}

}  // namespace
}  // namespace tandrel::platform
