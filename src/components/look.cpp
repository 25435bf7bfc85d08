#include "components/look.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "uiscene/geometry.h"

namespace tandrel::components {
namespace {

// Samples at most about this many pixels of a box, whatever its size.
constexpr int64_t kSamples = 24000;
// A step beyond any picture side keeps every sum of coordinates in range.
constexpr int64_t kMaxStep = int64_t{1} << 20;

Rgba pixel(const uiscene::Image& p, int64_t x, int64_t y) {
  const uint8_t* px = p.At(x, y);
  return Rgba{px[0], px[1], px[2], 255};
}

double readingScale(double scale) { return scale > 0 ? scale : 1; }

int64_t stepOf(double scale) { return std::clamp<int64_t>(Round(scale), 1, kMaxStep); }

// The box rounded to whole pixels and held inside the picture.
uiscene::PixelRect clip(const uiscene::Image& p, double x, double y, double w, double h) {
  return uiscene::Intersect(uiscene::Pixels(model::Rect{x, y, w, h}),
                            uiscene::PixelRect{p.X, p.Y, p.X + p.Width, p.Y + p.Height});
}

void tallyGrid(Tally& t, const uiscene::Image& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
               int64_t s) {
  if (x0 >= x1) return;
  const int64_t n = (x1 - x0 + s - 1) / s;
  for (int64_t y = y0; y < y1; y += s) t.AddRow(p.At(x0, y), n, s);
}

// The colour around a box: the commonest of every second pixel of the border
// grown by one step; false when that border lies wholly outside the picture.
bool around(Tally& t, const uiscene::Image& p, const uiscene::PixelRect& box, int64_t step, Rgba& out) {
  t.Reset();
  const int64_t x0 = box.X0 - step, y0 = box.Y0 - step, x1 = box.X1 + step, y1 = box.Y1 + step;
  auto inside = [&](int64_t x, int64_t y) {
    return x >= p.X && x < p.X + p.Width && y >= p.Y && y < p.Y + p.Height;
  };
  for (int64_t x = x0; x < x1; x += 2) {
    if (inside(x, y0)) t.Add(p.At(x, y0));
    if (inside(x, y1 - 1)) t.Add(p.At(x, y1 - 1));
  }
  for (int64_t y = y0; y < y1; y += 2) {
    if (inside(x0, y)) t.Add(p.At(x0, y));
    if (inside(x1 - 1, y)) t.Add(p.At(x1 - 1, y));
  }
  uint16_t c = 0;
  if (!t.Commonest(c)) return false;
  out = t.Mean(c);
  return true;
}

// The farthest colour from `from` among buckets with enough samples that are
// more than 48 away from `fill`.
bool farthest(const Tally& t, Rgba from, Rgba fill, Rgba& out) {
  const int64_t least = std::max<int64_t>(3, static_cast<int64_t>(0.002 * static_cast<double>(t.total)));
  double best = -1;
  bool found = false;
  for (uint16_t c : t.seen) {
    if (t.buckets[c].n < least) continue;
    Rgba m = t.Mean(c);
    if (Distance(m, fill) <= 48) continue;
    double d = Distance(m, from);
    if (d > best) {
      best = d;
      out = m;
      found = true;
    }
  }
  return found;
}

// A thin line of another colour within three steps of the start, with the
// surrounding colour behind it again within five steps.
template <class At>
bool edgeLine(int64_t step, int64_t count, At at, Rgba around, Rgba& out) {
  int64_t edge = -1;
  for (int64_t i = 0; i < 3 * step && i < count; ++i) {
    if (Distance(at(i), around) > 24) {
      edge = i;
      break;
    }
  }
  if (edge < 0) return false;
  for (int64_t i = edge + 1; i <= edge + 5 * step && i < count; ++i) {
    if (Distance(at(i), around) < 12) {
      out = at(edge);
      return true;
    }
  }
  return false;
}

bool outline(const uiscene::Image& p, const uiscene::PixelRect& b, int64_t step, Rgba around, Rgba& out) {
  const int64_t my = (b.Y0 + b.Y1) / 2, mx = (b.X0 + b.X1) / 2;
  Rgba row, col;
  if (!edgeLine(step, b.X1 - b.X0, [&](int64_t i) { return pixel(p, b.X0 + i, my); }, around, row)) {
    return false;
  }
  if (!edgeLine(step, b.Y1 - b.Y0, [&](int64_t i) { return pixel(p, mx, b.Y0 + i); }, around, col)) {
    return false;
  }
  if (Distance(row, col) > 48) return false;
  out = row;
  return true;
}

// The corner radius in pixels: along each corner's diagonal, how far in the
// colour is first met, as the radius of a round corner crossing there.
double corner(const uiscene::Image& p, const uiscene::PixelRect& b, Rgba colour) {
  const int64_t n = std::min(b.X1 - b.X0, b.Y1 - b.Y0) / 2;
  struct Start {
    int64_t x, y, dx, dy;
  };
  const Start starts[] = {{b.X0, b.Y0, 1, 1},
                          {b.X1 - 1, b.Y0, -1, 1},
                          {b.X0, b.Y1 - 1, 1, -1},
                          {b.X1 - 1, b.Y1 - 1, -1, -1}};
  std::vector<double> values;
  for (const Start& s : starts) {
    for (int64_t k = 0; k <= n; ++k) {
      if (Distance(pixel(p, s.x + s.dx * k, s.y + s.dy * k), colour) < 24) {
        values.push_back(static_cast<double>(k) / 0.2928932188134525);
        break;
      }
    }
  }
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return std::min(values[values.size() / 2], static_cast<double>(n));
}

}  // namespace

double Distance(Rgba a, Rgba b) {
  const double dr = double(a.R) - double(b.R), dg = double(a.G) - double(b.G),
               db = double(a.B) - double(b.B);
  return std::sqrt(dr * dr + dg * dg + db * db);
}

int64_t Round(double v) {
  constexpr double kFar = 4611686018427387904.0;  // 2^62
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(std::round(v), -kFar, kFar));
}

int64_t Look::Line() const { return Lines <= 1 ? H : Round(double(H) / double(Lines)); }

Tally::Tally() : buckets(kBuckets) {}

void Tally::Reset() {
  for (uint16_t c : seen) buckets[c] = Bucket{};
  seen.clear();
  total = 0;
}

void Tally::AddRun(const uint8_t* px, uint32_t count) {
  const uint16_t c = static_cast<uint16_t>((px[0] >> 3) << 10 | (px[1] >> 3) << 5 | (px[2] >> 3));
  Bucket& k = buckets[c];
  if (k.n == 0) seen.push_back(c);
  k.n += count;
  k.r += px[0] * count;
  k.g += px[1] * count;
  k.b += px[2] * count;
  total += count;
}

namespace {

// A pixel's colour without its alpha, as one number.
uint32_t rgbOf(const uint8_t* px) { return uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16; }

// The end of the run of pixels of colour c that starts at sample i of a row
// of n samples taken every s pixels.
int64_t runEnd(const uint8_t* row, int64_t i, int64_t n, int64_t s, uint32_t c) {
  int64_t j = i + 1;
  if constexpr (std::endian::native == std::endian::little) {
    // Side by side pixels are compared four, then two at a time, alpha masked off.
    if (s == 1) {
      constexpr uint64_t kRGB = 0x00ffffff00ffffffULL;
      const uint64_t both = uint64_t{c} | uint64_t{c} << 32;
      for (uint64_t v[2]; j + 4 <= n; j += 4) {
        std::memcpy(v, row + j * 4, sizeof v);
        if (((v[0] ^ both) | (v[1] ^ both)) & kRGB) break;
      }
      for (uint64_t v; j + 2 <= n; j += 2) {
        std::memcpy(&v, row + j * 4, sizeof v);
        if ((v ^ both) & kRGB) break;
      }
    }
  }
  while (j < n && rgbOf(row + j * s * 4) == c) ++j;
  return j;
}

}  // namespace

void Tally::AddRow(const uint8_t* row, int64_t n, int64_t s) {
  // Screens are mostly flat colour: a run of equal pixels is tallied at once,
  // which counts exactly as pixel by pixel.
  for (int64_t i = 0; i < n;) {
    const uint8_t* run = row + i * s * 4;
    const int64_t j = runEnd(row, i, n, s, rgbOf(run));
    AddRun(run, static_cast<uint32_t>(j - i));
    i = j;
  }
}

Rgba Tally::Mean(uint16_t c) const {
  const Bucket& k = buckets[c];
  if (k.n == 0) return Rgba{0, 0, 0, 255};
  return Rgba{static_cast<uint8_t>(k.r / k.n), static_cast<uint8_t>(k.g / k.n), static_cast<uint8_t>(k.b / k.n), 255};
}

bool Tally::Commonest(uint16_t& out) const {
  uint32_t best = 0;
  for (uint16_t c : seen) {
    if (buckets[c].n > best) {
      best = buckets[c].n;
      out = c;
    }
  }
  return best > 0;
}

double Tally::Fullest(int k) const {
  std::vector<uint32_t> counts;
  counts.reserve(seen.size());
  for (uint16_t c : seen) counts.push_back(buckets[c].n);
  const size_t take = std::min(counts.size(), static_cast<size_t>(k));
  std::partial_sort(counts.begin(), counts.begin() + take, counts.end(), std::greater<>());
  double sum = 0;
  for (size_t i = 0; i < take; ++i) sum += counts[i];
  return sum / static_cast<double>(total < 1 ? 1 : total);
}

std::pair<Look, bool> Reader::Look(const uiscene::Image& p, double x, double y, double w, double h,
                                   double scale) {
  const uiscene::PixelRect b = clip(p, x, y, w, h);
  if (b.X1 - b.X0 < 4 || b.Y1 - b.Y0 < 4) return {components::Look{}, false};
  scale = readingScale(scale);
  const int64_t bw = b.X1 - b.X0, bh = b.Y1 - b.Y0, step = stepOf(scale);
  components::Look look;
  look.W = Round(double(bw) / scale);
  look.H = Round(double(bh) / scale);

  Rgba near;
  const bool hasAround = around(counts_, p, b, step, near);

  counts_.Reset();
  int64_t s = 1;
  while ((bw / s) * (bh / s) > kSamples) ++s;
  tallyGrid(counts_, p, b.X0, b.Y0, b.X1, b.Y1, s);
  uint16_t common = 0;
  counts_.Commonest(common);
  const Rgba fill = counts_.Mean(common);
  look.Fill = look.Ink = fill;
  look.Filled = hasAround && Distance(near, fill) > 10;
  look.Picture = counts_.Fullest(3) < 0.6666666666666666;

  counts_.Reset();
  const int64_t inset = std::min(bw, bh) / 4;
  tallyGrid(counts_, p, b.X0 + inset, b.Y0 + inset, b.X1 - inset, b.Y1 - inset, s);
  Rgba ink;
  if (farthest(counts_, fill, fill, ink)) look.Ink = ink;

  Rgba cornerColour = fill;
  Rgba edge;
  if (!look.Filled && hasAround && outline(p, b, step, near, edge)) {
    look.Outlined = true;
    look.Edge = edge;
    cornerColour = edge;
  }
  if (look.Filled || look.Outlined) look.Radius = Round(corner(p, b, cornerColour) / scale);
  return {look, true};
}

int64_t LinesAt(const uiscene::Image& p, double x, double y, double w, double h, double scale,
                const Look& look) {
  const uiscene::PixelRect b = clip(p, x, y, w, h);
  const int64_t step = stepOf(readingScale(scale));
  const double inkToFill = Distance(look.Ink, look.Fill);
  if (inkToFill <= 48 || b.Empty()) return 0;
  const int64_t bw = b.X1 - b.X0, bh = b.Y1 - b.Y0;
  int64_t c = 1;
  while ((bw / c) * bh > kSamples) ++c;
  int64_t lines = 0, first = 0, last = 0;
  bool inRun = false;
  auto close = [&] {
    if (inRun && last - first + 1 >= 2 * step) ++lines;
  };
  for (int64_t y = b.Y0; y < b.Y1; ++y) {
    bool inked = false;
    for (int64_t x = b.X0; x < b.X1 && !inked; x += c) {
      inked = Distance(pixel(p, x, y), look.Fill) > inkToFill / 2;
    }
    if (!inked) continue;
    if (!inRun || y - last - 1 > step) {
      close();
      inRun = true;
      first = y;
    }
    last = y;
  }
  close();
  return lines;
}

uiscene::Image Pixels(uiscene::Image decoded) {
  if (decoded.Format == uiscene::PixelFormat::kNRGBA) return decoded;
  uiscene::Image out = std::move(decoded);
  out.Format = uiscene::PixelFormat::kNRGBA;
  for (size_t i = 0; i + 3 < out.Pix.size(); i += 4) {
    const uint32_t a = out.Pix[i + 3];
    if (a == 0 || a == 255) continue;
    for (int k = 0; k < 3; ++k) out.Pix[i + k] = static_cast<uint8_t>(std::min<uint32_t>(255, (out.Pix[i + k] * 255 + a / 2) / a));
  }
  return out;
}

}  // namespace tandrel::components
