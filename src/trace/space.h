// Unicode white space as the trace format trims it: \t \n \v \f \r, space,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000 (not the "Zs" category alone). Invalid UTF-8 is never white space.
#pragma once

#include <string_view>

namespace tandrel::trace::detail {

std::string_view TrimSpace(std::string_view s);

}  // namespace tandrel::trace::detail
