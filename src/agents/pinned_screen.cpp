// The pinned screenshot: decoding with the size checked on the header first,
// a separable Catmull-Rom downscale, and a few anti-aliased drawing
// primitives and a 7x13 digit font over a plain RGBA buffer.
#include "agents/pinned_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "areas/areas.h"
#include "base/format.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"
#include "uiscene/picture.h"

namespace tandrel::agents {

namespace {

struct Color {
  uint8_t r, g, b, a;
};
// The alpha is straight, not multiplied into the colour; blend weighs it by coverage, while paint
// copies it as it is.
constexpr Color kRed{229, 72, 77, 255};
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kShadow{0, 0, 0, 96};
// Handed to blend as the coverage: grey 128 under red 229 becomes 128 * 0.88 + 229 * 0.12, about
// 140.
constexpr double kAreaTint = 0.12;

// Halves away from zero.
int64_t nearest(double v) { return static_cast<int64_t>(std::round(v)); }
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A straight-alpha RGBA buffer at (0, 0).
struct Canvas {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> pix;
  // Rows run top to bottom, four bytes a pixel. There is no bounds check, so callers clip their
  // coordinates first.
  uint8_t* at(int64_t x, int64_t y) { return pix.data() + (y * w + x) * 4; }
};

// Half-open: r and b are one past the last column and row, so the width is r - l.
struct IRect {
  int64_t l = 0, t = 0, r = 0, b = 0;
  bool empty() const { return l >= r || t >= b; }
};

IRect ordered(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}
// A rectangle wholly outside comes back inverted, not zeroed: columns -500 to -400 give l = 0 and
// r = -400. Callers must therefore ask empty() before using the result.
IRect cut(IRect a, int64_t w, int64_t h) {
  return {std::max<int64_t>(a.l, 0), std::max<int64_t>(a.t, 0), std::min(a.r, w), std::min(a.b, h)};
}

base::Result<uiscene::Image> decodeImage(std::string_view bytes) {
  auto cfg = uiscene::ReadConfig(bytes);
  if (!cfg) return base::Fail(base::Errorf("agents: decode screenshot: %w", cfg.error()));
  // The sides are tested before the product, so the multiplication is reached only with sides of
  // at most 16384 and cannot overflow.
  if (cfg->Width > kPictureMaxSide || cfg->Height > kPictureMaxSide ||
      cfg->Width * cfg->Height > kPictureMaxPixels) {
    return base::Fail(base::Errorf(
        "agents: screenshot is %dx%d pixels, more than Tandrel reads (%d a side, %d in all)",
        cfg->Width, cfg->Height, kPictureMaxSide, kPictureMaxPixels));
  }
  auto img = uiscene::Decode(bytes, kPictureMaxSide);
  if (!img) return base::Fail(base::Errorf("agents: decode screenshot: %w", img.error()));
  return img;
}

// Only ever shrinks: 3000x1500 gives 1568 / 3000, about 0.523, and a picture already within the
// limit gives exactly 1.0, which scaled and scaledCopy test for to skip resampling.
double pinnedScale(const uiscene::Image& img) {
  const int64_t side = std::max(img.Width, img.Height);
  return side > kPinnedSide ? static_cast<double>(kPinnedSide) / static_cast<double>(side) : 1.0;
}

int64_t scaled(int64_t v, double scale) {
  return scale == 1.0 ? v : nearest(static_cast<double>(v) * scale);
}

// The weight is 1 at distance 0 and 0 at distances 1 and 2, and dips below zero in between, to
// -0.0625 at 1.5. Filtered values can therefore overshoot the source range, which is why
// scaledCopy clamps them.
double catmullRom(double x) {
  x = std::abs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// For each output position, the first source position, the number of taps
// and their normalised weights, of a Catmull-Rom kernel widened by the
// downscale; the weights of output i start at i * stride.
struct Taps {
  std::vector<int64_t> first;
  std::vector<int64_t> count;
  std::vector<float> weights;
  int64_t stride = 0;
};
Taps taps(int64_t src, int64_t dst) {
  const double ratio = static_cast<double>(src) / static_cast<double>(dst);
  const double width = std::max(1.0, ratio);
  Taps t;
  // The kernel reaches 2 * width to each side, so it touches at most 4 * width + 1 source
  // positions. From 3000 to 1568 the ratio is about 1.91 and the stride is 8 + 2 = 10.
  t.stride = static_cast<int64_t>(std::ceil(4 * width)) + 2;
  t.weights.assign(static_cast<size_t>(dst * t.stride), 0.0f);
  for (int64_t i = 0; i < dst; ++i) {
    // Lines up pixel centres rather than corners: when halving, output 0 is centred on 0.5, midway
    // between source pixels 0 and 1.
    const double centre = (static_cast<double>(i) + 0.5) * ratio - 0.5;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - 2 * width)));
    const int64_t hi = std::min<int64_t>({src - 1, static_cast<int64_t>(std::floor(centre + 2 * width)),
                                          lo + t.stride - 1});
    // Near the edges part of the kernel falls outside the source and is cut off. Dividing by the
    // sum of what remains keeps the weights adding up to one, so borders do not darken or
    // brighten.
    double sum = 0;
    for (int64_t s = lo; s <= hi; ++s) sum += catmullRom((static_cast<double>(s) - centre) / width);
    for (int64_t s = lo; s <= hi; ++s) {
      const double w = catmullRom((static_cast<double>(s) - centre) / width);
      t.weights[static_cast<size_t>(i * t.stride + s - lo)] = static_cast<float>(sum != 0 ? w / sum : 0);
    }
    t.first.push_back(lo);
    t.count.push_back(hi - lo + 1);
  }
  return t;
}

// The picture's pixels with colour multiplied by alpha, as filtering needs;
// an opaque picture, the usual screenshot, is used as it is.
std::vector<uint8_t> premultipliedCopy(const uiscene::Image& img) {
  // An empty result tells scaledCopy to read the picture's own pixels: kRGBA is premultiplied
  // already, and full alpha would change nothing.
  if (img.Format == uiscene::PixelFormat::kRGBA) return {};
  bool opaque = true;
  for (size_t i = 3; i < img.Pix.size() && opaque; i += 4) opaque = img.Pix[i] == 255;
  if (opaque) return {};
  std::vector<uint8_t> out(img.Pix.size());
  for (size_t i = 0; i < img.Pix.size(); i += 4) {
    const unsigned a = img.Pix[i + 3];
    // Adding 127 before the division rounds to the nearest value instead of down.
    for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>((img.Pix[i + c] * a + 127) / 255);
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

// acc += w * row, over n values: the loop the downscale spends its time in,
// written for the vectoriser, which -O2 alone leaves out here.
[[gnu::optimize("tree-vectorize")]] void accumulate(float* __restrict acc,
                                                    const uint8_t* __restrict row, float w,
                                                    int64_t n) {
  // The __restrict pointers promise that acc and row do not overlap; a caller must keep that.
  for (int64_t i = 0; i < n; ++i) acc[i] += w * static_cast<float>(row[i]);
}

// Rounds first, then clamps, so values outside 0 to 255 stop at the ends instead of wrapping in
// the cast.
uint8_t byte(double v) { return static_cast<uint8_t>(std::clamp<double>(nearest(v), 0, 255)); }

// Gives a straight-alpha canvas on both paths, whichever format the picture came in, since the
// drawing functions and encodePNG rely on that.
Canvas scaledCopy(const uiscene::Image& img, double scale) {
  Canvas c;
  if (scale == 1.0) {
    c.w = img.Width;
    c.h = img.Height;
    c.pix = img.Pix;
    if (img.Format == uiscene::PixelFormat::kRGBA) {
      // Premultiplied pixels with some transparency get their colour back.
      for (size_t i = 0; i < c.pix.size(); i += 4) {
        const unsigned a = c.pix[i + 3];
        // Alpha 0 would divide by zero and alpha 255 needs no change. In between, a stored 50 at
        // alpha 100 becomes (12750 + 50) / 100 = 128.
        if (a == 0 || a == 255) continue;
        for (int k = 0; k < 3; ++k) c.pix[i + k] = static_cast<uint8_t>(std::min(255u, (c.pix[i + k] * 255u + a / 2) / a));
      }
    }
    return c;
  }
  // A very thin picture keeps at least one pixel: 16384x2 scales its height to about 0.19, which
  // would round to 0.
  c.w = std::max<int64_t>(1, nearest(static_cast<double>(img.Width) * scale));
  c.h = std::max<int64_t>(1, nearest(static_cast<double>(img.Height) * scale));
  const std::vector<uint8_t> copy = premultipliedCopy(img);
  const uint8_t* src = copy.empty() ? img.Pix.data() : copy.data();
  // Each output row: the columns filtered first, over whole source rows so
  // that the inner loop runs along memory, into one row kept for the next;
  // then along that row.
  const int64_t row_len = img.Width * 4;
  const Taps ty = taps(img.Height, c.h);
  const Taps tx = taps(img.Width, c.w);
  std::vector<float> mid(static_cast<size_t>(row_len));
  c.pix.resize(static_cast<size_t>(c.w * c.h * 4));
  for (int64_t y = 0; y < c.h; ++y) {
    // accumulate adds to what is there, so the previous output row must be cleared first.
    std::fill(mid.begin(), mid.end(), 0.0f);
    for (int64_t k = 0; k < ty.count[y]; ++k) {
      const float w = ty.weights[static_cast<size_t>(y * ty.stride + k)];
      accumulate(mid.data(), src + (ty.first[y] + k) * row_len, w, row_len);
    }
    for (int64_t x = 0; x < c.w; ++x) {
      // A pixel's four channels as one vector.
      typedef float v4 __attribute__((vector_size(16)));
      v4 acc = {0, 0, 0, 0};
      const float* w = &tx.weights[static_cast<size_t>(x * tx.stride)];
      const float* p = mid.data() + tx.first[x] * 4;
      for (int64_t k = 0; k < tx.count[x]; ++k, p += 4) {
        v4 px;
        // memcpy loads the four floats without requiring p to have the vector type's alignment.
        std::memcpy(&px, p, sizeof px);
        acc += w[k] * px;
      }
      const double a = std::clamp<double>(acc[3], 0.0, 255.0);
      uint8_t* out = c.at(x, y);
      // A premultiplied colour cannot exceed its alpha, but the kernel's overshoot can push it
      // there, so it is held to a before the alpha is divided out. Colour 64 at alpha 128 gives
      // 127.5, stored as 128; alpha 0 has no colour to recover and gives black.
      for (int ch = 0; ch < 3; ++ch) out[ch] = a > 0 ? byte(std::clamp<double>(acc[ch], 0.0, a) * 255.0 / a) : 0;
      out[3] = byte(a);
    }
  }
  return c;
}

// Coverage from 0 to 1 scales the colour's own alpha. kShadow at full coverage weighs 96 / 255,
// about 0.38, and takes grey 128 to 80. The pixel's alpha moves towards 255 by the same weight.
void blend(uint8_t* p, Color col, double coverage) {
  const double a = col.a / 255.0 * coverage;
  p[0] = byte(p[0] * (1 - a) + col.r * a);
  p[1] = byte(p[1] * (1 - a) + col.g * a);
  p[2] = byte(p[2] * (1 - a) + col.b * a);
  p[3] = byte(p[3] * (1 - a) + 255 * a);
}

void fillCircle(Canvas& c, double cx, double cy, double r, Color col) {
  // Only the circle's bounding box is visited, widened for the soft edge and clipped to the
  // canvas, which keeps at() within the buffer.
  const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(cx - r - 1));
  const int64_t x1 = std::min<int64_t>(c.w, static_cast<int64_t>(cx + r + 2));
  const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(cy - r - 1));
  const int64_t y1 = std::min<int64_t>(c.h, static_cast<int64_t>(cy + r + 2));
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // Measured from the pixel's centre, coverage falls from 1 to 0 across one pixel around the
      // edge: for r = 10 it is 1 at distance 9.5, 0.5 at 10 and 0 at 10.5.
      const double cov = clamp01(r + 0.5 - d);
      if (cov > 0) blend(c.at(x, y), col, cov);
    }
  }
}

void strokeSegment(Canvas& c, double ax, double ay, double bx, double by, double width, Color col) {
  const double half = width / 2;
  const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(std::min(ax, bx) - half - 1));
  const int64_t x1 = std::min<int64_t>(c.w, static_cast<int64_t>(std::max(ax, bx) + half + 2));
  const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(std::min(ay, by) - half - 1));
  const int64_t y1 = std::min<int64_t>(c.h, static_cast<int64_t>(std::max(ay, by) + half + 2));
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // The nearest point of the segment, as a fraction of its length. Clamping gives the line
      // round ends, and a segment of no length becomes a dot instead of dividing by zero.
      const double t = len2 == 0 ? 0 : clamp01(((px - ax) * dx + (py - ay) * dy) / len2);
      const double d = std::hypot(px - (ax + t * dx), py - (ay + t * dy));
      const double cov = clamp01(half + 0.5 - d);
      if (cov > 0) blend(c.at(x, y), col, cov);
    }
  }
}

// Overwrites pixels without blending, and expects a rectangle already clipped to the canvas.
void paint(Canvas& c, IRect r, Color col) {
  for (int64_t y = r.t; y < r.b; ++y) {
    for (int64_t x = r.l; x < r.r; ++x) {
      uint8_t* p = c.at(x, y);
      p[0] = col.r;
      p[1] = col.g;
      p[2] = col.b;
      p[3] = col.a;
    }
  }
}

void drawBox(Canvas& c, IRect rect, int64_t w) {
  // The bands follow the clipped rectangle, so a box that runs off the picture still shows a
  // border along the picture's edge.
  const IRect r = cut(rect, c.w, c.h);
  if (r.empty()) return;
  auto band = [&](IRect b) {
    // Bands are held inside the rectangle, so one narrower than w is filled solid and does not
    // spill over: a one-pixel-wide area stays one pixel wide.
    b = {std::max(b.l, r.l), std::max(b.t, r.t), std::min(b.r, r.r), std::min(b.b, r.b)};
    if (!b.empty()) paint(c, b, kRed);
  };
  band({r.l, r.t, r.r, r.t + w});
  band({r.l, r.b - w, r.r, r.b});
  band({r.l, r.t, r.l + w, r.b});
  band({r.r - w, r.t, r.r, r.b});
}

// Digits 0 to 9 in a 7 by 13 cell, one row a string, the baseline under row 10.
constexpr std::array<std::array<std::string_view, 13>, 10> kDigits = {{
    {"       ", "       ", " ##### ", "##   ##", "##  ###", "## ####", "#### ##", "###  ##", "##   ##", "##   ##", " ##### ", "       ", "       "},
    {"       ", "       ", "   ##  ", "  ###  ", " ####  ", "   ##  ", "   ##  ", "   ##  ", "   ##  ", "   ##  ", " ######", "       ", "       "},
    {"       ", "       ", " ##### ", "##   ##", "     ##", "    ## ", "   ##  ", "  ##   ", " ##    ", "##     ", "#######", "       ", "       "},
    {"       ", "       ", " ##### ", "##   ##", "     ##", "     ##", "  #### ", "     ##", "     ##", "##   ##", " ##### ", "       ", "       "},
    {"       ", "       ", "    ## ", "   ### ", "  #### ", " ## ## ", "##  ## ", "#######", "    ## ", "    ## ", "    ## ", "       ", "       "},
    {"       ", "       ", "#######", "##     ", "##     ", "###### ", "     ##", "     ##", "     ##", "##   ##", " ##### ", "       ", "       "},
    {"       ", "       ", "  #### ", " ##    ", "##     ", "###### ", "##   ##", "##   ##", "##   ##", "##   ##", " ##### ", "       ", "       "},
    {"       ", "       ", "#######", "     ##", "    ## ", "    ## ", "   ##  ", "   ##  ", "  ##   ", "  ##   ", "  ##   ", "       ", "       "},
    {"       ", "       ", " ##### ", "##   ##", "##   ##", "##   ##", " ##### ", "##   ##", "##   ##", "##   ##", " ##### ", "       ", "       "},
    {"       ", "       ", " ##### ", "##   ##", "##   ##", "##   ##", " ######", "     ##", "     ##", "    ## ", " ####  ", "       ", "       "},
}};

void drawNumber(Canvas& c, int64_t n, double cx, double cy, double radius) {
  const std::string digits = base::Sprintf("%d", n);
  // The cast drops the fraction before the whole-number division: radius 22.4 gives 33 / 13 = 2,
  // and radius 14 gives 21 / 13 = 1. Digits grow only in whole multiples, which keeps their edges
  // sharp.
  const int64_t k = std::max<int64_t>(1, static_cast<int64_t>(1.5 * radius) / 13);
  const int64_t mask_w = 7 * static_cast<int64_t>(digits.size());
  const int64_t bw = mask_w * k, bh = 13 * k;
  const int64_t left = static_cast<int64_t>(cx - static_cast<double>(bw / 2));
  const int64_t top = static_cast<int64_t>(cy - static_cast<double>(bh / 2));
  for (int64_t y = 0; y < bh; ++y) {
    for (int64_t x = 0; x < bw; ++x) {
      // Maps a screen pixel back to its font cell. With k = 2, x = 17 gives mx = 8, which is
      // column 1 of the second digit.
      const int64_t mx = x / k, my = y / k;
      const char d = digits[static_cast<size_t>(mx / 7)];
      if (d < '0' || d > '9') continue;  // the sign of a negative number is left out
      if (kDigits[static_cast<size_t>(d - '0')][static_cast<size_t>(my)][static_cast<size_t>(mx % 7)] != '#') continue;
      const int64_t px = left + x, py = top + y;
      // Tested pixel by pixel, because a long number or a small picture can put digits past the
      // edge.
      if (px >= 0 && py >= 0 && px < c.w && py < c.h) blend(c.at(px, py), kWhite, 1);
    }
  }
}

base::Result<std::string> encodePNG(const Canvas& c) {
  uiscene::Image img;
  img.Width = c.w;
  img.Height = c.h;
  // Must match the canvas, whose colours are not multiplied by alpha.
  img.Format = uiscene::PixelFormat::kNRGBA;
  img.Pix = c.pix;
  auto png = uiscene::EncodePNG(img);
  if (!png) return base::Fail(base::Errorf("agents: encode png: %w", png.error()));
  return png;
}

// The marks in picture pixels.
struct Marks {
  int64_t px = 0, py = 0;
  std::optional<IRect> box;
  std::vector<IRect> areas;
};

// Brings the comment's marks to one unit, pixels of the unscaled picture: the pin and areas are
// fractions of its size, while the box is in pixels already. PinnedScreen applies the scale
// afterwards.
Marks markFor(const uiscene::Image& img, const model::Comment& cm) {
  Marks m;
  const int64_t w = img.Width, h = img.Height;
  // A pin at 1.0 on a width of 3000 would land on column 3000, one past the end, and is held to
  // 2999.
  m.px = std::clamp<int64_t>(nearest(cm.Pin.X * static_cast<double>(w)), 0, std::max<int64_t>(0, w - 1));
  m.py = std::clamp<int64_t>(nearest(cm.Pin.Y * static_cast<double>(h)), 0, std::max<int64_t>(0, h - 1));
  if (cm.Box) {
    // The corners are rounded, not the width and height, and ordered puts them right if a size is
    // negative.
    const IRect b = cut(ordered(nearest(cm.Box->X), nearest(cm.Box->Y), nearest(cm.Box->X + cm.Box->W),
                                nearest(cm.Box->Y + cm.Box->H)),
                        w, h);
    if (!b.empty()) m.box = b;
  }
  for (const model::Rect& a : areas::Clean(cm.Areas)) {
    // Starting at the last column at most and ending at least one further keeps a thin area
    // visible: on a width of 1000, X 0.1 with W 0.00001 rounds to 100 and 100, and becomes 100 to
    // 101.
    int64_t l = std::min(w - 1, nearest(a.X * static_cast<double>(w)));
    int64_t r = nearest((a.X + a.W) * static_cast<double>(w));
    if (r <= l) r = l + 1;
    int64_t t = std::min(h - 1, nearest(a.Y * static_cast<double>(h)));
    int64_t b = nearest((a.Y + a.H) * static_cast<double>(h));
    if (b <= t) b = t + 1;
    const IRect kept = cut(ordered(l, t, r, b), w, h);
    if (!kept.empty()) m.areas.push_back(kept);
  }
  return m;
}

IRect scaledRect(const IRect& r, double scale) {
  IRect s = ordered(scaled(r.l, scale), scaled(r.t, scale), scaled(r.r, scale), scaled(r.b, scale));
  // Shrinking can round both edges to the same pixel: at 1568 / 3000, columns 101 to 102 both
  // become 53, so the area is widened to 53 to 54.
  if (s.l == s.r) s.r = s.l + 1;
  if (s.t == s.b) s.b = s.t + 1;
  return s;
}

// Keeps a centre at least g from both ends. If size is under 2 * g the lower bound wins: g = 16 in
// a size of 20 always gives 16.
double limit(double v, double g, double size) { return std::max(g, std::min(v, size - g)); }

}  // namespace

base::Result<std::string> PlainScreen(std::string_view picture) {
  uiscene::Image img = TRY(decodeImage(picture));
  return encodePNG(scaledCopy(img, pinnedScale(img)));
}

base::Result<std::string> PinnedScreen(std::string_view picture, int64_t number,
                                       const model::Comment& comment) {
  uiscene::Image img = TRY(decodeImage(picture));
  // Marks are measured on the full-size picture and scaled one by one, so lines and digits are
  // drawn at output size and are not blurred by the downscale.
  const Marks marks = markFor(img, comment);
  const double scale = pinnedScale(img);
  Canvas c = scaledCopy(img, scale);
  const double W = static_cast<double>(c.w), H = static_cast<double>(c.h);
  // The radius grows with the longer side, from 14 up to a side of 980 to 22.4 at 1568.
  const double R = std::max(14.0, std::max(W, H) / 70);
  const int64_t border = std::max<int64_t>(2, nearest(R / 10));
  // The outer radius of the disc with its halo, used as the margin to the picture's edges.
  const double g = R + 2;

  // 1. Areas, tinted and outlined; 2. the box.
  std::optional<IRect> first;
  for (const IRect& a : marks.areas) {
    const IRect s = scaledRect(a, scale);
    const IRect in = cut(s, c.w, c.h);
    if (in.empty()) continue;
    // Kept uncut, and taken from the first area that shows on the canvas, so a skipped area does
    // not attract the disc.
    if (!first) first = s;
    for (int64_t y = in.t; y < in.b; ++y) {
      for (int64_t x = in.l; x < in.r; ++x) blend(c.at(x, y), kRed, kAreaTint);
    }
    // Drawn after the tint, so that the area's own outline stays plain red.
    drawBox(c, s, border);
  }
  if (marks.box) {
    const IRect& b = *marks.box;
    drawBox(c, ordered(scaled(b.l, scale), scaled(b.t, scale), scaled(b.r, scale), scaled(b.b, scale)), 2);
  }

  // 3. The disc's place, beside the first area or off the pin with a leader.
  double cx = 0, cy = 0;
  if (first) {
    const double l = static_cast<double>(first->l), t = static_cast<double>(first->t);
    const double r = static_cast<double>(first->r), b = static_cast<double>(first->b);
    // The offset along each axis that puts the centre R + 4 from the corner diagonally: for R =
    // 14, 18 / 1.414 is about 12.73. The halo reaches R + 2, leaving a gap of 2.
    const double d = (R + 4) / std::sqrt(2.0);
    // Prefers the top-right corner. Each axis flips only when the preferred side lacks room and
    // the other has it; if neither has, limit pulls the disc inside, where it may cover the area.
    cx = (r + d + g > W && l - d - g >= 0) ? l - d : r + d;
    cy = (t - d - g < 0 && b + d + g <= H) ? b + d : t - d;
    cx = limit(cx, g, W);
    cy = limit(cy, g, H);
  } else {
    // Rounding can carry the last column up to c.w, as 16383 scales to 1568, so it is held to the
    // last pixel.
    const int64_t spx = std::min(scaled(marks.px, scale), c.w - 1);
    const int64_t spy = std::min(scaled(marks.py, scale), c.h - 1);
    const double x = static_cast<double>(spx) + 0.5, y = static_cast<double>(spy) + 0.5;
    // The distance along each axis from pin to disc, between 1.5 * R and 4 * R: a width of 1568
    // reaches the upper bound, 89.6.
    const double hang = std::min(4 * R, std::max(1.5 * R, R + 2 + 0.06 * W));
    // Without room for the offset on both sides, the disc sits on the pin. At 60x60, 2 * (16 + 21)
    // = 74 is more than 60.
    if (2 * (g + hang) > W || 2 * (g + hang) > H) {
      cx = x;
      cy = y;
    } else {
      // Right and above are preferred. The test above guarantees that when one side lacks room the
      // opposite one has it.
      cx = x + hang + g > W ? x - hang : x + hang;
      cy = y - hang - g < 0 ? y + hang : y - hang;
      cx = limit(cx, g, W);
      cy = limit(cy, g, H);
      const double D = std::hypot(cx - x, cy - y);
      // The leader starts this far from the pin, so the pinned pixel stays visible: 4.48 for R =
      // 22.4, never beyond the disc's centre.
      const double A = std::min(D, std::max(3.0, R / 5));
      if (D > 0) {
        // Runs to the disc's centre; the circles drawn next cover that end, so no seam shows.
        strokeSegment(c, x + (cx - x) * A / D, y + (cy - y) * A / D, cx, cy, std::max(2.0, R / 9), kRed);
      }
    }
  }

  // 4. The disc with its ring and halo; 5. the number.
  fillCircle(c, cx, cy, R + 2, kShadow);
  // Each circle covers the middle of the one before, so the order matters: what stays visible is a
  // shadow rim 1 pixel wide and a white ring 2 pixels wide around the red.
  fillCircle(c, cx, cy, R + 1, kWhite);
  fillCircle(c, cx, cy, R - 1, kRed);
  drawNumber(c, number, cx, cy, R);
  return encodePNG(c);
}

}  // namespace tandrel::agents
