// Arrow painting over the world: the lines, the dot where a tapped arrow
// leaves its source's picture, and the arrowheads. Lines, dots and heads keep
// their size on screen at every zoom; far out arrows lose their heads and
// take the far colour, and a tiny map shows none.
//
// Curves are flattened once per route, piece count and paint origin; the
// lines of one colour, bars and pieces alike, are filled as one path rather
// than one op per arrow or piece.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

double len(pt a, pt b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A bar of the given length and 1.3-point width from a point along an angle.
void addBar(fw::Path& path, double x, double y, double length, double deg) {
  const double a = deg * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const double hx = -s * 0.65, hy = c * 0.65;
  auto P = [](double px, double py) { return fw::Point{static_cast<float>(px), static_cast<float>(py)}; };
  path.MoveTo(P(x + hx, y + hy))
      .LineTo(P(x + c * length + hx, y + s * length + hy))
      .LineTo(P(x + c * length - hx, y + s * length - hy))
      .LineTo(P(x - hx, y - hy))
      .Close();
}

}  // namespace

int segmentsFor(double zoom, const route& r) {
  const double poly = len(r.p0, r.c1) + len(r.c1, r.c2) + len(r.c2, r.p3);
  int n = 4;
  while (n <= 127 && zoom * poly > 14.0 * n) n *= 2;
  return n;
}

segment segmentFrom(pt a, pt b, pt o) {
  return {static_cast<float>(a.x - o.x), static_cast<float>(a.y - o.y), static_cast<float>(len(a, b)),
          static_cast<float>(std::atan2(b.y - a.y, b.x - a.x) * 180 / std::numbers::pi)};
}

void edgeState::flatten(int n, pt o) {
  segs.clear();
  if (!poly.empty()) {
    for (size_t i = 1; i < poly.size(); i++) segs.push_back(segmentFrom(poly[i - 1], poly[i], o));
  } else {
    pt a = path.p0;
    for (int i = 1; i <= n; i++) {
      const pt b = path.point(static_cast<double>(i) / n);
      segs.push_back(segmentFrom(a, b, o));
      a = b;
    }
  }
  segN = n;
  segOX = o.x;
  segOY = o.y;
}

int State::piecesFor(const edgeState& e, double zoom) const {
  if (!e.poly.empty()) return static_cast<int>(e.poly.size()) - 1;
  const int n = segmentsFor(zoom, e.path);
  return e.from == e.to ? std::max(n, 16) : n;
}

Rect State::worldView() const {
  const double z = cam.Zoom;
  return {cam.X - 0.5 * vp.W / z, cam.Y - 0.5 * vp.H / z, vp.W / z, vp.H / z};
}

fw::Point State::onPixel(double x, double y) const {
  const double k = std::max(scale, 1.0);
  return {static_cast<float>(snapToPixels(x, k)), static_cast<float>(snapToPixels(y, k))};
}

namespace {

bool meetsView(const Rect& b, const Rect& v) {
  return b.X < v.X + v.W && b.X + b.W > v.X && b.Y < v.Y + v.H && b.Y + b.H > v.Y;
}

}  // namespace

void State::drawArrows(fw::Painter& p, const fw::Rect& box) {
  if (edges.empty() || !vp.Valid() || !(cam.Zoom > 0)) return;
  if (tiny()) return;
  const palette& pal = paletteFor(dark);
  const double z = cam.Zoom;
  const Rect view = worldView();
  const bool far = z < 0.16;
  const double pull = far ? 0 : 4.9 / z;
  // The lines of one colour are one path per strip across the view, the
  // accent lines over the rest: a band of the painter meets only the strips
  // over it (one path for the whole view had every band take every line).
  // An arrow's bars stay in one path, so its joints are one shape.
  const int strips = std::clamp(static_cast<int>(std::ceil(vp.H / kArrowStrip)), 1, 64);
  // Kept across paints and emptied, so each keeps its room.
  arrowPaths.resize(strips);
  accentPaths.resize(strips);
  for (int k = 0; k < strips; k++) {
    arrowPaths[k].Clear();
    accentPaths[k].Clear();
  }
  // Taps settle in edge order, each just before its edge is culled.
  size_t nextTap = 0;
  arrowsInView.clear();
  for (int k = 0; k < static_cast<int>(edges.size()); k++) {
    if (nextTap < tapEdges.size() && tapEdges[nextTap] == k) settleTap(tapEdges[nextTap++]);
    if (const size_t a = size_t(k) + kReadAhead; a < edges.size() && meetsView(edgeBoxes[a], view)) readAhead(edges[a]);
    if (!meetsView(edgeBoxes[size_t(k)], view)) continue;
    arrowsInView.push_back(k);
    edgeState& e = edges[k];
    const double mid = sy(e.box.Y + e.box.H / 2);
    const int strip = std::isfinite(mid) ? std::clamp(static_cast<int>(std::floor(mid / kArrowStrip)), 0, strips - 1) : 0;
    fw::Path& path =
        (!far && (selected.count(e.from) || selected.count(e.to)) ? accentPaths : arrowPaths)[strip];
    if (e.straight) {
      const double x0 = e.path.p0.x <= e.path.p3.x ? e.path.p0.x : e.path.p3.x + pull;
      const double x1 = e.path.p0.x <= e.path.p3.x ? e.path.p3.x - pull : e.path.p0.x;
      if (!(x1 - x0 > 0)) continue;
      const fw::Point at = onPixel(box.x + sx(x0), box.y + sy(e.path.p0.y));
      path.AddRect({at.x, at.y - 0.65f, static_cast<float>((x1 - x0) * z), 1.3f});
      continue;
    }
    drawCurve(path, e, view, pull, box);
  }
  // The strips' ops go into the list as they are, and each strip takes room
  // for as many again: the next paint's strips are much the same.
  auto hand = [&p](fw::Path& path, fw::Color col) {
    if (path.empty()) return;
    const size_t n = path.ops().size();
    p.FillPath(std::move(path), col);
    path.Reserve(n);
  };
  for (fw::Path& path : arrowPaths) hand(path, far ? pal.arrowFar : pal.arrow);
  for (fw::Path& path : accentPaths) hand(path, pal.accent);
  drawTapDots(p, pal, far, view, box);
  if (!far) drawArrowHeads(p, pal, box);
}

void State::drawCurve(fw::Path& path, edgeState& e, const Rect& view, double pull, const fw::Rect& box) {
  const double z = cam.Zoom;
  const pt origin{content.X, content.Y};
  const int n = piecesFor(e, z);
  if (n != e.segN || e.segOX != origin.x || e.segOY != origin.y) e.flatten(n, origin);
  const double hw = 0.65 / z;
  for (size_t i = 0; i < e.segs.size(); i++) {
    const segment& s = e.segs[i];
    const double L = s.length;
    const bool last = i + 1 == e.segs.size();
    const double drawn = last ? L - pull : L + hw;
    if (last && !(drawn > 0)) continue;
    const double wx0 = s.x + origin.x, wy0 = s.y + origin.y;
    if (wx0 < view.X - L || wx0 > view.X + view.W + L || wy0 < view.Y - L || wy0 > view.Y + view.H + L) continue;
    addBar(path, box.x + sx(wx0), box.y + sy(wy0), drawn * z, s.deg);
  }
}

void State::drawTapDots(fw::Painter& p, const palette& pal, bool far, const Rect& view, const fw::Rect& box) {
  // Only those edges can have been tapped.
  for (int k : tapEdges) {
    const edgeState& e = edges[size_t(k)];
    if (!e.tapped || !meetsView(frames[e.from].Rect, view)) continue;
    const fw::Color col =
        far ? pal.arrowFar : (selected.count(e.from) || selected.count(e.to) ? pal.accent : pal.arrow);
    const fw::Point c = onPixel(box.x + sx(e.tap.x), box.y + sy(e.tap.y));
    p.FillRect({c.x - 4, c.y - 4, 8, 8}, pal.pinRing, 4);
    p.FillRect({c.x - 3, c.y - 3, 6, 6}, col, 3);
  }
}

void State::drawArrowHeads(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const auto head = arrowhead();
  // The lines' pass found the edges in view.
  for (size_t m = 0; m < arrowsInView.size(); m++) {
    if (m + kReadAhead < arrowsInView.size()) readAhead(edges[size_t(arrowsInView[m + kReadAhead])]);
    const edgeState& e = edges[size_t(arrowsInView[m])];
    const fw::Color col = selected.count(e.from) || selected.count(e.to) ? pal.accent : pal.arrow;
    const pt t = e.path.endTangent();
    const double a = std::atan2(t.y, t.x);
    // The head's box (−7, −3, 7, 6) turned about its tip at the route's end.
    const double tx = box.x + sx(e.path.p3.x), ty = box.y + sy(e.path.p3.y);
    const double cx = tx - 3.5 * std::cos(a), cy = ty - 3.5 * std::sin(a);
    p.Image(*head, {static_cast<float>(cx - 3.5), static_cast<float>(cy - 3), 7, 6}, 1, col, static_cast<float>(a));
  }
}

}  // namespace tandrel::ui::canvas
