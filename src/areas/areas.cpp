// Visibility by rectangle subtraction over a UI tree: a later sibling paints
// over an earlier one, a bounded node clips what lies inside it.
#include "areas/areas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace tandrel::areas {
namespace {

using model::Rect;
using model::TreeNode;
using model::UITree;

// Every emptiness test allows this much.
constexpr double kTolerance = 1e-6;

bool counts(const Rect& r) { return r.W > kTolerance && r.H > kTolerance; }

double right(const Rect& r) { return r.X + r.W; }
double bottom(const Rect& r) { return r.Y + r.H; }

// Whether inner lies wholly within outer, edges compared as given.
bool within(const Rect& inner, const Rect& outer) {
  return outer.X <= inner.X && outer.Y <= inner.Y && right(inner) <= right(outer) &&
         bottom(inner) <= bottom(outer);
}

// The rectangles painted over a node, in order: the ones its ancestors
// inherited (parent), then the first n of what its later siblings paint.
struct Cover {
  const Cover* parent = nullptr;
  const std::vector<Rect>* painted = nullptr;
  size_t n = 0;

  // Calls f for each rectangle in order until f returns false; false then.
  template <class F>
  bool each(F&& f) const {
    if (parent && !parent->each(f)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (!f((*painted)[i])) return false;
    }
    return true;
  }
};

// The node's bounds within the clip, or the clip for a node without bounds;
// nothing when too little of it is inside.
std::optional<Rect> inside(const TreeNode& node, const Rect& clip) {
  if (!node.Bounds) return clip;
  const Rect& b = *node.Bounds;
  const double x = std::max(clip.X, b.X), y = std::max(clip.Y, b.Y);
  const Rect r{x, y, std::min(right(clip), right(b)) - x, std::min(bottom(clip), bottom(b)) - y};
  if (!counts(r)) return std::nullopt;
  return r;
}

// What a subtree paints within the clip: a bounded node its clipped box, a
// node without bounds what its children paint.
void paints(const TreeNode& node, const Rect& clip, std::vector<Rect>& out) {
  if (node.Bounds) {
    if (auto r = inside(node, clip)) out.push_back(*r);
    return;
  }
  for (const TreeNode& c : node.Children) paints(c, clip, out);
}

// The covers of each child, built in one pass from the last child to the first.
struct ChildCovers {
  std::vector<Rect> painted;
  std::vector<size_t> n;

  ChildCovers(const TreeNode& node, const Rect& clip) : n(node.Children.size()) {
    for (size_t i = node.Children.size(); i-- > 0;) {
      n[i] = painted.size();
      paints(node.Children[i], clip, painted);
    }
  }
  Cover of(size_t i, const Cover& above) const { return Cover{&above, &painted, n[i]}; }
};

bool overlap(const Rect& q, const Rect& p) {
  return p.X < right(q) && q.X < right(p) && p.Y < bottom(q) && q.Y < bottom(p);
}

// What remains of q once p is taken away: up to four pieces.
void subtract(const Rect& q, const Rect& p, std::vector<Rect>& out) {
  if (!overlap(q, p)) {
    out.push_back(q);
    return;
  }
  const double top = std::max(q.Y, p.Y), bot = std::min(bottom(q), bottom(p));
  const double left = std::max(q.X, p.X), rt = std::min(right(q), right(p));
  const Rect pieces[] = {
      {q.X, q.Y, q.W, top - q.Y},
      {q.X, bot, q.W, bottom(q) - bot},
      {q.X, top, left - q.X, bot - top},
      {rt, top, right(q) - rt, bot - top},
  };
  for (const Rect& r : pieces) {
    if (counts(r)) out.push_back(r);
  }
}

bool visible(const Rect& r, const Cover& cover) {
  std::vector<Rect> pieces{r}, next;
  return cover.each([&](const Rect& p) {
    next.clear();
    for (const Rect& q : pieces) subtract(q, p, next);
    pieces.swap(next);
    return !pieces.empty();
  });
}

bool namesCode(const TreeNode& n) { return n.Bounds && !n.File.empty() && n.Line > 0; }

Rect defaultClip(const UITree& t) {
  if (t.Width > 0 && t.Height > 0) {
    return Rect{0, 0, static_cast<double>(t.Width), static_cast<double>(t.Height)};
  }
  return Rect{-3.4028234663852886e38, -3.4028234663852886e38, 6.805646932770577e38,
              6.805646932770577e38};
}

// One walk over the tree for one drawn area.
struct Walk {
  Rect area;
  std::vector<std::optional<Hit>> hits;  // reserved positions; empty ones stay empty

  struct Result {
    bool marked = false;
    int64_t height = 0;
  };

  Result mark(const TreeNode& node, const Rect& clip, const Cover& cover) {
    const std::optional<Rect> r = inside(node, clip);
    if (!r) return {};
    const bool names = namesCode(node) && visible(*r, cover);
    // Reserved now, so the node precedes everything found below it.
    const size_t at = hits.size();
    if (names) hits.emplace_back();
    Result below;
    const ChildCovers covers(node, *r);
    for (size_t i = 0; i < node.Children.size(); ++i) {
      const Result c = mark(node.Children[i], *r, covers.of(i, cover));
      if (c.marked) {
        below.marked = true;
        below.height = std::max(below.height, c.height);
      }
    }
    if (!names) return below;
    const int64_t height = below.marked ? below.height + 1 : 0;
    // A box around the whole drawing is its container, not what it points at.
    if (below.marked && within(area, *node.Bounds)) return {true, height};
    hits[at] = Hit{&node, 0, height};
    return {true, height};
  }
};

}  // namespace

std::vector<Rect> Clean(std::span<const Rect> areas) {
  std::vector<Rect> out;
  // std::clamp keeps a NaN, which then fails the comparisons below.
  auto unit = [](double v) { return std::isnan(v) ? v : std::clamp(v, 0.0, 1.0); };
  for (const Rect& a : areas) {
    const double l = unit(a.X), t = unit(a.Y), r = unit(a.X + a.W), b = unit(a.Y + a.H);
    if (!(l < r && t < b)) continue;
    if (l == a.X && t == a.Y && r == a.X + a.W && b == a.Y + a.H) {
      out.push_back(a);
    } else {
      out.push_back(Rect{l, t, r - l, b - t});
    }
  }
  return out;
}

std::vector<Hit> Nodes(const UITree* tree, std::span<const Rect> areas) {
  std::vector<Hit> out;
  if (!tree || !tree->Root) return out;
  std::unordered_map<const TreeNode*, bool> taken;
  for (size_t i = 0; i < areas.size(); ++i) {
    Walk w{areas[i], {}};
    w.mark(*tree->Root, areas[i], Cover{});
    for (const std::optional<Hit>& h : w.hits) {
      if (!h || !taken.emplace(h->Node, true).second) continue;
      out.push_back(Hit{h->Node, static_cast<int64_t>(i), h->Height});
    }
  }
  return out;
}

std::vector<Site> Sites(const UITree* tree, std::span<const Rect> areas) {
  std::vector<Site> out;
  std::map<std::pair<std::string_view, int64_t>, size_t> seen;
  for (const Hit& h : Nodes(tree, areas)) {
    auto [it, fresh] = seen.try_emplace({h.Node->File, h.Node->Line}, out.size());
    if (fresh) {
      out.push_back(Site{h.Node->File, h.Node->Line, h.Node, h.Area, h.Height});
    } else {
      out[it->second].Height = std::min(out[it->second].Height, h.Height);
    }
  }
  return out;
}

std::pair<std::vector<Site>, int64_t> Linked(std::vector<Site> sites, int64_t limit) {
  const int64_t n = static_cast<int64_t>(sites.size());
  if (limit >= n) return {std::move(sites), 0};
  struct Turn {
    int64_t height, round, area, site;
  };
  std::vector<Turn> turns;
  std::map<std::pair<int64_t, int64_t>, int64_t> rounds;  // (height, area) → sites so far
  for (int64_t i = 0; i < n; ++i) {
    const Site& s = sites[i];
    turns.push_back(Turn{s.Height, rounds[{s.Height, s.Area}]++, s.Area, i});
  }
  std::sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) {
    return std::tie(a.height, a.round, a.area) < std::tie(b.height, b.round, b.area);
  });
  std::vector<bool> keep(sites.size(), false);
  const int64_t kept = std::max<int64_t>(limit, 0);
  for (int64_t i = 0; i < kept; ++i) keep[turns[i].site] = true;
  std::vector<Site> out;
  for (int64_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(std::move(sites[i]));
  }
  return {std::move(out), n - kept};
}

struct ElementsBuilder {
  Elements& e;

  void start(const UITree* tree) { e.tree_ = tree; }

  void visit(const TreeNode& node, const Rect& clip, const Cover& cover, int64_t parent) {
    const std::optional<Rect> r = inside(node, clip);
    if (!r) return;
    if (namesCode(node) && visible(*r, cover)) {
      const int64_t k = e.Len();
      e.nodes_.push_back(&node);
      e.parent_.push_back(parent);
      e.children_.emplace_back();
      e.index_.emplace(&node, k);
      (parent < 0 ? e.top_ : e.children_[parent]).push_back(k);
      parent = k;
    }
    const ChildCovers covers(node, *r);
    for (size_t i = 0; i < node.Children.size(); ++i) {
      visit(node.Children[i], *r, covers.of(i, cover), parent);
    }
  }
};

Elements ElementsOf(const UITree* tree) {
  Elements e;
  ElementsBuilder b{e};
  b.start(tree);
  if (tree && tree->Root) b.visit(*tree->Root, defaultClip(*tree), Cover{}, -1);
  return e;
}

std::vector<int64_t> Elements::At(double x, double y) const {
  std::vector<int64_t> out;
  if (!tree_) return out;
  // NaN fails every comparison, so it counts as outside.
  if (tree_->Width > 0 && tree_->Height > 0 &&
      !(x >= 0 && x < static_cast<double>(tree_->Width) && y >= 0 &&
        y < static_cast<double>(tree_->Height))) {
    return out;
  }
  const std::vector<const TreeNode*> chain = tree_->HitTest(x, y);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (auto f = index_.find(*it); f != index_.end()) out.push_back(f->second);
  }
  return out;
}

namespace {

void place(const TreeNode& node, const Rect& clip, const Cover& cover, int64_t up,
           std::vector<Placed>& out) {
  const std::optional<Rect> r = inside(node, clip);
  if (!r) return;
  if (node.Bounds) {
    // Whole: nothing clipped away by its ancestors or the tree's size, and
    // nothing painted over any of it. The clip's edges are compared, not the
    // clipped box: its width and height are recomputed and can round away
    // from the bounds (0.1 + 0.2 - 0.1 is not 0.2).
    const bool whole =
        within(*node.Bounds, clip) && cover.each([&](const Rect& p) { return !overlap(*r, p); });
    out.push_back(Placed{&node, up, whole});
    up = static_cast<int64_t>(out.size()) - 1;
  }
  const ChildCovers covers(node, *r);
  for (size_t i = 0; i < node.Children.size(); ++i) {
    place(node.Children[i], *r, covers.of(i, cover), up, out);
  }
}

}  // namespace

std::vector<Placed> Place(const UITree* tree) {
  std::vector<Placed> out;
  if (!tree || !tree->Root) return out;
  place(*tree->Root, defaultClip(*tree), Cover{}, -1, out);
  return out;
}

}  // namespace tandrel::areas
