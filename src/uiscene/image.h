// A decoded picture in memory: 8-bit RGBA, premultiplied or not, with its own
// bounds, and drawing one picture over another.
#pragma once

#include <cstdint>
#include <vector>

namespace tandrel::uiscene {

enum class PixelFormat {
  kRGBA,   // colour already multiplied by alpha
  kNRGBA,  // colour and alpha apart, as most files store them
};

struct Image {
  // Bounds: the top-left pixel is (X, Y); Width by Height pixels.
  int64_t X = 0, Y = 0;
  int64_t Width = 0, Height = 0;
  PixelFormat Format = PixelFormat::kRGBA;
  // Four bytes (R, G, B, A) a pixel, rows from the top, no padding.
  std::vector<uint8_t> Pix;

  // A picture of the given size at (0, 0), every pixel fully transparent.
  static Image New(int64_t width, int64_t height, PixelFormat format = PixelFormat::kRGBA);

  // The pixel at (x, y) in the picture's own coordinates (bounds included).
  const uint8_t* At(int64_t x, int64_t y) const {
    return Pix.data() + ((y - Y) * Width + (x - X)) * 4;
  }
  uint8_t* At(int64_t x, int64_t y) { return Pix.data() + ((y - Y) * Width + (x - X)) * 4; }
};

// A rectangle of whole pixels: from (X0, Y0) up to, not including, (X1, Y1).
struct PixelRect {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
  bool operator==(const PixelRect&) const = default;
};

PixelRect Intersect(const PixelRect& a, const PixelRect& b);

// Source-over: src drawn over dst (premultiplied RGBA) inside target, a
// rectangle of dst's coordinates that must lie within dst's bounds; the
// pixel of src at (sx, sy) lands on target's top-left. Pixels of target that
// fall outside src's bounds are left alone. Every channel is the exact
// result rounded to the nearest value.
void DrawOver(Image& dst, const PixelRect& target, const Image& src, int64_t sx, int64_t sy);

}  // namespace tandrel::uiscene
