// Pictures in memory and source-over drawing between them.
#include "uiscene/image.h"

#include <algorithm>

namespace tandrel::uiscene {

Image Image::New(int64_t width, int64_t height, PixelFormat format) {
  Image m;
  m.Width = std::max<int64_t>(width, 0);
  m.Height = std::max<int64_t>(height, 0);
  m.Format = format;
  // Negative sizes have become 0 by now, so New(-3, 5) is a 0 by 5 picture with an empty Pix.
  m.Pix.assign(static_cast<size_t>(m.Width * m.Height * 4), 0);
  return m;
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  PixelRect r{std::max(a.X0, b.X0), std::max(a.Y0, b.Y0), std::min(a.X1, b.X1),
              std::min(a.Y1, b.Y1)};
  // An empty result becomes the all-zero rectangle, so two of them compare equal.
  if (r.Empty()) return PixelRect{};
  return r;
}

void DrawOver(Image& dst, const PixelRect& target, const Image& src, int64_t sx, int64_t sy) {
  // Keep only the part of target that src covers.
  const int64_t dx = target.X0 - sx, dy = target.Y0 - sy;
  // Source column c lands on c + dx: with target.X0 = 10 and sx = 3, dx is 7 and src's column 3
  // lands on 10.
  PixelRect r = Intersect(target, PixelRect{src.X + dx, src.Y + dy, src.X + dx + src.Width,
                                            src.Y + dy + src.Height});
  r = Intersect(r, PixelRect{dst.X, dst.Y, dst.X + dst.Width, dst.Y + dst.Height});
  if (r.Empty()) return;
  const bool straight = src.Format == PixelFormat::kNRGBA;
  for (int64_t y = r.Y0; y < r.Y1; ++y) {
    uint8_t* d = dst.At(r.X0, y);
    const uint8_t* s = src.At(r.X0 - dx, y - dy);
    for (int64_t x = r.X0; x < r.X1; ++x, d += 4, s += 4) {
      const uint32_t sa = s[3];
      // With alpha 0, a premultiplied pixel that still has colour goes on and adds it to dst.
      if (sa == 0 && (straight || (s[0] | s[1] | s[2]) == 0)) continue;
      if (sa == 255) {
        std::copy(s, s + 4, d);
        continue;
      }
      const uint32_t keep = 255 - sa;
      // Everything in units of 1/255: one rounding at the end.
      for (int c = 0; c < 3; ++c) {
        uint32_t sp = straight ? s[c] * sa : s[c] * 255u;
        // Straight 200 at alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150.
        uint32_t v = (sp + d[c] * keep + 127) / 255;
        d[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
      }
      d[3] = static_cast<uint8_t>((sa * 255 + d[3] * keep + 127) / 255);
    }
  }
}

}  // namespace tandrel::uiscene
