// What the store's tests share: a temporary folder, child processes (the
// store_peer program and the sqlite3 shell), a way into a handle's insides and
// the statements its writer runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "store/store.h"

extern char** environ;

namespace tandrel::store {

struct StoreTestHook {
  static Conn& writer(Store& s) { return *s.wdb_; }
  static base::Chan<Conn*>& readers(Store& s) { return s.readers_; }
  static Conn& watcher(Store& s) { return *s.watch_; }
};

namespace storetest {

using TempDir = base::testing::TempDir;

// The text of every statement the store's writer starts while fn runs.
inline std::vector<std::string> TracedSQL(Store& s, const std::function<void()>& fn) {
  std::mutex mu;
  std::vector<std::string> seen;
  Conn& conn = StoreTestHook::writer(s);
  conn.Trace([&](std::string_view sql) {
    std::lock_guard lock(mu);
    seen.emplace_back(sql);
  });
  fn();
  conn.Trace(nullptr);
  return seen;
}

// Debian's sqlite3 shell run on a store file: sql (one or more statements) as
// its argument, its output and errors together, and its wait status.
inline base::testing::Ran Shell(const std::string& db, const std::string& sql,
                                std::string_view options = "-bail") {
  return base::testing::Run("sqlite3 " + std::string(options) + " " +
                            base::testing::ShellQuote(db) + " " + base::testing::ShellQuote(sql) +
                            " 2>&1");
}

// How many of the statements begin with prefix.
inline size_t Starting(const std::vector<std::string>& seen, std::string_view prefix) {
  return std::ranges::count_if(seen, [&](const std::string& s) { return s.starts_with(prefix); });
}

// A child process with its standard input and output on pipes when asked.
class Child {
 public:
  Child(const std::vector<std::string>& argv, bool pipe_in, bool pipe_out) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipe_in && ::pipe2(in, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
      in_ = in[1];
    }
    if (pipe_out && ::pipe2(out, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
      out_ = out[0];
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (in[0] >= 0) ::close(in[0]);
    if (out[1] >= 0) ::close(out[1]);
  }
  ~Child() {
    closeInput();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void Write(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(in_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // One line of the child's output without its line feed; false at its end.
  bool ReadLine(std::string& line) {
    line.clear();
    char c;
    while (::read(out_, &c, 1) == 1) {
      if (c == '\n') return true;
      line += c;
    }
    return !line.empty();
  }
  // The exit status as waitpid gives it.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

}  // namespace storetest
}  // namespace tandrel::store
