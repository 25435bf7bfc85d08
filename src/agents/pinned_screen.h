// The picture a coding agent is handed for a review comment: the screen with
// the comment marked as the person left it (a numbered disc with a leader to
// the pin, or tinted numbered areas, and the box), scaled to at most 1568
// pixels a side, as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/collab.h"

namespace tandrel::agents {

inline constexpr int64_t kPinnedSide = 1568;
inline constexpr int64_t kPictureMaxSide = 16384;
inline constexpr int64_t kPictureMaxPixels = 50000000;

// The picture (PNG, JPEG, GIF, WebP or BMP) with the comment's marks and its
// number. "agents: decode screenshot: %w", "agents: screenshot is %dx%d
// pixels, more than Tandrel reads (%d a side, %d in all)" (checked on the
// header, before any pixel is decoded), "agents: encode png: %w".
base::Result<std::string> PinnedScreen(std::string_view picture, int64_t number,
                                       const model::Comment& comment);
// The same picture scaled the same way, without marks.
base::Result<std::string> PlainScreen(std::string_view picture);

}  // namespace tandrel::agents
