// Task rings: a coloured outline a few points outside a frame, cut into
// arcs by weight with small gaps, each stroke over a faint wide halo. The
// arcs are cut from a flattened outline of our own, kept in canvas buffers
// reused from paint to paint.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// Paints the 7.5 wide halo at 0.22 of the opacity first and the 2.5 wide line second, so the line
// lies on top. Each call adds two strokes to the painter's list, which the tests count.
void strokeWithHalo(fw::Painter& p, const fw::Path& path, double o, const fw::Color& c) {
  fw::StrokeStyle st;
  st.cap = fw::Cap::Round;
  st.width = 7.5f;
  p.StrokePath(path, withAlpha(c, 0.22 * o), st);
  st.width = 2.5f;
  p.StrokePath(path, withAlpha(c, o), st);
}

}  // namespace

// Turns weights into shares that add up to 1. With fewer than eight parts each share is raised to
// at least an eighth, so a part of weight 0 still shows. No parts give an empty result.
std::vector<double> ringShares(const std::vector<RingPart>& parts) {
  const size_t n = parts.size();
  std::vector<double> s(n, 0);
  if (n == 0) return s;
  double total = 0;
  for (const RingPart& p : parts) total += std::max(p.Weight, 0.0);
  // Negative weights counted as 0 in the sum. A sum that is zero, infinite or not a number can't
  // be divided by, and eight parts or more can't all have an eighth with anything to spare, so
  // these cases split equally.
  if (!(total > 0) || !std::isfinite(total) || n >= 8) {
    std::fill(s.begin(), s.end(), 1.0 / n);
    return s;
  }
  for (size_t i = 0; i < n; i++) s[i] = std::max(parts[i].Weight, 0.0) / total;
  // Parts under an eighth are lifted to it, and the others pay in proportion to what they hold
  // above it, which keeps the sum. Weights 3, 1, 0, 0 start as 0.75, 0.25, 0, 0: the excess is
  // 0.75 and the deficit 0.25, so the first gives up a third of its 0.625 and ends at 13/24, the
  // second at 5/24.
  for (size_t pass = 0; pass < n; pass++) {
    double excess = 0, deficit = 0;
    for (double v : s) (v >= 0.125 ? excess : deficit) += v >= 0.125 ? v - 0.125 : 0.125 - v;
    if (deficit == 0 || excess <= 0) break;
    for (double& v : s) v = v < 0.125 ? 0.125 : v - (v - 0.125) * deficit / excess;
  }
  return s;
}

fw::Rect State::ringBox(const frameState& f, const Rect& s, double extra, float& radius) const {
  // The 1.25 is half the line's width, so the clamped term is the clear gap between frame and
  // line. A frame 200 wide on screen gets 3 + 1.25 = 4.25.
  const double d = extra + 1.25 + std::min(std::max(0.04 * s.W, 1.5), 3.0);
  const fw::Rect b{static_cast<float>(s.X - d), static_cast<float>(s.Y - d), static_cast<float>(s.W + 2 * d),
                   static_cast<float>(s.H + 2 * d)};
  // Growing the radius by the same distance as the box keeps the ring's corners concentric with
  // the frame's. The cap at half the shorter side stops opposite corners from overlapping.
  double r = rounded(cam.Zoom) ? frameRadiusOf(f.Rect) * cam.Zoom + d : 0;
  radius = static_cast<float>(std::min(r, 0.5 * std::min<double>(b.w, b.h)));
  return b;
}

// Fills ringPts with a closed outline, clockwise on screen from the left end of the top side, and
// ringLens with the running length at each point. ringPointAt and partPath read both, so this has
// to run before them.
void State::ringOutline(const fw::Rect& b, float r) {
  ringPts.clear();
  const double x = b.x, y = b.y, w = b.w, h = b.h;
  auto corner = [&](double cx, double cy, double from) {
    // Six steps of 15 degrees make the quarter turn. It starts at 1 because the side before it has
    // already pushed the corner's first point.
    for (int k = 1; k <= 6; k++) {
      const double t = (from + 15.0 * k) * std::numbers::pi / 180;
      ringPts.push_back({static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t))});
    }
  };
  ringPts.push_back({static_cast<float>(x + r), static_cast<float>(y)});
  ringPts.push_back({static_cast<float>(x + w - r), static_cast<float>(y)});
  corner(x + w - r, y + r, -90);
  ringPts.push_back({static_cast<float>(x + w), static_cast<float>(y + h - r)});
  corner(x + w - r, y + h - r, 0);
  ringPts.push_back({static_cast<float>(x + r), static_cast<float>(y + h)});
  corner(x + r, y + h - r, 90);
  ringPts.push_back({static_cast<float>(x), static_cast<float>(y + r)});
  corner(x + r, y + r, 180);
  ringLens.assign(ringPts.size(), 0);
  for (size_t i = 1; i < ringPts.size(); i++)
    ringLens[i] = ringLens[i - 1] + std::hypot(ringPts[i].x - ringPts[i - 1].x, ringPts[i].y - ringPts[i - 1].y);
}

// Finds the point at distance a along the outline by binary search in ringLens. The clamp keeps a
// segment on either side of the index at distance 0 and at the very end, and the tiny divisor
// covers segments of no length, which square corners produce.
fw::Point State::ringPointAt(float a) const {
  const size_t last = ringLens.size() - 1;
  size_t i = static_cast<size_t>(std::lower_bound(ringLens.begin(), ringLens.end(), a) - ringLens.begin());
  i = std::clamp<size_t>(i, 1, last);
  const float t = (a - ringLens[i - 1]) / std::max(ringLens[i] - ringLens[i - 1], 0.000001f);
  return {ringPts[i - 1].x + (ringPts[i].x - ringPts[i - 1].x) * t,
          ringPts[i - 1].y + (ringPts[i].y - ringPts[i - 1].y) * t};
}

// The result refers to the shared ringPath, which the next call overwrites, so stroke it before
// asking for another arc.
const fw::Path& State::partPath(float a, float b) {
  ringPath = fw::Path{};
  ringPath.MoveTo(ringPointAt(a));
  for (size_t i = 0; i < ringPts.size(); i++)
    if (ringLens[i] > a && ringLens[i] < b) ringPath.LineTo(ringPts[i]);
  ringPath.LineTo(ringPointAt(b));
  return ringPath;
}

void State::strokeRing(fw::Painter& p, const Ring& ring, const fw::Rect& b, float r, double o) {
  // A lone part has no neighbour to be cut from, so it is drawn as a closed rounded rectangle and
  // leaves ringPts as they were.
  if (ring.Parts.size() == 1) {
    ringPath = fw::Path{};
    ringPath.AddRoundedRect(b, r);
    strokeWithHalo(p, ringPath, o, ring.Parts[0].Color);
    return;
  }
  ringOutline(b, r);
  const float total = ringLens.back();
  const std::vector<double> shares = ringShares(ring.Parts);
  double s = 0;
  for (size_t i = 0; i < ring.Parts.size(); i++) {
    const double e = s + shares[i] * total;
    // Cutting 1.5 off both ends leaves 3 between neighbouring arcs. The round caps reach 1.25 into
    // that from each side, so a wider line would close the gap. A part no longer than 3 has
    // nothing left to draw, yet s still moves past it.
    if (e - s > 3) strokeWithHalo(p, partPath(static_cast<float>(s + 1.5), static_cast<float>(e - 1.5)), o,
                                  ring.Parts[i].Color);
    s = e;
  }
}

// Used for both painting and hovering, so the hover band moves out together with the ring.
double State::ringExtra(int i) const { return selected.count(i) || i == currentFrame() ? 5 : 0; }

void State::drawTaskRings(fw::Painter& p, const fw::Rect& box) {
  // Most frames have no ring: their flag beside their places says so.
  for (int i : visible) {
    if (!places[i].ring) continue;
    const frameState& f = frames[i];
    const Rect s{sx(f.Rect.X) + box.x, sy(f.Rect.Y) + box.y, f.Rect.W * cam.Zoom, f.Rect.H * cam.Zoom};
    if (box.x + box.w < s.X || box.x > s.Right() || box.y + box.h < s.Y || box.y > s.Bottom()) continue;
    float r = 0;
    const fw::Rect b = ringBox(f, s, ringExtra(i), r);
    strokeRing(p, f.Ring, b, r, veiled(i) ? veilAlpha() : 1);
  }
}

// Walks the frames in reverse painting order, so the ring painted last wins. A point inside a
// frame doesn't count for that frame's ring, but the search goes on to the others.
int State::ringAt(double x, double y) const {
  for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
    if (!places[*it].ring) continue;
    const frameState& f = frames[*it];
    const Rect s = screen(f.Rect);
    // Gap, line width and 3 points of slack: 3 + 2.5 + 3 = 8.5 for a frame 200 wide, or 13.5 when
    // it is selected or current.
    const double u = std::min(std::max(0.04 * s.W, 1.5), 3.0) + 2.5 + 3 + ringExtra(*it);
    const bool near = s.X - u <= x && x < s.Right() + u && s.Y - u <= y && y < s.Bottom() + u;
    if (near && !s.Contains(x, y)) return *it;
  }
  return -1;
}

}  // namespace tandrel::ui::canvas
