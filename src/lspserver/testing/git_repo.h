// A git repository for tests and benchmarks: the files of a folder committed
// once, so the server can read them back at that commit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tandrel::lspserver::testing {

// What a shell command printed, without its final line feeds.
inline std::string CommandOutput(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  char buf[256];
  while (f && std::fgets(buf, sizeof buf, f)) out += buf;
  if (f) ::pclose(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Makes dir a repository holding its files in one commit; the commit id, or
// empty when git failed.
inline std::string CommitAll(const std::string& dir) {
  const std::string git = "git -C '" + dir + "' -c user.name=t -c user.email=t@t ";
  if (std::system((git + "init -q && " + git + "add -A && " + git + "commit -q -m one").c_str()) !=
      0) {
    return "";
  }
  return CommandOutput("git -C '" + dir + "' rev-parse HEAD");
}

}  // namespace tandrel::lspserver::testing
