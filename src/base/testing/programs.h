// What tests share for driving outside programs (python3, node, jq, strace):
// whether one is installed, a text as one shell word, and a command's
// standard output.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::base::testing {

inline bool HaveProgram(std::string_view name) {
  std::string cmd = "command -v " + std::string(name) + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A text as one shell word.
inline std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// A shell command's standard output and its wait status (-1 when it could
// not be started).
struct Ran {
  std::string Stdout;
  int Status = -1;
};

inline Ran Run(const std::string& command) {
  Ran ran;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return ran;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) ran.Stdout.append(buf, n);
  ran.Status = ::pclose(p);
  return ran;
}

// The standard output of a shell command, or nullopt when it does not exit 0.
inline std::optional<std::string> Output(const std::string& command) {
  Ran ran = Run(command);
  if (ran.Status == -1 || !WIFEXITED(ran.Status) || WEXITSTATUS(ran.Status) != 0) {
    return std::nullopt;
  }
  return std::move(ran.Stdout);
}

}  // namespace tandrel::base::testing
