// A helper of the core job tests.
#pragma once

#include <string_view>

namespace tandrel::corejob::testing {

// note is "pid N: command" with N a process id.
inline bool isLeftNote(std::string_view note, std::string_view command) {
  if (!note.starts_with("pid ")) return false;
  note.remove_prefix(4);
  size_t digits = 0;
  while (digits < note.size() && note[digits] >= '0' && note[digits] <= '9') ++digits;
  if (digits == 0) return false;
  note.remove_prefix(digits);
  return note.starts_with(": ") && note.substr(2) == command;
}

}  // namespace tandrel::corejob::testing
