// Previews of the one screen selected on the main map: the words of the
// chip over it. The follow and the picture are the capture mount's (preview.cpp).
#pragma once

#include <string_view>

namespace tandrel::ui::shell {

inline constexpr std::string_view kNoPreview = "No preview";
inline constexpr std::string_view kPreviewShown = "Preview";
inline constexpr std::string_view kPreviewStarting = "Starting…";

}  // namespace tandrel::ui::shell
