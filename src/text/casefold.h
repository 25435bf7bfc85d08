// Names compared ignoring case by Unicode simple case folding.
#pragma once

#include <string_view>

namespace tandrel::text {

// The code point r folds to; r itself when it has no folding.
char32_t SimpleFold(char32_t r);
// Whether a and b are equal once each code point is folded.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace tandrel::text
