// A process tree that must die with the program that started it, however
// that program dies. The host is this test program started again to run one
// disabled test (TREE_HOST_TEST below), which starts TreeScript through its
// owner's interface and waits to be killed; the test kills the host and then
// waits, at most a second, for every process of the tree to be gone.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/child.h"
#include "base/testing/temp_dir.h"

namespace tandrel::procgroup::testing {

// The host learns where the tree reports from this variable.
inline constexpr const char* kTreeReportVar = "TANDREL_TEST_TREE_REPORT";

// A script for sh -c taking the report path as $1: the leader starts a child,
// a grandchild (through a shell of its own) and a grandchild that leaves the
// group (setsid); each writes "KIND PID" to the report, then sleeps.
inline std::string TreeScript() {
  return R"(exec 3>"$1"
sh -c 'echo "child $$" >&3; exec sleep 300' &
sh -c 'sh -c '\''echo "grandchild $$" >&3; exec sleep 300'\'' & wait' &
sh -c 'setsid sh -c '\''echo "escapee $$" >&3; exec sleep 300'\'' & wait' &
wait
)";
}

// Host side: the report path when this program runs as a tree's host.
inline std::optional<std::string> TreeReport() {
  const char* v = std::getenv(kTreeReportVar);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Host side: waits for the test to kill this program.
[[noreturn]] inline void AwaitKill() {
  for (;;) ::pause();
}

namespace detail {

inline int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

inline bool waitReadable(int fd, std::chrono::steady_clock::time_point until) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n == 0) return false;
  }
}

}  // namespace detail

// Test side: runs host_test ("Suite.DISABLED_Name") of this program as the
// host, reads the tree's report, ends the host with sig and expects the
// child, the grandchild and the escapee gone within a second.
inline void ExpectTreeDiesWithHost(const std::string& host_test, int sig = SIGKILL) {
  using namespace std::chrono_literals;
  base::testing::TempDir dir;
  const std::string report = dir / "report";
  ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
  // Opened first, without waiting for a writer, so a host that fails early
  // cannot leave the test blocked on the open.
  const int in = ::open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(in, 0);
  char self[4096];
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  ::setenv(kTreeReportVar, report.c_str(), 1);
  base::testing::Child host({self, "--gtest_filter=" + host_test, "--gtest_also_run_disabled_tests"});
  ::unsetenv(kTreeReportVar);
  ASSERT_TRUE(host.Started());
  const int host_fd = detail::pidfdOpen(host.Pid());
  ASSERT_GE(host_fd, 0);

  // The host's start may take a while under the sanitizers; its death ends the wait.
  std::map<std::string, pid_t> tree;
  std::string text;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (tree.size() < 3 && std::chrono::steady_clock::now() < give_up) {
    pollfd p[2] = {{in, POLLIN, 0}, {host_fd, POLLIN, 0}};
    if (::poll(p, 2, 100) < 0) continue;
    char buf[256];
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    std::istringstream lines(text);
    std::string kind;
    pid_t pid;
    while (lines >> kind >> pid) tree[kind] = pid;
    if ((p[1].revents & POLLIN) != 0) break;
  }
  ::close(in);
  ASSERT_EQ(tree.size(), 3u) << "the tree reported: " << text;

  std::vector<std::pair<std::string, int>> members;
  for (const auto& [kind, pid] : tree) {
    const int fd = detail::pidfdOpen(pid);
    ASSERT_GE(fd, 0) << kind << " " << pid << " is gone before the host";
    members.emplace_back(kind, fd);
  }
  host.Send(sig);
  host.Wait();
  ::close(host_fd);

  const auto until = std::chrono::steady_clock::now() + 1s;
  for (const auto& [kind, fd] : members) {
    if (!detail::waitReadable(fd, until)) {
      ADD_FAILURE() << "the " << kind << " " << tree[kind] << " outlived its host";
      ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    }
    ::close(fd);
  }
}

}  // namespace tandrel::procgroup::testing
