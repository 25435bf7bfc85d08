// The canvas's camera commands: jumps, flights, fits, zooms, and keeping the
// chosen frame in view when the canvas changes size or place.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {
bool usable(double v) { return std::isfinite(v); }
}  // namespace

// Each part falls back to the current camera on its own: NaN or infinity anywhere, and a zoom of
// zero or less. For example (NaN, 50, 0) keeps X and the zoom and takes 50 for Y.
Camera State::usableCamera(double x, double y, double zoom) const {
  return {usable(x) ? x : cam.X, usable(y) ? y : cam.Y, usable(zoom) && zoom > 0 ? zoom : cam.Zoom};
}

// Jumps at once. It also drops the running flight, the automatic fit and any move waiting for
// layout, since each of these could later take the camera away from the place just set.
void State::setCamera(double x, double y, double zoom) {
  fly.reset();
  cam = usableCamera(x, y, zoom);
  camSet = true;
  autoFit = false;
  afterLayout = nullptr;
  redraw();
}

void State::startFlight(double durMs, Camera to) { flyFor(durMs, to); }

// Starts a flight from the current camera and replaces a running one. Without a valid view there
// is nothing to time or draw, so it jumps. A duration of zero or less is worked out from the
// distance.
void State::flyFor(double durMs, Camera to) {
  autoFit = false;
  if (!vp.Valid()) {
    setCamera(to.X, to.Y, to.Zoom);
    return;
  }
  if (durMs <= 0) durMs = flightFor(cam, to, vp);
  const bool running = fly != nullptr;
  // A start of 0 marks a flight that has not begun; stayPut relies on this.
  auto f = std::make_unique<flight>(newFlight(0, durMs, cam, to, vp));
  // A flight that takes over from another glides, starting at speed, where the usual easing would
  // seem to stop and set off again.
  f->glide = running;
  fly = std::move(f);
  camSet = true;
  redraw();
}

// Moves to a goal that is computed, not fixed. The goal stays with the flight so that stayPut can
// ask for it again when the view changes under way.
void State::flyToward(std::function<Camera()> goal, bool animate) {
  if (!animate) {
    const Camera c = goal();
    setCamera(c.X, c.Y, c.Zoom);
    return;
  }
  startFlight(0, goal());
  // Without a valid view startFlight has jumped and left no flight to hold the goal.
  if (fly) fly->goal = std::move(goal);
}

void State::moveTo(bool animate, Camera c) {
  if (animate) startFlight(0, c);
  else setCamera(c.X, c.Y, c.Zoom);
}

// Fits a box above the footer. Up to a foot of 44 the common margin of 56 already clears it and
// the plain fit serves. With a view 800 high and a foot of 100, room is 688, h is 632 and mid is
// 372, so the box is centred at 372 and not at 400.
Camera State::fitOver(const Rect& box, ZoomLimits l) const {
  const double c = foot + 12 - 56;
  if (c <= 0) return FitCamera(box, vp, 56, l);
  // The box goes between the top margin and 12 above the footer. A view
  // too short for the margin gives the box the whole room above the
  // footer, never a part under it (which the fallback of the whole view gave).
  const double room = vp.H - foot - 12;
  if (!(room > 0) || !(vp.W > 0) || !(box.W > 0) || !(box.H > 0))
    return fitIn(box, {0, 0, vp.W, vp.H - c}, vp, 56, l);
  // The top margin is kept while it takes no more than half the room, that is from a room of 112
  // up.
  const bool margin = room - 56 >= room / 2;
  const double h = margin ? room - 56 : room, mid = margin ? (56 + room) / 2 : room / 2;
  const double z = l.Clamp(std::min(std::max(vp.W - 112, vp.W / 2) / box.W, h / box.H));
  auto [cx, cy] = box.Center();
  return {cx, cy - (mid - vp.H / 2) / z, z};
}

Camera State::fitBox(const Rect& box, ZoomLimits l) const { return clearOfMinimap(fitOver(box, l), box, 56, l); }

// Zooming out stops at half the zoom that fits all content, or at 1 if that is smaller: a fit at
// 0.4 allows 0.2, a fit at 3 allows 1. Without content or a view there is no lower bound.
ZoomLimits State::limits() const {
  if (vp.Valid() && content.W > 0) {
    const double fitZoom = fitOver(content, {}).Zoom;
    return {std::min(1.0, 0.5 * fitZoom), 8};
  }
  return {0, 8};
}

// Shows the whole content, or leaves the fit pending when there is no view or content yet: autoFit
// is on while fitFor is empty, which CameraPlaced reports as not placed.
void State::fitAll(bool animate) {
  if (vp.Valid() && !frames.empty() && content.W > 0 && content.H > 0) {
    moveTo(animate, fitOver(content, limits()));
    // Set after moveTo, because both the jump and the flight turn autoFit off.
    autoFit = true;
    fitFor = {vp, content, foot};
    return;
  }
  fly.reset();
  autoFit = true;
  afterLayout = nullptr;
  fitFor = {};
  redraw();
}

// Fits the selected frames, or everything when they cover no area. Before layout it queues itself,
// and so uses the selection as it stands when it runs.
void State::fitSelection(bool animate) {
  Rect box;
  for (int i : selOrder) box = box.Union(frames[i].Rect);
  if (box.Empty()) {
    fitAll(animate);
    return;
  }
  if (!vp.Valid()) {
    autoFit = false;
    afterLayout = [this] { fitSelection(false); };
    return;
  }
  flyToward(
      [this, box]() mutable {
        // The box is gathered again at each call; if the selection has emptied meanwhile, the last
        // box holds.
        Rect now;
        for (int i : selOrder) now = now.Union(frames[i].Rect);
        if (!now.Empty()) box = now;
        return fitBox(box, {0, 2});
      },
      animate);
}

// Flies to a section, or queues the move before layout and returns true at once. The section is
// remembered by title and place, since its index may mean another one after a new scene.
bool State::fitSection(int s, bool animate) {
  if (s < 0 || s >= static_cast<int>(sections.size()) || sections[s].Rect.Empty()) return false;
  leavePinBox();
  const std::string title = sections[s].Title;
  Rect last = sections[s].Rect;
  // Titles can repeat, so the one whose centre is nearest the last known place is taken; -1 when
  // the title is gone.
  auto find = [this, title](const Rect& near) {
    int best = -1;
    double dist = kInf;
    for (int k = 0; k < static_cast<int>(sections.size()); k++) {
      if (sections[k].Title != title) continue;
      auto [x0, y0] = sections[k].Rect.Center();
      auto [x1, y1] = near.Center();
      const double d = std::hypot(x1 - x0, y1 - y0);
      if (d < dist) {
        dist = d;
        best = k;
      }
    }
    return best;
  };
  if (!vp.Valid()) {
    autoFit = false;
    whenLaidOut([this, find, last] {
      const int k = find(last);
      return k >= 0 && fitSection(k, false);
    });
    return true;
  }
  flyToward(
      [this, find, last]() mutable {
        const int k = find(last);
        if (k >= 0 && !sections[k].Rect.Empty()) last = sections[k].Rect;
        return fitBox(last, {0, 1});
      },
      animate);
  return true;
}

// Like fitSection, but a row has an ID to be found by. The goal looks it up each time and holds no
// pointer into journeys, which a new scene could leave dangling.
bool State::fitRow(const std::string& id, bool animate) {
  leavePinBox();
  auto find = [this](const std::string& id) -> const journeyState* {
    for (const auto& j : journeys)
      if (j.ID == id) return &j;
    return nullptr;
  };
  const journeyState* j = find(id);
  if (!j || j->own.Empty()) return false;
  if (!vp.Valid()) {
    autoFit = false;
    whenLaidOut([this, id] { return fitRow(id, false); });
    return true;
  }
  Rect last = j->own;
  flyToward(
      [this, find, id, last]() mutable {
        if (const journeyState* now = find(id); now && !now->own.Empty()) last = now->own;
        return rowCamera(last);
      },
      animate);
  return true;
}

// Fits a row at a zoom from 0.3 to 1. A row too long even so starts at the left margin instead of
// being centred. In a view 1000 wide, a row of 5000 would need 0.178 and gets 0.3; at 1500 on
// screen it is over 888, so X becomes box.X + 444 / 0.3 and its left edge lands at 56.
Camera State::rowCamera(const Rect& box) const {
  const Camera c = FitCamera(box, vp, 56, {0.3, 1});
  Camera out = c;
  if (box.W * c.Zoom > vp.W - 112) out.X = box.X + (vp.W / 2 - 56) / c.Zoom;
  if (box.H * c.Zoom > vp.H - 57 - 28) out.Y = box.Y + (vp.H / 2 - 57) / c.Zoom;
  return out;
}

// Where the camera is heading. Zooms start from here so that quick repeats add up: two steps of
// 1.25 during one flight aim at 1.5625 times the zoom.
Camera State::aimedCam() const { return fly ? fly->to : cam; }

void State::zoomBy(double factor) {
  if (frames.empty() || !std::isfinite(factor) || !(factor > 0) || !vp.Valid()) return;
  const Camera base = aimedCam();
  startFlight(160, zoomedAbout(base, factor * base.Zoom));
}

void State::zoomTo(double zoom, bool animate) {
  if (!std::isfinite(zoom) || !(zoom > 0) || frames.empty()) return;
  moveTo(animate, zoomedAbout(aimedCam(), zoom));
}

// Zooms about the centre of the frame picked by zoomFrame, then shifts so that the frame is in
// view. With no such frame, or no view, the camera's centre stays.
Camera State::zoomedAbout(Camera c, double z) const {
  const ZoomLimits l = limits();
  const int f = zoomFrame(c);
  if (f >= 0 && vp.Valid()) {
    auto [fx, fy] = frames[f].Rect.Center();
    const double x = vp.W / 2 + (fx - c.X) * c.Zoom, y = vp.H / 2 + (fy - c.Y) * c.Zoom;
    const Camera zc = ZoomAbout(c, x, y, z / c.Zoom, vp, l);
    return frameInView(true, true, zc, frames[f].Rect);
  }
  return {c.X, c.Y, l.Clamp(z)};
}

// The last selected frame if it is in view, else the visible frame nearest the camera's centre, or
// -1. The distance is 0 for a frame that holds the centre, and the first in order wins a tie.
int State::zoomFrame(const Camera& c) const {
  if (!(c.Zoom > 0)) return -1;
  const Rect view{c.X - vp.W / (2 * c.Zoom), c.Y - vp.H / (2 * c.Zoom), vp.W / c.Zoom, vp.H / c.Zoom};
  if (!selOrder.empty() && frames[selOrder.back()].Rect.Intersects(view)) return selOrder.back();
  int best = -1;
  double dist = kInf;
  for (int i = 0; i < static_cast<int>(frames.size()); i++) {
    const Rect& r = frames[i].Rect;
    if (!r.Intersects(view)) continue;
    const double dx = std::max({r.X - c.X, 0.0, c.X - r.Right()});
    const double dy = std::max({r.Y - c.Y, 0.0, c.Y - r.Bottom()});
    const double d = std::hypot(dx, dy);
    if (d < dist) {
      dist = d;
      best = i;
    }
  }
  return best;
}

// Shifts the camera the least way that brings the frame inside the margins, on the chosen axes. A
// frame too wide is set to its left edge. One too high moves only if its top is above 57. In a
// view 1000 wide, a frame from 900 to 1100 passes 976 by 124, so X moves 124 / z.
Camera State::frameInView(bool fixX, bool fixY, Camera c, const Rect& f) const {
  const double z = c.Zoom;
  if (fixX) {
    const double sx0 = vp.W / 2 + (f.X - c.X) * z, sw = f.W * z;
    if (sw > vp.W - 48 || sx0 < 24) c.X += (sx0 - 24) / z;
    else if (sx0 + sw > vp.W - 24) c.X += (sx0 + sw - (vp.W - 24)) / z;
  }
  if (fixY) {
    const double sy0 = vp.H / 2 + (f.Y - c.Y) * z, sh = f.H * z;
    if (sy0 < 57) c.Y += (sy0 - 57) / z;
    else if (sh <= vp.H - 57 - 24 && sy0 + sh > vp.H - 24) c.Y += (sy0 + sh - (vp.H - 24)) / z;
  }
  return c;
}

// Queues a move for after layout, with a fit of everything if its target is gone by then. One move
// can wait: a later one replaces it.
void State::whenLaidOut(std::function<bool()> f) {
  afterLayout = [this, f = std::move(f)] {
    if (!f()) fitAll(false);
  };
}

// Holds the content still on screen when the view changes size or place. A camera already set,
// with no flight running, is left as it is.
void State::stayPut(double nowMs, double oldW, double oldH, fw::Point oldAt) {
  if (!fly && camSet) return;
  const bool shrank = oldW > vp.W || oldH > vp.H;
  const Camera old = cam;
  // How far the view's centre moved. If the view loses 200 on its left, its origin moves by 200
  // and its centre by 200 − 100 = 100.
  const double dx = (vpAt.x - oldAt.x) + (vp.W - oldW) / 2, dy = (vpAt.y - oldAt.y) + (vp.H - oldH) / 2;
  if (!fly && handAt == nowMs) {
    // For a camera moved by hand at this same moment, only the height is made up for, which keeps
    // the view's top edge on the same content, and nothing is animated.
    cam.Y += (vp.H - oldH) / (2 * cam.Zoom);
    if (shrank) keepChosenInView(false, old, oldW, oldH);
    return;
  }
  if (fly) {
    double p = 0, elapsed = 0;
    const bool started = fly->start != 0;
    if (started) {
      // The flight is cut off where it is now, and a new one covers the rest of the way.
      cam = fly->at(nowMs).second;
      elapsed = nowMs - fly->start;
      p = fly->dur > 0 ? elapsed / fly->dur : 0;
    }
    cam.X += dx / cam.Zoom;
    cam.Y += dy / cam.Zoom;
    Camera to = fly->to;
    if (!camSet) {
      to.X += dx / to.Zoom;
      to.Y += dy / to.Zoom;
    }
    if (fly->goal) to = fly->goal();
    else if (shrank && !camSet) to = chosenInView(to, fly->to, oldW, oldH);
    // At least 120 ms, so that a flight near its end does not snap to a changed target.
    const double left = started ? std::max(fly->dur - elapsed, 120.0) : fly->dur;
    auto f = std::make_unique<flight>(newFlight(0, left, cam, to, vp));
    f->glide = fly->glide || p > 0.15;
    f->goal = fly->goal;
    fly = std::move(f);
    return;
  }
  cam.X += dx / cam.Zoom;
  cam.Y += dy / cam.Zoom;
  if (shrank) keepChosenInView(true, old, oldW, oldH);
}

void State::keepChosenInView(bool animate, Camera old, double oldW, double oldH) {
  const Camera to = chosenInView(cam, old, oldW, oldH);
  if (to == cam) return;
  if (animate) flyFor(0, to);
  else cam = to;
}

// The frame comes first and the open pin's spot second, so the spot has the last word if both
// cannot fit.
Camera State::chosenInView(Camera c, Camera old, double oldW, double oldH) const {
  return openSpotInView(chosenFrameInView(c, old, oldW, oldH), old, oldW, oldH);
}

// Only a frame that was at least partly in the old view is kept in view, and only along the axes
// that shrank.
Camera State::chosenFrameInView(Camera c, Camera old, double oldW, double oldH) const {
  if (selOrder.empty()) return c;
  const Rect& r = frames[selOrder.back()].Rect;
  const double l = oldW / 2 + (r.X - old.X) * old.Zoom, t = oldH / 2 + (r.Y - old.Y) * old.Zoom;
  const double w = r.W * old.Zoom, h = r.H * old.Zoom;
  if (!(l < oldW && l + w > 0 && t < oldH && t + h > 0)) return c;
  return frameInView(oldW > vp.W, oldH > vp.H, c, r);
}

// The open pin's place in canvas coordinates: its first area, or a rectangle without size for a
// point. Pin positions are fractions of the picture, so they are scaled by its rectangle.
std::optional<Rect> State::openSpot() const {
  if (openPin.empty()) return std::nullopt;
  for (const Pin& pin : pins) {
    if (pin.ID != openPin) continue;
    auto it = index.find(pin.Frame);
    if (it == index.end()) return std::nullopt;
    auto [now, placed] = pinNow(pin);
    if (!placed) return std::nullopt;
    const Rect pic = picRect(frames[it->second]);
    if (!now.Areas.empty()) {
      const Rect& a = now.Areas.front();
      return Rect{pic.X + a.X * pic.W, pic.Y + a.Y * pic.H, a.W * pic.W, a.H * pic.H};
    }
    return Rect{pic.X + now.X * pic.W, pic.Y + now.Y * pic.H, 0, 0};
  }
  return std::nullopt;
}

Camera State::openSpotInView(Camera c, Camera old, double oldW, double oldH) const {
  const std::optional<Rect> spot = openSpot();
  if (!spot || c.Zoom <= 0) return c;
  // Only a spot that was in view before is kept in view.
  const double ol = oldW / 2 + (spot->X - old.X) * old.Zoom, ot = oldH / 2 + (spot->Y - old.Y) * old.Zoom;
  const double ow = spot->W * old.Zoom, oh = spot->H * old.Zoom;
  const bool point = !(spot->W > 0 && spot->H > 0);
  const bool seen = point ? ol > 0 && ol < oldW && ot > 0 && ot < oldH
                          : ol < oldW && ol + ow > 0 && ot < oldH && ot + oh > 0;
  if (!seen) return c;
  double l = vp.W / 2 + (spot->X - c.X) * c.Zoom, t = vp.H / 2 + (spot->Y - c.Y) * c.Zoom;
  double w = spot->W * c.Zoom, h = spot->H * c.Zoom;
  // A point is given a box of 48 around it, so that there is something to keep in view.
  if (point) {
    l -= 24;
    t -= 24;
    w = h = 48;
  }
  // Moves down until the spot ends 90 above the bottom, but not so far that its top passes 57. In
  // a view 600 high, a spot from 560 to 660 moves by min(150, 503) = 150.
  if (oldH > vp.H && t + h > vp.H) c.Y += std::max(0.0, std::min(t + h - (vp.H - 90), t - 57)) / c.Zoom;
  if (oldW > vp.W && l + w > vp.W) c.X += std::max(0.0, std::min(l + w - (vp.W - 24), l - 24)) / c.Zoom;
  return c;
}

}  // namespace tandrel::ui::canvas
