// Small helpers of the copies tests: shell steps, scripted repositories and
// looks at what landed on disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "copies/project.h"

namespace tandrel::copies::testing {

inline bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

inline std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the script with sh, expecting success; its output without trailing line feeds.
inline std::string sh(const std::string& script) {
  const std::string cmd = "set -e; " + script + " 2>&1";
  FILE* f = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  const int rc = ::pclose(f);
  EXPECT_EQ(rc, 0) << script << "\n" << out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline constexpr const char* kGit =
    "git -c user.name=t -c user.email=t@t -c init.defaultBranch=main -c commit.gpgsign=false";

// A repository at dir with everything there committed; its head.
inline std::string commitAll(const std::string& dir) {
  sh("cd " + dir + " && (test -d .git || " + kGit + " init -q) && " + kGit + " add -A && " + kGit +
     " commit -qm c");
  return sh("git -C " + dir + " rev-parse HEAD");
}

inline projectGit systemGit() {
  projectGit g;
  g.path = "/usr/bin/git";
  return g;
}

}  // namespace tandrel::copies::testing
