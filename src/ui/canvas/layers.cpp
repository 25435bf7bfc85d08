// Scroll layers of saved scenes: which frames carry a layer set, the stored
// frame each set was made for, the scroll state of every frame's layers in
// each stored frame, the tiles chosen, wished and painted for a scrolled
// frame, and places recorded under one scroll state found under another.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// More idle sets than this are dropped, least recently used first.
constexpr size_t kKeptSets = 24;

// Tiles that show now come before everything, then the tiles of a selected
// frame not yet scrolled, then the next screenful.
constexpr float kShowingFirst = -2'000'000, kSelectedNext = -1'000'000, kAheadLast = -500'000;

// An empty state means that each layer sits at its captured offset. It lives at namespace scope
// because scrollOf returns a reference to it.
const ScrollState kAsCaptured{};

fw::Rect fwRectOf(const Rect& r) {
  return {static_cast<float>(r.X), static_cast<float>(r.Y), static_cast<float>(r.W), static_cast<float>(r.H)};
}

}  // namespace

// True when the layer found at the point is the given one or lies inside it. Content covered by
// another layer, such as a bar over a list, is therefore a miss, as is a point where nothing is
// found.
bool hitsLayer(const uiscene::Scene& s, const ScrollState& st, int64_t layer, double x, double y) {
  const auto [hit, ok] = s.At(st, x, y);
  return ok && s.Inside(hit.Layer, layer);
}

// --- the sets and states

const State::layerSet* State::setOf(int i) const {
  if (i < 0 || i >= static_cast<int>(frames.size()) || frames[i].Card) return nullptr;
  auto it = layers.find(frames[i].ID);
  // A set made for another stored frame stays in the map but is not used. If the frame goes back
  // to that State, the set applies again.
  if (it == layers.end() || !it->second.scene || it->second.madeFor != frames[i].State) return nullptr;
  return &it->second;
}

// Offsets are keyed by frame ID and State together, so each stored frame keeps its own. The
// reference may point into the scrolls map: copy it before a putScroll for the same frame.
const ScrollState& State::scrollOf(int i) const {
  if (i < 0 || i >= static_cast<int>(frames.size())) return kAsCaptured;
  auto it = scrolls.find({frames[i].ID, frames[i].State});
  return it == scrolls.end() ? kAsCaptured : it->second;
}

// Asks the scene instead of testing for an empty state, because a stored offset of {0, 0} or one
// for an unknown layer moves nothing. Without a usable set the answer is false.
bool State::layerMoved(int i) const {
  const layerSet* set = setOf(i);
  return set && set->scene->Moved(scrollOf(i));
}

// The live frame is never painted from tiles, even when its layers have moved.
bool State::shownLayers(int i) const { return i != live && layerMoved(i); }

void State::putScroll(int i, ScrollState st) {
  if (i < 0 || i >= static_cast<int>(frames.size())) return;
  std::pair<std::string, std::string> key{frames[i].ID, frames[i].State};
  // Empty states are erased, so a missing entry and an empty one mean the same. Other offsets are
  // stored as given, even those past the content's end.
  if (st.empty()) scrolls.erase(key);
  else scrolls[std::move(key)] = std::move(st);
  redraw();
}

// Removes idle sets until kKeptSets remain, never the one named by keep. Scrolled frames are
// passed over, so the map can stay above the limit: with 24 scrolled sets and a 25th just added,
// nothing goes.
void State::trimLayers(const std::string& keep) {
  while (layers.size() > kKeptSets) {
    auto drop = layers.end();
    for (auto it = layers.begin(); it != layers.end(); ++it) {
      if (it->first == keep) continue;
      // A scrolled frame keeps its set.
      auto at = index.find(it->first);
      // Comparing addresses checks that this set is the one in use for the frame's present State.
      // A set made for another State can go, and so can one whose frame has left the index.
      if (at != index.end() && setOf(at->second) == &it->second && layerMoved(at->second)) continue;
      if (drop == layers.end() || it->second.used < drop->second.used) drop = it;
    }
    // Everything left is either scrolled or the set to keep; without this return the loop would
    // never end.
    if (drop == layers.end()) return;
    layers.erase(drop);
  }
}

// Unknown frames and cards are ignored. A null scene removes the set but leaves the stored scroll
// state, which applies again when a new set arrives.
void Canvas::SetLayers(const std::string& frame, std::shared_ptr<const uiscene::Scene> scene, TileRefs tiles) {
  State& s = *s_;
  auto it = s.index.find(frame);
  if (it == s.index.end() || s.frames[it->second].Card) return;
  if (!scene) {
    s.layers.erase(frame);
  } else {
    // Raised before the stamp, so the new set counts as more recent than all earlier ones.
    // pickLayers stamps with the current value without raising it.
    s.layerUse++;
    State::layerSet set;
    set.madeFor = s.frames[it->second].State;
    set.scene = std::move(scene);
    set.tiles = std::move(tiles);
    set.used = s.layerUse;
    // Replaces the old set whole, including its remembered image indexes and tiers, so tiles are
    // looked up afresh.
    s.layers[frame] = std::move(set);
    s.trimLayers(frame);
  }
  s.applyBudget();
  s.redraw();
}

// Reports the State the held set was made for, even if the frame now shows another one; setOf
// would hide such a set.
std::pair<std::string, bool> Canvas::LayersFor(const std::string& frame) const {
  auto it = s_->layers.find(frame);
  if (it == s_->layers.end()) return {"", false};
  return {it->second.madeFor, true};
}

ScrollState Canvas::Scroll(const std::string& frame) const {
  auto it = s_->index.find(frame);
  return it == s_->index.end() ? ScrollState{} : s_->scrollOf(it->second);
}

// No value and an empty state do the same: both erase the stored entry.
void Canvas::SetScroll(const std::string& frame, std::optional<ScrollState> state) {
  auto it = s_->index.find(frame);
  if (it == s_->index.end()) return;
  s_->putScroll(it->second, state.value_or(ScrollState{}));
}

bool Canvas::Scrolled(const std::string& frame) const {
  auto it = s_->index.find(frame);
  if (it == s_->index.end()) return false;
  // With a set in use the scene decides, so an offset of {0, 0} is not scrolled. Without one there
  // is nothing to compare with, and any stored state counts.
  if (s_->setOf(it->second)) return s_->layerMoved(it->second);
  return !s_->scrollOf(it->second).empty();
}

// --- choosing and wishing tiles

int32_t State::tileImage(layerSet& set, const std::string& hash) {
  // The tiles callback runs once per hash for each set. An answer without files is remembered too,
  // until SetLayers replaces the set.
  if (auto it = set.img.find(hash); it != set.img.end()) return it->second;
  ImageRef ref = set.tiles ? set.tiles(hash) : ImageRef{};
  // A tile with files shares the entry of any picture of the same content; one
  // without keeps an entry of its own, so it never takes another's files away.
  const bool files = std::any_of(ref.Paths.begin(), ref.Paths.end(), [](const std::string& p) { return !p.empty(); });
  ref.Hash = files ? hash : "";
  const int32_t i = store->intern("tile:" + hash, ref);
  set.img[hash] = i;
  return i;
}

// px is the width the tile takes on screen. The previous choice is passed back in, which keeps the
// tier from flipping at small changes of zoom.
lod::Tier State::tileTier(layerSet& set, const std::string& hash, double px) {
  auto [it, fresh] = set.tier.try_emplace(hash, lod::Tier{});
  it->second = lod::ChooseSticky(it->second, px);
  // In fast motion the full picture waits; the choice is remembered as made.
  if (now < fastUntil && it->second == lod::kFullTier) return 2;
  return it->second;
}

// Only asks the store for tiles and paints nothing. It covers the tiles at the present offsets,
// unless viewOf handles them, and then those just ahead in the scroll direction.
void State::warmLayers(int i, layerSet& set) {
  const frameState& f = frames[i];
  const uiscene::Scene& sc = *set.scene;
  if (sc.Viewport.W <= 0) return;
  const ScrollState& st = scrollOf(i);
  // Screen pixels per scene unit. A viewport 100 wide in a picture 200 wide, at zoom 1 and scale
  // 2, gives 4, so a tile 100 wide asks for 400 pixels.
  const double k = picRect(f).W / static_cast<double>(sc.Viewport.W) * cam.Zoom * scale;
  auto wish = [&](const uiscene::Draw& d, float prio) {
    const int32_t img = tileImage(set, d.SHA256);
    store->wishUnlessPooled(img, tileTier(set, d.SHA256, k * d.Dst.W), prio);
  };
  // For a frame painted from tiles, viewOf has already wished for these at the highest priority.
  if (!shownLayers(i))
    for (const uiscene::Draw& d : sc.Draws(st)) wish(d, kSelectedNext);
  model::Point dir{static_cast<double>(f.scrollDir[0]), static_cast<double>(f.scrollDir[1])};
  // A frame that has not been scrolled yet has no direction, so downward is assumed.
  if (dir.X == 0 && dir.Y == 0) dir = {0, 1};
  for (const uiscene::Draw& d : sc.Ahead(st, dir)) wish(d, kAheadLast);
}

// Collects the tiles in view, with draws and bmps running in parallel. A null bitmap marks a tile
// not ready yet, which drawLayers paints as a placeholder.
std::optional<State::layerView> State::viewOf(int i, layerSet& set) {
  const uiscene::Scene& sc = *set.scene;
  if (sc.Viewport.W <= 0 || sc.Viewport.H <= 0) return std::nullopt;
  const double k = picRect(frames[i]).W / static_cast<double>(sc.Viewport.W) * cam.Zoom * scale;
  layerView v;
  v.draws = sc.Draws(scrollOf(i));
  v.bmps.reserve(v.draws.size());
  for (const uiscene::Draw& d : v.draws) {
    const int32_t img = tileImage(set, d.SHA256);
    const lod::Tier t = tileTier(set, d.SHA256, k * d.Dst.W);
    store->wishUnlessPooled(img, t, kShowingFirst);
    entry* e = store->pick(img, t);
    v.bmps.push_back(e ? e->bmp : nullptr);
    if (v.bmps.back()) v.loaded++;
  }
  warmLayers(i, set);
  // With nothing loaded there is no view, and the frame keeps its own picture instead of turning
  // into placeholders. The wishes are already made by now, so a later pass can find the tiles.
  if (v.loaded == 0) return std::nullopt;
  return v;
}

void State::pickLayers() {
  // Views are rebuilt from nothing on each pass, so frames that left the screen or scrolled back
  // drop out.
  views.clear();
  if (layers.empty()) return;
  for (int i : visible) {
    // setOf is const, but choosing tiles fills the set's img and tier maps and its use stamp.
    auto* set = const_cast<layerSet*>(setOf(i));
    if (!set) continue;
    if (shownLayers(i)) {
      set->used = layerUse;
      if (auto v = viewOf(i, *set)) views[i] = std::move(*v);
    } else if (selOrder.size() == 1 && selOrder[0] == i) {
      warmLayers(i, *set);
    }
  }
}

// --- painting

void State::drawLayers(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  for (const auto& [i, v] : views) {
    // Frames or scroll states may have changed since the views were picked. shownLayers also
    // guarantees that setOf below is not null.
    if (i >= static_cast<int>(frames.size()) || !shownLayers(i)) continue;
    const layerSet* set = setOf(i);
    const double vw = static_cast<double>(set->scene->Viewport.W), vh = static_cast<double>(set->scene->Viewport.H);
    Rect R = screen(picRect(frames[i]));
    R.X += box.x;
    R.Y += box.y;
    if (R.Empty()) continue;
    // Scene units to screen. With a viewport 200 high shown 400 high at y 100, a tile at content
    // 100 scrolled by 50 lands at 50 × 2 + 100 = 200.
    const double sx = R.W / vw, sy = R.H / vh;
    // Corners mapped one by one, so neighbouring tiles meet without gaps.
    auto map = [&](const model::Rect& r) {
      const double x0 = r.X * sx + R.X, x1 = (r.X + r.W) * sx + R.X;
      const double y0 = r.Y * sy + R.Y, y1 = (r.Y + r.H) * sy + R.Y;
      return fw::Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                      static_cast<float>(y1 - y0)};
    };
    const float radius = rounded(cam.Zoom) ? static_cast<float>(frameRadiusOf(frames[i].Rect) * cam.Zoom) : 0;
    // Applied to tiles and placeholders alike, so a scrolled frame dims along with the rest under
    // the veil.
    const double fade = veiled(i) ? veilAlpha() : 1;
    p.PushClip(fwRectOf(R), radius);
    // The inner loop advances k, always by at least one. Consecutive draws of one layer share the
    // clip of the first, and the scene's painting order is kept.
    for (size_t k = 0; k < v.draws.size();) {
      const int64_t layer = v.draws[k].Layer;
      p.PushClip(map(v.draws[k].Clip));
      for (; k < v.draws.size() && v.draws[k].Layer == layer; k++) {
        const fw::Rect dst = map(v.draws[k].Dst);
        if (v.bmps[k]) p.Image(*v.bmps[k], dst, static_cast<float>(fade));
        else p.FillRect(dst, withAlpha(pal.placeholder, fade));
      }
      p.Pop();
    }
    p.Pop();
  }
}

// --- places under another scroll state

std::tuple<bool, double, double> State::scenePoint(int i, const layerSet& set, double x, double y) const {
  const Rect P = screen(picRect(frames[i]));
  // An empty rectangle would make the divisions below fail. For a point outside the picture the
  // scene position is still computed, and the flag tells the two apart.
  if (P.Empty()) return {false, 0, 0};
  const double fx = (x - P.X) / P.W, fy = (y - P.Y) / P.H;
  return {P.Contains(x, y), fx * set.scene->Viewport.W, fy * set.scene->Viewport.H};
}

// Carries a box, in fractions of the picture, from one scroll state to another. The layer under
// the box's centre in the old state decides what it moves with; the result is false when that
// content is out of view or covered.
std::pair<bool, Rect> State::followBox(int i, const ScrollState& from, const ScrollState& to, const Rect& box) const {
  if (from == to) return {true, box};
  const layerSet* set = setOf(i);
  // Without a set nothing can be moved. A box recorded as captured stays where it is, and one
  // recorded while scrolled is not shown.
  if (!set) return {from.empty(), from.empty() ? box : Rect{}};
  const uiscene::Scene& sc = *set->scene;
  const double vw = static_cast<double>(sc.Viewport.W), vh = static_cast<double>(sc.Viewport.H);
  const double cx = (box.X + box.W / 2) * vw, cy = (box.Y + box.H / 2) * vh;
  const auto [hit, ok] = sc.At(from, cx, cy);
  if (!ok) return {false, {}};
  model::Rect out;
  // A box without area is a single point, as pins without areas pass in, and is looked up as a
  // point. The negated tests also catch NaN.
  if (!(box.W * vw > 0) || !(box.H * vh > 0)) {
    const auto [at, inside] = sc.Where(to, hit.Layer, hit.X, hit.Y);
    if (!inside) return {false, {}};
    out = {at.X, at.Y, 0, 0};
  } else {
    // cx - hit.X and cy - hit.Y turn viewport positions into the layer's content. With a list
    // scrolled by 20, a centre at 70 hits content 90, so the box's top moves down by 20.
    const model::Rect in{box.X * vw - (cx - hit.X), box.Y * vh - (cy - hit.Y), box.W * vw, box.H * vh};
    const auto [shown, any] = sc.Show(to, hit.Layer, in);
    if (!any) return {false, {}};
    out = shown;
  }
  // Being within the layer's view is not enough: list content 90 can come back to a place that
  // lies under a bar.
  if (!hitsLayer(sc, to, hit.Layer, out.X + out.W / 2, out.Y + out.H / 2)) return {false, {}};
  return {true, Rect{out.X / vw, out.Y / vh, out.W / vw, out.H / vh}};
}

std::pair<Pin, bool> State::pinNow(const Pin& p) const {
  auto it = index.find(p.Frame);
  // A pin on an unknown frame is returned unchanged and counted as shown.
  if (it == index.end()) return {p, true};
  const ScrollState& now = scrollOf(it->second);
  const ScrollState& was = p.Scroll ? *p.Scroll : kAsCaptured;
  if (was == now) return {p, true};
  if (p.Areas.empty()) {
    // When shown is false, the returned position is only a zero, so callers must check the flag
    // first.
    const auto [shown, at] = followBox(it->second, was, now, Rect{p.X, p.Y, 0, 0});
    Pin moved = p;
    moved.X = at.X;
    moved.Y = at.Y;
    return {moved, shown};
  }
  Pin moved = p;
  moved.Areas.clear();
  for (const Rect& a : p.Areas)
    if (const auto [shown, r] = followBox(it->second, was, now, a); shown) moved.Areas.push_back(r);
  // Areas out of view are left out, and the pin moves to the centre of the first one remaining. If
  // none is left, the original pin comes back with its areas intact.
  if (moved.Areas.empty()) return {p, false};
  std::tie(moved.X, moved.Y) = moved.Areas[0].Center();
  return {moved, true};
}

// Gives no value when no layer has moved, which pinNow and draftNow read as the captured state.
std::optional<ScrollState> State::dropScroll(int i) const {
  if (!layerMoved(i)) return std::nullopt;
  return scrollOf(i);
}

// Shows the open draft under the present scroll state without changing the composer, so scrolling
// back restores it exactly.
State::draftView State::draftNow() const {
  draftView v;
  const int i = composer.frame;
  if (!composer.open || i < 0 || i >= static_cast<int>(frames.size())) return v;
  const ScrollState& now = scrollOf(i);
  const ScrollState& was = composer.scroll ? *composer.scroll : kAsCaptured;
  if (was == now) return {composer.areas, true, composer.x, composer.y};
  if (composer.areas.empty()) {
    const auto [shown, at] = followBox(i, was, now, Rect{composer.x, composer.y, 0, 0});
    return {{}, shown, at.X, at.Y};
  }
  bool anchored = false;
  for (const Rect& a : composer.areas) {
    const auto [shown, r] = followBox(i, was, now, a);
    // Unlike pinNow, this keeps an empty rectangle for a hidden area, so indexes still match
    // composer.areas. The draft is ok while at least one area shows.
    v.areas.push_back(shown ? r : Rect{});
    v.ok = v.ok || shown;
    if (shown && !anchored && !r.Empty()) {
      std::tie(v.x, v.y) = r.Center();
      anchored = true;
    }
  }
  return v;
}

// The reverse of draftNow: a box drawn now is carried back to the state the draft was opened in.
// With the draft at 30, the list now at 50 and a viewport 200 high, a top of 0.05 is content 60,
// which is stored as 30 / 200 = 0.15.
std::pair<bool, Rect> State::toDraft(const Rect& box) const {
  const int i = composer.frame;
  if (i < 0 || i >= static_cast<int>(frames.size())) return {false, {}};
  return followBox(i, scrollOf(i), composer.scroll ? *composer.scroll : kAsCaptured, box);
}

}  // namespace tandrel::ui::canvas
