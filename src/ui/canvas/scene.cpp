// Scene intake: the new scene replaces the old, and what the person was doing
// carries over by id.
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "base/format.h"
#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {


// One sum tests all four numbers: a NaN or an infinity in any of them makes the sum non-finite,
// and the whole rect becomes empty.
Rect finite(const Rect& r) { return std::isfinite(r.X + r.Y + r.W + r.H) ? r : Rect{}; }

// Follows a single rename and returns ids without an entry unchanged. With a to b and b to c in
// the map, a becomes b, not c.
std::string mapped(const std::map<std::string, std::string>& changes, const std::string& id) {
  auto it = changes.find(id);
  return it == changes.end() ? id : it->second;
}

}  // namespace

// Works in three stages: note by id what must survive, rebuild the lists, then look the noted ids
// up in the new index. Anything read from the old frames or journeys has to be read before they
// are cleared, since every index may mean something else afterwards.
void State::setScene(const CanvasScene& s) {
  // The tip by identity, to stay on the same thing.
  const tipSnapshot savedTip = tipNow();
  // 1. Places to keep.
  std::vector<keptPlace> kept;
  if (!autoFit && vp.Valid() && !frames.empty()) {
    // During a flight the target counts, not the camera's momentary position, so the frames
    // considered are those the view is heading for.
    const Camera c = fly ? fly->to : cam;
    const Rect view{c.X - vp.W / 2 / c.Zoom, c.Y - vp.H / 2 / c.Zoom, vp.W / c.Zoom, vp.H / c.Zoom};
    const int last = selOrder.empty() ? -1 : selOrder.back();
    for (int i = 0; i < static_cast<int>(frames.size()); i++) {
      const Rect& r = frames[i].Rect;
      if (r.Empty() || !r.Intersects(view)) continue;
      auto [x, y] = r.Center();
      // Lower ranks win later. The frame selected last gets -1 and beats every distance; a frame
      // whose centre is 30 and 40 units off the camera's ranks 50.
      const double rank = i == last ? -1 : std::hypot(x - c.X, y - c.Y);
      kept.push_back({mapped(s.IDChanges, frames[i].ID), x, y, rank});
    }
  }
  // 3. Selection to restore.
  std::vector<std::string> sel;
  const size_t hadSelected = selOrder.size();
  // A selection given with the scene replaces the old one, even if it is empty. Otherwise the old
  // one is carried over under the new ids.
  if (s.Selected) sel = *s.Selected;
  else
    for (int i : selOrder) sel.push_back(mapped(s.IDChanges, frames[i].ID));
  // 4. Current step.
  std::string stepFrame, stepJourney;
  int stepIndex = 0;
  if (const int f = currentFrame(); f >= 0) {
    stepFrame = mapped(s.IDChanges, frames[f].ID);
    stepJourney = journeys[cur.journey].ID;
    stepIndex = cur.index;
  }
  // The composer follows its frame by id.
  std::string composerFrame;
  if (composer.frame >= 0 && composer.frame < static_cast<int>(frames.size()))
    composerFrame = mapped(s.IDChanges, frames[composer.frame].ID);
  // 5. The drag by ids.
  struct dragSnap {
    dragState d;
    std::string frame;
    std::vector<std::string> also;
    std::map<std::string, Rect> rects;
  } snap;
  const bool hadDrag = drag.kind != kNone;
  if (hadDrag) {
    // The copied drag still holds old indexes, so the ids and the rects as dragged so far are kept
    // beside it.
    snap.d = drag;
    if (drag.frame >= 0) {
      snap.frame = mapped(s.IDChanges, frames[drag.frame].ID);
      snap.rects[snap.frame] = frames[drag.frame].Rect;
    }
    for (int a : drag.also) {
      snap.also.push_back(mapped(s.IDChanges, frames[a].ID));
      snap.rects[snap.also.back()] = frames[a].Rect;
    }
  }
  // 6. Failed tiers are tried again.
  store->clearFailed();

  // 7. Frames (what the world shows is picked again by index).
  shown.clear();
  shownTier.clear();
  // frames, places and elementSays are filled in step below and share one index, so they must be
  // cleared and extended together.
  frames.clear();
  places.clear();
  elementSays.clear();
  index.clear();
  for (const Frame& f : s.Frames) {
    // The first frame with an id wins; later duplicates are dropped, so they take no index.
    if (index.count(f.ID)) continue;
    frameState st;
    static_cast<Frame&>(st) = f;
    st.Rect = finite(f.Rect);
    st.key = f.ID;
    st.bandKey = "band:" + f.ID;
    st.access = st.Title;
    // A card is announced by its own title and loses its picture, so nothing is interned for it
    // further down.
    if (st.Card) {
      st.access = st.Card->Title;
      st.Image = ImageRef{};
    }
    if (st.access.empty()) st.access = f.ID;
    // Folds the key, the accessible text and the badge into one number, order included. std::hash
    // promises equal results only within one run, so the value must not be stored or compared
    // across runs.
    uint64_t says = 1469598103934665603ULL;
    {
      const std::hash<std::string_view> text;
      for (const std::string* t : {&st.key, &st.access, &st.Badge}) says = (says ^ text(*t)) * 1099511628211ULL;
    }
    const int i = static_cast<int>(frames.size());
    if (!st.Card) st.img = store->intern(f.ID, st.Image);
    places.push_back({st.Rect, st.img, st.Card.has_value(), st.Dim, !st.Badge.empty(), !st.Hot.empty(),
                      !st.Ring.Parts.empty(), -1, -1, says});
    elementSays.push_back({fw::Key(f.ID), st.access, st.Badge});
    frames.push_back(std::move(st));
    index[f.ID] = i;
  }
  grid.stale = true;
  // 9. Edges per frame.
  edgesOf.assign(frames.size(), {});
  // 10. Sections.
  sections.clear();
  for (const Section& sec : s.Sections) {
    sectionState st;
    static_cast<Section&>(st) = sec;
    st.Rect = finite(sec.Rect);
    sections.push_back(std::move(st));
  }
  // 11. Pins.
  pins = s.Pins;
  hoverPin = -1;
  if (composer.open || composer.frame >= 0) followComposer(composerFrame);
  if (liveNow) liveNow->frame = mapped(s.IDChanges, liveNow->frame);
  followLive();
  // Layer sets and scroll states follow their frames' new ids; those of
  // frames that left go. The gesture and the painted views start over.
  {
    // A new map is built because ids may swap: with a to b and b to a, renaming in place would
    // overwrite one of the sets.
    std::map<std::string, layerSet> movedLayers;
    for (auto& [id, set] : layers)
      if (std::string to = mapped(s.IDChanges, id); index.count(to)) movedLayers[std::move(to)] = std::move(set);
    layers = std::move(movedLayers);
    std::map<std::pair<std::string, std::string>, ScrollState> movedScrolls;
    for (auto& [key, st] : scrolls)
      if (std::string to = mapped(s.IDChanges, key.first); index.count(to))
        movedScrolls[{std::move(to), key.second}] = std::move(st);
    scrolls = std::move(movedScrolls);
    // The rest of a running wheel gesture is then left alone by layerScroll until a pause starts a
    // new one.
    sg.frame = -1;
    views.clear();
  }
  // 12. Journeys.
  journeys.clear();
  for (const Journey& j : s.Journeys) {
    journeyState st;
    static_cast<Journey&>(st) = j;
    for (const std::string& id : j.Frames) {
      auto it = index.find(id);
      // A missing frame keeps its place as -1, so step indexes still match the journey's own list,
      // but it is not counted. Frames a, x, b without x give 0, -1, 1 and "2 steps".
      st.steps.push_back(it == index.end() ? -1 : it->second);
      if (it != index.end()) st.count++;
    }
    st.stepsText = !j.Detail.empty() ? j.Detail
                   : st.count == 1   ? std::string("1 step")
                                     : base::Sprintf("%d steps", st.count);
    st.detail = st.stepsText;
    if (!st.Proof.empty()) st.detail += " · " + st.Proof;
    if (!st.Device.empty()) st.detail += " · " + st.Device;
    journeys.push_back(std::move(st));
  }
  // 14. The drag continues on the new frames.
  drag = dragState{};
  if (hadDrag) {
    auto f = index.find(snap.frame);
    if (f == index.end() && snap.d.frame >= 0) {
      // The pressed frame left: a move or area gesture ends.
      if (snap.d.kind != kMove && snap.d.kind != kArea) {
        // Other kinds of drag go on without a frame.
        drag = snap.d;
        drag.frame = -1;
        drag.also.clear();
      }
    } else {
      drag = snap.d;
      drag.frame = f == index.end() ? -1 : f->second;
      drag.also.clear();
      for (const std::string& id : snap.also)
        if (auto a = index.find(id); a != index.end()) drag.also.push_back(a->second);
      // Dragged frames go back to where the hand had them, not to the new scene's position, but
      // take the new size. This comes before the edges are routed and the content is measured, so
      // both see the dragged places.
      for (const auto& [id, r] : snap.rects)
        if (auto a = index.find(id); a != index.end()) {
          const Rect& was = frames[a->second].Rect;
          placeFrame(a->second, {r.X, r.Y, was.W, was.H});
        }
    }
    drag.pin = -1;
  }
  // 15. Edges with lanes.
  edges.clear();
  tapEdges.clear();
  std::map<std::pair<int, int>, int> pairs, placed;
  // The pair is unordered, so edges running in opposite directions between two frames share one
  // set of lanes.
  auto pairOf = [](int a, int b) { return std::pair{std::min(a, b), std::max(a, b)}; };
  for (const Edge& e : s.Edges) {
    auto a = index.find(e.From), b = index.find(e.To);
    if (a != index.end() && b != index.end() && a->second != b->second) pairs[pairOf(a->second, b->second)]++;
  }
  for (const Edge& e : s.Edges) {
    auto a = index.find(e.From), b = index.find(e.To);
    if (a == index.end() || b == index.end()) continue;
    edgeState st;
    static_cast<Edge&>(st) = e;
    st.from = a->second;
    st.to = b->second;
    if (st.from != st.to) {
      const auto key = pairOf(st.from, st.to);
      const int n = pairs[key];
      // Lanes are 34 apart and centred on zero: two edges get -17 and 17, three get -34, 0 and 34.
      // A lone edge keeps its default lane.
      if (n > 1) st.lane = 34 * (placed[key]++ - 0.5 * (n - 1));
    }
    const int k = static_cast<int>(edges.size());
    edgesOf[st.from].push_back(k);
    // An edge from a frame to itself is listed once, not twice.
    if (st.to != st.from) edgesOf[st.to].push_back(k);
    if (st.from != st.to && validLeaves(st.Leaves)) tapEdges.push_back(k);
    edges.push_back(std::move(st));
  }
  edgeBoxes.assign(edges.size(), Rect{});
  routeAll();
  mini.dirty = true;
  // 16. Selection; trees of frames gone go with them.
  selectIDs(sel);
  keepElements();
  dropElement(false);
  // 19. Current step.
  cur = stepPos{};
  // An empty given selection falls through to the second branch, so the old step is still looked
  // up.
  if (s.Selected && !selOrder.empty()) cur = placeOf(selOrder.back());
  else if (!stepFrame.empty()) cur = findPlace(stepJourney, stepFrame, stepIndex);
  // 20. An empty scene ends comment mode.
  if (frames.empty()) comment = false;
  // 21. Layout.
  recomputeContent();
  measureRooms();
  chooseShape();
  applyBudget();
  // 22. The frame being looked at stays where it was on screen.
  const keptPlace* best = nullptr;
  // Only frames that still exist can anchor the view; on equal ranks the earlier one stays.
  for (const keptPlace& k : kept)
    if (index.count(k.id) && (!best || k.rank < best->rank)) best = &k;
  if (best) {
    const Rect& r = frames[index[best->id]].Rect;
    auto [x, y] = r.Center();
    const double dx = x - best->x, dy = y - best->y;
    if (!r.Empty() && (dx != 0 || dy != 0)) {
      // If the anchor's centre moved from 100 to 160, the camera moves by 60 as well and the frame
      // stays put on screen. A flight has both its ends moved, so it goes on along the same path
      // relative to the frame.
      cam.X += dx;
      cam.Y += dy;
      lastCam.X += dx;
      lastCam.Y += dy;
      if (fly) {
        fly->from.X += dx;
        fly->from.Y += dy;
        fly->to.X += dx;
        fly->to.Y += dy;
        fly->ax += dx;
        fly->ay += dy;
      }
    }
  }
  // 23, 24. Hover is recomputed.
  clearHover();
  if (ptrIn) hoverAt(ptrX, ptrY);
  keepTip(savedTip);
  redraw();
  // Ids that left shrink the selection, and only then is the owner told; a mere rename is silent.
  // The call comes last, when all state is in place again.
  if (!s.Selected && selOrder.size() != hadSelected && opts.OnSelect) opts.OnSelect(selection());
}

}  // namespace tandrel::ui::canvas
