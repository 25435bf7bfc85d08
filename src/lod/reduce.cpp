// Flattening, area-averaging reduction and JPEG encoding of thumbnails. The
// reduction is written out rather than taken from a resizer: its integer
// weights fix the thumbnails' exact bytes.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>


#include "base/format.h"
#include "lod/internal/reduce.h"

namespace tandrel::lod::internal {

using uiscene::Image;
using uiscene::PixelFormat;

// Splits n source places among count output places. Output i covers n*i/count up to n*(i+1)/count,
// with overlaps in 256ths. For n 5 and count 2, the first span is places 0 to 2 with lastW 128,
// the second 2 to 4 with firstW 128: place 2 is shared half and half.
std::vector<areaSpan> areaSpans(int64_t n, int64_t count) {
  std::vector<areaSpan> out(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; i++) {
    areaSpan& s = out[static_cast<size_t>(i)];
    s.first = n * i / count;
    s.last = (n * (i + 1) - 1) / count;
    s.midW = 256;
    // A span inside one source place needs no fractions, as the weight cancels when the sum is
    // divided by its total.
    if (s.first == s.last) {
      s.firstW = s.lastW = 256;
      continue;
    }
    s.firstW = static_cast<uint64_t>((count * (s.first + 1) - n * i) * 256 / count);
    // Taking 1 off before the remainder and adding it after makes a span that ends on a place's
    // edge count that place in full. For n 4 and count 2 the first span gives 3 % 2 + 1 = 2, so
    // 256, where a plain remainder would give 0.
    s.lastW = static_cast<uint64_t>(((((n * (i + 1) - 1) % count) + 1) * 256) / count);
    // With count above 256 a thin overlap rounds down to 0: 1/1000 of a place is 256 / 1000. It is
    // raised to 1 because spreadReducer::add takes weight 0 as the end of a place's shares.
    if (s.firstW == 0) s.firstW = 1;
    if (s.lastW == 0) s.lastW = 1;
  }
  return out;
}

namespace {

// Straight alpha answers false even when every alpha is 255, so flatten still converts it. The
// scan stops at the first alpha below 255.
bool opaqueRGBA(const Image& in) {
  bool opaque = in.Format == PixelFormat::kRGBA;
  for (size_t i = 3; opaque && i < in.Pix.size(); i += 4) opaque = in.Pix[i] == 255;
  return opaque;
}

}  // namespace

// Scales colour by alpha, rounded, and leaves alpha as it is. The format changes with the pixels,
// so a second call does nothing. Colour 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
void premultiply(Image& img) {
  if (img.Format != PixelFormat::kNRGBA) return;
  img.Format = PixelFormat::kRGBA;
  uint8_t* p = img.Pix.data();
  for (size_t i = 0; i + 3 < img.Pix.size(); i += 4) {
    uint32_t a = p[i + 3];
    for (int c = 0; c < 3; c++) p[i + c] = static_cast<uint8_t>((p[i + c] * a + 127) / 255);
  }
}

Image flatten(Image&& in) {
  // Row by row in place: flattening is per pixel, and a whole copy (two, for
  // straight alpha) of a large picture would triple what it holds.
  if (!opaqueRGBA(in) && in.Width > 0) {
    Image line = Image::New(in.Width, 1, in.Format);
    // One line's size serves as the stride, so the rows must lie in Pix without padding.
    const size_t stride = line.Pix.size();
    for (int64_t y = 0; y < in.Height; y++) {
      uint8_t* row = in.Pix.data() + static_cast<size_t>(y) * stride;
      std::memcpy(line.Pix.data(), row, stride);
      Image flat = flatten(static_cast<const Image&>(line));
      std::memcpy(row, flat.Pix.data(), stride);
    }
    // Set only after the last row: each line is flattened in the source format, and both formats
    // take four bytes a pixel, so the buffer keeps its size.
    in.Format = PixelFormat::kRGBA;
  }
  in.X = in.Y = 0;
  return std::move(in);
}

Image flatten(const Image& in) {
  if (opaqueRGBA(in)) {
    Image out = in;
    out.X = out.Y = 0;
    return out;
  }
  Image out = Image::New(in.Width, in.Height, PixelFormat::kRGBA);
  // Every byte at 255 is opaque white, the ground that transparent pixels show.
  std::memset(out.Pix.data(), 255, out.Pix.size());
  const Image* src = &in;
  Image premultiplied;
  if (in.Format == PixelFormat::kNRGBA) {
    // DrawOver composites premultiplied colour.
    premultiplied = in;
    premultiply(premultiplied);
    src = &premultiplied;
  }
  uiscene::DrawOver(out, {0, 0, in.Width, in.Height}, *src, in.X, in.Y);
  return out;
}

// Averages the source pixels under each output pixel, weighted by overlap across times overlap
// down. It reads four bytes a pixel and averages alpha like a colour, so src is expected to be
// flattened already.
Image reduce(const Image& src, int64_t w, int64_t h) {
  Image out = Image::New(w, h, PixelFormat::kRGBA);
  // areaSpans(0, 3) still names place 0, so an empty picture has to return before any pixel is
  // read.
  if (src.Width == 0 || src.Height == 0) return out;
  std::vector<areaSpan> cols = areaSpans(src.Width, w);
  std::vector<areaSpan> rows = areaSpans(src.Height, h);
  const uint8_t* pix = src.Pix.data();
  uint8_t* dst = out.Pix.data();
  for (int64_t y = 0; y < h; y++) {
    const areaSpan& rs = rows[static_cast<size_t>(y)];
    for (int64_t x = 0; x < w; x++) {
      const areaSpan& cs = cols[static_cast<size_t>(x)];
      uint64_t sum[4] = {0, 0, 0, 0}, total = 0;
      for (int64_t sy = rs.first; sy <= rs.last; sy++) {
        uint64_t wy = rs.weight(sy);
        const uint8_t* row = pix + (sy * src.Width) * 4;
        for (int64_t sx = cs.first; sx <= cs.last; sx++) {
          // At most 256 * 256, so a 64-bit sum has room for 2^40 source pixels under one output
          // pixel.
          uint64_t wt = cs.weight(sx) * wy;
          const uint8_t* p = row + sx * 4;
          sum[0] += wt * p[0];
          sum[1] += wt * p[1];
          sum[2] += wt * p[2];
          sum[3] += wt * p[3];
          total += wt;
        }
      }
      if (total == 0) continue;
      uint8_t* d = dst + (y * w + x) * 4;
      // Half the total rounds to nearest: 10 and 11 at equal weight give 11.
      for (int c = 0; c < 4; c++) d[c] = static_cast<uint8_t>((sum[c] + total / 2) / total);
    }
  }
  return out;
}

rowReducer::rowReducer(int64_t src_w, int64_t src_h, PixelFormat format, int64_t w, int64_t h)
    : srcH_(src_h),
      cols_(areaSpans(src_w, w)),
      rows_(areaSpans(src_h, h)),
      out_(Image::New(w, h, PixelFormat::kRGBA)),
      line_(Image::New(src_w, 1, format)),
      hsum_(static_cast<size_t>(w) * 4),
      htotal_(static_cast<size_t>(w)) {
  for (int i = 0; i < 2; i++) {
    sums_[i].assign(static_cast<size_t>(w) * 4, 0);
    totals_[i].assign(static_cast<size_t>(w), 0);
  }
}

// Takes the next source row, top to bottom, one full row in the constructor's format. Rows past
// the source height are ignored.
void rowReducer::add(const uint8_t* row) {
  const int64_t sy = next_++;
  const int64_t w = out_.Width, h = out_.Height;
  if (sy >= srcH_ || w == 0 || h == 0) return;
  std::memcpy(line_.Pix.data(), row, line_.Pix.size());
  const Image flat = flatten(static_cast<const Image&>(line_));
  const uint8_t* p = flat.Pix.data();
  // Across first: reduce's sums regrouped, the same integers.
  for (int64_t x = 0; x < w; x++) {
    const areaSpan& cs = cols_[static_cast<size_t>(x)];
    uint64_t s[4] = {0, 0, 0, 0}, t = 0;
    for (int64_t sx = cs.first; sx <= cs.last; sx++) {
      const uint64_t wt = cs.weight(sx);
      const uint8_t* q = p + sx * 4;
      for (int c = 0; c < 4; c++) s[c] += wt * q[c];
      t += wt;
    }
    for (int c = 0; c < 4; c++) hsum_[static_cast<size_t>(x) * 4 + c] = s[c];
    htotal_[static_cast<size_t>(x)] = t;
  }
  // A source row lies in at most two output rows: the picture is never enlarged.
  for (int64_t y = open_; y < h && rows_[static_cast<size_t>(y)].first <= sy; y++) {
    const areaSpan& rs = rows_[static_cast<size_t>(y)];
    if (sy > rs.last) continue;
    const uint64_t wy = rs.weight(sy);
    // Two sums are enough, picked by parity, since only neighbouring output rows can share a
    // source row. Going from 5 rows to 2, row 2 adds to both.
    std::vector<uint64_t>& sums = sums_[y % 2];
    std::vector<uint64_t>& totals = totals_[y % 2];
    for (size_t i = 0; i < sums.size(); i++) sums[i] += wy * hsum_[i];
    for (size_t i = 0; i < totals.size(); i++) totals[i] += wy * htotal_[i];
  }
  // An output row is written once its last source row is in. Its sums are then cleared, because
  // output row open_ + 2 uses the same ones.
  while (open_ < h && rows_[static_cast<size_t>(open_)].last <= sy) {
    std::vector<uint64_t>& sums = sums_[open_ % 2];
    std::vector<uint64_t>& totals = totals_[open_ % 2];
    uint8_t* d = out_.Pix.data() + static_cast<size_t>(open_ * w) * 4;
    for (int64_t x = 0; x < w; x++) {
      const uint64_t total = totals[static_cast<size_t>(x)];
      if (total == 0) continue;
      for (int c = 0; c < 4; c++) {
        uint64_t& sum = sums[static_cast<size_t>(x) * 4 + c];
        d[x * 4 + c] = static_cast<uint8_t>((sum + total / 2) / total);
      }
    }
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(totals.begin(), totals.end(), 0);
    open_++;
  }
}

// Turns areaSpans round: for each source place, the output places it feeds and their weights. For
// n 5 and count 2, place 2 gets outputs 0 and 1 at 128 each, and place 0 gets output 0 at 256.
std::vector<spreadReducer::share> spreadReducer::sharesOf(int64_t n, int64_t count) {
  std::vector<share> out(static_cast<size_t>(n));
  std::vector<int> held(static_cast<size_t>(n), 0);
  const std::vector<areaSpan> spans = areaSpans(n, count);
  for (int64_t i = 0; i < count; i++) {
    const areaSpan& span = spans[static_cast<size_t>(i)];
    for (int64_t s = span.first; s <= span.last; s++) {
      share& sh = out[static_cast<size_t>(s)];
      int& k = held[static_cast<size_t>(s)];
      // Never enlarged: a source place lies in at most two output places.
      if (k == 2) continue;
      sh.at[k] = i;
      sh.weight[k] = span.weight(s);
      k++;
    }
  }
  return out;
}

// Keeps sums for the whole output, 40 bytes a pixel, so source pixels may come in any order,
// unlike rowReducer's rows.
spreadReducer::spreadReducer(int64_t src_w, int64_t src_h, PixelFormat format, int64_t w, int64_t h)
    : w_(w),
      h_(h),
      format_(format),
      cols_(sharesOf(src_w, w)),
      rows_(sharesOf(src_h, h)),
      sums_(static_cast<size_t>(w * h) * 4, 0),
      totals_(static_cast<size_t>(w * h), 0) {}

// Adds n packed pixels of source row y at columns x0, x0 + dx and so on: x0 4, dx 8 and n 3 are
// columns 4, 12 and 20. Each source pixel should come once, as a repeat counts again in the
// average.
void spreadReducer::add(int64_t y, int64_t x0, int64_t dx, int64_t n, const uint8_t* pixels) {
  if (y < 0 || y >= static_cast<int64_t>(rows_.size()) || n <= 0 || w_ == 0 || h_ == 0) return;
  Image line = Image::New(n, 1, format_);
  std::memcpy(line.Pix.data(), pixels, line.Pix.size());
  const Image flat = flatten(static_cast<const Image&>(line));
  const share& rs = rows_[static_cast<size_t>(y)];
  for (int64_t k = 0; k < n; k++) {
    const int64_t x = x0 + k * dx;
    if (x < 0 || x >= static_cast<int64_t>(cols_.size())) break;
    const share& cs = cols_[static_cast<size_t>(x)];
    const uint8_t* p = flat.Pix.data() + k * 4;
    for (int r = 0; r < 2 && rs.weight[r] != 0; r++) {
      for (int c = 0; c < 2 && cs.weight[c] != 0; c++) {
        const uint64_t wt = rs.weight[r] * cs.weight[c];
        const size_t at = static_cast<size_t>(rs.at[r] * w_ + cs.at[c]);
        uint64_t* sum = sums_.data() + at * 4;
        for (int ch = 0; ch < 4; ch++) sum[ch] += wt * p[ch];
        totals_[at] += wt;
      }
    }
  }
}

// Divides by the weight that arrived, so a partly fed pixel is the average of what came, and an
// unfed one stays as Image::New made it. Call it last: it empties the sums that add writes to.
Image spreadReducer::take() {
  Image out = Image::New(w_, h_, PixelFormat::kRGBA);
  for (size_t i = 0; i < totals_.size(); i++) {
    const uint64_t total = totals_[i];
    if (total == 0) continue;
    for (size_t c = 0; c < 4; c++) out.Pix[i * 4 + c] = static_cast<uint8_t>((sums_[i * 4 + c] + total / 2) / total);
  }
  sums_ = {};
  totals_ = {};
  return out;
}

}  // namespace tandrel::lod::internal
