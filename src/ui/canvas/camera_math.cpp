/*
 * Computes cameras and flights from plain values, without touching any canvas state. A camera is
 * the content point at the view's centre plus a zoom, so a point p shows at half the view plus (p
 * − centre) × zoom, and the fits and zooms here solve that for the centre. A flight is built once
 * by newFlight, which settles how it will travel, and is then sampled by time through at.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/canvas/internal/camera.h"

namespace tandrel::ui::canvas {

// An empty rectangle adds nothing, so a union can be gathered starting from an empty one.
Rect Rect::Union(const Rect& o) const {
  if (!(W > 0) || !(H > 0)) return o;
  if (!(o.W > 0) || !(o.H > 0)) return *this;
  const double x0 = std::min(X, o.X), y0 = std::min(Y, o.Y);
  const double x1 = std::max(Right(), o.Right()), y1 = std::max(Bottom(), o.Bottom());
  return {x0, y0, x1 - x0, y1 - y0};
}

// A bound of zero or less means no bound on that side.
double ZoomLimits::Clamp(double z) const {
  if (Min > 0 && z < Min) return Min;
  if (Max > 0 && z > Max) return Max;
  return z;
}

// Keeps the content under the view point (x, y) in place. In a view 1000 wide with x at 750, X 0
// and zoom 1, a factor of 2 gives X = 250 − 125 = 125, and content 250 still shows at 750. The
// clamped zoom is used, so at a limit the camera does not drift.
Camera ZoomAbout(const Camera& c, double x, double y, double factor, const Viewport& vp, const ZoomLimits& l) {
  const double dx = x - vp.W / 2, dy = y - vp.H / 2;
  const double z = l.Clamp(c.Zoom * factor);
  return {c.X + dx / c.Zoom - dx / z, c.Y + dy / c.Zoom - dy / z, z};
}

Camera FitCamera(const Rect& box, const Viewport& vp, double pad, const ZoomLimits& l) {
  double z = 1;
  // A view too small for its margins keeps half its size for the box: a
  // short pane fits its content smaller, never to a speck.
  if (vp.W > 0 && vp.H > 0 && box.W > 0 && box.H > 0)
    z = std::min(std::max(vp.W - 2 * pad, vp.W / 2) / box.W,
                 std::max(vp.H - 2 * pad, vp.H / 2) / box.H);
  z = l.Clamp(z);
  auto [cx, cy] = box.Center();
  return {cx, cy, z};
}

// Fits the box to a part of the view: the zoom comes from the area's size, and the centre is
// shifted so that the box lands in the area's middle.
Camera fitIn(const Rect& box, const Rect& area, const Viewport& vp, double pad, const ZoomLimits& l) {
  Camera c = FitCamera(box, {area.W, area.H}, pad, l);
  auto [cx, cy] = box.Center();
  c.X = cx - (area.X + area.W / 2 - vp.W / 2) / c.Zoom;
  c.Y = cy - (area.Y + area.H / 2 - vp.H / 2) / c.Zoom;
  return c;
}

// How far a move feels: the pan in view lengths at the lower zoom, joined with the zoom change in
// doublings.
double eyeWay(const Camera& from, const Camera& to, const Viewport& vp) {
  if (!(vp.W > 0) || !(vp.H > 0) || !(from.Zoom > 0) || !(to.Zoom > 0)) return 0;
  const double d = std::hypot(to.X - from.X, to.Y - from.Y);
  return std::hypot(d * std::min(from.Zoom, to.Zoom) / std::max(vp.W, vp.H), std::abs(std::log2(to.Zoom / from.Zoom)));
}

// From 240 ms for no distance up to 600; a distance of 1 takes about 416.
double flightFor(const Camera& from, const Camera& to, const Viewport& vp) {
  const double ms = 240 + 160 * std::log(1 + 2 * eyeWay(from, to, vp));
  // Whole nanoseconds, as a duration would hold it.
  return std::min(std::trunc(ms * 1e6) / 1e6, 600.0);
}

flight newFlight(double start, double dur, const Camera& from, const Camera& to, const Viewport& vp) {
  flight f;
  f.from = from;
  f.to = to;
  f.start = start;
  f.dur = dur;
  const double m = std::min(from.Zoom, to.Zoom);
  if (m > 0 && vp.W > 0 && vp.H > 0) {
    // A pan longer than the view's larger side dips out on the way, more for a longer one up to
    // kMaxDip. A shorter one turns about the centre of the closer camera.
    const double s = std::hypot(to.X - from.X, to.Y - from.Y) * m;
    const double side = std::max(vp.W, vp.H);
    if (s > side) {
      f.dip = std::min(std::log(s / side), kMaxDip);
    } else {
      f.anchored = true;
      f.ax = from.Zoom > to.Zoom ? from.X : to.X;
      f.ay = from.Zoom > to.Zoom ? from.Y : to.Y;
    }
  }
  return f;
}

// The camera at a time, and whether the flight is over. At the end it returns the target itself,
// free of rounding.
std::pair<bool, Camera> flight::at(double now) const {
  if (!(dur > 0)) return {true, to};
  double t = (now - start) / dur;
  if (t >= 1) return {true, to};
  t = std::max(t, 0.0);
  double e;
  if (even) e = t;
  else if (glide) e = 1 - std::pow(1 - t, 3);
  else e = t < 0.5 ? 4 * t * t * t : std::pow(2 * t - 2, 3) / 2 + 1;
  const double lz0 = std::log(from.Zoom), lz1 = std::log(to.Zoom);
  // Zoom runs evenly in its logarithm, so that each doubling takes an equal share. The sine is
  // zero at both ends, so the dip leaves them alone.
  const double zoom = std::exp(lz0 + (lz1 - lz0) * e - std::sin(std::numbers::pi * e) * dip);
  Camera c{0, 0, zoom};
  if (!anchored) {
    c.X = from.X + (to.X - from.X) * e;
    c.Y = from.Y + (to.Y - from.Y) * e;
  } else {
    // The anchor's offset on screen moves in a straight line, and the camera is worked back from
    // it at the current zoom.
    const double s0x = (ax - from.X) * from.Zoom, s1x = (ax - to.X) * to.Zoom;
    const double s0y = (ay - from.Y) * from.Zoom, s1y = (ay - to.Y) * to.Zoom;
    c.X = ax - (s0x + (s1x - s0x) * e) / zoom;
    c.Y = ay - (s0y + (s1y - s0y) * e) / zoom;
  }
  return {false, c};
}

}  // namespace tandrel::ui::canvas
