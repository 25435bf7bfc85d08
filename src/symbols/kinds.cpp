// The two kind families.
#include "symbols/kinds.h"

#include <array>

namespace tandrel::symbols {

// Compares the whole text, case included, so "Class", an empty kind or an unlisted one gives
// false.
bool IsTypeLike(std::string_view kind) {
  static constexpr std::array<std::string_view, 9> kTypes = {
      "enum", "actor", "class", "module", "object", "struct", "protocol", "extension", "interface"};
  for (std::string_view k : kTypes) {
    if (k == kind) return true;
  }
  return false;
}

// Shares no entry with the list in IsTypeLike, so no kind is in both families; "property" is in
// neither.
bool IsCallable(std::string_view kind) {
  static constexpr std::array<std::string_view, 5> kCallables = {"macro", "method", "function", "subscript",
                                                                 "constructor"};
  for (std::string_view k : kCallables) {
    if (k == kind) return true;
  }
  return false;
}

}  // namespace tandrel::symbols
