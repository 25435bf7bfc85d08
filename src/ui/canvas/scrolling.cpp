// Scrolling a selected frame's layers by hand: a run of wheel events without
// a pause stays with the layers it started on, a push against the edge of
// what the capture recorded shows "Capture ends here", and once scrolling
// goes quiet the owner hears OnScrolled, once.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// A gesture ends after this pause: short for trackpads, longer for notches.
constexpr double kPreciseGap = 120, kNotchGap = 400;
constexpr double kNoticeMs = 1600;
// Step in scene pixels for visibleEdge, and so the precision of the line it finds.
constexpr double kSearchStep = 4;

int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Equal sizes plus every entry of b found in a make the two equal. A layer stored at zero and a
// layer not stored at all count as different.
bool sameState(const ScrollState& a, const ScrollState& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [id, at] : b) {
    auto it = a.find(id);
    if (it == a.end() || !(it->second == at)) return false;
  }
  return true;
}

}  // namespace

// True only where the recording was cut off on that side and the offset has reached its limit; an
// end that was fully recorded gives false. A delta of zero would be taken as negative, so callers
// rule it out first.
bool capturedEnd(const uiscene::Scene& s, const ScrollState& st, int64_t layer, bool vertical, double delta) {
  const uiscene::Reach r = s.Reach(layer);
  const model::Point o = s.Offset(st, layer);
  if (vertical) return delta > 0 ? r.CutBottom && o.Y >= r.Max.Y : r.CutTop && o.Y <= r.Min.Y;
  return delta > 0 ? r.CutRight && o.X >= r.Max.X : r.CutLeft && o.X <= r.Min.X;
}

// Returns a line without thickness, and captureLine tells its direction by whether W is positive.
// For a port from 0 to 100 with a bar over everything from 80 down, y goes 100, 96, and so on to
// 80, where the probe at 79 hits the layer. If no probe hits, the search ends at the opposite
// edge.
Rect visibleEdge(const uiscene::Scene& s, const ScrollState& st, int64_t layer, bool vertical, double delta) {
  const model::Rect P = s.Port(st, layer);
  // Stepping in from the edge skips what is drawn over the layer (a sticky
  // header or footer), so the line sits where its own content shows.
  auto on = [&](double x, double y) { return hitsLayer(s, st, layer, x, y); };
  if (vertical) {
    double y = delta > 0 ? P.Y + P.H : P.Y;
    if (delta > 0)
      while (y > P.Y && !on(P.X + P.W / 2, y - 1)) y -= kSearchStep;
    else
      while (y < P.Y + P.H && !on(P.X + P.W / 2, y)) y += kSearchStep;
    return {P.X, y, P.W, 0};
  }
  double x = delta > 0 ? P.X + P.W : P.X;
  if (delta > 0)
    while (x > P.X && !on(x - 1, P.Y + P.H / 2)) x -= kSearchStep;
  else
    while (x < P.X + P.W && !on(x, P.Y + P.H / 2)) x += kSearchStep;
  return {x, P.Y, 0, P.H};
}

std::tuple<int, bool, double, double> State::layerPointer(double x, double y) const {
  if (selOrder.size() != 1 || !elementsLive()) return {-1, false, 0, 0};
  const int i = selOrder[0];
  const layerSet* set = setOf(i);
  if (!set || i == live) return {-1, false, 0, 0};
  const Rect P = screen(picRect(frames[i]));
  // Written as negations so that a NaN size is refused too.
  if (!(P.W >= 100) || !(P.H >= 100)) return {-1, false, 0, 0};
  const auto [inside, sx, sy] = scenePoint(i, *set, x, y);
  if (!inside) return {-1, false, 0, 0};
  return {i, true, sx, sy};
}

// Turns points on screen into scene pixels. A picture 200 wide showing a viewport 100 wide at zoom
// 1 has k = 2, so 40 points scroll 20 pixels. The width's scale serves both axes.
std::pair<double, double> State::scrollDelta(int i, const layerSet& set, const fw::WheelEvent& e) const {
  double dx = e.dx, dy = e.dy;
  // Shift turns a notched wheel sideways; a trackpad keeps its own deltas.
  if (!e.precise && (e.mods & fw::kShift) && dx == 0) {
    dx = dy;
    dy = 0;
  }
  const double k = picRect(frames[i]).W / static_cast<double>(set.scene->Viewport.W) * cam.Zoom;
  if (!(k > 0)) return {0, 0};
  return {dx / k, dy / k};
}

// Returns true if the event is used up here, and false if it is left for the map to pan.
bool State::layerScroll(const fw::WheelEvent& e) {
  const double t = paintNow();
  const bool smooth = e.precise || e.momentum;
  // The new event's kind picks the gap: a notch 300 ms after the last one continues the gesture, a
  // trackpad event 150 ms after starts afresh.
  bool fresh = sg.last == 0 || t - sg.last > (smooth ? kPreciseGap : kNotchGap);
  // Fingers put down again during inertia start over.
  if (!fresh) fresh = sg.momentum && !e.momentum && e.precise;
  // Updated before any return, so events left to the map also prolong their run.
  sg.last = t;
  sg.momentum = e.momentum;
  sg.precise = smooth;
  // A run that began without a layer stays with the map until a pause, even if the pointer comes
  // over something that scrolls.
  if (!fresh && sg.frame < 0) return false;

  int i = -1;
  double px = 0, py = 0;
  if (fresh) {
    bool inside = false;
    std::tie(i, inside, px, py) = layerPointer(e.at.x - vpAt.x, e.at.y - vpAt.y);
  } else if (selOrder.size() == 1 && selOrder[0] == sg.frame && setOf(sg.frame)) {
    i = sg.frame;
  }
  if (i < 0) {
    sg.frame = -1;
    return false;
  }
  const layerSet& set = *setOf(i);
  const uiscene::Scene& sc = *set.scene;
  const ScrollState& old = scrollOf(i);
  ScrollState st = old;
  const auto [dx, dy] = scrollDelta(i, set, e);
  bool notice = false;
  // The vertical part works on the state the horizontal part has already changed, and each axis
  // keeps a layer of its own.
  for (const bool vertical : {false, true}) {
    const double d = vertical ? dy : dx;
    if (d == 0) continue;
    const double ax = vertical ? 0 : d, ay = vertical ? d : 0;
    std::string& id = vertical ? sg.layerY : sg.layerX;
    if (fresh) {
      id.clear();
      if (const int64_t l = sc.Wheel(st, px, py, ax, ay); l >= 0) {
        // The layer is kept by id and looked up again for each event. An id that is no longer
        // found scrolls nothing.
        id = sc.Layers[l].ID;
      } else if (const auto [found, line] = captureBlock(set, st, px, py, vertical, d); found) {
        capEnd = {frames[i].ID, line, t + kNoticeMs};
        notice = true;
      }
    }
    if (const int64_t l = id.empty() ? -1 : sc.Index(id); l >= 0) st = sc.Scroll(st, l, ax, ay);
  }
  const bool changed = !sameState(old, st);
  // Nothing moved and no recorded edge was met, so this run is handed to the map as a whole.
  if (fresh && !changed && !notice) {
    sg.frame = -1;
    return false;
  }
  sg.frame = i;
  // The remaining case, a later event that changes nothing and meets no cut edge, is still used
  // up, so the map does not jump at the end of a list.
  if (changed) {
    scrolled(i, std::move(st), dx, dy);
  } else if (!fresh) {
    // Held at the layer's end: the gesture keeps its events, the map stays.
    if (const auto [found, line] = captureBlockLatched(set, st, dx, dy); found) {
      capEnd = {frames[i].ID, line, t + kNoticeMs};
      notice = true;
    }
  }
  if (notice) redraw();
  return true;
}

void State::scrolled(int i, ScrollState st, double dx, double dy) {
  // sg.quiet names the frame whose scrolling has yet to be reported, so scrollStarts runs only on
  // the first change of such a period.
  if (sg.quiet != frames[i].ID) scrollStarts(i);
  sg.quiet = frames[i].ID;
  frames[i].scrollDir = {sign(dx), sign(dy)};
  putScroll(i, std::move(st));
}

// The content slides away under the pointer, so hover, tip and the frame's selected element would
// point at the wrong thing.
void State::scrollStarts(int i) {
  el.hoverOn.clear();
  el.hover = -1;
  hot.hover = {};
  tip = tipState{};
  if (el.frame == frames[i].ID && el.sel >= 0) setElement(frames[i].ID, -1, true);
}

void State::scrollQuiet(fw::Ui& ui, double t) {
  if (sg.quiet.empty()) return;
  // After a trackpad event at 1000 the report is due at 1120; a call at 1050 asks for a rebuild in
  // 70 ms.
  const double due = sg.last + (sg.precise ? kPreciseGap : kNotchGap);
  if (due > t) {
    ui.RebuildAfter(due - t);
    return;
  }
  // The id is taken out before the owner is called, so a callback that scrolls again starts a new
  // period instead of having it wiped.
  const std::string id = std::move(sg.quiet);
  sg.quiet.clear();
  if (opts.OnScrolled) opts.OnScrolled(id);
}

std::pair<bool, Rect> State::captureBlock(const layerSet& set, const ScrollState& st, double x, double y,
                                          bool vertical, double delta) const {
  const uiscene::Scene& sc = *set.scene;
  const auto [hit, ok] = sc.At(st, x, y);
  if (!ok) return {false, {}};
  int64_t l = hit.Layer;
  // Climbs from the layer under the pointer through its parents to the first one at a cut edge.
  // The step count ends the walk should the parents form a loop.
  for (size_t steps = 0; l >= 0 && steps <= sc.Layers.size(); steps++) {
    if (capturedEnd(sc, st, l, vertical, delta)) return {true, visibleEdge(sc, st, l, vertical, delta)};
    l = sc.Layers[l].Parent.empty() ? -1 : sc.Index(sc.Layers[l].Parent);
  }
  return {false, {}};
}

std::pair<bool, Rect> State::captureBlockLatched(const layerSet& set, const ScrollState& st, double dx,
                                                 double dy) const {
  // If both axes push, only the vertical one is checked.
  const bool vertical = dy != 0;
  const double delta = vertical ? dy : dx;
  const std::string& id = vertical ? sg.layerY : sg.layerX;
  const int64_t l = id.empty() ? -1 : set.scene->Index(id);
  if (l < 0 || delta == 0 || !capturedEnd(*set.scene, st, l, vertical, delta)) return {false, {}};
  return {true, visibleEdge(*set.scene, st, l, vertical, delta)};
}

std::pair<bool, fw::Rect> State::captureLine(int i, const Rect& line) const {
  const layerSet* set = setOf(i);
  if (!set) return {false, {}};
  const Rect P = picRect(frames[i]);
  const double vw = static_cast<double>(set->scene->Viewport.W), vh = static_cast<double>(set->scene->Viewport.H);
  if (!(vw > 0) || !(vh > 0)) return {false, {}};
  // The line gets 3 points of thickness centred on the edge: an edge at y 260 gives a rect from
  // 258.5 to 261.5.
  const double x = sx(P.X + line.X * P.W / vw), y = sy(P.Y + line.Y * P.H / vh);
  if (line.W > 0)
    return {true, fw::Rect{static_cast<float>(x), static_cast<float>(y - 1.5),
                           static_cast<float>(line.W * P.W / vw * cam.Zoom), 3}};
  return {true, fw::Rect{static_cast<float>(x - 1.5), static_cast<float>(y), 3,
                         static_cast<float>(line.H * P.H / vh * cam.Zoom)}};
}

void State::drawCaptureEnd(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  if (capEnd.until == 0) return;
  const double t = paintNow();
  auto it = index.find(capEnd.frame);
  // An expired notice, or one whose frame is gone, is dropped here while painting, and until goes
  // back to zero, which means there is none.
  if (it == index.end() || t >= capEnd.until) {
    capEnd = captureEnd{};
    return;
  }
  auto [shown, r] = captureLine(it->second, capEnd.line);
  if (!shown) return;
  r.x += box.x;
  r.y += box.y;
  // Full for the first two thirds, then fading out.
  const double g = std::min(1.0, 3 * (capEnd.until - t) / kNoticeMs);
  p.FillRect(r, withAlpha(pal.accent, g));
  // Only a horizontal line with room for the words gets the chip; a vertical one is just 3 wide.
  if (r.w >= 140 && r.h <= 3) {
    constexpr std::string_view kWords = "Capture ends here";
    const float tw = std::min(240.0f, textWidth(kWords, 12, 600));
    const float w = 20 + tw, h = 18;
    const float x = r.x + r.w / 2 - w / 2;
    // The layer set is known to exist here, since captureLine returns false without one.
    const double vh = static_cast<double>(setOf(it->second)->scene->Viewport.H);
    // In the upper half of the viewport the chip hangs below the line, otherwise it sits above: 18
    // of height and a gap of 4 make the 22.
    const float top = capEnd.line.Y < vh / 2 ? r.y + r.h + 4 : r.y - 22;
    p.FillRect({x, top, w, h}, withAlpha(pal.accent, g), 9);
    text(p, kWords, 12, 600, withAlpha(pal.onAccent, g), x + 10, top + 13.32);
  }
  // Keeps the fade moving and brings about the later paint that drops the notice.
  p.RepaintAfter(40);
}

}  // namespace tandrel::ui::canvas
