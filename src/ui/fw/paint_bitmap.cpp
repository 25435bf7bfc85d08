// Bitmaps: RGBA pixels into cairo's premultiplied ARGB32, PNG decoding, and
// the halved copies a bitmap is drawn from when it is drawn small.
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/format.h"
#include "ui/fw/backend/cairo.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

namespace {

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

}  // namespace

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

}  // namespace tandrel::ui::fw
