// Scroll geometry: reach, placing every layer at the asked offsets (sticky
// layers included), and the queries answered from those placements, the
// element tree among them. Nothing is cached: each query places all layers
// afresh.
#include <algorithm>
#include <cmath>
#include <optional>

#include "uiscene/scene.h"

namespace tandrel::uiscene {
namespace {

using model::Point;
using model::Rect;

// Half away from zero: 2.5 to 3, -2.5 to -3.
double rounded(double v) { return std::round(v); }

// The lower bound is applied last, so it wins when lo exceeds hi, a case std::clamp leaves
// undefined; NaN gives lo too.
double clamp(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::max(lo, std::min(hi, v));
}

// The intersection of two rectangles; (0, 0, 0, 0) when they do not overlap.
Rect cross(const Rect& a, const Rect& b) {
  const double left = std::max(a.X, b.X), top = std::max(a.Y, b.Y);
  const double right = std::min(a.X + a.W, b.X + b.W), bottom = std::min(a.Y + a.H, b.Y + b.H);
  if (left >= right || top >= bottom) return Rect{};
  return Rect{left, top, right - left, bottom - top};
}

// Meant for results of cross, which are either all zero or have both sides above zero, so testing
// the width is enough.
bool visible(const Rect& r) { return r.W > 0; }

Rect moved(const Rect& r, const Point& by) { return Rect{r.X + by.X, r.Y + by.Y, r.W, r.H}; }

struct Span {
  double min, max;
  bool cut_low, cut_high;
};

// One axis at a time. With start 400, length 1000, view 800 and content 3000 the captured range is
// 400 to 1400, so min is 400, max is 1400 - 800 = 600, and both ends are cut.
Span span(double start, double length, double view, double content, double recorded) {
  // Content up to one unit larger than the box counts as fixed; both limits become the recorded
  // offset, so a request cannot move the layer.
  if (content <= view + 1) return {recorded, recorded, false, false};
  const double lo = std::max(start, 0.0), hi = std::min(start + length, content);
  Span s{lo, hi - view, start > 1, start + length < content - 1};
  // A captured range no larger than the box cannot scroll.
  if (lo >= hi - view) s.min = s.max = recorded;
  return s;
}

// One layer at a State: where its content point (0, 0) lands on the screen,
// and the part of the screen it may paint.
struct Placed {
  Point origin;
  Rect clip;
};

}  // namespace

// Rounds the two corners, not the size: x 0.4 with width 10.2 covers 0 to 11, since 10.6 rounds
// up. A negative size gives swapped corners, put back in order below.
PixelRect Pixels(const Rect& r) {
  // Whole numbers far beyond any screen are held where the cast is defined.
  auto px = [](double v) -> int64_t {
    constexpr double kFar = 4611686018427387904.0;  // 2^62
    // NaN would pass through std::clamp unchanged, and casting it to an integer is undefined.
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(rounded(v), -kFar, kFar));
  };
  int64_t x0 = px(r.X), y0 = px(r.Y), x1 = px(r.X + r.W), y1 = px(r.Y + r.H);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  return PixelRect{x0, y0, x1, y1};
}

// Without a captured range the whole content counts as captured, so no side is cut.
uiscene::Reach Scene::Reach(int64_t layer) const {
  const Layer& l = Layers[layer];
  double sx = 0, sw = l.Content.W, sy = 0, sh = l.Content.H;
  if (l.Captured) {
    sx = l.Captured->X;
    sw = l.Captured->W;
    sy = l.Captured->Y;
    sh = l.Captured->H;
  }
  const Span h = span(sx, sw, l.Box.W, l.Content.W, l.Scroll.X);
  const Span v = span(sy, sh, l.Box.H, l.Content.H, l.Scroll.Y);
  uiscene::Reach r;
  r.Min = Point{h.min, v.min};
  r.Max = Point{h.max, v.max};
  r.CutLeft = h.cut_low;
  r.CutRight = h.cut_high;
  r.CutTop = v.cut_low;
  r.CutBottom = v.cut_high;
  return r;
}

// A recorded scroll is returned as it is, even outside the reach; only an asked offset is clamped,
// and a NaN in it becomes the minimum.
Point Scene::Offset(const State& state, int64_t layer) const {
  const Layer& l = Layers[layer];
  auto it = state.find(l.ID);
  if (it == state.end()) return l.Scroll;
  const uiscene::Reach r = Reach(layer);
  return Point{clamp(it->second.X, r.Min.X, r.Max.X), clamp(it->second.Y, r.Min.Y, r.Max.Y)};
}

namespace {

// Every layer placed at the State, in layer order, so a parent is placed
// before its children.
std::vector<Placed> place(const Scene& s, const State& state) {
  std::vector<Placed> out(s.Layers.size());
  const Rect screen{0, 0, static_cast<double>(s.Viewport.W), static_cast<double>(s.Viewport.H)};
  for (size_t i = 0; i < s.Layers.size(); ++i) {
    const Layer& l = s.Layers[i];
    Rect box = l.Box;
    Rect parent_clip = screen;
    const int64_t p = l.Parent.empty() ? -1 : s.Index(l.Parent);
    // A parent counts only if it comes earlier in the list, since its placement must already be in
    // out. Otherwise the box is taken as screen coordinates and clipped to the screen alone.
    if (p >= 0 && p < static_cast<int64_t>(i)) {
      if (l.Sticky) {
        // Held inside the parent's scroll port, in the parent's content coordinates.
        const Point po = s.Offset(state, p);
        // Rounded like the parent's origin, or a stuck layer would sit a fraction off the edge it
        // sticks to.
        const double sx = rounded(po.X), sy = rounded(po.Y);
        const double pw = s.Layers[p].Box.W, ph = s.Layers[p].Box.H;
        const Sticky& st = *l.Sticky;
        const Rect& w = st.Within;
        // Bottom runs before top and right before left, so top and left have the last word. Within
        // limits the shift: with the page at 1200, top 0, a bar 60 high and Within ending at 1200,
        // the bar stops at 1140 and lands at -60 on the screen.
        if (st.Bottom) box.Y = std::min(box.Y, std::max(sy + ph - *st.Bottom - box.H, w.Y));
        if (st.Top) box.Y = std::max(box.Y, std::min(sy + *st.Top, w.Y + w.H - box.H));
        if (st.Right) box.X = std::min(box.X, std::max(sx + pw - *st.Right - box.W, w.X));
        if (st.Left) box.X = std::max(box.X, std::min(sx + *st.Left, w.X + w.W - box.W));
      }
      box = moved(box, out[p].origin);
      parent_clip = out[p].clip;
    }
    const Point o = s.Offset(state, static_cast<int64_t>(i));
    // Cutting by the parent's clip carries down the chain: under a parent with an empty clip a
    // child's clip is empty too.
    out[i].clip = cross(box, parent_clip);
    // Rounding the offset moves content by whole pixels: a box at y 100 scrolled by 10.5 puts the
    // origin at 89.
    out[i].origin = Point{box.X - rounded(o.X), box.Y - rounded(o.Y)};
  }
  return out;
}

Rect destination(const Placed& p, const Tile& t) { return moved(t.Rect(), p.origin); }

double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

// Compares the resulting offsets, so an entry equal to the recorded scroll, or clamped back to it,
// is no move.
bool Scene::Moved(const State& state) const {
  for (size_t i = 0; i < Layers.size(); ++i) {
    if (Offset(state, static_cast<int64_t>(i)) != Layers[i].Scroll) return true;
  }
  return false;
}

Rect Scene::Port(const State& state, int64_t layer) const { return place(*this, state)[layer].clip; }

// Painting the list in order puts later layers on top. Dst stays uncut where a picture overhangs
// the clip, so the painter has to apply Clip.
std::vector<Draw> Scene::Draws(const State& state) const {
  const std::vector<Placed> placed = place(*this, state);
  std::vector<Draw> out;
  for (size_t i = 0; i < Layers.size(); ++i) {
    const Placed& p = placed[i];
    if (!visible(p.clip)) continue;
    for (const Tile& t : Layers[i].Tiles) {
      const Rect dst = destination(p, t);
      if (visible(cross(dst, p.clip))) out.push_back(Draw{static_cast<int64_t>(i), t.SHA256, dst, p.clip});
    }
  }
  return out;
}

// Finds pictures now outside the clip that one full view further on would meet. Only the sign of
// direction counts: down turns a clip of 0 to 800 into 800 to 1600. A zero direction leaves next
// equal to the clip, so nothing qualifies.
std::vector<Draw> Scene::Ahead(const State& state, Point direction) const {
  const std::vector<Placed> placed = place(*this, state);
  const double sx = sign(direction.X), sy = sign(direction.Y);
  std::vector<Draw> out;
  for (size_t i = 0; i < Layers.size(); ++i) {
    const Placed& p = placed[i];
    if (!visible(p.clip) || !Reach(static_cast<int64_t>(i)).Moves()) continue;
    const Rect next{p.clip.X + p.clip.W * sx, p.clip.Y + p.clip.H * sy, p.clip.W, p.clip.H};
    for (const Tile& t : Layers[i].Tiles) {
      const Rect dst = destination(p, t);
      if (!visible(cross(dst, p.clip)) && visible(cross(dst, next))) {
        out.push_back(Draw{static_cast<int64_t>(i), t.SHA256, dst, p.clip});
      }
    }
  }
  return out;
}

// Walks the layers from the top down. One without a picture under the point lets it through to the
// layer below, so a bare box catches nothing.
std::pair<Hit, bool> Scene::At(const State& state, double x, double y) const {
  const std::vector<Placed> placed = place(*this, state);
  for (size_t i = Layers.size(); i-- > 0;) {
    const Placed& p = placed[i];
    if (!p.clip.Contains(x, y)) continue;
    const double cx = x - p.origin.X, cy = y - p.origin.Y;
    for (const Tile& t : Layers[i].Tiles) {
      if (t.Rect().Contains(cx, cy)) return {Hit{static_cast<int64_t>(i), cx, cy}, true};
    }
  }
  return {Hit{}, false};
}

std::pair<Rect, bool> Scene::Show(const State& state, int64_t layer, const Rect& box) const {
  const Placed p = place(*this, state)[layer];
  const Rect r = cross(moved(box, p.origin), p.clip);
  return {r, visible(r)};
}

std::pair<Point, bool> Scene::Where(const State& state, int64_t layer, double x, double y) const {
  const Placed p = place(*this, state)[layer];
  const Point at{x + p.origin.X, y + p.origin.Y};
  return {at, p.clip.Contains(at.X, at.Y)};
}

// Climbs from the layer under the point through its parents until one has room in an asked
// direction; room on either axis is enough. Returns -1 when the chain ends first.
int64_t Scene::Wheel(const State& state, double x, double y, double dx, double dy) const {
  auto [hit, ok] = At(state, x, y);
  if (!ok) return -1;
  // Bounded by the layer count, as Inside is.
  int64_t i = hit.Layer;
  for (size_t steps = 0; i >= 0 && steps <= Layers.size(); ++steps) {
    const Point o = Offset(state, i);
    const uiscene::Reach r = Reach(i);
    if ((dx < 0 && o.X > r.Min.X) || (dx > 0 && o.X < r.Max.X) || (dy < 0 && o.Y > r.Min.Y) ||
        (dy > 0 && o.Y < r.Max.Y)) {
      return i;
    }
    if (Layers[i].Parent.empty()) return -1;
    i = Index(Layers[i].Parent);
  }
  return -1;
}

// Adds to the clamped offset, so an entry far past the end does not have to be scrolled back
// first.
State Scene::Scroll(const State& state, int64_t layer, double dx, double dy) const {
  const Point o = Offset(state, layer);
  const uiscene::Reach r = Reach(layer);
  State next = state;
  next[Layers[layer].ID] = Point{clamp(o.X + dx, r.Min.X, r.Max.X), clamp(o.Y + dy, r.Min.Y, r.Max.Y)};
  return next;
}

namespace {

// An element that leaves its parent's layer: it goes to the top of the tree.
struct Lifted {
  int64_t layer;
  model::TreeNode node;
};

// State of one conversion: placed runs parallel to scene.Layers, and lifted gathers elements from
// the whole recursion for Tree to attach at the top.
struct TreeBuild {
  const Scene& scene;
  std::vector<Placed> placed;
  std::vector<Lifted> lifted;

  int64_t layerOf(const Node& n, int64_t inherited) const {
    if (n.Layer.empty()) return inherited;
    const int64_t k = scene.Index(n.Layer);
    return k >= 0 ? k : inherited;
  }

  // Converts children first, since an element without visible bounds survives only if a child
  // stays under it. A lifted child does not count, so a group holding nothing else disappears
  // while that child is kept.
  std::optional<model::TreeNode> node(const Node& n, int64_t inherited) {
    const int64_t li = layerOf(n, inherited);
    model::TreeNode t;
    t.Name = n.Name;
    t.Role = n.Role;
    t.Label = n.Label;
    t.ID = n.ID;
    t.File = n.File;
    t.Line = n.Line;
    if (n.Bounds) {
      const Rect r = cross(moved(*n.Bounds, placed[li].origin), placed[li].clip);
      if (visible(r)) t.Bounds = r;
    }
    bool took = false;
    for (const Node& c : n.Children) {
      std::optional<model::TreeNode> converted = node(c, li);
      if (!converted) continue;
      const int64_t cl = layerOf(c, li);
      if (scene.Inside(cl, li)) {
        t.Children.push_back(std::move(*converted));
        took = true;
      } else {
        lifted.push_back(Lifted{cl, std::move(*converted)});
      }
    }
    if (!t.Bounds && !took) return std::nullopt;
    return t;
  }

  // The smallest rectangle holding the layer's pictures on the screen, clipped.
  std::optional<Rect> painted(int64_t layer) const {
    const Layer& l = scene.Layers[layer];
    if (l.Tiles.empty()) return std::nullopt;
    const Placed& p = placed[layer];
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Tile& t : l.Tiles) {
      const Rect d = destination(p, t);
      x0 = std::min(x0, d.X);
      y0 = std::min(y0, d.Y);
      x1 = std::max(x1, d.X + d.W);
      y1 = std::max(y1, d.Y + d.H);
    }
    const Rect r = cross(Rect{x0, y0, x1 - x0, y1 - y0}, p.clip);
    if (!visible(r)) return std::nullopt;
    return r;
  }
};

}  // namespace

model::UITree Scene::Tree(const State& state) const {
  model::UITree tree;
  tree.Schema = std::string(model::kTreeSchema);
  tree.Width = Viewport.W;
  tree.Height = Viewport.H;
  if (!Nodes) return tree;
  TreeBuild b{*this, place(*this, state), {}};
  // Elements without a layer fall to layer 0, so a scene with nodes needs at least one layer.
  std::optional<model::TreeNode> root = b.node(*Nodes, 0);
  if (b.lifted.empty()) {
    tree.Root = std::move(root);
    return tree;
  }
  // Layer index is paint order; the stable sort keeps elements of one layer in the order they were
  // lifted.
  std::stable_sort(b.lifted.begin(), b.lifted.end(),
                   [](const Lifted& x, const Lifted& y) { return x.layer < y.layer; });
  model::TreeNode top;
  if (root) top.Children.push_back(std::move(*root));
  for (Lifted& e : b.lifted) {
    model::TreeNode wrapper;
    wrapper.Bounds = b.painted(e.layer);
    wrapper.Children.push_back(std::move(e.node));
    top.Children.push_back(std::move(wrapper));
  }
  tree.Root = std::move(top);
  return tree;
}

}  // namespace tandrel::uiscene
