// Texts read by ASCII's rules, where only C's six white-space bytes are white
// space (a query, a typed line, a core's message): Unicode's are in unicode.h.
#pragma once

#include <string_view>

namespace tandrel::text {

// s without the ASCII white space at either end (space, \t, \n, \v, \f, \r);
// every other byte, and every other character, is kept.
constexpr std::string_view TrimASCIISpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace tandrel::text
