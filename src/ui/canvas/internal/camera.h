// Camera maths: zooming about a point, fits, flight lengths and flights with
// their dip or anchor. Pure functions; times are milliseconds.
#pragma once

#include <functional>

#include "ui/canvas/types.h"

namespace tandrel::ui::canvas {

// Zoom by factor keeping the world point under screen (x, y) fixed.
Camera ZoomAbout(const Camera& c, double x, double y, double factor, const Viewport& vp, const ZoomLimits& l);
// The camera that fits box in the whole view with pad points of margin.
Camera FitCamera(const Rect& box, const Viewport& vp, double pad, const ZoomLimits& l);
// The camera that fits box into area (screen points) of the view.
Camera fitIn(const Rect& box, const Rect& area, const Viewport& vp, double pad, const ZoomLimits& l);
// How far apart two cameras look: viewport sizes travelled and zoom doublings.
double eyeWay(const Camera& from, const Camera& to, const Viewport& vp);
// The length of a flight between two cameras (ms), 240 to 600.
double flightFor(const Camera& from, const Camera& to, const Viewport& vp);

inline constexpr double kMaxDip = 1.386;

// A camera animation. start 0: not stamped yet.
struct flight {
  Camera from, to;
  double start = 0;  // ms
  double dur = 0;    // ms
  double dip = 0;
  bool glide = false, even = false;
  std::function<Camera()> goal;
  bool anchored = false;
  double ax = 0, ay = 0;

  // Where the flight is at now: (done, camera).
  std::pair<bool, Camera> at(double now) const;
};

flight newFlight(double start, double dur, const Camera& from, const Camera& to, const Viewport& vp);

}  // namespace tandrel::ui::canvas
