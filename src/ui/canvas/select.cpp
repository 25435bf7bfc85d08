// The selection and the current step along a journey.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

// IDs in the order they were selected, not in frame order; the last one is where stepping starts.
std::vector<std::string> State::selection() const {
  std::vector<std::string> out;
  for (int i : selOrder) out.push_back(frames[i].ID);
  return out;
}

// Replaces the selection, skipping unknown IDs and repeats. selected answers membership and
// selOrder keeps the order, so the two must change together.
void State::selectIDs(const std::vector<std::string>& ids) {
  selected.clear();
  selOrder.clear();
  for (const auto& id : ids) {
    auto it = index.find(id);
    if (it == index.end() || selected.count(it->second)) continue;
    selected.insert(it->second);
    selOrder.push_back(it->second);
  }
  if (!liveSelected()) cancelLive();
}

// Selection set from outside: OnSelect is not called. When nothing is left selected the current
// step stays as it was, whereas setSelection clears it.
void State::select(const std::vector<std::string>& ids) {
  selectIDs(ids);
  if (!selOrder.empty()) cur = placeOf(selOrder.back());
  dropElement(false);
  redraw();
}

// Selection by frame index, reported to the host. The indices must be valid, as selection() looks
// each one up in frames.
void State::setSelection(const std::vector<int32_t>& idx) {
  selected.clear();
  selOrder.clear();
  for (int i : idx) {
    if (selected.insert(i).second) selOrder.push_back(i);
  }
  // Cleared before placeOf runs, so the old place gets no preference and the first journey holding
  // the frame is taken.
  cur = stepPos{};
  if (!selOrder.empty()) cur = placeOf(selOrder.back());
  if (!liveSelected()) cancelLive();
  dropElement(true);
  redraw();
  // Called last, so the host sees the selection and current step already settled.
  if (opts.OnSelect) opts.OnSelect(selection());
}

// The drag's start is kept in world units and its end is converted now, so the start stays put if
// the camera moves. Dragging from (50, 80) to (20, 100) gives x 20, y 80, width 30, height 20.
Rect State::selectRect(const dragState& d) const {
  const double x1 = wx(d.lastX), y1 = wy(d.lastY);
  return {std::min(d.wx, x1), std::min(d.wy, y1), std::abs(x1 - d.wx), std::abs(y1 - d.wy)};
}

// Frames that overlap the rectangle; sharing just an edge does not count. Selected frames are left
// out, so endSelect can append the result without repeats.
std::vector<int32_t> State::touchedBy(const Rect& r) const {
  std::vector<int32_t> out;
  for (int i = 0; i < static_cast<int>(frames.size()); i++) {
    const Rect& f = frames[i].Rect;
    if (selected.count(i)) continue;
    if (r.X + r.W > f.X && r.X < f.X + f.W && r.Y + r.H > f.Y && r.Y < f.Y + f.H) out.push_back(i);
  }
  return out;
}

void State::endSelect(const dragState& d) {
  auto more = touchedBy(selectRect(d));
  // Touching nothing new keeps the selection and does not call OnSelect.
  if (more.empty()) return;
  // A copy is needed: setSelection clears selOrder before it reads its argument.
  std::vector<int32_t> all = selOrder;
  all.insert(all.end(), more.begin(), more.end());
  setSelection(all);
}

// The current step's frame, or -1 when cur points outside the journeys or steps. A step can itself
// be negative when it has no frame, so callers test for below zero.
int State::currentFrame() const {
  if (cur.journey < 0 || cur.journey >= static_cast<int>(journeys.size())) return -1;
  const auto& steps = journeys[cur.journey].steps;
  if (cur.index < 0 || cur.index >= static_cast<int>(steps.size())) return -1;
  return steps[cur.index];
}

std::optional<Step> State::currentStep() const {
  const int f = currentFrame();
  if (f < 0) return std::nullopt;
  return Step{journeys[cur.journey].ID, cur.index, frames[f].ID};
}

// Where a frame stands among the journeys. The current place wins if it holds the frame, then the
// nearest step of the same journey, then the first step in any journey; an unplaced frame gives an
// empty place.
stepPos State::placeOf(int f) const {
  if (cur.journey >= 0 && cur.journey < static_cast<int>(journeys.size())) {
    const auto& steps = journeys[cur.journey].steps;
    if (cur.index >= 0 && cur.index < static_cast<int>(steps.size()) && steps[cur.index] == f) return cur;
    // On equal distance the earlier step stays: with steps 7, 3, 7 and the current index 1, frame
    // 7 gives index 0.
    int best = -1;
    for (int k = 0; k < static_cast<int>(steps.size()); k++)
      if (steps[k] == f && (best < 0 || std::abs(k - cur.index) < std::abs(best - cur.index))) best = k;
    if (best >= 0) return {cur.journey, best};
  }
  for (int j = 0; j < static_cast<int>(journeys.size()); j++)
    for (int k = 0; k < static_cast<int>(journeys[j].steps.size()); k++)
      if (journeys[j].steps[k] == f) return {j, k};
  return {};
}

stepPos State::findPlace(const std::string& journey, const std::string& frame, int idx) const {
  auto f = index.find(frame);
  if (f == index.end()) return {};
  for (int j = 0; j < static_cast<int>(journeys.size()); j++) {
    if (journeys[j].ID != journey) continue;
    State& self = const_cast<State&>(*this);
    const stepPos saved = self.cur;
    // placeOf prefers places near cur, so cur is set to the wanted journey and index for the one
    // call and put back right after.
    self.cur = {j, idx};
    const stepPos p = placeOf(f->second);
    self.cur = saved;
    // placeOf may fall back to another journey holding the frame; that is not an answer to this
    // question.
    if (p.journey == j) return p;
  }
  return {};
}

// Works out where a step would lead without changing anything. No value means there is nowhere to
// go.
std::optional<State::target> State::stepTarget(int from, int delta) const {
  // With no starting frame the direction is ignored: the first step that has a frame is taken, or
  // failing that the first frame with an area.
  if (from < 0) {
    for (int j = 0; j < static_cast<int>(journeys.size()); j++)
      for (int k = 0; k < static_cast<int>(journeys[j].steps.size()); k++)
        if (const int f = journeys[j].steps[k]; f >= 0)
          return target{f, journeys[j].ID, k, journeys[j].Frames[k], {j, k}};
    for (int f = 0; f < static_cast<int>(frames.size()); f++)
      if (!frames[f].Rect.Empty()) return target{f, "", 0, frames[f].ID, {}};
    return std::nullopt;
  }
  const stepPos p = placeOf(from);
  if (p.journey < 0) {
    // Outside the journeys the edges lead: the first one out of the frame going forward, the first
    // one into it going back. Edges from a frame to itself are passed over.
    for (int e : edgesOf[from]) {
      const edgeState& ed = edges[e];
      if (delta > 0 && ed.from == from && ed.to != from) return target{ed.to, "", 0, frames[ed.to].ID, {}};
      if (delta < 0 && ed.to == from && ed.from != from) return target{ed.from, "", 0, frames[ed.from].ID, {}};
    }
    return std::nullopt;
  }
  const auto& j = journeys[p.journey];
  int k = p.index, left = std::abs(delta);
  const int dir = delta > 0 ? 1 : -1;
  // Steps without a frame are crossed but not counted: from index 0 of 4, -1, 9 one step forward
  // lands on index 2. Running off either end gives nothing, even if some steps were made.
  while (left > 0) {
    k += dir;
    if (k < 0 || k >= static_cast<int>(j.steps.size())) return std::nullopt;
    if (j.steps[k] >= 0) left--;
  }
  return target{j.steps[k], j.ID, k, j.Frames[k], {p.journey, k}};
}

bool State::step(int delta, bool pan) {
  // The last selected frame comes before the current step as the start.
  int from = selOrder.empty() ? currentFrame() : selOrder.back();
  auto t = stepTarget(from, delta);
  if (!t) return false;
  selected = {t->frame};
  selOrder = {t->frame};
  if (!liveSelected()) cancelLive();
  dropElement(true);
  // After following an edge the target has no journey, so this clears the current step.
  cur = t->step;
  if (opts.OnSelect) opts.OnSelect({frames[t->frame].ID});
  if (pan) panToFrame(t->frame);
  else flyToFrame(t->frame);
  if (opts.OnStep) opts.OnStep(Step{t->journey, t->index, t->id});
  redraw();
  return true;
}

// Returns whether the key was used. At a journey's end it still counts as used, and a pulse and
// notice tell the user why nothing moved.
bool State::stepKey(int delta, bool pan) {
  if (step(delta, pan)) return true;
  const int f = currentFrame();
  if (f < 0) return false;
  // Side by side journeys use up the key without the pulse or notice.
  if (journeys[cur.journey].SideBySide) return true;
  pulse = true;
  pulseFrom = 0;
  if (opts.OnNotice) opts.OnNotice(delta <= 0 ? "Start of journey" : "End of journey");
  redraw();
  return true;
}

// Brings the frame into view at the zoom already aimed for, where flyToFrame may choose another.
void State::panToFrame(int f) {
  autoFit = false;
  const Rect& r = frames[f].Rect;
  auto [cx, cy] = r.Center();
  const Camera c = frameInView(true, true, {cx, cy, aimedCam().Zoom}, r);
  startFlight(0, c);
}

void State::flyToFrame(int f) {
  autoFit = false;
  const std::string id = frames[f].ID;
  auto update = [this] {
    const double z = aimedCam().Zoom;
    // stepFrom is the zoom wanted and stepTo the one last used. If a large frame brought 1.0 down
    // to 0.5 and the aim is still 0.5, 1.0 is kept for the next frame; any other aim replaces it.
    if (stepFrom <= 0 || z != stepTo) stepFrom = z;
  };
  if (vp.Valid()) {
    update();
    Rect last = frames[f].Rect;
    flyToward(
        [this, id, last]() mutable {
          // Looked up by ID on each call because indices can change; a frame that is gone leaves
          // its last rectangle as the goal.
          if (auto it = index.find(id); it != index.end()) last = frames[it->second].Rect;
          const Camera c = frameCameraAt(last, stepFrom);
          stepTo = c.Zoom;
          return c;
        },
        true);
    return;
  }
  // Without a valid view size no camera can be worked out, so this waits for layout and then sets
  // the camera without a flight.
  whenLaidOut([this, id, update] {
    auto it = index.find(id);
    if (it == index.end()) return false;
    update();
    const Camera c = frameCameraAt(frames[it->second].Rect, stepFrom);
    stepTo = c.Zoom;
    setCamera(c.X, c.Y, c.Zoom);
    return true;
  });
}

Camera State::frameCameraAt(const Rect& r, double want) const {
  const ZoomLimits l = limits();
  auto [cx, cy] = r.Center();
  // Returns before the divisions by the frame's size.
  if (r.Empty()) return {cx, cy, l.Clamp(want)};
  const double fit = std::min(0.78 * vp.H / r.H, 0.78 * vp.W / r.W);
  // Zooms that would show the frame very small are raised to the fit. In an 800 by 600 view a 400
  // by 300 frame fits at 1.56, so a wanted 0.5 becomes 1.56, while 1.0 is above 0.936 and stays.
  if (want < 0.6 * fit) want = fit;
  double z = l.Clamp(want);
  if (z > fit) {
    // A frame at least as tall as the view keeps its zoom and is read from its top; one that is
    // merely too wide is brought down to the fit.
    if (vp.H <= r.H * z) return clearOfStuckTitles(true, {cx, cy, z}, r, l);
    if (vp.W < r.W * z) z = l.Clamp(fit);
  }
  return clearOfMinimap(clearOfStuckTitles(false, {cx, cy, z}, r, l), r, 0.11 * std::min(vp.W, vp.H), l);
}

// Keeps the frame's top at least 57 points below the view's top, where the stuck titles are.
Camera State::clearOfStuckTitles(bool tall, Camera c, const Rect& r, ZoomLimits l) const {
  if (!vp.Valid()) return c;
  const double top = vp.H / 2 + (r.Y - c.Y) * c.Zoom;
  if (top >= 57) return c;
  // 69 is the 57 plus 12 points below the frame. In a view 600 high that leaves 531, so a frame
  // 400 high at zoom 1.4 takes 560 and goes down to about 1.33.
  if (!tall && vp.H - 57 - 12 > 0 && r.H * c.Zoom > vp.H - 57 - 12) c.Zoom = l.Clamp((vp.H - 69) / r.H);
  // Puts the frame's top exactly at 57. It divides by the zoom, so it must follow the change
  // above.
  c.Y = r.Y - (57 - vp.H / 2) / c.Zoom;
  return c;
}

}  // namespace tandrel::ui::canvas
