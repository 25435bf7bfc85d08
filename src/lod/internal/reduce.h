// The pixel work of a thumbnail: flattening onto white, the integer
// area-averaging reduction, and JPEG encoding into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "uiscene/image.h"

namespace tandrel::lod::internal {

// The source pixels one target column (or row) covers, with the covered share
// of the first and last in 1/256 of a pixel; those between count whole.
struct areaSpan {
  int64_t first = 0, last = 0;
  uint64_t firstW = 0, lastW = 0, midW = 256;

  uint64_t weight(int64_t i) const { return i == first ? firstW : i == last ? lastW : midW; }
  bool operator==(const areaSpan&) const = default;
};

std::vector<areaSpan> areaSpans(int64_t n, int64_t count);

// An opaque RGBA copy at (0, 0): opaque RGBA input unchanged, anything else
// drawn over white.
uiscene::Image flatten(const uiscene::Image& in);
// The same, reusing in's pixels when they are already opaque RGBA.
uiscene::Image flatten(uiscene::Image&& in);

// src (RGBA at (0, 0)) reduced to w × h by area averaging.
uiscene::Image reduce(const uiscene::Image& src, int64_t w, int64_t h);

}  // namespace tandrel::lod::internal
