// Whether a process still runs, as the tests of process groups and tool runs
// ask it: listed in /proc and neither a zombie nor dead ('Z', 'X', 'x').
#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tandrel::base::testing {

inline bool IsAlive(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The state follows the command name, which may itself hold ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace tandrel::base::testing
