// Running a built program as a child process, the way its users start it:
// arguments, extra environment, and where its standard streams go.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"

extern char** environ;

namespace tandrel::cli::testing {

struct Ran {
  int status = -1;  // the exit status; -1 when a signal ended it
  int signal = 0;
  std::string out, err;
};

// Where a standard stream goes: a file read back afterwards, a path such as
// /dev/full, or nowhere (the descriptor closed).
struct Streams {
  std::string out_path;  // empty: captured
  std::string err_path;
  bool close_out = false;

  static Streams OutTo(std::string path) { return {std::move(path), "", false}; }
  static Streams ErrTo(std::string path) { return {"", std::move(path), false}; }
  static Streams OutClosed() { return {"", "", true}; }
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> withEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& x : extra) {
    std::string key = x.substr(0, x.find('=') + 1);
    std::erase_if(env, [&](const std::string& v) { return v.starts_with(key); });
    env.push_back(x);
  }
  return env;
}

// Default handling of the requests a test sends, whatever the test runner
// ignores or blocks, and an empty signal mask.
struct spawnAttr {
  posix_spawnattr_t attr;
  spawnAttr() {
    posix_spawnattr_init(&attr);
    sigset_t def, none;
    sigemptyset(&def);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~spawnAttr() { posix_spawnattr_destroy(&attr); }
};

inline std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs program with args and waits for it.
inline Ran Run(const std::string& program, std::vector<std::string> args,
               const std::vector<std::string>& extra_env = {}, Streams streams = {},
               const std::string& dir = "") {
  base::testing::TempDir tmp;
  std::string out = streams.out_path.empty() ? tmp / "out" : streams.out_path;
  std::string err = streams.err_path.empty() ? tmp / "err" : streams.err_path;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (streams.close_out) {
    posix_spawn_file_actions_addclose(&fa, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  args.insert(args.begin(), program);
  std::vector<std::string> env = withEnv(extra_env);
  std::vector<char*> argv = cStrings(args), envp = cStrings(env);
  pid_t pid = -1;
  Ran ran;
  spawnAttr sa;
  if (posix_spawn(&pid, program.c_str(), &fa, &sa.attr, argv.data(), envp.data()) == 0) {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ran.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    ran.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
  }
  posix_spawn_file_actions_destroy(&fa);
  if (streams.out_path.empty()) ran.out = readAll(out);
  if (streams.err_path.empty()) ran.err = readAll(err);
  return ran;
}

}  // namespace tandrel::cli::testing
