// A program a test starts and talks to while it runs: its standard output is
// read line by line or whole, signals are sent to it, and it is killed and
// reaped if the test ends first. It starts with SIGINT, SIGTERM and SIGPIPE
// at their defaults and nothing blocked, whatever the test runner set.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tandrel::base::testing {

// Which of a child's standard streams the test holds: its input (Write,
// CloseInput) and its output (ReadLine, ReadRest). An output not held is the
// test's own.
struct ChildPipes {
  bool in = false;
  bool out = true;
};

class Child {
 public:
  // argv[0] is the program's path, or a name looked up in PATH.
  explicit Child(std::vector<std::string> argv, ChildPipes pipes = {}) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipes.in) {
      EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    }
    if (pipes.out) {
      EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &fa, &attr, args.data(), environ) != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start " << argv[0];
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (in[0] >= 0) ::close(in[0]);
    if (out[1] >= 0) ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
  }

  bool Started() const { return pid_ > 0; }

  // Writes all of text to its standard input.
  void Write(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(in_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next line of its standard output without the line feed; "" at its end.
  std::string ReadLine() {
    std::string line;
    ReadLine(line);
    return line;
  }
  // The next line into line; false at the end of its output with nothing read.
  bool ReadLine(std::string& line) {
    line.clear();
    char c;
    while (::read(out_, &c, 1) == 1) {
      if (c == '\n') return true;
      line += c;
    }
    return !line.empty();
  }
  // As ReadLine, but false too once `within` has passed with no whole line:
  // a child that stops talking fails the test instead of hanging it.
  bool ReadLine(std::string& line, std::chrono::milliseconds within) {
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (char c;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      if (::read(out_, &c, 1) != 1) return !line.empty();
      if (c == '\n') return true;
      line += c;
    }
  }
  // The rest of its standard output, up to its end.
  std::string ReadRest() {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  void Send(int sig) { ::kill(pid_, sig); }
  // Its wait status, once reaped.
  int Wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return status;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace tandrel::base::testing
