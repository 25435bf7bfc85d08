// Words and helpers the files of this package share; not for other packages.
#pragma once

#include <string_view>

namespace tandrel::toolenv {

inline constexpr std::string_view kXcodeRequiresMacOS = "Xcode requires macOS";

}  // namespace tandrel::toolenv
