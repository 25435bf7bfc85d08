// What gitx's tests share: a git set-up that ignores the machine's own
// configuration, scripted repositories built with real git, and a scope for
// pointing gitx at another git program.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "gitx/command.h"

namespace tandrel::gitx::testing {

inline void WriteFile(const std::string& path, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

using base::testing::ReadFile;

// Points git at a private home with a fixed identity and branch name, so the
// machine's configuration never shapes a test's repository. Once per process;
// the home is removed when the process ends.
inline void IsolateGit() {
  static const base::testing::TempDir home;
  static const bool isolated = [] {
    WriteFile(home / ".gitconfig",
              "[user]\n\tname = Test Author\n\temail = author@example.com\n"
              "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    ::setenv("HOME", home.Path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    return true;
  }();
  (void)isolated;
}

// Runs a shell script in dir (set -e); the test fails when it does.
inline void Sh(const std::string& dir, const std::string& script) {
  IsolateGit();
  std::string cmd = "cd " + base::testing::ShellQuote(dir) + " && ( set -e\n" + script + "\n)";
  int rc = std::system(cmd.c_str());
  ASSERT_EQ(rc, 0) << "script failed in " << dir << ":\n" << script;
}

// Runs a command and returns its standard output without the final newline.
inline std::string ShOut(const std::string& dir, const std::string& script) {
  IsolateGit();
  std::string cmd = "cd " + base::testing::ShellQuote(dir) + " && ( " + script + " )";
  std::string out = base::testing::Run(cmd).Stdout;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A fresh repository in dir with one commit of file "a.txt".
inline void InitRepo(const std::string& dir) {
  Sh(dir, "git init -q . && printf 'one\\n' > a.txt && git add a.txt && git commit -qm first");
}

// A git program that logs each run's arguments (one line per run) to log and
// then runs the real git, so tests can see which runs happened.
inline std::string LoggingGit(const base::testing::TempDir& tmp, const std::string& log) {
  std::string path = tmp / "logging-git";
  WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + base::testing::ShellQuote(log) + "\nexec git \"$@\"\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Restores the git program after a test that points it elsewhere.
struct ProgramScope {
  explicit ProgramScope(std::string p) { SetProgram(std::move(p)); }
  ~ProgramScope() { SetProgram("git"); }
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;
};

inline int CountLines(const std::string& text, std::string_view needle) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace tandrel::gitx::testing
