#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/format.h"
#include "ui/fw/backend/cairo.h"
#include "ui/fw/backend/pango.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {
namespace {

constexpr float kKappa = 0.5522847498f;

Rect Inflate(Rect r, float d) { return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

// How far a stroke's paint reaches from its path: half its width, a miter
// at cairo's limit of 10 five widths, a square cap half a width's diagonal.
double StrokeReach(const StrokeStyle& st) {
  const double half = st.width / 2.0;
  return std::max(st.join == Join::Miter ? 10 * half : half, st.cap == Cap::Square ? 1.5 * half : half);
}

// Polylines of each subpath, curves cut into straight pieces.
std::vector<std::vector<Point>> Flatten(const std::vector<PathOp>& ops, bool* closed_out = nullptr) {
  std::vector<std::vector<Point>> out;
  Point cur, start;
  auto ensure = [&] {
    if (out.empty()) out.push_back({cur});
  };
  for (const PathOp& op : ops) {
    switch (op.kind) {
      case PathOp::Move:
        cur = start = op.p[0];
        out.push_back({cur});
        break;
      case PathOp::Line:
        ensure();
        cur = op.p[0];
        out.back().push_back(cur);
        break;
      case PathOp::Quad:
        ensure();
        for (int i = 1; i <= 16; ++i) {
          float t = i / 16.0f, u = 1 - t;
          out.back().push_back({u * u * cur.x + 2 * u * t * op.p[0].x + t * t * op.p[1].x,
                                u * u * cur.y + 2 * u * t * op.p[0].y + t * t * op.p[1].y});
        }
        cur = op.p[1];
        break;
      case PathOp::Cubic:
        ensure();
        for (int i = 1; i <= 24; ++i) {
          float t = i / 24.0f, u = 1 - t;
          float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          out.back().push_back({a * cur.x + b * op.p[0].x + c * op.p[1].x + d * op.p[2].x,
                                a * cur.y + b * op.p[0].y + c * op.p[1].y + d * op.p[2].y});
        }
        cur = op.p[2];
        break;
      case PathOp::Close:
        ensure();
        out.back().push_back(start);
        cur = start;
        if (closed_out) *closed_out = true;
        break;
    }
  }
  return out;
}

float Dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A subpath of five ops from q that is an axis-aligned rectangle: its first
// and third corners, and whether its first edge runs across (else down).
struct AxisRect {
  Point a, c;
  bool across;
};
std::optional<AxisRect> AxisRectOf(const PathOp* q) {
  if (q[0].kind != PathOp::Move || q[1].kind != PathOp::Line || q[2].kind != PathOp::Line ||
      q[3].kind != PathOp::Line || q[4].kind != PathOp::Close)
    return std::nullopt;
  const Point a = q[0].p[0], b = q[1].p[0], c = q[2].p[0], d = q[3].p[0];
  const bool across = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
  const bool down = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
  if (!across && !down) return std::nullopt;
  return AxisRect{a, c, across};
}

void ToCairo(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  Point cur;
  for (const PathOp& op : path.ops()) {
    switch (op.kind) {
      case PathOp::Move: cairo_move_to(cr, op.p[0].x, op.p[0].y); cur = op.p[0]; break;
      case PathOp::Line: cairo_line_to(cr, op.p[0].x, op.p[0].y); cur = op.p[0]; break;
      case PathOp::Quad: {
        // A quadratic as the cubic of the same curve.
        Point c1{cur.x + 2.0f / 3 * (op.p[0].x - cur.x), cur.y + 2.0f / 3 * (op.p[0].y - cur.y)};
        Point c2{op.p[1].x + 2.0f / 3 * (op.p[0].x - op.p[1].x), op.p[1].y + 2.0f / 3 * (op.p[0].y - op.p[1].y)};
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, op.p[1].x, op.p[1].y);
        cur = op.p[1];
        break;
      }
      case PathOp::Cubic:
        cairo_curve_to(cr, op.p[0].x, op.p[0].y, op.p[1].x, op.p[1].y, op.p[2].x, op.p[2].y);
        cur = op.p[2];
        break;
      case PathOp::Close: cairo_close_path(cr); break;
    }
  }
}

void SetSource(cairo_t* cr, const Fill& f) {
  if (!f.gradient || f.gradient->stops.empty()) {
    cairo_set_source_rgba(cr, f.color.r, f.color.g, f.color.b, f.color.a);
    return;
  }
  // CSS: the angle runs clockwise from "to top"; the line is long enough that
  // the box's corners sit on its ends' perpendiculars.
  const double rad = f.gradient->angle * M_PI / 180;
  const double dx = std::sin(rad), dy = -std::cos(rad);
  const double len = std::abs(f.box.w * dx) + std::abs(f.box.h * dy);
  const Point c = f.box.Center();
  cairo_pattern_t* p = cairo_pattern_create_linear(c.x - dx * len / 2, c.y - dy * len / 2, c.x + dx * len / 2,
                                                   c.y + dy * len / 2);
  for (const GradientStop& s : f.gradient->stops)
    cairo_pattern_add_color_stop_rgba(p, s.at, s.color.r, s.color.g, s.color.b, s.color.a);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void RoundedRect(cairo_t* cr, Rect r, float radius) {
  Path p;
  p.AddRoundedRect(r, radius);
  ToCairo(cr, p);
}

void SetLine(cairo_t* cr, const StrokeStyle& s) {
  cairo_set_line_width(cr, s.width);
  cairo_set_line_cap(cr, s.cap == Cap::Round ? CAIRO_LINE_CAP_ROUND
                         : s.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == Join::Round ? CAIRO_LINE_JOIN_ROUND
                          : s.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_MITER);
  std::vector<double> d(s.dashes.begin(), s.dashes.end());
  cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), s.dash_offset);
}

// Three box blurs of an A8 surface approximate a Gaussian of sigma.
void BoxBlur(unsigned char* data, int w, int h, int stride, int d) {
  if (d < 2) return;
  std::vector<unsigned char> tmp(std::max(w, h));
  auto pass = [&](unsigned char* line, int n, int step) {
    for (int i = 0; i < n; ++i) tmp[i] = line[i * step];
    const int lo = d / 2, hi = d - lo - 1;
    int sum = 0;
    for (int i = -lo; i <= hi; ++i) sum += (i >= 0 && i < n) ? tmp[i] : 0;
    for (int i = 0; i < n; ++i) {
      line[i * step] = static_cast<unsigned char>(sum / d);
      int add = i + hi + 1, sub = i - lo;
      if (add < n) sum += tmp[add];
      if (sub >= 0) sum -= tmp[sub];
    }
  };
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < h; ++y) pass(data + y * stride, w, 1);
    for (int x = 0; x < w; ++x) pass(data + x, h, stride);
  }
}

// x * a / 255 rounded, in 16 bits: ((t + (t >> 8)) >> 8) with t = x * a + 128
// equals (x * a + 127) / 255 for every x and a of 0 to 255; so does
// (t * 257) >> 16, one high multiply in the vector loops below.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] void PremultiplyRgba(uint32_t* dst,
                                                                                    const uint8_t* src, int n) {
  auto times = [](uint32_t x, uint32_t a) -> uint32_t {
    const uint16_t t = static_cast<uint16_t>(x * a + 128);
    return static_cast<uint16_t>((t + (t >> 8)) >> 8);
  };
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = src + size_t(i) * 4;
    const uint32_t a = p[3];
    dst[i] = (a << 24) | (times(p[0], a) << 16) | (times(p[1], a) << 8) | times(p[2], a);
  }
}

#if defined(__x86_64__)
// Asked of the processor once; the conversions and copies below pick their
// AVX2 forms by it.
bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// Four (eight) pixels a step, each 32-bit lane one pixel: red and blue in
// one pair of 16-bit lanes, green and alpha in the other, each multiplied by
// the pixel's alpha (alpha by 255, which keeps it), then red and blue swapped
// into cairo's order. A live display's frame is converted every frame, and
// the compiler's own vectorising of the loop above spends most of its time
// taking the channels apart.
void PremultiplySse2(uint32_t* dst, const uint8_t* src, int n) {
  const __m128i m = _mm_set1_epi32(0x00ff00ff), half = _mm_set1_epi16(128), k = _mm_set1_epi16(257),
                top = _mm_set1_epi32(255 << 16);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * 4));
    const __m128i a = _mm_srli_epi32(v, 24);
    __m128i rb = _mm_and_si128(v, m), ga = _mm_and_si128(_mm_srli_epi32(v, 8), m);
    rb = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(rb, _mm_or_si128(a, _mm_slli_epi32(a, 16))), half), k);
    ga = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(ga, _mm_or_si128(a, top)), half), k);
    const __m128i br = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(br, _mm_slli_epi32(ga, 8)));
  }
  if (i < n) PremultiplyRgba(dst + i, src + size_t(i) * 4, n - i);
}

[[gnu::target("avx2")]] void PremultiplyAvx2(uint32_t* dst, const uint8_t* src, int n) {
  const __m256i m = _mm256_set1_epi32(0x00ff00ff), half = _mm256_set1_epi16(128), k = _mm256_set1_epi16(257),
                top = _mm256_set1_epi32(255 << 16);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(i) * 4));
    const __m256i a = _mm256_srli_epi32(v, 24);
    __m256i rb = _mm256_and_si256(v, m), ga = _mm256_and_si256(_mm256_srli_epi32(v, 8), m);
    rb = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(rb, _mm256_or_si256(a, _mm256_slli_epi32(a, 16))), half), k);
    ga = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(ga, _mm256_or_si256(a, top)), half), k);
    const __m256i br = _mm256_or_si256(_mm256_slli_epi32(rb, 16), _mm256_srli_epi32(rb, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(br, _mm256_slli_epi32(ga, 8)));
  }
  if (i < n) PremultiplySse2(dst + i, src + size_t(i) * 4, n - i);
}
#endif

// One row; the caller has checked that rgba holds n pixels. Live display
// frames come through here every frame.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] void WriteArgb(uint32_t* dst,
                                                                              std::span<const uint8_t> rgba, int n,
                                                                              bool premultiplied) {
  const uint8_t* src = rgba.data();
  if (premultiplied) {
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = src + size_t(i) * 4;
      dst[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    return;
  }
#if defined(__x86_64__)
  if (HasAvx2()) PremultiplyAvx2(dst, src, n);
  else PremultiplySse2(dst, src, n);
#else
  PremultiplyRgba(dst, src, n);
#endif
}

// x * a / 255 rounded, as pixman multiplies 8-bit channels.
uint32_t Times(uint32_t x, uint32_t a) {
  const uint32_t t = x * a + 128;
  return (t + (t >> 8)) >> 8;
}

// A premultiplied colour s OVER pixel d as pixman composites an ARGB32
// pixel over another: in each channel s + d * (255 - alpha of s), the
// product rounded as Times, the sum saturated.
uint32_t OverPixel(uint32_t d, uint32_t s) {
  const uint32_t keep = 255 - (s >> 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= std::min<uint32_t>(255, Times((d >> shift) & 255, keep) + ((s >> shift) & 255)) << shift;
  return out;
}

void OverRowPlain(uint32_t* d, int n, uint32_t s) {
  for (int i = 0; i < n; ++i) d[i] = OverPixel(d[i], s);
}

#if defined(__x86_64__)
void OverRowSse2(uint32_t* d, int n, uint32_t s) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), k = _mm_set1_epi16(257),
                keep = _mm_set1_epi16(static_cast<short>(255 - (s >> 24))), src = _mm_set1_epi32(static_cast<int>(s));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), keep), half), k);
    const __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), keep), half), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(_mm_packus_epi16(lo, hi), src));
  }
  if (i < n) OverRowPlain(d + i, n - i, s);
}

[[gnu::target("avx2")]] void OverRowAvx2(uint32_t* d, int n, uint32_t s) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128), k = _mm256_set1_epi16(257),
                keep = _mm256_set1_epi16(static_cast<short>(255 - (s >> 24))),
                src = _mm256_set1_epi32(static_cast<int>(s));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), keep), half), k);
    const __m256i hi =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), keep), half), k);
    // Unpacking and packing stay within each 128-bit half, so the pixels
    // come back in their order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), src));
  }
  if (i < n) OverRowSse2(d + i, n - i, s);
}
#endif

void OverRow(uint32_t* d, int n, uint32_t s) {
  if ((s >> 24) == 255) {
    std::fill(d, d + n, s);
    return;
  }
  if (s == 0) return;
#if defined(__x86_64__)
  if (HasAvx2()) OverRowAvx2(d, n, s);
  else OverRowSse2(d, n, s);
#else
  OverRowPlain(d, n, s);
#endif
}

// Each row's one colour when every row of an ARGB32 surface is one colour
// (a vertical gradient), else none.
std::vector<uint32_t> RowColours(cairo_surface_t* s) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s) / 4;
  const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  std::vector<uint32_t> rows;
  if (!px || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return rows;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px + static_cast<size_t>(y) * stride;
    if (std::any_of(row + 1, row + w, [c = row[0]](uint32_t p) { return p != c; })) return {};
    rows.push_back(row[0]);
  }
  return rows;
}

}  // namespace

// --- Shadows ------------------------------------------------------------------

namespace {

constexpr int kShadowMiddle = 4;  // mask pixels of a nine-slice's stretched middle

// A rounded box blurred into an A8 mask of w x h pixels: the box at `inset`
// pixels from each edge (its far edges at w - inset, h - inset, or at
// inset + box size when given).
cairo_surface_t* BlurredBox(int w, int h, float inset, float box_w, float box_h, float radius, float sigma) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h));
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  RoundedRect(cr, {inset, inset, box_w, box_h}, radius);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  BoxBlur(cairo_image_surface_get_data(s), std::max(1, w), std::max(1, h), cairo_image_surface_get_stride(s), d);
  cairo_surface_mark_dirty(s);
  return s;
}

struct ShadowMasks {
  struct Mask {
    std::shared_ptr<const Surface> surface;
    bool solid_middle = false;
  };
  std::unordered_map<std::string, Mask> masks;
  const Mask& Get(std::string key, const std::function<cairo_surface_t*()>& make) {
    if (auto it = masks.find(key); it != masks.end()) return it->second;
    if (masks.size() > 512) masks.clear();
    cairo_surface_t* s = make();
    Mask m;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    m.solid_middle = cairo_image_surface_get_data(s)[(h / 2) * cairo_image_surface_get_stride(s) + w / 2] == 255;
    m.surface = std::make_shared<const Surface>(s);
    return masks.emplace(std::move(key), std::move(m)).first->second;
  }
};

ShadowMasks& Masks() {
  thread_local ShadowMasks masks;
  return masks;
}

DisplayList::ShadowBox MakeShadow(Rect box, float radius, const Shadow& s, float scale, bool slice) {
  DisplayList::ShadowBox out;
  out.color = s.color;
  const Rect r = Inflate(box, s.spread);
  if (r.w <= 0 || r.h <= 0) return out;
  const float ms = std::clamp(std::round(scale * 4) / 4, 0.25f, 8.0f);
  const float rr = radius > 0 ? std::max(0.0f, radius + s.spread) : 0;
  const float sigma = std::max(0.0f, s.blur) / 2;
  const float margin = std::ceil(3 * sigma) + 1;  // points around the box the blur reaches
  out.mask_scale = ms;
  out.at = {r.x - margin + s.x, r.y - margin + s.y, r.w + 2 * margin, r.h + 2 * margin};
  // A corner holds the margin, the rounding and the blur's reach inwards;
  // past it every row (column) of the middle is the same.
  const int corner = static_cast<int>(std::ceil((2 * margin + rr) * ms));
  const int side = 2 * corner + kShadowMiddle;
  const auto q = [](float v) { return std::lround(v * 16); };
  const bool slice_x = slice && out.at.w * ms >= side + 2, slice_y = slice && out.at.h * ms >= side + 2;
  const int w = slice_x ? side : static_cast<int>(std::ceil(out.at.w * ms));
  const int h = slice_y ? side : static_cast<int>(std::ceil(out.at.h * ms));
  const float inset = margin * ms;
  const float box_w = slice_x ? side - 2 * inset : r.w * ms, box_h = slice_y ? side - 2 * inset : r.h * ms;
  const auto& m = Masks().Get(base::Sprintf("%v/%v/%v/%v/%v", slice_x ? -1 : q(r.w), slice_y ? -1 : q(r.h), q(rr),
                                            q(sigma), q(ms)),
                              [&] { return BlurredBox(w, h, inset, box_w, box_h, rr * ms, sigma * ms); });
  out.mask = m.surface;
  out.corner_x = slice_x ? corner : 0;
  out.corner_y = slice_y ? corner : 0;
  out.solid_middle = slice_x && slice_y && m.solid_middle;
  if (!slice_x) out.at.w = w / ms;
  if (!slice_y) out.at.h = h / ms;
  return out;
}

}  // namespace

DisplayList::ShadowBox ShadowFor(Rect box, float radius, const Shadow& s, float scale) {
  return MakeShadow(box, radius, s, scale, true);
}

DisplayList::ShadowBox WholeShadowFor(Rect box, float radius, const Shadow& s, float scale) {
  return MakeShadow(box, radius, s, scale, false);
}

// --- Path -------------------------------------------------------------------

Path& Path::MoveTo(Point p) {
  ops_.push_back({PathOp::Move, {p}});
  take(p);
  return *this;
}
Path& Path::LineTo(Point p) {
  ops_.push_back({PathOp::Line, {p}});
  take(p);
  return *this;
}
Path& Path::QuadTo(Point c, Point p) {
  ops_.push_back({PathOp::Quad, {c, p}});
  take(c);
  take(p);
  return *this;
}
Path& Path::CubicTo(Point c1, Point c2, Point p) {
  ops_.push_back({PathOp::Cubic, {c1, c2, p}});
  take(c1);
  take(c2);
  take(p);
  return *this;
}
Path& Path::Close() { ops_.push_back({PathOp::Close, {}}); return *this; }

Path& Path::AddRect(Rect r) {
  // Its five ops at once, inserted as made rather than zeroed first: paths
  // of thousands of bars (a map's arrows) are made every paint.
  const float x1 = r.Right(), y1 = r.Bottom();
  const PathOp o[5] = {{PathOp::Move, {Point{r.x, r.y}}},
                       {PathOp::Line, {Point{x1, r.y}}},
                       {PathOp::Line, {Point{x1, y1}}},
                       {PathOp::Line, {Point{r.x, y1}}},
                       {PathOp::Close, {}}};
  ops_.insert(ops_.end(), o, o + 5);
  // Its box at once; point by point where one is not a number, as the
  // order of comparisons then matters.
  if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(x1) || std::isnan(y1)) {
    for (int i = 0; i < 4; ++i) take(o[i].p[0]);
  } else {
    take({std::min(r.x, x1), std::min(r.y, y1)});
    take({std::max(r.x, x1), std::max(r.y, y1)});
  }
  return *this;
}

Path& Path::AddRoundedRect(Rect r, float radius) {
  radius = std::clamp(radius, 0.0f, std::min(r.w, r.h) / 2);
  if (radius <= 0) return AddRect(r);
  const float k = radius * (1 - kKappa);
  const float x0 = r.x, y0 = r.y, x1 = r.Right(), y1 = r.Bottom();
  MoveTo({x0 + radius, y0});
  LineTo({x1 - radius, y0});
  CubicTo({x1 - k, y0}, {x1, y0 + k}, {x1, y0 + radius});
  LineTo({x1, y1 - radius});
  CubicTo({x1, y1 - k}, {x1 - k, y1}, {x1 - radius, y1});
  LineTo({x0 + radius, y1});
  CubicTo({x0 + k, y1}, {x0, y1 - k}, {x0, y1 - radius});
  LineTo({x0, y0 + radius});
  CubicTo({x0, y0 + k}, {x0 + k, y0}, {x0 + radius, y0});
  return Close();
}

Path& Path::AddEllipse(Rect r) {
  const float rx = r.w / 2, ry = r.h / 2, cx = r.x + rx, cy = r.y + ry;
  const float kx = rx * kKappa, ky = ry * kKappa;
  MoveTo({cx, cy - ry});
  CubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  CubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  CubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  CubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  return Close();
}

float Path::Length() const {
  float len = 0;
  for (const auto& line : Flatten(ops_))
    for (size_t i = 1; i < line.size(); ++i) len += Dist(line[i - 1], line[i]);
  return len;
}

Path Path::Trimmed(float f) const {
  Path out;
  f = std::clamp(f, 0.0f, 1.0f);
  float left = Length() * f;
  if (left <= 0) return out;
  for (const auto& line : Flatten(ops_)) {
    if (line.empty()) continue;
    out.MoveTo(line[0]);
    for (size_t i = 1; i < line.size(); ++i) {
      float d = Dist(line[i - 1], line[i]);
      if (d >= left) {
        float t = d > 0 ? left / d : 0;
        out.LineTo({line[i - 1].x + (line[i].x - line[i - 1].x) * t, line[i - 1].y + (line[i].y - line[i - 1].y) * t});
        return out;
      }
      out.LineTo(line[i]);
      left -= d;
    }
  }
  return out;
}

Rect Path::Bounds() const {
  if (!box_.any) return {0, 0, 0, 0};
  return {box_.x0, box_.y0, box_.x1 - box_.x0, box_.y1 - box_.y0};
}

Transform Transform::Scale(float sx, float sy, Point about) {
  return {sx, 0, 0, sy, about.x - sx * about.x, about.y - sy * about.y};
}

Transform Transform::Rotate(float radians, Point about) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, about.x - c * about.x + s * about.y, about.y - s * about.x - c * about.y};
}

// --- Bitmap -----------------------------------------------------------------

base::Result<std::shared_ptr<Bitmap>> Bitmap::FromRgba(int width, int height, std::span<const uint8_t> rgba,
                                                       bool premultiplied) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return base::Fail(base::Errorf("bitmap of %dx%d: each side must be 1 to %d px", width, height, kMaxSide));
  const size_t need = static_cast<size_t>(width) * height * 4;
  if (rgba.size() < need)
    return base::Fail(base::Errorf("bitmap of %dx%d needs %d bytes, got %d", width, height, need, rgba.size()));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return base::Fail(base::Errorf("no memory for a bitmap of %dx%d", width, height));
  }
  std::shared_ptr<Bitmap> b(new Bitmap());
  b->width_ = width;
  b->height_ = height;
  b->full_ = std::make_shared<Surface>(s);
  TRY_STATUS(b->Update(rgba, premultiplied));
  return b;
}

namespace {

// Rows a and b (2 * tw premultiplied pixels each) into one row of tw: each
// channel the floor of its 2 x 2 block's mean, two channels at a time in
// 16-bit lanes. That is exactly what cairo's GOOD filter gives at half the
// size, at about a third of its cost, and it vectorises.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] void HalveRow(uint32_t* __restrict dst,
                                                                             const uint32_t* __restrict a,
                                                                             const uint32_t* __restrict b, int tw) {
  constexpr uint32_t m = 0x00ff00ffu;
  for (int i = 0; i < tw; ++i) {
    const uint32_t p = a[2 * i], q = a[2 * i + 1], r = b[2 * i], s = b[2 * i + 1];
    const uint32_t lo = (p & m) + (q & m) + (r & m) + (s & m);
    const uint32_t hi = ((p >> 8) & m) + ((q >> 8) & m) + ((r >> 8) & m) + ((s >> 8) & m);
    dst[i] = ((lo >> 2) & m) | (((hi >> 2) & m) << 8);
  }
}

#if defined(__x86_64__)
// The same, eight pixels a step: the two rows summed per channel pair, then
// neighbouring pixels' sums added as 32-bit lanes (no sum carries out of its
// 16 bits) and put back in order across the two halves of the register.
[[gnu::target("avx2")]] void HalveRowAvx2(uint32_t* __restrict dst, const uint32_t* __restrict a,
                                          const uint32_t* __restrict b, int tw) {
  const __m256i m = _mm256_set1_epi32(0x00ff00ff);
  int i = 0;
  for (; i + 8 <= tw; i += 8) {
    const auto* pa = reinterpret_cast<const __m256i*>(a + 2 * i);
    const auto* pb = reinterpret_cast<const __m256i*>(b + 2 * i);
    const __m256i a0 = _mm256_loadu_si256(pa), a1 = _mm256_loadu_si256(pa + 1);
    const __m256i b0 = _mm256_loadu_si256(pb), b1 = _mm256_loadu_si256(pb + 1);
    const __m256i lo0 = _mm256_add_epi32(_mm256_and_si256(a0, m), _mm256_and_si256(b0, m));
    const __m256i lo1 = _mm256_add_epi32(_mm256_and_si256(a1, m), _mm256_and_si256(b1, m));
    const __m256i hi0 = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(a0, 8), m),
                                         _mm256_and_si256(_mm256_srli_epi32(b0, 8), m));
    const __m256i hi1 = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(a1, 8), m),
                                         _mm256_and_si256(_mm256_srli_epi32(b1, 8), m));
    const __m256i lo = _mm256_permute4x64_epi64(_mm256_hadd_epi32(lo0, lo1), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i hi = _mm256_permute4x64_epi64(_mm256_hadd_epi32(hi0, hi1), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(lo, 2), m),
                                        _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(hi, 2), m), 8)));
  }
  if (i < tw) HalveRow(dst + i, a + 2 * i, b + 2 * i, tw - i);
}
#endif

void Halve(uint32_t* dst, const uint32_t* a, const uint32_t* b, int tw) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    HalveRowAvx2(dst, a, b, tw);
    return;
  }
#endif
  HalveRow(dst, a, b, tw);
}

uint32_t* RowOf(cairo_surface_t* s, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
}

bool IsHalf(cairo_surface_t* dst, int w, int h) {
  return cairo_image_surface_get_width(dst) * 2 == w && cairo_image_surface_get_height(dst) * 2 == h;
}

// The whole of src (w x h) scaled into dst.
void scaleInto(cairo_surface_t* dst, cairo_surface_t* src, int w, int h) {
  const int tw = cairo_image_surface_get_width(dst), th = cairo_image_surface_get_height(dst);
  if (IsHalf(dst, w, h)) {
    cairo_surface_flush(src);
    cairo_surface_flush(dst);
    for (int y = 0; y < th; ++y) Halve(RowOf(dst, y), RowOf(src, 2 * y), RowOf(src, 2 * y + 1), tw);
    cairo_surface_mark_dirty(dst);
    return;
  }
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, static_cast<double>(tw) / w, static_cast<double>(th) / h);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

}  // namespace

base::Status Bitmap::Update(std::span<const uint8_t> rgba, bool premultiplied) {
  const size_t need = static_cast<size_t>(width_) * height_ * 4;
  if (rgba.size() < need)
    return base::Fail(base::Errorf("bitmap of %dx%d needs %d bytes, got %d", width_, height_, need, rgba.size()));
  if (full_.use_count() > 1) {
    // A recorded list (or a tile layer's content, which another thread may be
    // painting tiles from) holds these pixels: it keeps them as they were.
    cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    if (cairo_surface_status(fresh) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(fresh);
      return base::Fail(base::Errorf("no memory for a bitmap of %dx%d", width_, height_));
    }
    full_ = std::make_shared<Surface>(fresh);
  }
  // Scaled copies no list holds are drawn again in place; the others go, so
  // a list keeps what it recorded.
  for (auto it = tiers_.begin(); it != tiers_.end();) {
    if (it->second.use_count() == 1) ++it;
    else it = tiers_.erase(it);
  }
  // A half-size copy is made from each pair of rows as soon as it is
  // written, while those rows are still in the cache.
  cairo_surface_t* half = nullptr;
  if (auto it = tiers_.find(1); it != tiers_.end() && IsHalf(it->second->surface, width_, height_)) {
    half = it->second->surface;
    cairo_surface_flush(half);
  }
  cairo_surface_t* s = full_->surface;
  cairo_surface_flush(s);
  for (int y = 0; y < height_; ++y) {
    WriteArgb(RowOf(s, y), rgba.subspan(static_cast<size_t>(y) * width_ * 4), width_, premultiplied);
    if (half && (y & 1)) Halve(RowOf(half, y / 2), RowOf(s, y - 1), RowOf(s, y), width_ / 2);
  }
  cairo_surface_mark_dirty(s);
  if (half) cairo_surface_mark_dirty(half);
  for (auto& [k, tier] : tiers_)
    if (tier->surface != half) scaleInto(tier->surface, full_->surface, width_, height_);
  return base::Ok();
}

base::Result<std::shared_ptr<Bitmap>> Bitmap::FromPng(std::span<const uint8_t> png) {
  struct Reader {
    std::span<const uint8_t> data;
    size_t at = 0;
  } reader{png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->data.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return base::Fail(base::Errorf("not a PNG picture: %s", why));
  }
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    cairo_surface_destroy(s);
    return base::Fail(base::Errorf("bitmap of %dx%d: each side must be 1 to %d px", w, h, kMaxSide));
  }
  // Into ARGB32 whatever format the PNG decoded to.
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(argb);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  std::shared_ptr<Bitmap> b(new Bitmap());
  b->width_ = w;
  b->height_ = h;
  b->full_ = std::make_shared<Surface>(argb);
  return b;
}

Bitmap::~Bitmap() = default;

std::shared_ptr<const Surface> Bitmap::ForWidth(float device_width) const {
  int k = 0;
  while (width_ >> (k + 1) >= std::max(1.0f, device_width) && (height_ >> (k + 1)) > 0) ++k;
  if (k == 0) return full_;
  if (auto it = tiers_.find(k); it != tiers_.end()) return it->second;
  const int tw = std::max(1, width_ >> k), th = std::max(1, height_ >> k);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
  scaleInto(s, full_->surface, width_, height_);
  auto out = std::make_shared<Surface>(s);
  tiers_[k] = out;
  return out;
}

// --- Text shaping -----------------------------------------------------------

namespace {

// cairo 1.16's cairo_scaled_font_destroy drops the last reference and checks
// that the font's glyph cache is not in use before it takes the font map's
// lock; a thread that looks the same font up in that moment (every
// cairo_show_glyphs does, for the cairo_t's matrix) brings it back and starts
// drawing with it, and the check aborts. So every scaled font text is drawn
// with is held here, and let go of only while no thread is drawing text.
class FontPins {
 public:
  static FontPins& Get() {
    static FontPins* pins = new FontPins;  // never destroyed: threads may outlive statics
    return *pins;
  }
  // Shared while a thread draws text; Trim takes it exclusively.
  std::shared_mutex drawing;

  void Pin(cairo_scaled_font_t* f) {
    // Each thread remembers what it pinned since the last Trim, so the
    // fonts drawn every frame cost no shared lock.
    thread_local uint64_t trims = ~uint64_t{0};
    thread_local std::unordered_set<cairo_scaled_font_t*> mine;
    const uint64_t now = trims_.load(std::memory_order_acquire);
    if (trims != now) {
      mine.clear();
      trims = now;
    }
    if (!mine.insert(f).second) return;
    std::lock_guard lock(mu_);
    if (held_.insert(f).second) cairo_scaled_font_reference(f);
  }
  // Zooming makes a font per size; past kMax they are let go, all at once.
  void Trim() {
    {
      std::lock_guard lock(mu_);
      if (held_.size() <= kMax) return;
    }
    std::unique_lock none_drawing(drawing);
    std::lock_guard lock(mu_);
    // One stays pinned and is looked up again, so it becomes the font map's
    // most recently used: the one that was (now perhaps held by that slot
    // alone) is let go here, while no thread can be looking it up.
    cairo_scaled_font_t* keep = *held_.begin();
    for (cairo_scaled_font_t* f : held_)
      if (f != keep) cairo_scaled_font_destroy(f);
    held_ = {keep};
    cairo_matrix_t font_matrix, ctm;
    cairo_scaled_font_get_font_matrix(keep, &font_matrix);
    cairo_scaled_font_get_ctm(keep, &ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_get_font_options(keep, options);
    cairo_scaled_font_t* mru =
        cairo_scaled_font_create(cairo_scaled_font_get_font_face(keep), &font_matrix, &ctm, options);
    if (!held_.insert(mru).second) cairo_scaled_font_destroy(mru);  // pinned whatever it is
    cairo_font_options_destroy(options);
    trims_.fetch_add(1, std::memory_order_release);
  }

 private:
  static constexpr size_t kMax = 1024;
  std::mutex mu_;
  std::unordered_set<cairo_scaled_font_t*> held_;
  std::atomic<uint64_t> trims_{0};
};

}  // namespace

std::shared_ptr<const ShapedText> LabelCache::Shape(const TextLayout& layout) {
  auto out = std::make_shared<ShapedText>();
  PangoLayout* l = layout.impl().layout;
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  out->bounds = {static_cast<float>(logical.x) / PANGO_SCALE, static_cast<float>(logical.y) / PANGO_SCALE,
                 static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
  PangoLayoutIter* it = pango_layout_get_iter(l);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    const int baseline = pango_layout_iter_get_baseline(it);
    PangoRectangle ext;
    pango_layout_iter_get_run_extents(it, nullptr, &ext);
    ShapedText::Run r;
    r.font = cairo_scaled_font_reference(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
    FontPins::Get().Pin(r.font);
    for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
      auto* attr = static_cast<PangoAttribute*>(a->data);
      if (attr->klass->type == PANGO_ATTR_FOREGROUND) {
        const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attr)->color;
        r.color = {c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f, 1};
      } else if (attr->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
        r.color.a = reinterpret_cast<PangoAttrInt*>(attr)->value / 65535.0f;
      }
    }
    if (r.color.a == 0 && r.color.r == 0 && r.color.g == 0 && r.color.b == 0) r.color.a = 1;
    int x = ext.x;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      if (g.glyph != PANGO_GLYPH_EMPTY && !(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
        r.glyphs.push_back({g.glyph, static_cast<double>(x + g.geometry.x_offset) / PANGO_SCALE,
                            static_cast<double>(baseline + g.geometry.y_offset) / PANGO_SCALE});
      }
      x += g.geometry.width;
    }
    out->runs.push_back(std::move(r));
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return out;
}

const LabelCache::Label& LabelCache::Get(std::string_view text, const TextStyle& s, float width) {
  // The style's fields as their bytes, then the text: formatting a dozen
  // numbers for every label of every frame cost more than the lookup.
  std::string key;
  key.reserve(48 + text.size());
  const auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(s.size);
  put(s.weight);
  put(s.italic);
  put(s.tabular);
  put(static_cast<int>(s.family));
  put(s.color.r);
  put(s.color.g);
  put(s.color.b);
  put(s.color.a);
  put(s.line_height);
  put(s.max_lines);
  put(s.wrap);
  put(width > 0 ? width : -1.0f);
  key.append(text);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    ++hits_;
    it->second.used = frame_;
    return it->second.label;
  }
  ++misses_;
  auto layout = TextSystem::ForThread().Layout(text, s, width);
  Entry e;
  e.label.shaped = Shape(*layout);
  e.label.metrics = layout->Metrics();
  e.used = frame_;
  return entries_.emplace(std::move(key), std::move(e)).first->second.label;
}

void LabelCache::NextFrame() {
  ++frame_;
  std::erase_if(entries_, [&](const auto& kv) { return frame_ - kv.second.used > static_cast<uint64_t>(keep_frames_); });
}

// --- Painter ----------------------------------------------------------------

Painter::Painter(LabelCache* labels) : labels_(labels) {}

void Painter::FillPath(const Path& p, const Fill& f) { list_.ops.push_back(DisplayList::FillPath{p, f, p.Bounds()}); }

void Painter::FillPath(Path&& p, const Fill& f) {
  const Rect bounds = p.Bounds();
  list_.ops.push_back(DisplayList::FillPath{std::move(p), f, bounds});
  p = Path();
}

void Painter::StrokePath(const Path& p, const Fill& f, const StrokeStyle& s) {
  // The box holds the miters' tips and square caps' corners too: a band
  // leaves out what its box does not meet.
  list_.ops.push_back(DisplayList::StrokePath{p, f, s, Inflate(p.Bounds(), static_cast<float>(StrokeReach(s)) + 1)});
}

void Painter::FillRect(Rect r, const Fill& f, float radius) {
  Path p;
  p.AddRoundedRect(r, radius);
  list_.ops.push_back(DisplayList::FillPath{std::move(p), f, r});
}

void Painter::ShadowBox(Rect r, float radius, const Shadow& s) {
  if (!s.color.Visible()) return;
  // Under a rotation a nine-slice's cells would meet on slanted seams.
  const float device = scale * scales_.back();
  DisplayList::ShadowBox op = turned_.back() ? WholeShadowFor(r, radius, s, device) : ShadowFor(r, radius, s, device);
  if (op.mask) list_.ops.push_back(std::move(op));
}

void Painter::Glyphs(std::shared_ptr<const ShapedText> text, Point at, std::optional<Color> color) {
  Rect b = text->bounds;
  b.x += at.x;
  b.y += at.y;
  list_.ops.push_back(DisplayList::Glyphs{std::move(text), at, color, Inflate(b, 4)});
}

void Painter::Label(std::string_view text, const TextStyle& style, Point at, float width) {
  if (labels_) {
    Glyphs(labels_->Get(text, style, width).shaped, at);
    return;
  }
  auto layout = TextSystem::ForThread().Layout(text, style, width);
  Glyphs(LabelCache::Shape(*layout), at);
}

void Painter::Text(const TextLayout& layout, Point at) { Glyphs(LabelCache::Shape(layout), at); }

void Painter::Image(const Bitmap& b, Rect dst, float opacity, std::optional<Color> tint, float rotate) {
  auto surface = b.ForWidth(dst.w * scale * scales_.back());
  const float diag = std::hypot(dst.w, dst.h);
  Rect bounds = rotate == 0 ? dst : Rect{dst.Center().x - diag / 2, dst.Center().y - diag / 2, diag, diag};
  list_.ops.push_back(DisplayList::Picture{std::move(surface), dst, opacity, tint, rotate, bounds});
}

void Painter::Surface(std::shared_ptr<const struct Surface> s, Rect dst, float opacity) {
  list_.ops.push_back(DisplayList::Picture{std::move(s), dst, opacity, std::nullopt, 0, dst});
}

void Painter::PushClip(Rect r, float radius) {
  list_.ops.push_back(DisplayList::PushClip{r, radius});
  scales_.push_back(scales_.back());
  turned_.push_back(turned_.back());
}

void Painter::PushClipOutside(Rect r, float radius) {
  list_.ops.push_back(DisplayList::PushClip{r, radius, true});
  scales_.push_back(scales_.back());
  turned_.push_back(turned_.back());
}

void Painter::PushTransform(const Transform& t) {
  list_.ops.push_back(DisplayList::PushTransform{t});
  scales_.push_back(scales_.back() * std::sqrt(std::abs(t.a * t.d - t.b * t.c)));
  turned_.push_back(turned_.back() || t.b != 0 || t.c != 0);
}

void Painter::PushOpacity(float alpha) {
  list_.ops.push_back(DisplayList::PushOpacity{alpha});
  scales_.push_back(scales_.back());
  turned_.push_back(turned_.back());
}

void Painter::Pop() {
  list_.ops.push_back(DisplayList::Pop{});
  if (scales_.size() > 1) scales_.pop_back();
  if (turned_.size() > 1) turned_.pop_back();
}

void Painter::RepaintAfter(double ms) { repaint_after_ = repaint_after_ ? std::min(*repaint_after_, ms) : ms; }

namespace {

// How far an element's painting reaches past its box: its shadows only,
// when it clips what it holds.
float ShadowReach(const Style& s) {
  float reach = 0;
  for (const Shadow& sh : s.shadows)
    reach = std::max(reach, std::max(std::abs(sh.x), std::abs(sh.y)) + 2 * std::abs(sh.blur) + std::abs(sh.spread));
  return reach;
}

// `shown`: where the clips around the element let anything show (window
// points); none under a scale, where boxes and painting part ways. A clipping
// element wholly outside it paints nothing, so it is not recorded (the
// cards of a long list scrolled out of view).
void PaintNode(const Node& n, Painter& p, std::optional<Rect> shown) {
  const Style& s = n.style;
  if (n.unpainted || s.scale <= 0) return;  // unpainted, or shrunk to nothing
  if (s.clip && shown) {
    const float m = ShadowReach(s) + 1;
    const Rect& b = n.bounds;
    if (b.x - m > shown->Right() || b.Right() + m < shown->x || b.y - m > shown->Bottom() || b.Bottom() + m < shown->y)
      return;
  }
  const bool scaled = s.scale != 1 && std::isfinite(s.scale);
  if (scaled) p.PushTransform(Transform::Scale(s.scale, s.scale, n.bounds.Center()));
  const bool group = s.opacity < 1;
  if (group) p.PushOpacity(s.opacity);
  if (s.glass && !s.shadows.empty()) {
    p.PushClipOutside(n.bounds, s.radius);
    for (const Shadow& sh : s.shadows) p.ShadowBox(n.bounds, s.radius, sh);
    p.Pop();
  } else {
    for (const Shadow& sh : s.shadows) p.ShadowBox(n.bounds, s.radius, sh);
  }
  if (s.glass && s.glass->tint.Visible()) {
    // No band holds what lies behind it beyond its own rows, so there is no
    // blur to frost it with: the material is its tint, opaque, and nothing
    // behind shows through (a list's rows over a busy map stay readable).
    p.FillRect(n.bounds, GlassFill(*s.glass), s.radius);
  }
  if (s.gradient) p.FillRect(n.bounds, Fill::Of(*s.gradient, n.bounds), s.radius);
  else if (s.background.Visible()) p.FillRect(n.bounds, s.background, s.radius);
  if (s.border_width > 0 && s.border_color.Visible()) {
    Path b;
    const float h = s.border_width / 2;
    b.AddRoundedRect({n.bounds.x + h, n.bounds.y + h, n.bounds.w - 2 * h, n.bounds.h - 2 * h}, std::max(0.0f, s.radius - h));
    StrokeStyle st;
    st.width = s.border_width;
    p.StrokePath(b, s.border_color, st);
  }
  if (s.clip) p.PushClip(n.bounds, s.radius);
  const Point content{n.bounds.x + s.padding.left + s.border_width, n.bounds.y + s.padding.top + s.border_width};
  const float content_w = n.bounds.w - s.padding.left - s.padding.right - 2 * s.border_width;
  if (n.paint_under) n.paint_under(p, n.bounds);
  switch (n.kind) {
    case ElementKind::Text: {
      std::shared_ptr<const ShapedText> shaped;
      if (!n.spans.empty() && n.layout) shaped = LabelCache::Shape(*n.layout);
      else if (p.labels()) shaped = p.labels()->Get(n.text, n.text_style, content_w + 1.0f / 512).shaped;
      else shaped = LabelCache::Shape(*TextSystem::ForThread().Layout(n.text, n.text_style, content_w + 1.0f / 512));
      // A text laid out past its box (wrapped taller than the box let it
      // be) is clipped to the box; a glyph's overhang is left alone.
      const Rect& b = shaped->bounds;
      const Rect& box = n.bounds;
      const float slack = std::max(1.0f, n.text_style.size / 4);
      const bool spills = content.x + b.x < box.x - slack || content.y + b.y < box.y - slack ||
                          content.x + b.Right() > box.Right() + slack || content.y + b.Bottom() > box.Bottom() + slack;
      if (spills && !s.clip) p.PushClip(box, s.radius);
      p.Glyphs(std::move(shaped), content);
      if (spills && !s.clip) p.Pop();
      break;
    }
    case ElementKind::Image:
      if (n.bitmap) p.Image(*n.bitmap, n.bounds);
      break;
    default:
      break;
  }
  if (n.paint) n.paint(p, n.bounds);
  if (scaled) {
    shown.reset();
  } else if (s.clip && shown) {
    const float x0 = std::max(shown->x, n.bounds.x), y0 = std::max(shown->y, n.bounds.y);
    const float x1 = std::min(shown->Right(), n.bounds.Right()), y1 = std::min(shown->Bottom(), n.bounds.Bottom());
    shown = Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
  for (const Node* c : n.children) PaintNode(*c, p, shown);
  if (s.clip) p.Pop();
  if (group) p.Pop();
  if (scaled) p.Pop();
}

}  // namespace

void PaintTree(const Tree& tree, Painter& p) {
  if (tree.Root()) PaintNode(*tree.Root(), p, Rect{-1e9f, -1e9f, 2e9f, 2e9f});
}

// --- Tile layers --------------------------------------------------------------

struct TileCache {
  static constexpr int kTile = 256;      // device pixels a side
  static constexpr size_t kMaxTiles = 256;  // 64 MB of tiles at most
  struct Key {
    int step, tx, ty;  // zoom 2^(step/4); tile index at that zoom
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return (static_cast<size_t>(static_cast<uint32_t>(k.step)) * 73856093) ^
             (static_cast<size_t>(static_cast<uint32_t>(k.tx)) * 19349663) ^
             (static_cast<size_t>(static_cast<uint32_t>(k.ty)) * 83492791);
    }
  };
  struct Entry {
    std::shared_ptr<const Surface> surface;
    uint64_t used = 0;
  };
  // Where the content's ops lie: items (an op, a group from a push to its
  // pop, or one subpath of a path op) in a grid of cells of kCell layer
  // units, so a tile replays only what touches it. Built by Set; read-only
  // afterwards, so tile jobs on any thread query it.
  struct Index {
    static constexpr float kCell = 256;
    static constexpr size_t kMaxCells = 4096;  // an item over more is always drawn
    struct Item {
      uint32_t first = 0, last = 0;  // ops first..last
      int32_t subpath = -1;          // of the path op `first`, or -1
      Rect bounds;
    };
    std::vector<Item> items;
    std::vector<uint32_t> always;
    // Per path op of several subpaths: each subpath's range of its PathOps.
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> subpaths;
    int cx0 = 0, cy0 = 0, cols = 0, rows = 0;
    std::vector<std::vector<uint32_t>> cells;

    void Build(const DisplayList& content);
    // The items whose bounds meet r, in list order.
    std::vector<uint32_t> Query(Rect r) const;
  };
  DisplayList content;
  Rect bounds;
  Index index;
  std::unordered_map<Key, Entry, Hash> tiles;
  uint64_t frame = 0;

  void Evict() {
    while (tiles.size() > kMaxTiles) {
      auto oldest = tiles.begin();
      for (auto it = tiles.begin(); it != tiles.end(); ++it)
        if (it->second.used < oldest->second.used) oldest = it;
      tiles.erase(oldest);
    }
  }
};

namespace {

bool Meets(Rect a, Rect b) { return a.x <= b.Right() && b.x <= a.Right() && a.y <= b.Bottom() && b.y <= a.Bottom(); }

Rect Union(Rect a, Rect b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.Right(), b.Right()) - x0, std::max(a.Bottom(), b.Bottom()) - y0};
}

// An op's bounds in the coordinates it is drawn in; none for pushes and pops.
std::optional<Rect> OpBounds(const DisplayList::Op& op) {
  return std::visit(
      [](const auto& o) -> std::optional<Rect> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, DisplayList::FillPath> || std::is_same_v<T, DisplayList::StrokePath> ||
                      std::is_same_v<T, DisplayList::Glyphs> || std::is_same_v<T, DisplayList::Picture>)
          return o.bounds;
        else if constexpr (std::is_same_v<T, DisplayList::ShadowBox>)
          return o.at;
        else
          return std::nullopt;
      },
      op);
}

// The subpaths of a path as ranges of its ops, each starting at a Move.
std::vector<std::pair<uint32_t, uint32_t>> Subpaths(const Path& p) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const auto& ops = p.ops();
  for (uint32_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == PathOp::Move || out.empty()) out.push_back({i, i + 1});
    else out.back().second = i + 1;
  }
  return out;
}

Rect RangeBounds(const Path& p, std::pair<uint32_t, uint32_t> range, float inflate) {
  Path part;
  for (uint32_t i = range.first; i < range.second; ++i) {
    const PathOp& op = p.ops()[i];
    switch (op.kind) {
      case PathOp::Move: part.MoveTo(op.p[0]); break;
      case PathOp::Line: part.LineTo(op.p[0]); break;
      case PathOp::Quad: part.QuadTo(op.p[0], op.p[1]); break;
      case PathOp::Cubic: part.CubicTo(op.p[0], op.p[1], op.p[2]); break;
      case PathOp::Close: part.Close(); break;
    }
  }
  return Inflate(part.Bounds(), inflate);
}

}  // namespace

void TileCache::Index::Build(const DisplayList& content) {
  const auto& ops = content.ops;
  for (uint32_t i = 0; i < ops.size(); ++i) {
    const DisplayList::Op& op = ops[i];
    if (std::holds_alternative<DisplayList::Pop>(op)) continue;  // unmatched: nothing to draw
    const bool push = std::holds_alternative<DisplayList::PushClip>(op) ||
                      std::holds_alternative<DisplayList::PushTransform>(op) ||
                      std::holds_alternative<DisplayList::PushOpacity>(op);
    if (push) {
      // The group to its pop: drawn whole, where its content lies (anywhere
      // under a transform, or with a layer inside).
      uint32_t end = i;
      int depth = 0;
      bool anywhere = false;
      std::optional<Rect> b;
      for (; end < ops.size(); ++end) {
        const DisplayList::Op& o = ops[end];
        if (std::holds_alternative<DisplayList::Pop>(o)) {
          if (--depth == 0) break;
        } else if (std::holds_alternative<DisplayList::PushClip>(o) ||
                   std::holds_alternative<DisplayList::PushOpacity>(o)) {
          ++depth;
        } else if (std::holds_alternative<DisplayList::PushTransform>(o) ||
                   std::holds_alternative<DisplayList::Tiles>(o)) {
          if (std::holds_alternative<DisplayList::PushTransform>(o)) ++depth;
          anywhere = true;
        } else if (auto ob = OpBounds(o)) {
          b = b ? Union(*b, *ob) : *ob;
        }
      }
      end = std::min<uint32_t>(end, static_cast<uint32_t>(ops.size()) - 1);
      if (const auto* clip = std::get_if<DisplayList::PushClip>(&op); clip && !clip->outside && b && !anywhere) {
        // Nothing shows outside the clip.
        const float x0 = std::max(b->x, clip->box.x), y0 = std::max(b->y, clip->box.y);
        const float x1 = std::min(b->Right(), clip->box.Right()), y1 = std::min(b->Bottom(), clip->box.Bottom());
        b = Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
      }
      if (anywhere) {
        always.push_back(static_cast<uint32_t>(items.size()));
        items.push_back({i, end, -1, {}});
      } else if (b) {
        items.push_back({i, end, -1, *b});
      }
      i = end;
      continue;
    }
    if (std::holds_alternative<DisplayList::Tiles>(op)) {
      always.push_back(static_cast<uint32_t>(items.size()));
      items.push_back({i, i, -1, {}});
      continue;
    }
    const Path* path = nullptr;
    float inflate = 0;
    if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) path = &f->path;
    if (const auto* st = std::get_if<DisplayList::StrokePath>(&op)) {
      path = &st->path;
      inflate = st->stroke.width / 2 + 1;  // as the op's own bounds
    }
    if (path) {
      auto parts = Subpaths(*path);
      if (parts.size() > 1) {
        for (int32_t k = 0; k < static_cast<int32_t>(parts.size()); ++k)
          items.push_back({i, i, k, RangeBounds(*path, parts[k], inflate)});
        subpaths.emplace(i, std::move(parts));
        continue;
      }
    }
    if (auto b = OpBounds(op)) items.push_back({i, i, -1, *b});
  }
  // The grid over the bounds of every item not always drawn.
  std::vector<char> is_always(items.size(), 0);
  for (uint32_t a : always) is_always[a] = 1;
  std::optional<Rect> all;
  for (uint32_t id = 0; id < items.size(); ++id)
    if (!is_always[id]) all = all ? Union(*all, items[id].bounds) : items[id].bounds;
  if (!all) return;
  cx0 = static_cast<int>(std::floor(all->x / kCell));
  cy0 = static_cast<int>(std::floor(all->y / kCell));
  cols = static_cast<int>(std::floor(all->Right() / kCell)) - cx0 + 1;
  rows = static_cast<int>(std::floor(all->Bottom() / kCell)) - cy0 + 1;
  cells.assign(static_cast<size_t>(cols) * rows, {});
  for (uint32_t id = 0; id < items.size(); ++id) {
    if (is_always[id]) continue;
    const Rect& b = items[id].bounds;
    const int x0 = static_cast<int>(std::floor(b.x / kCell)) - cx0, x1 = static_cast<int>(std::floor(b.Right() / kCell)) - cx0;
    const int y0 = static_cast<int>(std::floor(b.y / kCell)) - cy0, y1 = static_cast<int>(std::floor(b.Bottom() / kCell)) - cy0;
    if (static_cast<size_t>(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCells) {
      always.push_back(id);
      continue;
    }
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) cells[static_cast<size_t>(y) * cols + x].push_back(id);
  }
  std::sort(always.begin(), always.end());
}

std::vector<uint32_t> TileCache::Index::Query(Rect r) const {
  std::vector<uint32_t> out = always;
  if (cols > 0) {
    const int x0 = std::max(0, static_cast<int>(std::floor(r.x / kCell)) - cx0);
    const int x1 = std::min(cols - 1, static_cast<int>(std::floor(r.Right() / kCell)) - cx0);
    const int y0 = std::max(0, static_cast<int>(std::floor(r.y / kCell)) - cy0);
    const int y1 = std::min(rows - 1, static_cast<int>(std::floor(r.Bottom() / kCell)) - cy0);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        for (uint32_t id : cells[static_cast<size_t>(y) * cols + x])
          if (Meets(items[id].bounds, r)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TileLayer::TileLayer() : cache_(std::make_shared<TileCache>()) {}
TileLayer::~TileLayer() = default;

void TileLayer::Set(DisplayList content, Rect bounds) {
  // A list being painted keeps the old cache; this layer starts a new one.
  auto next = std::make_shared<TileCache>();
  next->content = std::move(content);
  next->bounds = bounds;
  next->index.Build(next->content);
  cache_ = std::move(next);
}

size_t TileLayer::tiles() const { return cache_->tiles.size(); }

void Painter::Layer(const TileLayer& layer, float zoom, Point origin) {
  list_.ops.push_back(DisplayList::Tiles{layer.cache_, zoom, origin});
}

// --- Replay -----------------------------------------------------------------

namespace {

// One tile of a layer as a frame draws it, in the frame's device pixels.
struct PlacedTile {
  std::shared_ptr<const Surface> surface;
  int x0, y0, x1, y1;      // device pixels it covers (edges rounded, so tiles meet)
  cairo_matrix_t to_tile;  // device -> tile pixels
};

// The coverage of small solid fills met more than once in one replay (pins
// stacked on one spot, a list's row dots), kept as A8 masks: a second fill
// of the same path under the same matrix, up to a whole-pixel offset, is one
// mask composite instead of a scan conversion. The mask is the path filled
// under the same matrix less that offset, so its coverage is the fill's own.
class FillMasks {
 public:
  static constexpr int kMaxSide = 64;   // device pixels
  static constexpr size_t kMaxKept = 128;

  ~FillMasks() {
    for (auto& [key, m] : kept_)
      if (m.mask) {
        cairo_pattern_destroy(m.pattern);
        cairo_surface_destroy(m.mask);
      }
  }

  // Fills the current path's source through a kept mask and returns true;
  // false when the caller fills it itself (first sight, or not eligible).
  // `about` is the op's recorded box, for a first look at its size.
  bool Fill(cairo_t* cr, const Path& path, Rect about, const cairo_matrix_t& ctm) {
    if (!Eligible(path, about, ctm)) return false;
    const double ix = std::floor(ctm.x0), iy = std::floor(ctm.y0);
    const Key& k = KeyOf(path, ctm);
    // Repeats mostly come in a row (pins on one spot): the last one first.
    if (!last_ || !(last_->first == k)) {
      auto it = kept_.find(k);
      if (it == kept_.end()) {
        if (kept_.size() < kMaxKept) kept_.emplace(k, Kept{});
        return false;
      }
      last_ = &*it;
    }
    Kept& m = last_->second;
    if (!m.mask) {
      // Second sight: the mask, over the path's pixels and one around them
      // (the curves lie within their control points).
      const Rect b = path.Bounds();
      const double x0 = b.x * ctm.xx + ctm.x0, x1 = b.Right() * ctm.xx + ctm.x0;
      const double y0 = b.y * ctm.yy + ctm.y0, y1 = b.Bottom() * ctm.yy + ctm.y0;
      if (!(x1 - x0 <= 4 * kMaxSide && y1 - y0 <= 4 * kMaxSide)) return false;
      m.x = static_cast<int>(std::floor(x0 - ix)) - 1;
      m.y = static_cast<int>(std::floor(y0 - iy)) - 1;
      const int w = static_cast<int>(std::ceil(x1 - ix)) + 1 - m.x, h = static_cast<int>(std::ceil(y1 - iy)) + 1 - m.y;
      m.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h));
      cairo_t* mc = cairo_create(m.mask);
      cairo_matrix_t at = ctm;
      at.x0 = (ctm.x0 - ix) - m.x;
      at.y0 = (ctm.y0 - iy) - m.y;
      cairo_set_matrix(mc, &at);
      ToCairo(mc, path);
      cairo_fill(mc);
      cairo_destroy(mc);
      cairo_surface_flush(m.mask);
      m.pattern = cairo_pattern_create_for_surface(m.mask);
    }
    // At a whole-pixel offset the mask is copied, not resampled.
    cairo_matrix_t at;
    cairo_matrix_init_translate(&at, ix + m.x, iy + m.y);
    cairo_set_matrix(cr, &at);
    cairo_mask(cr, m.pattern);
    cairo_set_matrix(cr, &ctm);
    return true;
  }

  // A mask already made for this path under this matrix: its A8 pixels and
  // the device pixel of its top left corner.
  struct Made {
    const uint8_t* data;
    int stride, x, y, w, h;
  };
  std::optional<Made> MadeFor(const Path& path, Rect about, const cairo_matrix_t& ctm) {
    if (!Eligible(path, about, ctm)) return std::nullopt;
    const auto it = kept_.find(KeyOf(path, ctm));
    if (it == kept_.end() || !it->second.mask) return std::nullopt;
    cairo_surface_t* m = it->second.mask;
    return Made{cairo_image_surface_get_data(m), cairo_image_surface_get_stride(m),
                static_cast<int>(std::floor(ctm.x0)) + it->second.x, static_cast<int>(std::floor(ctm.y0)) + it->second.y,
                cairo_image_surface_get_width(m), cairo_image_surface_get_height(m)};
  }

 private:
  struct Key {
    std::array<double, 4> m;
    std::string ops;
    bool operator==(const Key&) const = default;
  };
  static bool Eligible(const Path& path, Rect about, const cairo_matrix_t& ctm) {
    if (ctm.xy != 0 || ctm.yx != 0 || ctm.xx <= 0 || ctm.yy <= 0 || path.empty()) return false;
    return about.w * ctm.xx <= kMaxSide && about.h * ctm.yy <= kMaxSide;
  }
  // The translation's whole pixels move the mask; its fraction is one of
  // what the coverage depends on.
  const Key& KeyOf(const Path& path, const cairo_matrix_t& ctm) {
    Key& k = scratch_;
    const double ix = std::floor(ctm.x0), iy = std::floor(ctm.y0);
    k.m = {ctm.xx, ctm.yy, ctm.x0 - ix, ctm.y0 - iy};
    k.ops.clear();
    for (const PathOp& op : path.ops()) {
      k.ops.push_back(static_cast<char>(op.kind));
      k.ops.append(reinterpret_cast<const char*>(op.p.data()), sizeof(op.p));
    }
    return k;
  }
  struct Hash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<std::string>()(k.ops);
      for (double v : k.m) h = h * 1000003u ^ std::hash<double>()(v);
      return h;
    }
  };
  struct Kept {
    cairo_surface_t* mask = nullptr;
    cairo_pattern_t* pattern = nullptr;
    int x = 0, y = 0;  // the mask's place, less the whole-pixel offset
  };
  std::unordered_map<Key, Kept, Hash> kept_;
  std::pair<const Key, Kept>* last_ = nullptr;  // stays valid: entries are never erased
  Key scratch_;
};

// One cell of a shadow's mask as drawn: coordinates lo..hi, mask = coordinate * a + b.
struct ShadowCell {
  double lo, hi, a, b;
};

double FixedPoint(double v) { return std::round(v * 65536) / 65536; }

// Drops from a renderer's kept masks what the current render has not used,
// once a render (swept); whether any room was made. Entries tell the last
// render that used them (`used`) and the bytes they hold (`bytes`).
template <typename Kept>
bool sweepUnused(Kept& kept, long& bytes, uint64_t render, bool& swept) {
  if (swept) return false;
  swept = true;
  const size_t was = kept.size();
  std::erase_if(kept, [&](const auto& kv) {
    if (kv.second.used == render) return false;
    bytes -= kv.second.bytes;
    return true;
  });
  return kept.size() < was;
}

// The frame's shadows met again at the same size and sub-pixel place (a
// floating panel's, a window's chrome): their cells composed once into one
// A8 mask of device pixels, kept by the renderer and then copied at a
// whole-pixel offset, one composite instead of a resampled one per cell.
// A shadow is kept when a later render meets it again, so one met once (a
// layout in motion) only costs its key. Shared by the bands; entries not used in the
// current render go when room is needed.
class KeptShadows {
 public:
  static constexpr long kMaxPixels = 512 * 512;  // one mask
  static constexpr long kBudget = 4L << 20;      // all masks, bytes
  static constexpr size_t kMaxKept = 256;

  struct Mask {
    std::shared_ptr<const Surface> surface;  // null: draw the cells
    int x = 0, y = 0;                        // its place in frame pixels
  };

  size_t Kept() {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(kept_.begin(), kept_.end(), [](const auto& kv) { return kv.second.mask.surface != nullptr; }));
  }

  void NextRender() {
    std::lock_guard lock(mu_);
    ++render_;
    swept_ = false;
  }

  // The kept mask of these cells (aligned: whole frame pixels at their
  // ends), made by `paint` (the cells in opaque colour, frame pixels) at
  // their second sight.
  Mask Get(const DisplayList::ShadowBox& o, const std::vector<ShadowCell>& cols, const std::vector<ShadowCell>& rows,
           const std::function<void(cairo_t*)>& paint) {
    if (cols.empty() || rows.empty()) return {};
    const double x0 = cols.front().lo, x1 = cols.back().hi, y0 = rows.front().lo, y1 = rows.back().hi;
    const long w = std::lround(x1 - x0), h = std::lround(y1 - y0);
    if (w <= 0 || h <= 0 || w * h > kMaxPixels) return {};
    // The maps relative to the mask's own corner, as they are sampled.
    std::string key;
    const auto put = [&](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const Surface* from = o.mask.get();
    key.append(reinterpret_cast<const char*>(&from), sizeof from);
    key.push_back(o.solid_middle ? 's' : 'm');
    key.push_back(o.corner_x == 0 && o.corner_y == 0 ? 'w' : 'c');
    for (const auto* axis : {&cols, &rows}) {
      const double base = axis == &cols ? x0 : y0;
      key.push_back('|');
      for (const ShadowCell& c : *axis) {
        put(c.lo - base);
        put(c.hi - base);
        put(FixedPoint(c.a));
        put(FixedPoint(c.b + c.a * base));
      }
    }
    std::lock_guard lock(mu_);
    auto it = kept_.find(key);
    if (it == kept_.end()) {
      if (kept_.size() >= kMaxKept && !Sweep()) return {};
      kept_.emplace(std::move(key), Entry{{}, o.mask, render_, render_, false});
      return {};
    }
    Entry& e = it->second;
    e.used = render_;
    // Met only in this render so far (by another band): not yet kept.
    if (!e.mask.surface && e.seen == render_) return {};
    if (!e.mask.surface && !e.refused) {
      if (bytes_ + w * h > kBudget && (!Sweep() || bytes_ + w * h > kBudget)) return {};
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(w), static_cast<int>(h));
      cairo_t* mc = cairo_create(s);
      cairo_translate(mc, -x0, -y0);
      paint(mc);
      cairo_destroy(mc);
      cairo_surface_flush(s);
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        e.refused = true;
        return {};
      }
      e.mask.surface = std::make_shared<const Surface>(s);
      e.bytes = static_cast<long>(cairo_image_surface_get_stride(s)) * h;
      bytes_ += e.bytes;
    }
    Mask out = e.mask;
    out.x = static_cast<int>(x0);
    out.y = static_cast<int>(y0);
    return out;
  }

 private:
  struct Entry {
    Mask mask;
    std::shared_ptr<const Surface> from;  // keeps the key's mask address its own
    uint64_t seen = 0, used = 0;          // renders: the first that met it, the last
    bool refused = false;
    long bytes = 0;  // of its mask, once made
  };

  bool Sweep() { return sweepUnused(kept_, bytes_, render_, swept_); }

  std::mutex mu_;
  std::unordered_map<std::string, Entry> kept_;
  long bytes_ = 0;
  uint64_t render_ = 0;
  bool swept_ = false;
};

// The coverage of strokes met again from render to render at the same size
// and sub-pixel place (a pane's outline, a button's ring, a selection's
// ring): made once by cairo in an A8 mask, under the rounded outlines it
// was clipped by near a corner, and kept as the runs of pixels it covers.
// The replay composites a solid colour through it as pixman composites one
// through that mask, which is what cairo's stroke does with the same
// coverage; so a pane's 900-row outline is a few thousand pixels a frame,
// not a stroke cut out of each band (and of a corner's outline). Kept at
// its second render, so one met once (a layout in motion) only costs its
// key. Shared by the bands; entries not used in the current render go when
// room is needed.
class KeptCoverage {
 public:
  static constexpr long kMaxPixels = 1L << 22;  // one mask while it is made
  static constexpr long kBudget = 8L << 20;     // all kept coverage, bytes
  static constexpr size_t kMaxKept = 1024;

  // A row's run of covered pixels, relative to the op's whole-pixel offset;
  // its coverage at a[at, at + n).
  struct Run {
    int y, x, n;
    uint32_t at;
  };
  struct Coverage {
    std::vector<Run> runs;  // by row, then column
    std::vector<uint8_t> a;
  };

  void NextRender() {
    std::lock_guard lock(mu_);
    ++render_;
    swept_ = false;
  }

  // The kept coverage under `key`; `make` paints it (opaque, into an A8
  // mask it is handed) at its second render. Null: draw it as usual.
  std::shared_ptr<const Coverage> Get(const std::string& key, int x, int y, int w, int h,
                                      const std::function<void(cairo_t*)>& make) {
    if (w <= 0 || h <= 0 || static_cast<long>(w) * h > kMaxPixels) return nullptr;
    std::lock_guard lock(mu_);
    auto it = kept_.find(key);
    if (it == kept_.end()) {
      if (kept_.size() >= kMaxKept && !Sweep()) return nullptr;
      kept_.emplace(key, Entry{nullptr, render_, render_, false});
      return nullptr;
    }
    Entry& e = it->second;
    e.used = render_;
    if (e.coverage || e.refused || e.seen == render_) return e.coverage;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(s);
    cairo_translate(mc, -x, -y);
    make(mc);
    cairo_destroy(mc);
    cairo_surface_flush(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      e.refused = true;
      return nullptr;
    }
    auto c = std::make_shared<Coverage>();
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int r = 0; r < h; ++r) {
      const uint8_t* row = data + static_cast<size_t>(r) * stride;
      for (int i = 0; i < w;) {
        if (!row[i]) {
          ++i;
          continue;
        }
        const int from = i;
        while (i < w && row[i]) ++i;
        c->runs.push_back({y + r, x + from, i - from, static_cast<uint32_t>(c->a.size())});
        c->a.insert(c->a.end(), row + from, row + i);
      }
    }
    cairo_surface_destroy(s);
    const long bytes = static_cast<long>(c->a.size() + c->runs.size() * sizeof(Run));
    if (bytes_ + bytes > kBudget && (!Sweep() || bytes_ + bytes > kBudget)) {
      // No room this render: met again, it is made again.
      e.seen = render_;
      return nullptr;
    }
    bytes_ += bytes;
    e.bytes = bytes;
    e.coverage = std::move(c);
    return e.coverage;
  }

 private:
  struct Entry {
    std::shared_ptr<const Coverage> coverage;
    uint64_t seen = 0, used = 0;  // renders: the first that met it, the last
    bool refused = false;
    long bytes = 0;
  };

  bool Sweep() { return sweepUnused(kept_, bytes_, render_, swept_); }

  std::mutex mu_;
  std::unordered_map<std::string, Entry> kept_;
  long bytes_ = 0;
  uint64_t render_ = 0;
  bool swept_ = false;
};

struct Replay {
  cairo_t* cr = nullptr;
  // Shared with the replays of tile layers' content inside this one.
  std::shared_ptr<FillMasks> masks = std::make_shared<FillMasks>();
  double band_top = 0, band_bottom = 0;  // device rows
  double band_left = -1e30, band_right = 1e30;
  // The tiles of each Tiles op in list order, placed before the bands ran;
  // null for a list drawn without placing (its layers replay their content).
  const std::vector<std::vector<PlacedTile>>* placed = nullptr;
  const std::vector<char>* direct = nullptr;
  double device_y0 = 0;  // the band's first row in frame pixels
  size_t tiles_seen = 0;
  KeptShadows* kept_shadows = nullptr;    // a frame's bands only
  KeptCoverage* kept_coverage = nullptr;  // a frame's bands only

  void DrawGlyphs(const DisplayList::Glyphs& o) {
    FontPins& pins = FontPins::Get();
    std::shared_lock drawing(pins.drawing);
    cairo_save(cr);
    cairo_translate(cr, o.at.x, o.at.y);
    for (const ShapedText::Run& r : o.text->runs) {
      const Color c = o.color ? *o.color : r.color;
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_set_scaled_font(cr, r.font);
      cairo_show_glyphs(cr, r.glyphs.data(), static_cast<int>(r.glyphs.size()));
      // The font cairo drew with, made for this cairo_t's matrix (another
      // scale than the run's font's), is held until the next Trim too; the
      // run's own font again, in case a Trim let it go after shaping.
      pins.Pin(cairo_get_scaled_font(cr));
      pins.Pin(r.font);
    }
    cairo_restore(cr);
  }

  // A picture sampled through its frame-device-to-picture matrix, rounded to
  // 1/65536ths: a band's rows start at a whole row of the frame, so every
  // band then hands pixman the same sampling points (rotated, scaled and
  // tinted pictures came out a step apart between 1 band and 8 otherwise).
  void DrawPicture(const DisplayList::Picture& o) {
    cairo_matrix_t f;
    if (!PictureMatrix(o, f)) return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, 0, -device_y0);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(o.surface->surface);
    cairo_pattern_set_matrix(pat, &f);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
    if (o.tint) {
      cairo_set_source_rgba(cr, o.tint->r, o.tint->g, o.tint->b, o.tint->a * o.opacity);
      cairo_mask(cr, pat);
    } else {
      cairo_set_source(cr, pat);
      cairo_paint_with_alpha(cr, o.opacity);
    }
    cairo_pattern_destroy(pat);
    cairo_restore(cr);
  }

  // A picture of one colour a row (the map's foot), pixel for pixel on
  // whole pixels: each row's colour composited over the target as pixman
  // composites the picture's own pixels there, without reading them. Only
  // untinted, unfaded and upright, under no clip but whole-pixel boxes;
  // false when the caller draws it.
  bool PaintRows(const DisplayList::Picture& o) {
    const std::vector<uint32_t>& rows = o.surface->rows;
    if (rows.empty() || o.tint || o.opacity != 1 || o.rotate != 0 || pathClips > 0 || live > 0) return false;
    cairo_matrix_t f;
    if (!PictureMatrix(o, f) || f.xx != 1 || f.yy != 1 || f.xy != 0 || f.yx != 0 || f.x0 != std::round(f.x0) ||
        f.y0 != std::round(f.y0) || std::abs(f.x0) > 1e6 || std::abs(f.y0) > 1e6)
      return false;
    // Band device pixel (x, y) samples the picture's pixel (x + f.x0, y + device_y0 + f.y0).
    const int sx = static_cast<int>(f.x0), sy = static_cast<int>(f.y0 + device_y0);
    const auto t = TargetFor(-sx, -sy, o.surface->width - sx, o.surface->height - sy);
    if (!t) return false;
    for (const RegionTarget::Box& b : t->boxes)
      for (int y = b.y0; y < b.y1; ++y)
        OverRow(t->pixels + static_cast<size_t>(y) * t->stride + b.x0, b.x1 - b.x0,
                rows[static_cast<size_t>(y - t->oy + sy)]);
    cairo_surface_mark_dirty(t->surface);
    return true;
  }

  // The picture's frame-device-to-picture matrix, rounded; false when it
  // cannot be inverted (nothing shows).
  bool PictureMatrix(const DisplayList::Picture& o, cairo_matrix_t& f) const {
    cairo_matrix_t m, ctm, to_frame, user_to_device;
    const Point c = o.dst.Center();
    cairo_matrix_init_translate(&m, c.x, c.y);
    if (o.rotate != 0) cairo_matrix_rotate(&m, o.rotate);
    cairo_matrix_scale(&m, o.dst.w / o.surface->width, o.dst.h / o.surface->height);
    cairo_matrix_translate(&m, -o.surface->width / 2.0, -o.surface->height / 2.0);
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_init_translate(&to_frame, 0, device_y0);
    cairo_matrix_multiply(&user_to_device, &m, &ctm);
    cairo_matrix_multiply(&f, &user_to_device, &to_frame);
    if (cairo_matrix_invert(&f) != CAIRO_STATUS_SUCCESS) return false;
    for (double* v : {&f.xx, &f.yx, &f.xy, &f.yy, &f.x0, &f.y0}) *v = std::round(*v * 65536) / 65536;
    return true;
  }

  // A shadow's mask cell by cell: per axis, a cell and the affine map from
  // its coordinates to mask pixels. Where the matrix only scales and
  // translates, cells meet at whole device pixels of the frame and the maps
  // are rounded to 1/65536ths (as pictures are), so no seam shows and every
  // band paints the same; under a rotation the cells are in user space.
  void DrawShadow(const DisplayList::ShadowBox& o) {
    using Cell = ShadowCell;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const bool aligned = ctm.xy == 0 && ctm.yx == 0 && ctm.xx > 0 && ctm.yy > 0;
    double x0 = o.at.x, x1 = o.at.Right(), y0 = o.at.y, y1 = o.at.Bottom(), kx = o.mask_scale, ky = o.mask_scale;
    if (aligned) {
      x0 = ctm.xx * x0 + ctm.x0;
      x1 = ctm.xx * x1 + ctm.x0;
      y0 = ctm.yy * y0 + ctm.y0 + device_y0;
      y1 = ctm.yy * y1 + ctm.y0 + device_y0;
      kx /= ctm.xx;
      ky /= ctm.yy;
    }
    const auto cells = [&](double lo, double hi, double k, int size, int corner) {
      std::vector<Cell> out;
      const double outer_lo = aligned ? std::floor(lo) : lo, outer_hi = aligned ? std::ceil(hi) : hi;
      if (corner == 0) {
        out.push_back({outer_lo, outer_hi, k, -lo * k});
        return out;
      }
      double a = lo + corner / k, b = hi - corner / k;
      if (aligned) {
        a = std::round(a);
        b = std::max(a, std::round(b));
      }
      out.push_back({outer_lo, a, k, -lo * k});
      if (b > a) {
        const double step = (kShadowMiddle - 2) / (b - a);
        out.push_back({a, b, step, corner + 1 - a * step});
      }
      out.push_back({b, outer_hi, k, size - hi * k});
      return out;
    };
    const auto cols = cells(x0, x1, kx, o.mask->width, o.corner_x);
    const auto rows = cells(y0, y1, ky, o.mask->height, o.corner_y);
    // Under a rotation the cells' maps go from frame pixels too, through
    // the inverse of the user-to-frame matrix.
    cairo_matrix_t from_frame;
    cairo_matrix_init_translate(&from_frame, 0, device_y0);
    cairo_matrix_multiply(&from_frame, &ctm, &from_frame);
    if (!aligned && cairo_matrix_invert(&from_frame) != CAIRO_STATUS_SUCCESS) return;
    if (aligned && kept_shadows) {
      // Met again at the same size and sub-pixel place: the cells composed
      // once, copied at a whole-pixel offset.
      const auto kept = kept_shadows->Get(o, cols, rows, [&](cairo_t* mc) {
        PaintShadowCells(mc, o, cols, rows, true, from_frame, {0, 0, 0, 1});
      });
      if (kept.surface) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_translate(cr, 0, -device_y0);
        cairo_set_source_rgba(cr, o.color.r, o.color.g, o.color.b, o.color.a);
        cairo_mask_surface(cr, kept.surface->surface, kept.x, kept.y);
        cairo_restore(cr);
        return;
      }
    }
    cairo_save(cr);
    if (aligned) {
      cairo_identity_matrix(cr);
      cairo_translate(cr, 0, -device_y0);
    }
    PaintShadowCells(cr, o, cols, rows, aligned, from_frame, o.color);
    cairo_restore(cr);
  }

  // The cells in colour; aligned, cr maps frame pixels.
  void PaintShadowCells(cairo_t* to, const DisplayList::ShadowBox& o, const std::vector<ShadowCell>& cols,
                        const std::vector<ShadowCell>& rows, bool aligned, const cairo_matrix_t& from_frame,
                        Color color) const {
    cairo_set_source_rgba(to, color.r, color.g, color.b, color.a);
    for (size_t j = 0; j < rows.size(); ++j)
      for (size_t i = 0; i < cols.size(); ++i) {
        const ShadowCell& c = cols[i];
        const ShadowCell& r = rows[j];
        if (c.hi <= c.lo || r.hi <= r.lo) continue;
        cairo_rectangle(to, c.lo, r.lo, c.hi - c.lo, r.hi - r.lo);
        if (o.solid_middle && i == 1 && j == 1 && cols.size() == 3 && rows.size() == 3) {
          cairo_fill(to);
          continue;
        }
        cairo_save(to);
        // A whole mask needs no clip: nothing lies outside it. (A slanted
        // clip's edge would land a step apart in different bands.)
        const bool whole = o.corner_x == 0 && o.corner_y == 0;
        if (whole) cairo_new_path(to);
        else cairo_clip(to);
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(o.mask->surface);
        cairo_matrix_t m;
        cairo_matrix_init(&m, c.a, 0, 0, r.a, c.b, r.b);
        if (!aligned) {
          cairo_matrix_multiply(&m, &from_frame, &m);
          cairo_identity_matrix(to);
          cairo_translate(to, 0, -device_y0);
        }
        for (double* v : {&m.xx, &m.yx, &m.xy, &m.yy, &m.x0, &m.y0}) *v = FixedPoint(*v);
        cairo_pattern_set_matrix(pat, &m);
        // A corner at a whole pixel and unscaled is copied, not resampled.
        const bool exact = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) &&
                           m.y0 == std::floor(m.y0);
        cairo_pattern_set_filter(pat, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(pat, whole ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
        cairo_mask(to, pat);
        cairo_pattern_destroy(pat);
        cairo_restore(to);
      }
  }

  // The device box around user box u grown by `grow` user units, as
  // {x0, y0, x1, y1}.
  std::array<double, 4> DeviceBounds(Rect u, double grow = 0) const {
    double xs[4] = {u.x - grow, u.Right() + grow, u.x - grow, u.Right() + grow};
    double ys[4] = {u.y - grow, u.y - grow, u.Bottom() + grow, u.Bottom() + grow};
    std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
    for (int i = 0; i < 4; ++i) {
      cairo_user_to_device(cr, &xs[i], &ys[i]);
      b[0] = std::min(b[0], xs[i]);
      b[1] = std::min(b[1], ys[i]);
      b[2] = std::max(b[2], xs[i]);
      b[3] = std::max(b[3], ys[i]);
    }
    return b;
  }

  bool Visible(Rect r) const {
    const auto [left, lo, right, hi] = DeviceBounds(r);
    return hi >= band_top && lo <= band_bottom && right >= band_left && left <= band_right;
  }

  // Whether some piece of a stroke, grown by as far as its pen, joins and
  // caps reach, meets what the band shows under the clip. A stroke that
  // meets none paints nothing, yet cairo strokes it whole: a section's
  // outline around the whole view met every band by its box alone.
  bool StrokeReaches(const DisplayList::StrokePath& o) const {
    const double reach = StrokeReach(o.stroke);
    if (!(reach >= 0 && reach < 1e6)) return true;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The device box {x0, y0, x1, y1} of a user box, in doubles; false in
    // `finite` when a corner's device point is not a finite number.
    const auto through = [&m](double x0, double y0, double x1, double y1, bool& finite) {
      std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
      finite = true;
      for (const double x : {x0, x1})
        for (const double y : {y0, y1}) {
          const double dx = m.xx * x + m.xy * y + m.x0, dy = m.yx * x + m.yy * y + m.y0;
          finite = finite && std::isfinite(dx) && std::isfinite(dy);
          b = {std::min(b[0], dx), std::min(b[1], dy), std::max(b[2], dx), std::max(b[3], dy)};
        }
      return b;
    };
    // The clip's extents in device space, and two pixels to spare for the
    // edges' antialiasing.
    double ux0, uy0, ux1, uy1;
    cairo_clip_extents(cr, &ux0, &uy0, &ux1, &uy1);
    bool finite;
    auto [vx0, vy0, vx1, vy1] = through(ux0, uy0, ux1, uy1, finite);
    vx0 = std::max(vx0, band_left) - 2;
    vx1 = std::min(vx1, band_right) + 2;
    vy0 = std::max(vy0, band_top) - 2;
    vy1 = std::min(vy1, band_bottom) + 2;
    // A piece's control points' box (which holds its curve), grown and
    // taken to device space; a number that is not one meets everything.
    const auto meets = [&](std::initializer_list<Point> pts) {
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (const Point& p : pts) {
        x0 = std::min(x0, static_cast<double>(p.x));
        y0 = std::min(y0, static_cast<double>(p.y));
        x1 = std::max(x1, static_cast<double>(p.x));
        y1 = std::max(y1, static_cast<double>(p.y));
      }
      bool fine;
      const auto [dx0, dy0, dx1, dy1] = through(x0 - reach, y0 - reach, x1 + reach, y1 + reach, fine);
      if (!fine) return true;
      return !(dx1 < vx0 || dx0 > vx1 || dy1 < vy0 || dy0 > vy1);
    };
    Point cur, start;
    for (const PathOp& op : o.path.ops()) {
      bool hit = false;
      switch (op.kind) {
        case PathOp::Move: hit = meets({op.p[0]}); start = cur = op.p[0]; break;
        case PathOp::Line: hit = meets({cur, op.p[0]}); cur = op.p[0]; break;
        case PathOp::Quad: hit = meets({cur, op.p[0], op.p[1]}); cur = op.p[1]; break;
        case PathOp::Cubic: hit = meets({cur, op.p[0], op.p[1], op.p[2]}); cur = op.p[2]; break;
        case PathOp::Close: hit = meets({cur, start}); cur = start; break;
      }
      if (hit) return true;
    }
    return false;
  }

  void DrawTiles(const DisplayList::Tiles& o) {
    const size_t index = tiles_seen++;
    if (!placed || index >= placed->size() || (*direct)[index]) {
      // Not placed (an offscreen list): the content itself.
      cairo_save(cr);
      cairo_translate(cr, o.origin.x, o.origin.y);
      cairo_scale(cr, o.zoom, o.zoom);
      Replay inner = *this;
      inner.placed = nullptr;
      inner.Run(o.layer->content);
      cairo_restore(cr);
      return;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, 0, -device_y0);
    for (const PlacedTile& t : (*placed)[index]) {
      if (t.y1 - device_y0 < band_top || t.y0 - device_y0 > band_bottom) continue;
      cairo_pattern_t* pat = cairo_pattern_create_for_surface(t.surface->surface);
      cairo_pattern_set_matrix(pat, &t.to_tile);
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
      const bool exact = t.to_tile.xx == 1 && t.to_tile.yy == 1 && t.to_tile.x0 == std::floor(t.to_tile.x0) &&
                         t.to_tile.y0 == std::floor(t.to_tile.y0);
      cairo_pattern_set_filter(pat, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
      cairo_set_source(cr, pat);
      cairo_rectangle(cr, t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
      cairo_fill(cr);
      cairo_pattern_destroy(pat);
    }
    cairo_restore(cr);
  }

  // `taken`: ops already painted (in list order), left out here.
  void Run(const DisplayList& list, std::span<const size_t> taken = {}) {
    // 0 save/restore, 1 group, 2 a rounded clip by its box, 3 a clip that
    // is not a region, 4 a clip over the whole target (nothing pushed)
    std::vector<int> kinds;
    const auto& ops = list.ops;
    for (size_t i = 0; i < ops.size();) {
      if (!taken.empty() && taken.front() == i) {
        taken = taken.subspan(1);
        ++i;
        continue;
      }
      // (The ops taken open the list, before any stack.)
      if (const size_t n = taken.empty() ? Stack(ops, i, kinds) : 0) {
        i += n;
        continue;
      }
      if (skipping == 0 && std::holds_alternative<DisplayList::PushOpacity>(ops[i])) groupBox = GroupBox(ops, i);
      Step(ops[i], kinds);
      ++i;
    }
    Unwind(kinds);
  }

  // A stack: the same few small solid fills repeated in a row (pins on one
  // spot). The first two rounds are drawn as usual, which leaves each fill's
  // coverage in a kept mask; the remaining rounds are composited here as
  // pixman composites a solid colour through an A8 mask (OVER), and each
  // pixel stops at the first round that leaves it unchanged, since every
  // later round would leave it so too. Returns the ops it drew, or 0.
  static constexpr size_t kStackPeriod = 4, kStackRounds = 4;

  static bool SameFill(const DisplayList::Op& a, const DisplayList::Op& b) {
    const auto* x = std::get_if<DisplayList::FillPath>(&a);
    const auto* y = std::get_if<DisplayList::FillPath>(&b);
    if (!x || !y || x->fill.gradient || y->fill.gradient) return false;
    if (!(x->bounds == y->bounds) || !(x->fill.color == y->fill.color)) return false;
    const auto& p = x->path.ops();
    const auto& q = y->path.ops();
    if (p.size() != q.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (p[i].kind != q[i].kind || p[i].p != q[i].p) return false;
    return true;
  }

  size_t Stack(const std::vector<DisplayList::Op>& ops, size_t i, std::vector<int>& kinds) {
    // Out of the band a fill costs nothing to step over.
    const auto* first = std::get_if<DisplayList::FillPath>(&ops[i]);
    if (skipping > 0 || !first || !Visible(first->bounds)) return 0;
    size_t period = 0;
    for (size_t p = 1; p <= kStackPeriod && !period && i + 2 * p <= ops.size(); ++p) {
      bool same = true;
      for (size_t k = 0; k < p && same; ++k) same = SameFill(ops[i + k], ops[i + p + k]);
      if (same) period = p;
    }
    if (!period) return 0;
    size_t rounds = 2;
    for (bool same = true; same && i + (rounds + 1) * period <= ops.size();) {
      for (size_t k = 0; k < period && same; ++k) same = SameFill(ops[i + k], ops[i + rounds * period + k]);
      if (same) ++rounds;
    }
    if (rounds < kStackRounds) return 0;
    for (size_t k = 0; k < 2 * period; ++k) Step(ops[i + k], kinds);
    const size_t done = CompositeRounds(ops, i, period, rounds - 2) ? rounds : 2;
    for (size_t k = done * period; k < rounds * period; ++k) Step(ops[i + k], kinds);
    return rounds * period;
  }

  // Premultiplied colour s through coverage m over pixel d.
  static uint32_t OverMasked(uint32_t d, uint32_t s, uint32_t m) {
    if (m == 0) return d;
    if (m != 255)
      s = Times(s >> 24, m) << 24 | Times((s >> 16) & 255, m) << 16 | Times((s >> 8) & 255, m) << 8 | Times(s & 255, m);
    return OverPixel(d, s);
  }
  // A colour as cairo hands it to pixman: premultiplied in 16 bits, then
  // the high byte.
  static uint32_t Premultiplied(const Color& c) {
    const auto clamp = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
    const auto byte = [](double v) { return static_cast<uint32_t>(static_cast<uint16_t>(v * 65535.0 + 0.5)) >> 8; };
    const double a = clamp(c.a);
    return byte(a) << 24 | byte(clamp(c.r) * a) << 16 | byte(clamp(c.g) * a) << 8 | byte(clamp(c.b) * a);
  }

  // The target's pixels under a clip of whole-pixel boxes, for the replay's
  // own composites: each box in the target's pixels, cut to device pixels
  // x0..x1, y0..y1 and to the target. None when the target is not an ARGB32
  // image at a whole-pixel offset or the clip is not such boxes.
  struct RegionTarget {
    struct Box {
      int x0, y0, x1, y1;
    };
    cairo_surface_t* surface = nullptr;
    uint32_t* pixels = nullptr;
    int stride = 0, ox = 0, oy = 0;  // stride in pixels; device pixel + offset = target pixel
    std::vector<Box> boxes;
  };
  std::optional<RegionTarget> TargetFor(int x0, int y0, int x1, int y1) const {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
      return std::nullopt;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != std::round(ox) || oy != std::round(oy) || std::abs(ox) > 1e7 || std::abs(oy) > 1e7) return std::nullopt;
    RegionTarget t;
    t.surface = target;
    t.ox = static_cast<int>(ox);
    t.oy = static_cast<int>(oy);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    // The clip in force is a region of whole pixels: its boxes.
    cairo_rectangle_list_t* boxes = cairo_copy_clip_rectangle_list(cr);
    bool ok = boxes->status == CAIRO_STATUS_SUCCESS;
    for (int b = 0; ok && b < boxes->num_rectangles; ++b) {
      const cairo_rectangle_t& r = boxes->rectangles[b];
      double ax = r.x, ay = r.y, bx = r.x + r.width, by = r.y + r.height;
      cairo_user_to_device(cr, &ax, &ay);
      cairo_user_to_device(cr, &bx, &by);
      const double v[4] = {ax + ox, ay + oy, bx + ox, by + oy};
      for (double e : v) ok = ok && std::abs(e - std::round(e)) < 1e-6 && std::abs(e) < 1e7;
      if (!ok) break;
      const RegionTarget::Box box{std::max({x0 + t.ox, static_cast<int>(std::round(v[0])), 0}),
                                  std::max({y0 + t.oy, static_cast<int>(std::round(v[1])), 0}),
                                  std::min({x1 + t.ox, static_cast<int>(std::round(v[2])), width}),
                                  std::min({y1 + t.oy, static_cast<int>(std::round(v[3])), height})};
      if (box.x0 < box.x1 && box.y0 < box.y1) t.boxes.push_back(box);
    }
    cairo_rectangle_list_destroy(boxes);
    if (!ok) return std::nullopt;
    cairo_surface_flush(target);
    t.pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    t.stride = cairo_image_surface_get_stride(target) / 4;
    if (!t.pixels) return std::nullopt;
    return t;
  }

  // A solid stroke through its kept coverage, under a clip of whole-pixel
  // boxes; false when the caller strokes it itself. Cairo cuts a stroke's
  // edges where the clip's boxes (a band's rows among them) cross it, which
  // moves its coverage there by a level or a few, so the coverage is made
  // under the same boxes, and near a corner under the rounded outlines
  // clipped for it, and is kept for them: a frame's band meets the same
  // boxes in the next frame.
  bool StrokeKept(const DisplayList::StrokePath& o, bool corners) {
    if (!kept_coverage || pathClips > 0 || live > 0 || (o.fill.gradient && !o.fill.gradient->stops.empty()))
      return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xy != 0 || ctm.yx != 0 || ctm.xx <= 0 || ctm.yy <= 0) return false;
    const StrokeStyle& st = o.stroke;
    if (!(st.width > 0) || !std::isfinite(st.width)) return false;
    // Miters reach 5 widths out at cairo's limit of 10, caps and round joins one.
    const Rect b = o.path.Bounds();
    const double grow = (st.join == Join::Miter ? 5.0 : 1.0) * st.width + 1;
    const double ix = std::floor(ctm.x0), iy = std::floor(ctm.y0);
    const double fx = ctm.x0 - ix, fy = ctm.y0 - iy;
    const double dx0 = (b.x - grow) * ctm.xx + fx, dx1 = (b.Right() + grow) * ctm.xx + fx;
    const double dy0 = (b.y - grow) * ctm.yy + fy, dy1 = (b.Bottom() + grow) * ctm.yy + fy;
    if (!(dx0 > -1e6 && dx1 < 1e6 && dy0 > -1e6 && dy1 < 1e6 && std::abs(ix) < 1e6 && std::abs(iy) < 1e6))
      return false;
    const int ox = static_cast<int>(ix), oy = static_cast<int>(iy);
    const auto t = TargetFor(ox + static_cast<int>(std::floor(dx0)) - 1, oy + static_cast<int>(std::floor(dy0)) - 1,
                             ox + static_cast<int>(std::ceil(dx1)) + 1, oy + static_cast<int>(std::ceil(dy1)) + 1);
    if (!t || t->boxes.empty()) return false;
    // The boxes relative to the whole-pixel offset, and the mask over them.
    const int rx = t->ox + ox, ry = t->oy + oy;
    int mx0 = INT_MAX, my0 = INT_MAX, mx1 = INT_MIN, my1 = INT_MIN;
    for (const RegionTarget::Box& box : t->boxes) {
      mx0 = std::min(mx0, box.x0 - rx);
      my0 = std::min(my0, box.y0 - ry);
      mx1 = std::max(mx1, box.x1 - rx);
      my1 = std::max(my1, box.y1 - ry);
    }
    // The key: what the coverage depends on, relative to the whole-pixel offset.
    std::string& key = coverage_key;
    key.clear();
    const auto put = [&](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    key.push_back('s');
    key.push_back(static_cast<char>(st.cap));
    key.push_back(static_cast<char>(st.join));
    for (double v : {ctm.xx, ctm.yy, fx, fy, static_cast<double>(st.width), static_cast<double>(st.dash_offset)}) put(v);
    for (float d : st.dashes) put(d);
    key.push_back('|');
    for (const RegionTarget::Box& box : t->boxes)
      for (int v : {box.x0 - rx, box.y0 - ry, box.x1 - rx, box.y1 - ry}) key.append(reinterpret_cast<const char*>(&v), sizeof v);
    key.push_back('|');
    std::vector<const Rounded*> outlines;
    if (corners)
      for (size_t i = live; i < rounded.size(); ++i) {
        const Rounded& r = rounded[i];
        outlines.push_back(&r);
        for (double v : {r.x0 - ix, r.y0 - iy, r.x1 - ix, r.y1 - iy, r.rx, r.ry}) put(v);
      }
    key.push_back('|');
    for (const PathOp& op : o.path.ops()) {
      key.push_back(static_cast<char>(op.kind));
      key.append(reinterpret_cast<const char*>(op.p.data()), sizeof(op.p));
    }
    const auto coverage = kept_coverage->Get(key, mx0, my0, mx1 - mx0, my1 - my0, [&](cairo_t* mc) {
      // Device pixels here are the frame's less the whole-pixel offset.
      for (const RegionTarget::Box& box : t->boxes)
        cairo_rectangle(mc, box.x0 - rx, box.y0 - ry, box.x1 - box.x0, box.y1 - box.y0);
      cairo_clip(mc);
      for (const Rounded* r : outlines) {
        cairo_matrix_t m = r->ctm;
        m.x0 -= ix;
        m.y0 -= iy;
        cairo_save(mc);
        cairo_transform(mc, &m);
        RoundedRect(mc, r->box, r->radius);
        cairo_restore(mc);
        cairo_clip(mc);
      }
      cairo_matrix_t at = ctm;
      at.x0 = fx;
      at.y0 = fy;
      cairo_transform(mc, &at);
      ToCairo(mc, o.path);
      SetLine(mc, st);
      cairo_stroke(mc);
    });
    if (!coverage) return false;
    CompositeCoverage(*coverage, *t, rx, ry, Premultiplied(o.fill.color));
    return true;
  }

  // An opaque colour's partial coverage as cairo writes it over a pixel
  // itself (its spans' own lerp, which rounds from 127 where pixman's
  // OVER rounds from 128). The four channels at once, in 16-bit lanes of
  // a 64-bit word; a lane's sum is at most 510, so its ninth bit says it
  // is over 255.
  static uint32_t LerpOpaque(uint32_t d, uint32_t s, uint32_t a) {
    constexpr uint64_t kLow = 0x00ff00ff00ff00ffull;
    const auto spread = [](uint32_t p) {
      uint64_t x = p;
      x = (x | x << 16) & 0x0000ffff0000ffffull;
      return (x | x << 8) & kLow;
    };
    const auto times = [](uint64_t x, uint64_t b) {
      const uint64_t t = x * b + 0x007f007f007f007full;
      return ((t + ((t >> 8) & kLow)) >> 8) & kLow;
    };
    const uint64_t sum = times(spread(s), a) + times(spread(d), 255 - a);
    const uint64_t over = sum & 0x0100010001000100ull;
    uint64_t y = (sum | (over - (over >> 8))) & kLow;
    y = (y | y >> 8) & 0x0000ffff0000ffffull;
    return static_cast<uint32_t>(y | y >> 16);
  }

  // Colour s through kept coverage placed at target pixel (x, y), under
  // the target's boxes, as cairo's stroke composites it with that coverage:
  // see-through, as pixman composites it through an A8 mask (OVER);
  // opaque, by cairo's own lerp.
  static void CompositeCoverage(const KeptCoverage::Coverage& c, const RegionTarget& t, int x, int y, uint32_t s) {
    const bool opaque = (s >> 24) == 255;
    for (const RegionTarget::Box& b : t.boxes) {
      auto run = std::lower_bound(c.runs.begin(), c.runs.end(), b.y0 - y,
                                  [](const KeptCoverage::Run& r, int row) { return r.y < row; });
      for (; run != c.runs.end() && run->y + y < b.y1; ++run) {
        const int x0 = std::max(b.x0, run->x + x), x1 = std::min(b.x1, run->x + x + run->n);
        if (x0 >= x1) continue;
        uint32_t* px = t.pixels + static_cast<size_t>(run->y + y) * t.stride;
        const uint8_t* m = c.a.data() + run->at - (run->x + x);
        if (opaque)
          for (int i = x0; i < x1; ++i) px[i] = m[i] == 255 ? s : LerpOpaque(px[i], s, m[i]);
        else
          for (int i = x0; i < x1; ++i) px[i] = OverMasked(px[i], s, m[i]);
      }
    }
    cairo_surface_mark_dirty(t.surface);
  }
  std::string coverage_key;

  // A solid fill of axis-aligned rectangles (a map's arrows: strips of a
  // few hundred bars), written here as cairo fills such a path: as boxes
  // with corners in 1/256ths of a pixel, each pixel covered by the area of
  // their union within it, that area's high byte its coverage; an opaque
  // colour through cairo's lerp, a see-through one as pixman's OVER through
  // an A8 mask. Cairo spent more on taking the path in than on filling it.
  // Rectangles turning both ways (their overlaps cancel) are left to cairo,
  // and so is what kept strokes leave to it (a clip that is not whole-pixel
  // boxes, a turned matrix, another target); false when the caller fills.
  struct FixedBox {
    int64_t x0, y0, x1, y1;
  };
  std::vector<FixedBox> fixed_boxes;
  std::vector<double> box_corners;
  std::vector<const FixedBox*> row_boxes;
  std::vector<uint32_t> row_cover;
  std::vector<int64_t> row_edges;

  bool FillBoxes(const DisplayList::FillPath& o) {
    const std::vector<PathOp>& ops = o.path.ops();
    // Not inside a group: there cairo's fill of a see-through colour over
    // whole pixels landed a level apart.
    if (pathClips > 0 || live > 0 || !groups.empty() || ops.size() < 10 || ops.size() % 5 != 0) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    // Each subpath a rectangle: two opposite corners in device pixels, as
    // cairo transforms them, and which way it turns.
    // A band's replay starts with these empty: room for them all at once,
    // not a doubling at a time (a strip of bars is a few hundred).
    std::vector<double>& c = box_corners;
    c.clear();
    c.reserve(ops.size());
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    for (size_t i = 0; i < ops.size(); i += 5) {
      const std::optional<AxisRect> r = AxisRectOf(&ops[i]);
      if (!r) return false;
      const Point a = r->a, d = r->c;
      const bool across = r->across;
      const double ax = a.x * m.xx + m.x0, ay = a.y * m.yy + m.y0, dx = d.x * m.xx + m.x0, dy = d.y * m.yy + m.y0;
      if (!(std::abs(ax) < 1e6 && std::abs(ay) < 1e6 && std::abs(dx) < 1e6 && std::abs(dy) < 1e6)) return false;
      c.insert(c.end(), {ax, ay, dx, dy, across ? 1.0 : -1.0});
      lo_x = std::min({lo_x, ax, dx});
      hi_x = std::max({hi_x, ax, dx});
      lo_y = std::min({lo_y, ay, dy});
      hi_y = std::max({hi_y, ay, dy});
    }
    const auto t = TargetFor(static_cast<int>(std::floor(lo_x)) - 1, static_cast<int>(std::floor(lo_y)) - 1,
                             static_cast<int>(std::ceil(hi_x)) + 1, static_cast<int>(std::ceil(hi_y)) + 1);
    if (!t || std::abs(t->ox) > 1e6 || std::abs(t->oy) > 1e6) return false;
    if (t->boxes.empty()) return true;
    int cx0 = INT_MAX, cy0 = INT_MAX, cx1 = INT_MIN, cy1 = INT_MIN;
    for (const RegionTarget::Box& box : t->boxes) {
      cx0 = std::min(cx0, box.x0);
      cy0 = std::min(cy0, box.y0);
      cx1 = std::max(cx1, box.x1);
      cy1 = std::max(cy1, box.y1);
    }
    // In the target's pixels, 1/256ths, rounded as cairo rounds (to even);
    // cut to the clip's box at whole pixels, which changes no pixel's area.
    const auto fixed = [](double v, int offset) {
      return static_cast<int64_t>(std::nearbyint((offset != 0 ? v + offset : v) * 256));
    };
    std::vector<FixedBox>& boxes = fixed_boxes;
    boxes.clear();
    boxes.reserve(ops.size() / 5);
    int turn = 0;
    for (size_t i = 0; i < c.size(); i += 5) {
      const int64_t ax = fixed(c[i], t->ox), ay = fixed(c[i + 1], t->oy), dx = fixed(c[i + 2], t->ox),
                    dy = fixed(c[i + 3], t->oy);
      if (ax == dx || ay == dy) continue;
      const int way = ((dx > ax) == (dy > ay) ? 1 : -1) * (c[i + 4] > 0 ? 1 : -1);
      if (turn != 0 && way != turn) return false;
      turn = way;
      FixedBox f{std::max(std::min(ax, dx), int64_t{cx0} * 256), std::max(std::min(ay, dy), int64_t{cy0} * 256),
                 std::min(std::max(ax, dx), int64_t{cx1} * 256), std::min(std::max(ay, dy), int64_t{cy1} * 256)};
      if (f.x0 < f.x1 && f.y0 < f.y1) boxes.push_back(f);
    }
    if (boxes.empty()) return true;
    cairo_surface_flush(t->surface);
    const uint32_t s = Premultiplied(o.fill.color);
    const bool opaque = (s >> 24) == 255;
    std::sort(boxes.begin(), boxes.end(), [](const FixedBox& p, const FixedBox& q) { return p.y0 < q.y0; });
    // Row by row of pixels, the boxes over it in x order, in runs whose
    // pixels no other box's reach.
    std::vector<const FixedBox*>& row = row_boxes;
    row.clear();
    size_t next = 0;
    int64_t py = boxes.front().y0 >> 8;
    while (next < boxes.size() || !row.empty()) {
      if (row.empty()) py = std::max(py, boxes[next].y0 >> 8);
      const int64_t top = py * 256, bottom = top + 256;
      while (next < boxes.size() && boxes[next].y0 < bottom) row.push_back(&boxes[next++]);
      std::sort(row.begin(), row.end(), [](const FixedBox* p, const FixedBox* q) { return p->x0 < q->x0; });
      uint32_t* line = t->pixels + static_cast<size_t>(py) * t->stride;
      for (size_t k = 0; k < row.size();) {
        const int64_t px0 = row[k]->x0 >> 8;
        int64_t px1 = (row[k]->x1 + 255) >> 8;
        size_t end = k + 1;
        for (; end < row.size() && (row[end]->x0 >> 8) < px1; ++end) px1 = std::max(px1, (row[end]->x1 + 255) >> 8);
        RowCover(row, k, end, top, bottom, px0, px1);
        for (const RegionTarget::Box& box : t->boxes) {
          if (py < box.y0 || py >= box.y1) continue;
          for (int64_t x = std::max<int64_t>(px0, box.x0), x1 = std::min<int64_t>(px1, box.x1); x < x1; ++x) {
            const uint32_t a = std::min<uint32_t>(255, row_cover[static_cast<size_t>(x - px0)] >> 8);
            uint32_t& d = line[x];
            if (a == 0) continue;
            d = !opaque ? OverMasked(d, s, a) : a == 255 ? s : LerpOpaque(d, s, a);
          }
        }
        k = end;
      }
      std::erase_if(row, [bottom](const FixedBox* b) { return b->y1 <= bottom; });
      ++py;
    }
    cairo_surface_mark_dirty(t->surface);
    return true;
  }

  // The area the boxes row[k, end) cover of each pixel px0..px1 of the
  // pixel row top..bottom, in 1/65536ths, into row_cover: where they
  // overlap, their union's.
  void RowCover(const std::vector<const FixedBox*>& row, size_t k, size_t end, int64_t top, int64_t bottom,
                int64_t px0, int64_t px1) {
    row_cover.assign(static_cast<size_t>(px1 - px0), 0);
    const auto add = [&](int64_t xa, int64_t xb, int64_t h) {
      for (int64_t x = xa >> 8; x * 256 < xb; ++x)
        row_cover[static_cast<size_t>(x - px0)] +=
            static_cast<uint32_t>((std::min(xb, x * 256 + 256) - std::max(xa, x * 256)) * h);
    };
    if (end - k == 1) {
      const FixedBox& b = *row[k];
      add(b.x0, b.x1, std::min(b.y1, bottom) - std::max(b.y0, top));
      return;
    }
    // Cut the row where a box begins or ends within it; in each slice the
    // boxes' spans merged.
    std::vector<int64_t>& ys = row_edges;
    ys.assign({top, bottom});
    for (size_t i = k; i < end; ++i)
      for (int64_t y : {row[i]->y0, row[i]->y1})
        if (y > top && y < bottom) ys.push_back(y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      const int64_t ya = ys[j], yb = ys[j + 1];
      int64_t xa = 0, xb = 0;
      bool open = false;
      for (size_t i = k; i < end; ++i) {
        const FixedBox& b = *row[i];
        if (b.y0 > ya || b.y1 < yb) continue;
        if (open && b.x0 <= xb) {
          xb = std::max(xb, b.x1);
          continue;
        }
        if (open) add(xa, xb, yb - ya);
        xa = b.x0;
        xb = b.x1;
        open = true;
      }
      if (open) add(xa, xb, yb - ya);
    }
  }

  bool CompositeRounds(const std::vector<DisplayList::Op>& ops, size_t i, size_t period, size_t rounds) {
    if (pathClips > 0 || skipping > 0) return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    std::array<FillMasks::Made, kStackPeriod> made{};
    std::array<uint32_t, kStackPeriod> colour{};
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // device pixels any mask covers
    for (size_t k = 0; k < period; ++k) {
      const auto& f = std::get<DisplayList::FillPath>(ops[i + k]);
      if (!Visible(f.bounds) || NeedsCorners(ops[i + k])) return false;
      const auto m = masks->MadeFor(f.path, f.bounds, ctm);
      if (!m) return false;
      made[k] = *m;
      colour[k] = Premultiplied(f.fill.color);
      x0 = std::min(x0, m->x);
      y0 = std::min(y0, m->y);
      x1 = std::max(x1, m->x + m->w);
      y1 = std::max(y1, m->y + m->h);
    }
    const auto t = TargetFor(x0, y0, x1, y1);
    if (!t) return false;
    for (const RegionTarget::Box& b : t->boxes)
      for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
          std::array<uint32_t, kStackPeriod> cover{};
          const int dx = x - t->ox, dy = y - t->oy;
          for (size_t k = 0; k < period; ++k) {
            const FillMasks::Made& m = made[k];
            if (dx >= m.x && dx < m.x + m.w && dy >= m.y && dy < m.y + m.h)
              cover[k] = m.data[static_cast<size_t>(dy - m.y) * m.stride + (dx - m.x)];
          }
          uint32_t& px = t->pixels[static_cast<size_t>(y) * t->stride + x];
          uint32_t d = px;
          for (size_t r = 0; r < rounds; ++r) {
            const uint32_t before = d;
            for (size_t k = 0; k < period; ++k) d = OverMasked(d, colour[k], cover[k]);
            if (d == before) break;
          }
          px = d;
        }
    cairo_surface_mark_dirty(t->surface);
    return true;
  }

  // The ops of a layer's content that touch `area` (layer coordinates), in
  // list order, through its spatial index; a path of several subpaths keeps
  // only the subpaths that touch it (outside its bounds a subpath adds
  // nothing to a fill's winding or a stroke).
  void RunIndexed(const TileCache& layer, Rect area);

  void Unwind(std::vector<int>& kinds) {
    while (!kinds.empty()) PopKind(kinds);
  }

  // Ends the innermost clip, transform or group. A group is painted into
  // the surface below under the rounded clips around it.
  void PopKind(std::vector<int>& kinds) {
    if (kinds.back() == 4) {
      kinds.pop_back();
      return;
    }
    if (kinds.back() == 1) {
      cairo_pop_group_to_source(cr);
      // Nothing in the group came near a corner: its box clips it exactly.
      const bool clip = live < rounded.size() && groupCorners.back();
      if (clip) ClipRounded();
      cairo_paint_with_alpha(cr, groups.back());
      if (clip) cairo_restore(cr);
      if (groupBoxed.back()) cairo_restore(cr);
      groups.pop_back();
      groupCorners.pop_back();
      groupBoxed.pop_back();
    } else {
      cairo_restore(cr);
      if (kinds.back() == 2) rounded.pop_back();
      if (kinds.back() == 3) {
        --pathClips;
        live = lives.back();
        lives.pop_back();
      }
    }
    kinds.pop_back();
  }

  // A rounded clip whose box lies on whole device pixels, unturned, clips
  // by its box alone (exact there); its corners clip only what may reach
  // them (ClipRounded per op). Inside the box away from the corners the
  // rounded outline covers every pixel fully, so what is drawn there is the
  // same, and cairo's costly path clip is spared for most of the pane.
  struct Rounded {
    cairo_matrix_t ctm;
    Rect box;
    float radius;
    double x0, y0, x1, y1, rx, ry;  // device box and corner sizes
  };
  std::vector<Rounded> rounded;

  int pathClips = 0;  // clips in force that are not regions of whole pixels

  // Whether box b (user space) lies on whole device pixels, unturned.
  bool OnWholePixels(Rect b) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    for (double v : {b.x * m.xx + m.x0, b.Right() * m.xx + m.x0, b.y * m.yy + m.y0, b.Bottom() * m.yy + m.y0})
      if (v != std::round(v) || std::abs(v) > 1e7) return false;
    return true;
  }

  // Whether user box b holds every pixel of the surface painted on, the
  // group's surface too inside a group (it lies within the target).
  bool CoversTarget(Rect b) const {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (ox != 0 || oy != 0 || m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    return b.x * m.xx + m.x0 <= 0 && b.y * m.yy + m.y0 <= 0 &&
           b.Right() * m.xx + m.x0 >= cairo_image_surface_get_width(target) &&
           b.Bottom() * m.yy + m.y0 >= cairo_image_surface_get_height(target);
  }

  bool PushRounded(const DisplayList::PushClip& o) {
    // Under a clip that is not a region the outline is clipped for real.
    if (pathClips > 0 || !OnWholePixels(o.box)) return false;
    Rounded r;
    cairo_get_matrix(cr, &r.ctm);
    const cairo_matrix_t& m = r.ctm;
    r.x0 = o.box.x * m.xx + m.x0;
    r.x1 = o.box.Right() * m.xx + m.x0;
    r.y0 = o.box.y * m.yy + m.y0;
    r.y1 = o.box.Bottom() * m.yy + m.y0;
    r.box = o.box;
    r.radius = o.radius;
    r.rx = o.radius * m.xx;
    r.ry = o.radius * m.yy;
    cairo_rectangle(cr, o.box.x, o.box.y, o.box.w, o.box.h);
    cairo_clip(cr);
    rounded.push_back(r);
    return true;
  }

  // rounded[0, live) are clipped for real in the current state (a clip
  // that is not a region came after them); the rest by their boxes alone.
  size_t live = 0;
  std::vector<size_t> lives;

  // Clips by the rounded outlines in force that are clipped by box alone.
  void ApplyRounded() {
    cairo_matrix_t now;
    cairo_get_matrix(cr, &now);
    for (size_t i = live; i < rounded.size(); ++i) {
      cairo_set_matrix(cr, &rounded[i].ctm);
      RoundedRect(cr, rounded[i].box, rounded[i].radius);
      cairo_clip(cr);
    }
    cairo_set_matrix(cr, &now);
  }

  // Saves the state, then clips by those outlines.
  void ClipRounded() {
    cairo_save(cr);
    ApplyRounded();
  }

  // Whether user box u, grown by `grow` user units, may paint within a
  // pixel of a rounded clip's corner.
  // `arcs`: a box within a corner's square but well inside its arc is not
  // near it. Only for glyphs: cairo rasterizes a shape's own edges apart from
  // a path clip differently (a rectangle's fractional edge by its exact area,
  // under a path clip by samples), while a glyph's coverage is its own.
  bool NearCorner(Rect u, double grow, bool arcs = false) const {
    auto [fx0, fy0, fx1, fy1] = DeviceBounds(u, grow);
    fx0 = std::floor(fx0) - 1;
    fy0 = std::floor(fy0) - 1;
    fx1 = std::ceil(fx1) + 1;
    fy1 = std::ceil(fy1) + 1;
    if (!(fx0 <= fx1 && fy0 <= fy1)) return true;  // NaN
    for (size_t i = live; i < rounded.size(); ++i) {
      const Rounded& r = rounded[i];
      if (fx1 <= r.x0 || fx0 >= r.x1 || fy1 <= r.y0 || fy0 >= r.y1) continue;  // outside: the box clips it
      const bool col = fx0 < r.x0 + r.rx || fx1 > r.x1 - r.rx;
      const bool row = fy0 < r.y0 + r.ry || fy1 > r.y1 - r.ry;
      if (col && row && (!arcs || InCornerCut(r, fx0, fy0, fx1, fy1))) return true;
    }
    return false;
  }

  // Whether device box [x0, x1) x [y0, y1) reaches a corner of r outside
  // the circle a pixel within its arc: pixels inside that circle are fully
  // covered by the outline too (its curves lie on or just outside the arc,
  // and cairo's flattening keeps within a tenth of a pixel of them).
  static bool InCornerCut(const Rounded& r, double x0, double y0, double x1, double y1) {
    if (r.rx != r.ry) return true;
    const double rad = std::min({r.rx, (r.x1 - r.x0) / 2, (r.y1 - r.y0) / 2}), in = rad - 1;
    if (in <= 0) return true;
    const double cx[2] = {r.x0 + rad, r.x1 - rad}, cy[2] = {r.y0 + rad, r.y1 - rad};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        // The corner's square, and the part of the box in it.
        const double sx0 = i ? cx[1] : r.x0, sx1 = i ? r.x1 : cx[0];
        const double sy0 = j ? cy[1] : r.y0, sy1 = j ? r.y1 : cy[0];
        const double ix0 = std::max(x0, sx0), ix1 = std::min(x1, sx1);
        const double iy0 = std::max(y0, sy0), iy1 = std::min(y1, sy1);
        if (ix0 >= ix1 || iy0 >= iy1) continue;
        const double dx = std::max(std::abs(ix0 - cx[i]), std::abs(ix1 - cx[i]));
        const double dy = std::max(std::abs(iy0 - cy[j]), std::abs(iy1 - cy[j]));
        if (dx * dx + dy * dy > in * in) return true;
      }
    return false;
  }

  // Whether a drawing op may reach a corner of a rounded clip in force.
  bool NeedsCorners(const DisplayList::Op& op) const {
    if (live >= rounded.size()) return false;
    // A fill's recorded box holds its path (a path's own box, a rounded
    // rectangle's rectangle).
    if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) return NearCorner(f->bounds, 0);
    if (const auto* st = std::get_if<DisplayList::StrokePath>(&op))
      return NearCorner(st->path.Bounds(), 6.0 * std::max(1.0f, st->stroke.width));  // miters reach out
    if (const auto* sh = std::get_if<DisplayList::ShadowBox>(&op)) return NearCorner(sh->at, 0);
    // A label's box is its text's grown by 4 already.
    if (const auto* g = std::get_if<DisplayList::Glyphs>(&op)) return NearCorner(g->bounds, 2, true);
    if (const auto* pic = std::get_if<DisplayList::Picture>(&op)) return pic->rotate != 0 || NearCorner(pic->bounds, 0);
    if (const auto* t = std::get_if<DisplayList::Tiles>(&op)) {
      // Placed tiles hold the layer's content only, within its bounds (a
      // pixel or two more where scaled); content replayed is checked op by op.
      if (!placed || tiles_seen >= placed->size() || (*direct)[tiles_seen]) return false;
      const Rect b = t->layer->bounds;
      return NearCorner({t->origin.x + b.x * t->zoom, t->origin.y + b.y * t->zoom, b.w * t->zoom, b.h * t->zoom},
                        2);
    }
    return false;
  }

  void Step(const DisplayList::Op& op, std::vector<int>& kinds) {
      if (skipping > 0) {
        // Inside a clip that misses the band: nothing there shows.
        if (std::holds_alternative<DisplayList::Pop>(op)) --skipping;
        else if (std::holds_alternative<DisplayList::PushClip>(op) || std::holds_alternative<DisplayList::PushTransform>(op) ||
                 std::holds_alternative<DisplayList::PushOpacity>(op))
          ++skipping;
        return;
      }
      // Under the outlines clipped for this op, what it replays inside
      // (a layer's content) clips by them once, not again.
      const bool corners = NeedsCorners(op);
      if (const auto* st = std::get_if<DisplayList::StrokePath>(&op)) {
        if (!Visible(st->bounds)) return;
        if (!StrokeReaches(*st) || StrokeKept(*st, corners)) {
          if (corners) std::fill(groupCorners.begin(), groupCorners.end(), 1);
          return;
        }
      }
      const size_t was_live = live;
      if (corners) {
        ClipRounded();
        live = rounded.size();
        std::fill(groupCorners.begin(), groupCorners.end(), 1);
      }
      std::visit(
          [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, DisplayList::FillPath>) {
              if (!Visible(o.bounds)) return;
              const bool solid = !o.fill.gradient || o.fill.gradient->stops.empty();
              if (solid && !corners && FillBoxes(o)) return;
              SetSource(cr, o.fill);
              if (solid) {
                cairo_matrix_t ctm;
                cairo_get_matrix(cr, &ctm);
                if (pathClips == 0 && !corners && masks->Fill(cr, o.path, o.bounds, ctm)) return;
              }
              ToCairo(cr, o.path);
              cairo_fill(cr);
            } else if constexpr (std::is_same_v<T, DisplayList::StrokePath>) {
              if (!Visible(o.bounds)) return;
              ToCairo(cr, o.path);
              SetSource(cr, o.fill);
              SetLine(cr, o.stroke);
              cairo_stroke(cr);
              cairo_set_dash(cr, nullptr, 0, 0);
            } else if constexpr (std::is_same_v<T, DisplayList::ShadowBox>) {
              if (!Visible(o.at)) return;
              DrawShadow(o);
            } else if constexpr (std::is_same_v<T, DisplayList::Glyphs>) {
              if (!Visible(o.bounds)) return;
              DrawGlyphs(o);
            } else if constexpr (std::is_same_v<T, DisplayList::Picture>) {
              if (!Visible(o.bounds) || o.surface->width == 0) return;
              if (!corners && PaintRows(o)) return;
              DrawPicture(o);
            } else if constexpr (std::is_same_v<T, DisplayList::PushClip>) {
              if (!o.outside && !Visible(o.box)) {
                skipping = 1;
                return;
              }
              // Over the whole target a clip clips nothing (cairo cuts each
              // op to its extents within the target either way), and keeping
              // it cost every op under it cairo's clip work (a map's frame).
              if (!o.outside && o.radius <= 0 && CoversTarget(o.box)) {
                kinds.push_back(4);
                return;
              }
              cairo_save(cr);
              if (!o.outside && o.radius > 0 && PushRounded(o)) {
                kinds.push_back(2);
                return;
              }
              // A clip that is not a region is cut from the rounded
              // outlines in force, in their order, as they were pushed.
              if (!(!o.outside && o.radius <= 0 && OnWholePixels(o.box))) {
                ApplyRounded();
                if (live < rounded.size()) std::fill(groupCorners.begin(), groupCorners.end(), 1);
              }
              RoundedRect(cr, o.box, o.radius);
              if (o.outside) {
                // The box's inside is a hole in a rectangle around everything.
                double x0, y0, x1, y1;
                cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
                cairo_rectangle(cr, x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_clip(cr);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
              } else {
                cairo_clip(cr);
              }
              // Only a box on whole pixels clips as a region (kept masks
              // composite exactly only under such clips).
              const bool region = !o.outside && o.radius <= 0 && OnWholePixels(o.box);
              kinds.push_back(region ? 0 : 3);
              if (!region) {
                ++pathClips;
                lives.push_back(live);
                live = rounded.size();
              }
            } else if constexpr (std::is_same_v<T, DisplayList::PushTransform>) {
              cairo_save(cr);
              cairo_matrix_t m;
              cairo_matrix_init(&m, o.t.a, o.t.b, o.t.c, o.t.d, o.t.e, o.t.f);
              cairo_transform(cr, &m);
              kinds.push_back(0);
            } else if constexpr (std::is_same_v<T, DisplayList::PushOpacity>) {
              // Over its content's box (whole pixels, so a region) the
              // group's surface is no larger than what it holds.
              groupBoxed.push_back(groupBox.has_value());
              if (groupBox) {
                cairo_save(cr);
                cairo_matrix_t now;
                cairo_get_matrix(cr, &now);
                cairo_identity_matrix(cr);
                cairo_rectangle(cr, groupBox->x, groupBox->y, groupBox->w, groupBox->h);
                cairo_clip(cr);
                cairo_set_matrix(cr, &now);
                groupBox.reset();
              }
              cairo_push_group(cr);
              kinds.push_back(1);
              groups.push_back(o.alpha);
              groupCorners.push_back(0);
            } else if constexpr (std::is_same_v<T, DisplayList::Tiles>) {
              DrawTiles(o);
            } else if constexpr (std::is_same_v<T, DisplayList::Pop>) {
              if (kinds.empty()) return;
              PopKind(kinds);
            }
          },
          op);
      if (corners) {
        live = was_live;
        cairo_restore(cr);
      }
  }
  std::vector<float> groups;
  // Per open group: whether anything in it was clipped by a rounded outline
  // that its paint is clipped by too (so the paint clips by it again).
  std::vector<char> groupCorners;
  std::vector<char> groupBoxed;  // per open group: pushed under its content's box
  std::optional<Rect> groupBox;  // for the group about to be pushed (device pixels)

  // The device box of what a group holds, from its push at ops[i] to its
  // pop, grown to whole pixels and a margin; none when something in it
  // could draw past its recorded box (a transform, a layer, a turned
  // picture) or the matrix is turned.
  std::optional<Rect> GroupBox(const std::vector<DisplayList::Op>& ops, size_t i) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return std::nullopt;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    auto add = [&](Rect u, double grow) {
      x0 = std::min(x0, (u.x - grow) * m.xx + m.x0);
      x1 = std::max(x1, (u.Right() + grow) * m.xx + m.x0);
      y0 = std::min(y0, (u.y - grow) * m.yy + m.y0);
      y1 = std::max(y1, (u.Bottom() + grow) * m.yy + m.y0);
    };
    int depth = 0;
    for (size_t k = i; k < ops.size(); ++k) {
      const DisplayList::Op& op = ops[k];
      if (std::holds_alternative<DisplayList::PushClip>(op) || std::holds_alternative<DisplayList::PushOpacity>(op)) {
        ++depth;
      } else if (std::holds_alternative<DisplayList::Pop>(op)) {
        if (--depth == 0) break;
      } else if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) {
        add(f->path.Bounds(), 1);
      } else if (const auto* st = std::get_if<DisplayList::StrokePath>(&op)) {
        add(st->path.Bounds(), 6.0 * std::max(1.0f, st->stroke.width));
      } else if (const auto* sh = std::get_if<DisplayList::ShadowBox>(&op)) {
        add(sh->at, 1);
      } else if (const auto* g = std::get_if<DisplayList::Glyphs>(&op)) {
        add(g->bounds, 4);
      } else if (const auto* pic = std::get_if<DisplayList::Picture>(&op)) {
        if (pic->rotate != 0) return std::nullopt;
        add(pic->bounds, 1);
      } else {
        return std::nullopt;  // a transform or a layer
      }
    }
    if (depth != 0 || !(x0 <= x1 && y0 <= y1) || std::abs(x0) > 1e7 || std::abs(x1) > 1e7 || std::abs(y0) > 1e7 ||
        std::abs(y1) > 1e7)
      return std::nullopt;
    x0 = std::floor(x0) - 2;
    y0 = std::floor(y0) - 2;
    return Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(std::ceil(x1) + 2 - x0),
                static_cast<float>(std::ceil(y1) + 2 - y0)};
  }
  int skipping = 0;  // depth inside a clip that misses the band
};

void Replay::RunIndexed(const TileCache& layer, Rect area) {
  const TileCache::Index& index = layer.index;
  const auto& ops = layer.content.ops;
  const std::vector<uint32_t> ids = index.Query(area);
  std::vector<int> kinds;
  for (size_t n = 0; n < ids.size();) {
    const TileCache::Index::Item& it = index.items[ids[n]];
    if (it.subpath < 0) {
      for (uint32_t op = it.first; op <= it.last; ++op) Step(ops[op], kinds);
      ++n;
      continue;
    }
    // The subpaths of this path op that touch the area, as one path.
    const auto& parts = index.subpaths.at(it.first);
    size_t end = n;
    while (end < ids.size() && index.items[ids[end]].first == it.first && index.items[ids[end]].subpath >= 0) ++end;
    if (end - n == parts.size()) {
      Step(ops[it.first], kinds);
    } else {
      const DisplayList::Op& op = ops[it.first];
      const Path& whole = std::holds_alternative<DisplayList::FillPath>(op) ? std::get<DisplayList::FillPath>(op).path
                                                                            : std::get<DisplayList::StrokePath>(op).path;
      Path part;
      for (size_t k = n; k < end; ++k) {
        const auto range = parts[static_cast<size_t>(index.items[ids[k]].subpath)];
        for (uint32_t i = range.first; i < range.second; ++i) {
          const PathOp& p = whole.ops()[i];
          switch (p.kind) {
            case PathOp::Move: part.MoveTo(p.p[0]); break;
            case PathOp::Line: part.LineTo(p.p[0]); break;
            case PathOp::Quad: part.QuadTo(p.p[0], p.p[1]); break;
            case PathOp::Cubic: part.CubicTo(p.p[0], p.p[1], p.p[2]); break;
            case PathOp::Close: part.Close(); break;
          }
        }
      }
      if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) {
        Step(DisplayList::FillPath{std::move(part), f->fill, f->bounds}, kinds);
      } else {
        const auto& st = std::get<DisplayList::StrokePath>(op);
        Step(DisplayList::StrokePath{std::move(part), st.fill, st.stroke, st.bounds}, kinds);
      }
    }
    n = end;
  }
  Unwind(kinds);
}

// The device boxes {x0, y0, x1, y1} that a path fills whole: a
// rectangle's box, or a rounded rectangle's two arms (its box less the
// corners' columns, then less their rows), which no corner's curve enters;
// none for any other path.
std::vector<std::array<double, 4>> FilledWhole(const Path& path, float scale) {
  const std::vector<PathOp>& o = path.ops();
  const double k = scale;
  if (o.size() == 5) {
    const std::optional<AxisRect> r = AxisRectOf(o.data());
    if (!r) return {};
    const Point a = r->a, c = r->c;
    return {{std::min(a.x, c.x) * k, std::min(a.y, c.y) * k, std::max(a.x, c.x) * k, std::max(a.y, c.y) * k}};
  }
  // AddRoundedRect's outline: the top edge from its left corner, then
  // corner, edge, corner, edge, corner, edge, corner, back to the start.
  static constexpr PathOp::Kind kRounded[10] = {PathOp::Move, PathOp::Line,  PathOp::Cubic, PathOp::Line,
                                                PathOp::Cubic, PathOp::Line, PathOp::Cubic, PathOp::Line,
                                                PathOp::Cubic, PathOp::Close};
  if (o.size() != 10) return {};
  for (int i = 0; i < 10; ++i)
    if (o[i].kind != kRounded[i]) return {};
  const auto end = [&](int i) { return o[i].kind == PathOp::Cubic ? o[i].p[2] : o[i].p[0]; };
  const float y0 = end(0).y, x1 = end(2).x, y1 = end(4).y, x0 = end(6).x;
  const float left = end(0).x, right = end(1).x, top = end(2).y, bottom = end(3).y;
  if (!(end(1).y == y0 && end(3).x == x1 && end(4).x == right && end(5).y == y1 && end(5).x == left &&
        end(6).y == bottom && end(7).x == x0 && end(7).y == top && end(8).x == left && end(8).y == y0))
    return {};
  if (!(x0 < left && left <= right && right < x1 && y0 < top && top <= bottom && bottom < y1)) return {};
  // Each corner's curve within its corner's square.
  const float squares[4][4] = {{right, y0, x1, top}, {right, bottom, x1, y1}, {x0, bottom, left, y1},
                               {x0, y0, left, top}};
  for (int c = 0; c < 4; ++c) {
    const float* q = squares[c];
    for (const Point& pt : o[2 + 2 * c].p)
      if (pt.x < q[0] || pt.x > q[2] || pt.y < q[1] || pt.y > q[3]) return {};
  }
  return {{left * k, y0 * k, right * k, y1 * k}, {x0 * k, top * k, x1 * k, bottom * k}};
}

// Whether op is a solid fill over every pixel of rows y0..y1 (`margin`
// device pixels to spare where its outline is curved, so no rasterizer's
// sampling at an edge can matter).
bool FillsBandWhole(const DisplayList::Op& op, int width, int y0, int y1, float scale) {
  const auto* f = std::get_if<DisplayList::FillPath>(&op);
  if (!f || (f->fill.gradient && !f->fill.gradient->stops.empty())) return false;
  const double margin = f->path.ops().size() == 5 ? 0 : 1;
  for (const auto& b : FilledWhole(f->path, scale))
    if (b[0] <= -margin && b[2] >= width + margin && b[1] <= y0 - margin && b[3] >= y1 + margin) return true;
  return false;
}

// A band's opening that leaves every pixel one colour: an opaque solid
// fill over the band, then solid fills over it whole (a translucent
// section's ground over a whole map), with only clips around the band
// between them. Those fills are composited once, at one pixel; the band is
// that pixel's colour written straight, and the replay skips them. Every
// pixel of the band would have met the same fills with full coverage, and
// pixman composites each pixel on its own, so the colour is every pixel's.
// A see-through solid fill over part of the band may come next (a section
// over part of the map): the pixels it covers whole, a pixel inside its straight edges,
// are the colour it makes over that one, written straight too, and cairo
// paints it only around them, on pieces of the band's surface (a band is
// such a piece, and paints as the whole picture does).
struct FlatOpening {
  std::vector<size_t> ops;  // the fills taken, in list order (the part's last)
  uint32_t pixel = 0;
  const DisplayList::FillPath* part = nullptr;
  int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;  // the part's inside, frame pixels
  uint32_t inner = 0;
};

// The pixel at frame pixel (x, y) after the fills ops[taken], over nothing.
std::optional<uint32_t> PixelAfter(const std::vector<DisplayList::Op>& ops, std::span<const size_t> taken, int x,
                                   int y, float scale) {
  uint32_t pixel = 0;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel), CAIRO_FORMAT_ARGB32, 1, 1, 4);
  cairo_t* cr = cairo_create(s);
  cairo_translate(cr, -x, -y);
  cairo_scale(cr, scale, scale);
  for (size_t i : taken) {
    const auto& f = std::get<DisplayList::FillPath>(ops[i]);
    SetSource(cr, f.fill);
    ToCairo(cr, f.path);
    cairo_fill(cr);
  }
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  if (!ok) return std::nullopt;
  return pixel;
}

// A part's inside smaller than this is left to cairo: painting around it
// costs a few surfaces.
constexpr long kMinInside = 4096;

std::optional<FlatOpening> FlatOpeningOf(const DisplayList& list, int width, int y0, int y1, float scale) {
  const auto& ops = list.ops;
  if (ops.empty() || !FillsBandWhole(ops[0], width, y0, y1, scale) ||
      !(std::get<DisplayList::FillPath>(ops[0]).fill.color.a >= 1))
    return std::nullopt;
  FlatOpening flat;
  flat.ops.push_back(0);
  size_t i = 1;
  for (; i < ops.size(); ++i) {
    if (const auto* c = std::get_if<DisplayList::PushClip>(&ops[i])) {
      const Rect b = c->box;
      if (c->outside || c->radius > 0 || !(b.x * scale <= 0 && b.Right() * scale >= width && b.y * scale <= y0 &&
                                           b.Bottom() * scale >= y1))
        break;
    } else if (FillsBandWhole(ops[i], width, y0, y1, scale)) {
      flat.ops.push_back(i);
    } else {
      break;
    }
  }
  // The part's inside: the box it fills whole along the rows where its
  // sides are straight (a rounded box's middle arm), a pixel in from each
  // side (no rasterizer's sampling at an edge can reach it), on whole
  // pixels within the band. Cairo paints its outline on pieces of the band
  // around the inside: rows above and below, as wide as the band, and the
  // inside's rows left and right of it, which hold only the part's sides
  // (a curve in a piece cut at a column lands a level apart).
  // See-through only: an opaque one is a fill of its spans for cairo too.
  const auto* f = i < ops.size() ? std::get_if<DisplayList::FillPath>(&ops[i]) : nullptr;
  if (f && !(f->fill.gradient && !f->fill.gradient->stops.empty()) && f->fill.color.a < 1) {
    const auto boxes = FilledWhole(f->path, scale);
    if (!boxes.empty()) {
      const auto& b = boxes.back();
      if (b[0] > -1e6 && b[2] < 1e6 && b[1] > -1e6 && b[3] < 1e6) {
        flat.ix0 = std::max(0, static_cast<int>(std::ceil(b[0])) + 1);
        flat.ix1 = std::min(width, static_cast<int>(std::floor(b[2])) - 1);
        flat.iy0 = std::max(y0, static_cast<int>(std::ceil(b[1])) + 1);
        flat.iy1 = std::min(y1, static_cast<int>(std::floor(b[3])) - 1);
        if (flat.ix1 > flat.ix0 && flat.iy1 > flat.iy0 &&
            static_cast<long>(flat.ix1 - flat.ix0) * (flat.iy1 - flat.iy0) >= kMinInside)
          flat.part = f;
      }
    }
  }
  // One opaque fill alone is painted as it is (OpensOverBand).
  if (flat.ops.size() + (flat.part ? 1 : 0) < 2) return std::nullopt;
  const auto pixel = PixelAfter(ops, flat.ops, 0, y0, scale);
  if (!pixel) return std::nullopt;
  flat.pixel = *pixel;
  if (flat.part) {
    flat.ops.push_back(i);
    const auto inner = PixelAfter(ops, flat.ops, flat.ix0, flat.iy0, scale);
    if (!inner) return std::nullopt;
    flat.inner = *inner;
  }
  return flat;
}

// Writes the opening's pixels into rows y0..y1, and paints its part around
// the inside.
void PaintOpening(const FlatOpening& flat, uint8_t* pixels, int width, int stride, int y0, int y1, float scale) {
  // wmemset: the C library's vector fill of 32-bit words; a plain loop
  // (the compiler leaves it scalar) cost more than the composite it saves.
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  const auto fill = [](uint8_t* at, int n, uint32_t pixel) {
    if (n > 0) std::wmemset(reinterpret_cast<wchar_t*>(at), static_cast<wchar_t>(pixel), static_cast<size_t>(n));
  };
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    if (flat.part && y >= flat.iy0 && y < flat.iy1) {
      fill(row, flat.ix0, flat.pixel);
      fill(row + static_cast<size_t>(flat.ix0) * 4, flat.ix1 - flat.ix0, flat.inner);
      fill(row + static_cast<size_t>(flat.ix1) * 4, width - flat.ix1, flat.pixel);
    } else {
      fill(row, width, flat.pixel);
    }
  }
  if (!flat.part) return;
  // The band less the inside, cut to the part's device box.
  const Rect b = flat.part->path.Bounds();
  const auto device = [scale](double v) { return std::clamp(v * scale, -1e7, 1e7); };
  const int bx0 = std::max(0, static_cast<int>(std::floor(device(b.x))) - 1);
  const int bx1 = std::min(width, static_cast<int>(std::ceil(device(b.Right()))) + 1);
  const int by0 = std::max(y0, static_cast<int>(std::floor(device(b.y))) - 1);
  const int by1 = std::min(y1, static_cast<int>(std::ceil(device(b.Bottom()))) + 1);
  const int pieces[4][4] = {{0, y0, width, flat.iy0},
                            {0, flat.iy1, width, y1},
                            {0, flat.iy0, flat.ix0, flat.iy1},
                            {flat.ix1, flat.iy0, width, flat.iy1}};
  for (const auto& q : pieces) {
    const int x0 = std::max(q[0], bx0), x1 = std::min(q[2], bx1);
    const int py0 = std::max(q[1], by0), py1 = std::min(q[3], by1);
    if (x0 >= x1 || py0 >= py1) continue;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        pixels + static_cast<size_t>(py0) * stride + static_cast<size_t>(x0) * 4, CAIRO_FORMAT_ARGB32, x1 - x0,
        py1 - py0, stride);
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, -x0, -py0);
    cairo_scale(cr, scale, scale);
    SetSource(cr, flat.part->fill);
    ToCairo(cr, flat.part->path);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
  }
}

// Whether the list opens with an opaque solid rectangle over every pixel
// of rows y0..y1: OVER leaves each such pixel the colour itself, so the
// band's clear beneath it would be written for nothing (a window's
// background is a whole frame of writes in each band otherwise).
bool OpensOverBand(const DisplayList& list, int width, int y0, int y1, float scale) {
  if (list.ops.empty()) return false;
  const auto* f = std::get_if<DisplayList::FillPath>(&list.ops.front());
  return f && f->path.ops().size() == 5 && f->fill.color.a >= 1 && FillsBandWhole(list.ops.front(), width, y0, y1, scale);
}

void PaintBand(const DisplayList& list, uint8_t* pixels, int width, int stride, int y0, int y1, float scale,
               Color clear,
               const std::vector<std::vector<PlacedTile>>* placed = nullptr,
               const std::vector<char>* direct = nullptr, KeptShadows* kept_shadows = nullptr,
               KeptCoverage* kept_coverage = nullptr) {
  if (y1 <= y0) return;
  const std::optional<FlatOpening> flat = FlatOpeningOf(list, width, y0, y1, scale);
  if (flat) PaintOpening(*flat, pixels, width, stride, y0, y1, scale);
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels + static_cast<size_t>(y0) * stride,
                                                           CAIRO_FORMAT_ARGB32, width, y1 - y0, stride);
  cairo_t* cr = cairo_create(s);
  if (!flat && !OpensOverBand(list, width, y0, y1, scale)) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, clear.r, clear.g, clear.b, clear.a);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  cairo_translate(cr, 0, -y0);
  cairo_scale(cr, scale, scale);
  Replay r;
  r.cr = cr;
  r.placed = placed;
  r.direct = direct;
  r.device_y0 = y0;
  r.kept_shadows = kept_shadows;
  r.kept_coverage = kept_coverage;
  // Device space is the band's own surface: its rows start at 0.
  r.band_top = 0;
  r.band_bottom = y1 - y0;
  if (flat) r.Run(list, flat->ops);
  else r.Run(list);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
}

// Tile pixels are recycled: a fresh 256 KB buffer is 64 page faults (a
// fifth of a millisecond a tile, more with several threads faulting at
// once), a recycled one a memset. Fresh ones are mapped populated, in one
// call. Buffers come back when their tile's surface is destroyed, from any
// thread; at most kKeep wait in the pool.
class TilePixels {
 public:
  static constexpr size_t kBytes = static_cast<size_t>(TileCache::kTile) * TileCache::kTile * 4;
  static constexpr size_t kKeep = 64;

  static TilePixels& Get() {
    static TilePixels* pool = new TilePixels;  // never destroyed: surfaces may outlive statics
    return *pool;
  }
  // A zeroed buffer, or null when no memory could be mapped.
  uint8_t* Take() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        uint8_t* p = free_.back();
        free_.pop_back();
        std::memset(p, 0, kBytes);
        return p;
      }
    }
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  void Give(uint8_t* p) {
    {
      std::lock_guard lock(mu_);
      if (free_.size() < kKeep) {
        free_.push_back(p);
        return;
      }
    }
    munmap(p, kBytes);
  }

 private:
  std::mutex mu_;
  std::vector<uint8_t*> free_;
};

cairo_surface_t* NewTileSurface() {
  const int n = TileCache::kTile;
  uint8_t* px = TilePixels::Get().Take();
  if (!px) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  cairo_surface_t* s = cairo_image_surface_create_for_data(px, CAIRO_FORMAT_ARGB32, n, n, n * 4);
  static cairo_user_data_key_t key;
  if (cairo_surface_set_user_data(s, &key, px, [](void* p) { TilePixels::Get().Give(static_cast<uint8_t*>(p)); }) !=
      CAIRO_STATUS_SUCCESS)
    TilePixels::Get().Give(px);  // cairo keeps no pointer then; the surface is in error
  return s;
}

// One tile of a layer's content at zoom 2^(step/4).
std::shared_ptr<const Surface> PaintTile(const TileCache& layer, const TileCache::Key& k) {
  const int n = TileCache::kTile;
  cairo_surface_t* s = NewTileSurface();
  cairo_t* cr = cairo_create(s);
  cairo_translate(cr, -static_cast<double>(k.tx) * n, -static_cast<double>(k.ty) * n);
  const double z = std::exp2(k.step / 4.0);
  cairo_scale(cr, z, z);
  Replay r;
  r.cr = cr;
  r.band_top = 0;
  r.band_bottom = n;
  r.band_left = 0;
  r.band_right = n;
  // The tile in layer coordinates, as Visible() would take it.
  r.RunIndexed(layer, {static_cast<float>(k.tx * n / z), static_cast<float>(k.ty * n / z), static_cast<float>(n / z),
                       static_cast<float>(n / z)});
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return std::make_shared<Surface>(s);
}

struct TileJob {
  TileCache* layer;
  TileCache::Key key;
  std::shared_ptr<const Surface> out;
};

// Finds the tiles every Tiles op of the list needs in a width x height frame,
// taking cached ones and listing the missing ones in `jobs`; each op's tiles
// point into `jobs` by index until the jobs are done (`Resolve`).
struct TilePlan {
  // Per placed op: its layer, zoom step and where the frame lies in it.
  struct Seen {
    std::shared_ptr<TileCache> layer;
    int step;
    double lean;                 // log2(scale) * 4 - step, in -0.5..0.5
    double x0, y0, x1, y1;       // the frame in layer coordinates
  };
  std::vector<Seen> seen;
  std::vector<std::vector<PlacedTile>> placed;
  std::vector<std::vector<size_t>> pending;  // per op, per tile: job index + 1, or 0
  std::vector<char> direct;                  // per op: replay the content instead
  std::vector<TileJob> jobs;

  void Make(const DisplayList& list, int width, int height, float scale) {
    std::vector<cairo_matrix_t> stack(1);
    cairo_matrix_init_scale(&stack[0], scale, scale);
    std::unordered_map<TileCache*, std::unordered_map<TileCache::Key, size_t, TileCache::Hash>> asked;
    for (const DisplayList::Op& op : list.ops) {
      if (const auto* t = std::get_if<DisplayList::PushTransform>(&op)) {
        cairo_matrix_t m, out;
        cairo_matrix_init(&m, t->t.a, t->t.b, t->t.c, t->t.d, t->t.e, t->t.f);
        cairo_matrix_multiply(&out, &m, &stack.back());
        stack.push_back(out);
      } else if (std::holds_alternative<DisplayList::PushClip>(op) ||
                 std::holds_alternative<DisplayList::PushOpacity>(op)) {
        stack.push_back(stack.back());
      } else if (std::holds_alternative<DisplayList::Pop>(op)) {
        if (stack.size() > 1) stack.pop_back();
      } else if (const auto* t = std::get_if<DisplayList::Tiles>(&op)) {
        placed.emplace_back();
        pending.emplace_back();
        direct.push_back(0);
        Place(*t, stack.back(), width, height, asked[t->layer.get()]);
      }
    }
  }

  void Place(const DisplayList::Tiles& t, const cairo_matrix_t& at, int width, int height,
             std::unordered_map<TileCache::Key, size_t, TileCache::Hash>& asked) {
    // Layer -> device; tiles only for a plain scale and offset.
    cairo_matrix_t m, z;
    cairo_matrix_init(&z, t.zoom, 0, 0, t.zoom, t.origin.x, t.origin.y);
    cairo_matrix_multiply(&m, &z, &at);
    TileCache& layer = *t.layer;
    if (m.yx != 0 || m.xy != 0 || m.xx <= 0 || m.xx != m.yy || layer.bounds.w <= 0 || layer.bounds.h <= 0) {
      direct.back() = 1;  // rotated or skewed: the band replays the content
      return;
    }
    ++layer.frame;
    const double s = m.xx;
    const int step = static_cast<int>(std::lround(std::log2(s) * 4));
    seen.push_back({t.layer, step, std::log2(s) * 4 - step, -m.x0 / s, -m.y0 / s, (width - m.x0) / s,
                    (height - m.y0) / s});
    const double zs = std::exp2(step / 4.0), ratio = s / zs;  // device pixels per tile pixel
    const double n = TileCache::kTile;
    // The frame and the content, in tile pixels.
    const double fx0 = (0 - m.x0) / ratio, fy0 = (0 - m.y0) / ratio;
    const double fx1 = (width - m.x0) / ratio, fy1 = (height - m.y0) / ratio;
    const double cx0 = layer.bounds.x * zs, cy0 = layer.bounds.y * zs;
    const double cx1 = layer.bounds.Right() * zs, cy1 = layer.bounds.Bottom() * zs;
    const int tx0 = static_cast<int>(std::floor(std::max(fx0, cx0) / n));
    const int ty0 = static_cast<int>(std::floor(std::max(fy0, cy0) / n));
    const int tx1 = static_cast<int>(std::floor(std::min(fx1, cx1) / n));
    const int ty1 = static_cast<int>(std::floor(std::min(fy1, cy1) / n));
    for (int ty = ty0; ty <= ty1; ++ty)
      for (int tx = tx0; tx <= tx1; ++tx) {
        PlacedTile p;
        p.x0 = static_cast<int>(std::lround(m.x0 + tx * n * ratio));
        p.x1 = static_cast<int>(std::lround(m.x0 + (tx + 1) * n * ratio));
        p.y0 = static_cast<int>(std::lround(m.y0 + ty * n * ratio));
        p.y1 = static_cast<int>(std::lround(m.y0 + (ty + 1) * n * ratio));
        if (p.x1 <= 0 || p.y1 <= 0 || p.x0 >= width || p.y0 >= height || p.x1 <= p.x0 || p.y1 <= p.y0) continue;
        // Device -> tile pixels: (d - m0) / ratio - t * n, in 1/65536ths as
        // pixman holds them, so that every band's rows sample the same points
        // (a band's own offset is then exact).
        // (The scale in 1/32768ths: cairo moves the origin to the middle of
        // what it draws, which may be a half pixel.)
        auto fixed = [](double v) { return std::round(v * 65536) / 65536; };
        const double q = std::round(32768 / ratio) / 32768;
        cairo_matrix_init(&p.to_tile, q, 0, 0, q, fixed(-m.x0 * q - tx * n), fixed(-m.y0 * q - ty * n));
        const TileCache::Key key{step, tx, ty};
        size_t job = 0;
        if (auto it = layer.tiles.find(key); it != layer.tiles.end()) {
          it->second.used = layer.frame;
          p.surface = it->second.surface;
        } else if (auto a = asked.find(key); a != asked.end()) {
          job = a->second;
        } else {
          jobs.push_back({&layer, key, nullptr});
          job = jobs.size();
          asked.emplace(key, job);
        }
        placed.back().push_back(std::move(p));
        pending.back().push_back(job);
      }
  }

  // After the jobs ran: every placed tile gets its surface, and the layers keep them.
  void Resolve() {
    for (size_t i = 0; i < placed.size(); ++i)
      for (size_t j = 0; j < placed[i].size(); ++j)
        if (pending[i][j]) placed[i][j].surface = jobs[pending[i][j] - 1].out;
    for (TileJob& j : jobs) {
      j.layer->tiles[j.key] = {j.out, j.layer->frame};
      j.layer->Evict();
    }
  }
};

// The tiles of `layer` at `step` that meet the layer rectangle x0..x1, y0..y1
// (clipped to the content), as a tile index range; empty when lo > hi.
struct TileRange {
  int tx0, ty0, tx1, ty1;
};
TileRange RangeAt(const TileCache& layer, int step, double x0, double y0, double x1, double y1) {
  const double zs = std::exp2(step / 4.0), n = TileCache::kTile;
  x0 = std::max(x0, static_cast<double>(layer.bounds.x));
  y0 = std::max(y0, static_cast<double>(layer.bounds.y));
  x1 = std::min(x1, static_cast<double>(layer.bounds.Right()));
  y1 = std::min(y1, static_cast<double>(layer.bounds.Bottom()));
  return {static_cast<int>(std::floor(x0 * zs / n)), static_cast<int>(std::floor(y0 * zs / n)),
          static_cast<int>(std::floor(x1 * zs / n)), static_cast<int>(std::floor(y1 * zs / n))};
}

// Tiles made ahead, off the frame, on one thread of the renderer's own: the
// ring around what the last frame showed of each layer, then that view at
// the zoom step the zoom leans toward, so a pan or a step change mostly
// finds its tiles made. The tiles are PaintTile's, whichever thread made
// them. Only the rendering thread touches a layer's cache; this thread reads
// layers' content (immutable once Set, held by the job) and hands finished
// tiles back through `Take`.
class AheadMaker {
 public:
  static constexpr int kThreads = 3;
  static constexpr int kNice = 10;
  struct Job {
    std::shared_ptr<TileCache> layer;
    TileCache::Key key;
    std::shared_ptr<const Surface> out;
  };
  AheadMaker() {
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this, i](std::stop_token stop) { Work(stop, i); });
  }
  ~AheadMaker() {
    for (std::jthread& t : threads_) t.request_stop();
    threads_.clear();  // joins
  }

  // Replaces what is wanted, best first.
  void Want(std::vector<Job> jobs) {
    bool want_empty;
    {
      std::lock_guard lock(mu_);
      std::erase_if(jobs, [&](const Job& j) {
        for (const Making& m : making_)
          if (m.layer == j.layer.get() && m.key == j.key) return true;
        return std::any_of(done_.begin(), done_.end(),
                           [&](const Job& d) { return d.layer == j.layer && d.key == j.key; });
      });
      want_ = std::move(jobs);
      std::reverse(want_.begin(), want_.end());  // taken from the back
      want_empty = want_.empty();
    }
    // Waking the threads for nothing cost a system call every frame and
    // had them take cores from the frame's bands.
    if (!want_empty) cv_.notify_all();
  }
  std::vector<Job> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(done_, {});
  }
  // Until nothing is wanted or being made.
  void Wait() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] {
      return want_.empty() && std::all_of(std::begin(making_), std::end(making_),
                                          [](const Making& m) { return m.layer == nullptr; });
    });
  }

 private:
  struct Making {
    const TileCache* layer = nullptr;
    TileCache::Key key{};
  };

  void Work(std::stop_token stop, int me) {
    // A tile still being made when the next frame renders takes a core from
    // its bands (which the frame waits for) unless it yields to them: kNice
    // steps below the thread that started it, it runs on cores the bands
    // leave. Linux keeps the niceness per thread.
    const auto me_id = static_cast<id_t>(gettid());
    errno = 0;
    if (const int started = getpriority(PRIO_PROCESS, me_id); errno == 0)
      setpriority(PRIO_PROCESS, me_id, std::min(19, started + kNice));
    std::unique_lock lock(mu_);
    while (cv_.wait(lock, stop, [&] { return !want_.empty(); })) {
      Job j = std::move(want_.back());
      want_.pop_back();
      making_[me] = {j.layer.get(), j.key};
      lock.unlock();
      j.out = PaintTile(*j.layer, j.key);
      lock.lock();
      making_[me] = {};
      done_.push_back(std::move(j));
      if (want_.empty()) idle_.notify_all();
    }
    want_.clear();  // drops the content they held, under the lock
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::condition_variable idle_;
  std::vector<Job> want_, done_;
  Making making_[kThreads];
  std::vector<std::jthread> threads_;  // last: stopped and joined before the rest goes
};

// What to make ahead after a frame placed `plan`, at most half the cache per
// layer with what it shows; tiles it already has count as used this frame.
std::vector<AheadMaker::Job> AheadOf(const TilePlan& plan) {
  std::vector<AheadMaker::Job> out;
  for (const TilePlan::Seen& v : plan.seen) {
    TileCache& layer = *v.layer;
    const TileRange shown = RangeAt(layer, v.step, v.x0, v.y0, v.x1, v.y1);
    size_t budget = TileCache::kMaxTiles / 2;
    const size_t visible = static_cast<size_t>(std::max(0, shown.tx1 - shown.tx0 + 1)) *
                           static_cast<size_t>(std::max(0, shown.ty1 - shown.ty0 + 1));
    if (visible >= budget) continue;
    budget -= visible;
    auto want = [&](int step, int tx, int ty) {
      const TileCache::Key key{step, tx, ty};
      if (budget == 0) return;
      --budget;
      if (auto it = layer.tiles.find(key); it != layer.tiles.end()) {
        it->second.used = layer.frame;
        return;
      }
      out.push_back({v.layer, key, nullptr});
    };
    // The ring one tile beyond the view, within the content.
    const TileRange all = RangeAt(layer, v.step, -1e30, -1e30, 1e30, 1e30);
    for (int ty = std::max(all.ty0, shown.ty0 - 1); ty <= std::min(all.ty1, shown.ty1 + 1); ++ty)
      for (int tx = std::max(all.tx0, shown.tx0 - 1); tx <= std::min(all.tx1, shown.tx1 + 1); ++tx)
        if (ty < shown.ty0 || ty > shown.ty1 || tx < shown.tx0 || tx > shown.tx1) want(v.step, tx, ty);
    // The view at the neighbouring step.
    const int next = v.step + (v.lean >= 0 ? 1 : -1);
    const TileRange there = RangeAt(layer, next, v.x0, v.y0, v.x1, v.y1);
    for (int ty = there.ty0; ty <= there.ty1; ++ty)
      for (int tx = there.tx0; tx <= there.tx1; ++tx) want(next, tx, ty);
  }
  return out;
}

}  // namespace

struct Renderer::Impl {
  std::unique_ptr<AheadMaker> ahead;  // with worker threads only, started by the first tile layer
  KeptShadows shadows;     // the frame's shadows met again
  KeptCoverage coverage;   // the frame's strokes met again
  int bands = 1;
  // Each band's times (ms) in the last kRecent renders, for the order of the
  // next: a band is ranked by the least of them. Bands running at once slow
  // each other, the ones started last most, so one render's times rank a
  // heavy band taken first below light ones taken late, and the next render
  // took it last (a see-saw, every other frame waiting on it).
  static constexpr int kRecent = 8;
  std::vector<std::array<double, kRecent>> band_ms;
  uint64_t renders = 0;  // since band_ms was sized
  // The bands in the order they are taken, and one render's band times:
  // kept so a render allocates neither.
  std::vector<int> order;
  std::vector<double> took;
  // How long the calling thread looks for the other threads' items done
  // before it blocks (Dispatch).
  static constexpr std::chrono::microseconds kSpin{500};
  // One Dispatch: its items are taken one at a time by whichever thread is
  // free, the calling thread first. A worker that wakes after the last item
  // was taken finds nothing to do and never touches the job, which lives
  // only until every item is done.
  struct Batch {
    const std::function<void(int)>* job = nullptr;
    int n = 0;
    std::atomic<int> next{0}, done{0};
  };
  std::mutex mu;
  std::condition_variable start, done;
  uint64_t generation = 0;
  bool quit = false;
  std::shared_ptr<Batch> batch;
  std::vector<std::jthread> workers;

  void Drain(Batch& b) {
    for (int i; (i = b.next.fetch_add(1)) < b.n;) {
      (*b.job)(i);
      if (b.done.fetch_add(1) + 1 == b.n) {
        std::lock_guard lock(mu);
        done.notify_all();
      }
    }
  }

  void Work() {
    uint64_t seen = 0;
    while (true) {
      std::shared_ptr<Batch> b;
      {
        std::unique_lock lock(mu);
        start.wait(lock, [&] { return quit || generation != seen; });
        if (quit) return;
        seen = generation;
        b = batch;
      }
      if (b) Drain(*b);
    }
  }
};

Renderer::Renderer(int bands) : impl_(std::make_unique<Impl>()) {
  impl_->bands = std::clamp(bands, 1, 64);
  for (int i = 1; i < impl_->bands; ++i) impl_->workers.emplace_back([this] { impl_->Work(); });
}

Renderer::~Renderer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->quit = true;
  }
  impl_->start.notify_all();
  impl_->workers.clear();  // joins
}

int Renderer::bands() const { return impl_->bands; }

size_t Renderer::KeptShadowMasks() const { return impl_->shadows.Kept(); }

void Renderer::WaitForTilesAhead() {
  if (impl_->ahead) impl_->ahead->Wait();
}

void Renderer::Render(const DisplayList& list, uint8_t* pixels, int width, int height, int stride, float scale,
                      Color clear) {
  Impl& m = *impl_;
  FontPins::Get().Trim();
  // Missing tiles of tile layers first, shared out among the threads; the
  // tile caches are touched only here, on the calling thread.
  if (m.ahead) {
    for (AheadMaker::Job& j : m.ahead->Take()) {
      TileCache& layer = *j.layer;
      if (layer.tiles.contains(j.key)) continue;
      layer.tiles[j.key] = {std::move(j.out), layer.frame};
      layer.Evict();
    }
  }
  TilePlan plan;
  plan.Make(list, width, height, scale);
  if (!plan.jobs.empty()) {
    auto tiles = [&](int i) { plan.jobs[i].out = PaintTile(*plan.jobs[i].layer, plan.jobs[i].key); };
    Dispatch(tiles, static_cast<int>(plan.jobs.size()));
  }
  plan.Resolve();
  const int n = std::min(m.bands, std::max(1, height));
  const int rows = (height + n - 1) / n;
  // The bands that took longest of late are taken first: a frame waits for
  // its last band, and a heavy band taken last (a window's bottom, where its
  // controls float) would start only when the others were done.
  if (m.band_ms.size() != static_cast<size_t>(n)) {
    m.band_ms.assign(n, {});
    m.renders = 0;
  }
  m.order.resize(n);
  for (int i = 0; i < n; ++i) m.order[i] = i;
  if (m.renders > 0) {
    const int seen = static_cast<int>(std::min<uint64_t>(m.renders, Impl::kRecent));
    m.took.resize(n);
    for (int i = 0; i < n; ++i) m.took[i] = *std::min_element(m.band_ms[i].begin(), m.band_ms[i].begin() + seen);
    std::stable_sort(m.order.begin(), m.order.end(), [&](int a, int b) { return m.took[a] > m.took[b]; });
  }
  m.took.assign(n, 0);
  auto job = [&, rows](int item) {
    const int band = m.order[item];
    const auto t0 = std::chrono::steady_clock::now();
    PaintBand(list, pixels, width, stride, band * rows, std::min(height, (band + 1) * rows), scale, clear,
              &plan.placed, &plan.direct, &m.shadows, &m.coverage);
    m.took[band] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  m.shadows.NextRender();
  m.coverage.NextRender();
  Dispatch(job, n);
  for (int i = 0; i < n; ++i) m.band_ms[i][m.renders % Impl::kRecent] = m.took[i];
  ++m.renders;
  // Tiles ahead are asked for once the bands are done, so their threads
  // work while the next frame is built, not beside this frame's bands.
  if (m.bands > 1 && !plan.seen.empty()) {
    if (!m.ahead) m.ahead = std::make_unique<AheadMaker>();
    m.ahead->Want(AheadOf(plan));
  }
}

void Renderer::Dispatch(const std::function<void(int)>& job, int n) {
  Impl& m = *impl_;
  if (n <= 1 || m.workers.empty()) {
    for (int b = 0; b < n; ++b) job(b);
    return;
  }
  auto b = std::make_shared<Impl::Batch>();
  b->job = &job;
  b->n = n;
  {
    std::lock_guard lock(m.mu);
    m.batch = b;
    ++m.generation;
  }
  m.start.notify_all();
  // On a busy machine a worker may take milliseconds to wake; the calling
  // thread does not wait for it but takes the items itself meanwhile.
  m.Drain(*b);
  // The other threads' last items end within about an item's time, and
  // blocked at once the calling thread was woken some 0.04 ms after the
  // last one ended (a futex wake, every render): it looks for them a while
  // first, yielding now and then to a thread waiting for its core (a
  // worker's band, on a busy machine).
  const auto until = std::chrono::steady_clock::now() + Impl::kSpin;
  for (int k = 1; b->done.load(std::memory_order_acquire) != n; ++k) {
#if defined(__x86_64__)
    _mm_pause();
#endif
    if (k % 64 == 0) {
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::yield();
    }
  }
  std::unique_lock lock(m.mu);
  m.done.wait(lock, [&] { return b->done.load() == n; });
  m.batch = nullptr;
}

Picture Renderer::Render(const DisplayList& list, int width, int height, float scale, Color clear) {
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.pixels.assign(static_cast<size_t>(width) * height, 0);
  Render(list, reinterpret_cast<uint8_t*>(pic.pixels.data()), width, height, width * 4, scale, clear);
  return pic;
}

std::shared_ptr<const Surface> RenderToSurface(const DisplayList& list, int width, int height, float scale) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
  cairo_surface_flush(s);
  PaintBand(list, cairo_image_surface_get_data(s), width, cairo_image_surface_get_stride(s), 0, height, scale, {});
  cairo_surface_mark_dirty(s);
  auto out = std::make_shared<Surface>(s);
  out->rows = RowColours(s);
  return out;
}

base::Status Picture::WritePng(const std::string& path) const {
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())), CAIRO_FORMAT_ARGB32, width, height,
      width * 4);
  cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) return base::Fail(base::Errorf("write %s: %s", path, cairo_status_to_string(st)));
  return base::Ok();
}

base::Result<std::vector<uint8_t>> Picture::Png() const {
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())), CAIRO_FORMAT_ARGB32, width, height,
      width * 4);
  std::vector<uint8_t> out;
  cairo_status_t st = cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* o = static_cast<std::vector<uint8_t>*>(closure);
        o->insert(o->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) return base::Fail(base::Errorf("encoding a PNG: %s", cairo_status_to_string(st)));
  return out;
}

base::Result<Picture> Picture::ReadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return base::Fail(base::Errorf("read %s: %s", path, why));
  }
  Picture pic;
  pic.width = cairo_image_surface_get_width(s);
  pic.height = cairo_image_surface_get_height(s);
  pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
  // Whatever format the PNG loaded as, draw it into ARGB32.
  cairo_surface_t* t = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pic.pixels.data()),
                                                           CAIRO_FORMAT_ARGB32, pic.width, pic.height, pic.width * 4);
  cairo_t* cr = cairo_create(t);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(t);
  cairo_surface_destroy(t);
  cairo_surface_destroy(s);
  return pic;
}

}  // namespace tandrel::ui::fw
