// Whole-picture decoding of the formats the program reads (PNG, JPEG, GIF,
// WebP, BMP), through the libraries Debian ships for each.
#pragma once

#include <cstdint>
#include <functional>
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

// A PNG read one row at a time, so a caller that reduces the picture never
// holds all of it: row(y, pixels) gets each row from the top as Width × 4
// bytes of NRGBA (as Decode gives them), valid until it returns; a false
// return stops the reading with an error. The size checks are Decode's.
// Answers false, having called row for none, for an interlaced PNG, whose
// rows only come whole at the end: the caller reads it with DecodePNGPasses.
using RowFunc = std::function<bool(int64_t y, const uint8_t* nrgba)>;
base::Result<bool> DecodePNGRows(std::span<const uint8_t> bytes, const RowFunc& row,
                                 int64_t max_side = kMaxDecodeSide);
inline base::Result<bool> DecodePNGRows(std::string_view bytes, const RowFunc& row,
                                        int64_t max_side = kMaxDecodeSide) {
  return DecodePNGRows(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size()),
                       row, max_side);
}

// Any PNG read a row of a pass at a time, so an interlaced one is never held
// whole either: row(y, x0, dx, n, pixels) gets n pixels of source row y, at
// columns x0, x0 + dx, ..., as n × 4 bytes of NRGBA, valid until it returns;
// a false return stops the reading with an error. An interlaced picture
// comes in its seven passes (a source row in parts, rows from the top within
// each pass), any other in whole rows from the top (x0 0, dx 1). The size
// checks are Decode's.
using PassRowFunc = std::function<bool(int64_t y, int64_t x0, int64_t dx, int64_t n, const uint8_t* nrgba)>;
base::Status DecodePNGPasses(std::span<const uint8_t> bytes, const PassRowFunc& row,
                             int64_t max_side = kMaxDecodeSide);
inline base::Status DecodePNGPasses(std::string_view bytes, const PassRowFunc& row,
                                    int64_t max_side = kMaxDecodeSide) {
  return DecodePNGPasses(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size()),
                         row, max_side);
}

}  // namespace tandrel::uiscene
