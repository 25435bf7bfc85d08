/*
 * Turns a drop point into a landing: the area's outer edges are tried first, then the pane under
 * the point, and `nearest` picks the side for both. A point over no pane, or over the dragged pane
 * itself, gives a landing with `found` false.
 */
#include "ui/shell/window/pane_drag.h"

#include <map>

#include "ui/shell/window/tile_layout.h"

namespace tandrel::ui::shell {

namespace {

// The smallest of the four, ties going to the earlier side.
side nearest(float left, float right, float top, float bottom, float& best) {
  side s = "left";
  best = left;
  if (right < best) best = right, s = "right";
  if (top < best) best = top, s = "top";
  if (bottom < best) best = bottom, s = "bottom";
  return s;
}

}  // namespace

landingAt landing(const tileGeometry& g, std::string_view id, float x, float y) {
  float d;
  side edge = nearest(x, g.w - x, y, g.h - y, d);
  if (d < kEdgeLanding) return {"", edge, false, true};
  for (const auto& [pid, r] : g.panes) {
    if (r.W <= 0 || r.H <= 0) continue;
    if (x < r.X - 4 || x >= r.X + r.W + 4 || y < r.Y - 4 || y >= r.Y + r.H + 4) continue;
    if (pid == id) return {};
    float f = (x - r.X) / r.W, gy = (y - r.Y) / r.H;
    float best;
    side s = nearest(f, 1 - f, gy, 1 - gy, best);
    // Measured in shares of the pane: 0.4 from the nearest side is the middle, 0.2 is that side.
    return {pid, s, best > 0.3f, true};
  }
  return {};
}

}  // namespace tandrel::ui::shell
