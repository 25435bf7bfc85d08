// Arrow routes: a lane curve between the facing sides of two frames, a loop
// over a frame's top-right corner, and a rounded elbow for a tapped edge
// whose frames lie apart on both axes. Tapped arrows leaving one side of a
// frame start near their tap heights, spread a minimum gap apart.
//
// Routes change only when a scene arrives, a frame is moved by hand or a tap
// spot settles; painting and labelling only read them.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// Frames that just touch count as apart, here and in the three tests below.
bool wholyRight(const Rect& s, const Rect& t) { return t.X >= s.X + s.W; }
bool wholyLeft(const Rect& s, const Rect& t) { return s.X >= t.X + t.W; }
bool apartX(const Rect& s, const Rect& t) { return wholyRight(s, t) || wholyLeft(s, t); }
bool apartY(const Rect& s, const Rect& t) { return t.Y >= s.Y + s.H || s.Y >= t.Y + t.H; }

double dist(pt a, pt b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// A cubic Bézier curve: t = 0 gives p0, t = 1 gives p3, and c1 and c2 pull the curve without lying
// on it.
pt route::point(double t) const {
  const double u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

// Compares heights only, so it is true for level lines, with half a unit of slack. A vertical line
// answers false.
bool route::straight() const {
  return std::abs(p0.y - p3.y) < 0.5 && std::abs(c1.y - p0.y) < 0.5 && std::abs(c2.y - p3.y) < 0.5;
}

// Unit direction in which the route arrives. When c2 and p3 coincide there is no direction to
// take, and it points right.
pt route::endTangent() const {
  const double dx = p3.x - c2.x, dy = p3.y - c2.y, l = std::hypot(dx, dy);
  if (!(l > 0)) return {1, 0};
  return {dx / l, dy / l};
}

// The rectangle is in fractions of the picture and must lie within it. The area limit turns down
// big ones: 0.5 × 0.6 = 0.3 passes, 0.6 × 0.6 = 0.36 does not.
bool validLeaves(const Rect& r) {
  return std::isfinite(r.X + r.Y + r.W + r.H) && r.W > 0 && r.H > 0 && r.X >= 0 && r.Y >= 0 && r.X + r.W <= 1 &&
         r.Y + r.H <= 1 && r.W * r.H <= 0.35;
}

route loopRoute(const Rect& f) {
  // A 200 × 400 frame gives r = 32 and h = 83.2: the loop leaves the top side 32 before the corner
  // and comes back on the right side 32 below it. The lower limits keep loops on tiny frames
  // visible.
  const double r = std::max(0.16 * std::min(f.W, f.H), 8.0), h = std::max(2.6 * r, 36.0), R = f.X + f.W;
  return {{R - r, f.Y}, {R - r, f.Y - h}, {R + h, f.Y + r}, {R, f.Y + r}};
}

// Frames apart sideways are joined by their left and right sides even if they are also apart in
// height. Only frames that overlap in x use top and bottom.
route routeEdgeLane(const Rect& s, const Rect& t, double lane) {
  if (s == t) return loopRoute(s);
  const auto [scx, scy] = s.Center();
  const auto [tcx, tcy] = t.Center();
  // Shifts the ends off the middle of the side by the lane, at most 30 % of the side, and keeps
  // the sign: lane -100 on a side of 200 gives -60.
  auto off = [lane](double side) { return std::copysign(std::min(std::abs(lane), 0.3 * side), lane); };
  if (wholyRight(s, t)) {
    // The control points stay level with their ends, so the curve meets both sides at right
    // angles. Half the gap is the pull, but at least 28, so close frames still get a visible bend.
    const double k = std::max(0.5 * (t.X - (s.X + s.W)), 28.0), oS = off(s.H), oT = off(t.H);
    return {{s.X + s.W, scy + oS}, {s.X + s.W + k, scy + oS}, {t.X - k, tcy + oT}, {t.X, tcy + oT}};
  }
  if (wholyLeft(s, t)) {
    const double k = std::max(0.5 * (s.X - (t.X + t.W)), 28.0), oS = off(s.H), oT = off(t.H);
    return {{s.X, scy + oS}, {s.X - k, scy + oS}, {t.X + t.W + k, tcy + oT}, {t.X + t.W, tcy + oT}};
  }
  const double oS = off(s.W), oT = off(t.W);
  if (tcy >= scy) {
    const double k = std::max(0.5 * std::abs(t.Y - (s.Y + s.H)), 28.0);
    return {{scx + oS, s.Y + s.H}, {scx + oS, s.Y + s.H + k}, {tcx + oT, t.Y - k}, {tcx + oT, t.Y}};
  }
  const double k = std::max(0.5 * std::abs(s.Y - (t.Y + t.H)), 28.0);
  return {{scx + oS, s.Y}, {scx + oS, s.Y - k}, {tcx + oT, t.Y + t.H + k}, {tcx + oT, t.Y + t.H}};
}

route routeEdgeFrom(const Rect& s, const Rect& t, double lane, double startY) {
  route r = routeEdgeLane(s, t, lane);
  // Both heights move together, or the arrow would no longer leave the side level. This fits
  // sideways routes only, which reroute checks first.
  r.p0.y = r.c1.y = startY;
  return r;
}

// Expects frames apart on both axes. Goes out level from y0, turns up or down, and arrives level
// at the middle of the target's side.
std::vector<pt> elbowPath(const Rect& s, const Rect& t, double y0) {
  const bool right = t.X >= s.X + s.W;
  const double dir = right ? 1 : -1, x0 = right ? s.X + s.W : s.X, xT = right ? t.X : t.X + t.W;
  // The stubs take half the gap each, up to 23.8. In a gap of 47.6 or less they meet and one
  // vertical leg is enough; a wider gap needs the extra level run between the frames.
  const double g = std::min(0.5 * std::abs(xT - x0), 23.8), x1 = x0 + dir * g, xE = xT - dir * g;
  std::vector<pt> pts{{x0, y0}, {x1, y0}};
  if (std::abs(xE - x1) >= 1) {
    // The level run lies in the free strip between the frames, nearer the source. With the source
    // ending at 400 and the target starting at 500, 40 % would be 40, the cap makes it 34, and the
    // run is at 434.
    const double yM = s.Y >= t.Y + t.H ? s.Y - std::min(34.0, 0.4 * (s.Y - (t.Y + t.H)))
                                       : s.Y + s.H + std::min(34.0, 0.4 * (t.Y - (s.Y + s.H)));
    pts.push_back({x1, yM});
    pts.push_back({xE, yM});
  }
  const double ty = t.Y + t.H / 2;
  pts.push_back({xE, ty});
  pts.push_back({xT, ty});
  return roundCorners(pts, 10);
}

std::vector<pt> roundCorners(const std::vector<pt>& p, double r) {
  if (p.size() < 3) return p;
  std::vector<pt> out{p.front()};
  for (size_t i = 1; i + 1 < p.size(); i++) {
    const pt a = p[i - 1], c = p[i], b = p[i + 1];
    // Taking at most half of the shorter leg keeps the curves of neighbouring corners from
    // overlapping: legs of 12 and 50 with r = 10 give 6.
    const double dA = dist(c, a), dB = dist(b, c), q = std::min(r, 0.5 * std::min(dA, dB));
    // Repeated points leave a leg of no length. The corner is kept as it is, which avoids dividing
    // by zero.
    if (!(q > 0)) {
      out.push_back(c);
      continue;
    }
    const pt from{c.x + (a.x - c.x) * q / dA, c.y + (a.y - c.y) * q / dA};
    const pt to{c.x + (b.x - c.x) * q / dB, c.y + (b.y - c.y) * q / dB};
    for (int k = 0; k <= 6; k++) {
      const double t = k / 6.0, u = 1 - t;
      out.push_back({u * u * from.x + 2 * u * t * c.x + t * t * to.x, u * u * from.y + 2 * u * t * c.y + t * t * to.y});
    }
  }
  out.push_back(p.back());
  return out;
}

Rect polyBounds(const std::vector<pt>& p) {
  if (p.empty()) return {};
  double x0 = p[0].x, y0 = p[0].y, x1 = x0, y1 = y0;
  for (const pt& q : p) {
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

pt alongPath(const std::vector<pt>& p, double d) {
  for (size_t i = 1; i < p.size(); i++) {
    const double h = dist(p[i - 1], p[i]);
    // Segments of no length are stepped over, and a distance past the end gives the last point.
    if (d <= h && h > 0) return {p[i - 1].x + (p[i].x - p[i - 1].x) * d / h, p[i - 1].y + (p[i].y - p[i - 1].y) * d / h};
    d -= h;
  }
  return p.empty() ? pt{} : p.back();
}

std::optional<pt> State::tapOf(const edgeState& e) const {
  if (e.from == e.to || !validLeaves(e.Leaves)) return std::nullopt;
  const Rect& s = frames[e.from].Rect;
  const Rect& t = frames[e.to].Rect;
  const Rect P = picRect(frames[e.from]);
  const double left = P.X + e.Leaves.X * P.W, width = e.Leaves.W * P.W;
  const double y = P.Y + e.Leaves.Y * P.H + 0.5 * e.Leaves.H * P.H;
  double x = left + width / 2;
  // Takes the edge of the tapped area that faces the target, or its middle when the frames overlap
  // in x.
  if (!(s == t) && apartX(s, t)) x = s.Center().first <= t.Center().first ? left + width : left;
  return pt{x, y};
}

void State::settleTap(int k) {
  edgeState& e = edges[k];
  const auto at = tapOf(e);
  // Without a usable spot the earlier tap stays. A new one reroutes all arrows leaving the frame,
  // because their starts are spread as a group.
  if (!at || (e.tapped && *at == e.tap)) return;
  e.tap = *at;
  e.tapped = true;
  rerouteFrom(e.from);
}

// Rebuilds everything derived from the two frames. For a tapped edge between frames apart in x it
// reads startY, so spreadStarts has to come first; rerouteFrom keeps that order.
void State::reroute(int k) {
  edgeState& e = edges[k];
  e.poly.clear();
  const Rect& s = frames[e.from].Rect;
  const Rect& t = frames[e.to].Rect;
  e.path = routeEdgeLane(s, t, e.lane);
  if (e.tapped && !(s == t) && apartX(s, t)) {
    e.path = routeEdgeFrom(s, t, e.lane, e.startY);
    if (apartY(s, t)) {
      e.poly = elbowPath(s, t, e.startY);
      const size_t n = e.poly.size();
      // The outer two points at each end stand in for the curve, so endTangent still follows the
      // last leg. An elbow always has four points or more.
      e.path = {e.poly[0], e.poly[1], e.poly[n - 2], e.poly[n - 1]};
    }
  }
  // A Bézier curve stays within the hull of its four points, so their bounds enclose it, though
  // perhaps loosely.
  e.box = e.poly.empty() ? polyBounds({e.path.p0, e.path.c1, e.path.c2, e.path.p3}) : polyBounds(e.poly);
  edgeBoxes[size_t(k)] = e.box;
  e.straight = e.poly.empty() && e.path.straight();
  e.segN = 0;
}

void State::rerouteFrom(int f) {
  spreadStarts(f);
  for (int k : edgesOf[f])
    if (edges[k].from == f) reroute(k);
}

void State::spreadStarts(int f) {
  const Rect& s = frames[f].Rect;
  std::vector<int32_t> right, left;
  // Edges arriving at f are passed over, and so are targets that overlap f in x: those keep their
  // lane route and need no start height.
  for (int k : edgesOf[f]) {
    const edgeState& e = edges[k];
    if (e.from != f || !e.tapped) continue;
    const Rect& t = frames[e.to].Rect;
    if (wholyRight(s, t)) right.push_back(k);
    else if (wholyLeft(s, t)) left.push_back(k);
  }
  spreadSide(right, s);
  spreadSide(left, s);
}

void State::spreadSide(std::vector<int32_t>& group, const Rect& s) {
  if (group.empty()) return;
  // Targets above come first, then level ones, then those below, so starts run down the side in
  // the order the arrows fan out. Tap height decides within a class.
  auto cls = [&](int k) {
    const Rect& t = frames[edges[k].to].Rect;
    if (s.Y >= t.Y + t.H) return 0;
    if (t.Y >= s.Y + s.H) return 2;
    return 1;
  };
  std::stable_sort(group.begin(), group.end(), [&](int a, int b) {
    const int ca = cls(a), cb = cls(b);
    if (ca != cb) return ca < cb;
    return edges[a].tap.y < edges[b].tap.y;
  });
  const double m = 0.04 * s.H, lo = s.Y + m, hi = s.Y + s.H - m;
  const double d = group.size() > 1 ? static_cast<double>(group.size() - 1) : 1;
  // The gap wanted is 28 or 5 % of the height, squeezed when the side can't hold that many. A 400
  // high frame at 0 uses 16 to 384 with a gap of 28.
  const double gap = std::min(std::max(28.0, 0.05 * s.H), (hi - lo) / d);
  double y = lo - gap;
  for (int k : group) {
    // Each start stays at its tap unless the one before is too close: taps at 100 and 110 become
    // 100 and 128.
    y = std::max(std::min(edges[k].tap.y, hi), y + gap);
    edges[k].startY = y;
  }
  // Overflow at the bottom shifts the whole group up, which keeps the gaps: on that frame, taps at
  // 370 and 375 give 370 and 398, then 356 and 384.
  if (y > hi)
    for (int k : group) edges[k].startY -= y - hi;
}

void State::routeAll() {
  // All taps are set before any frame is routed, since spreading a side reads the taps of its
  // whole group.
  for (edgeState& e : edges)
    if (auto at = tapOf(e)) {
      e.tap = *at;
      e.tapped = true;
    }
  for (int f = 0; f < static_cast<int>(frames.size()); f++) rerouteFrom(f);
}

}  // namespace tandrel::ui::canvas
