// Texts joined with a separator between them, as messages and paths write lists.
#pragma once

#include <string>
#include <string_view>

namespace tandrel::base {

template <class Range>
std::string Join(const Range& parts, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += sep;
    out += part;
    first = false;
  }
  return out;
}

}  // namespace tandrel::base
