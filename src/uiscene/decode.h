// Whole-picture decoding of the formats the program reads (PNG, JPEG, GIF,
// WebP, BMP), through the libraries Debian ships for each.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "uiscene/image.h"

namespace tandrel::uiscene {

// The largest width or height Decode takes by default: the largest screen a
// scene may show. A header asking for more is refused before any pixel
// memory is taken.
inline constexpr int64_t kMaxDecodeSide = 16384;

// Decodes a whole picture at (0, 0): NRGBA for formats that can carry
// transparency, RGBA otherwise. A GIF gives its first frame on its logical
// screen. The size always equals what ReadConfig reads from the same bytes.
base::Result<Image> Decode(std::span<const uint8_t> bytes, int64_t max_side = kMaxDecodeSide);
inline base::Result<Image> Decode(std::string_view bytes, int64_t max_side = kMaxDecodeSide) {
  return Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size()),
                max_side);
}

}  // namespace tandrel::uiscene
