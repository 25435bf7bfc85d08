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

// Straight colour (NRGBA) multiplied by its alpha, in place; RGBA is left as it is.
void premultiply(uiscene::Image& img);

// An opaque RGBA copy at (0, 0): opaque RGBA input unchanged, anything else
// drawn over white.
uiscene::Image flatten(const uiscene::Image& in);
// The same, reusing in's pixels when they are already opaque RGBA.
uiscene::Image flatten(uiscene::Image&& in);

// src (RGBA at (0, 0)) reduced to w × h by area averaging.
uiscene::Image reduce(const uiscene::Image& src, int64_t w, int64_t h);

// flatten then reduce, one source row at a time, so a picture is reduced
// without ever being held whole: the bytes equal reduce(flatten(picture), w, h).
// Holds the output and two of its rows' sums; w and h are at most the source's.
class rowReducer {
 public:
  rowReducer(int64_t src_w, int64_t src_h, uiscene::PixelFormat format, int64_t w, int64_t h);
  // The next source row, src_w × 4 bytes in the constructor's format.
  void add(const uint8_t* row);
  // The reduction once every source row was added.
  uiscene::Image take() { return std::move(out_); }

 private:
  int64_t srcH_;
  std::vector<areaSpan> cols_, rows_;
  uiscene::Image out_;
  int64_t next_ = 0;  // the next source row
  int64_t open_ = 0;  // the first output row not yet written
  // Per output row (y % 2): four channel sums and the total weight per column.
  std::vector<uint64_t> sums_[2];
  std::vector<uint64_t> totals_[2];
  uiscene::Image line_;                  // the row being added, as a picture
  std::vector<uint64_t> hsum_, htotal_;  // the row reduced across
};

// flatten then reduce from source pixels that come in any order (an
// interlaced picture's passes): each pixel's weighted share is added to the
// output pixels it lies in, so the bytes still equal reduce(flatten(picture),
// w, h), the same sums added in another order. Holds the output's sums,
// never the picture; w and h are at most the source's.
class spreadReducer {
 public:
  spreadReducer(int64_t src_w, int64_t src_h, uiscene::PixelFormat format, int64_t w, int64_t h);
  // n pixels of source row y at columns x0, x0 + dx, ..., n × 4 bytes in the
  // constructor's format; pixels outside the source are left out.
  void add(int64_t y, int64_t x0, int64_t dx, int64_t n, const uint8_t* pixels);
  // The reduction once every source pixel was added.
  uiscene::Image take();

 private:
  // The output places one source column (or row) lies in, at most two, with
  // its weight in each; a second weight of 0 when it lies in one.
  struct share {
    int64_t at[2] = {0, 0};
    uint64_t weight[2] = {0, 0};
  };
  static std::vector<share> sharesOf(int64_t n, int64_t count);
  int64_t w_, h_;
  uiscene::PixelFormat format_;
  std::vector<share> cols_, rows_;
  std::vector<uint64_t> sums_;    // four channels per output pixel
  std::vector<uint64_t> totals_;  // the weight per output pixel
};

}  // namespace tandrel::lod::internal
