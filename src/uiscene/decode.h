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
// The largest picture file the readers of stored pictures (thumbnails, the
// components reader) take; a larger one is refused before it is read.
inline constexpr int64_t kMaxPictureFileBytes = int64_t{64} << 20;

// Decodes a whole picture at (0, 0): NRGBA for formats that can carry
// transparency, RGBA otherwise. A GIF gives its first frame on its logical
// screen. The size always equals what ReadConfig reads from the same bytes.
base::Result<Image> Decode(std::span<const uint8_t> bytes, int64_t max_side = kMaxDecodeSide);
inline base::Result<Image> Decode(std::string_view bytes, int64_t max_side = kMaxDecodeSide) {
  return Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size()),
                max_side);
}

// Decode at the smallest size of at least min_w × min_h where the format can
// decode at a reduced size (JPEG: M/8 of each side, rounded up, for M of 1 to
// 8), else the whole picture; the pixels of a scaled JPEG are libjpeg's. A
// thumbnail of a large JPEG so never holds the whole picture's pixels.
base::Result<Image> DecodeAtLeast(std::span<const uint8_t> bytes, int64_t min_w, int64_t min_h,
                                  int64_t max_side = kMaxDecodeSide);
inline base::Result<Image> DecodeAtLeast(std::string_view bytes, int64_t min_w, int64_t min_h,
                                         int64_t max_side = kMaxDecodeSide) {
  return DecodeAtLeast(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size()),
                       min_w, min_h, max_side);
}

}  // namespace tandrel::uiscene
