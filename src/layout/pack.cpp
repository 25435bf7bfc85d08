// Packing the sections into side-by-side columns toward the aspect, one
// journey at a time: new sections are placed, the gap grows when titles would
// not fit, and a map that drifts out of shape is relieved or poured again.
#include <algorithm>
#include <cmath>

#include "layout/internal/forest.h"

namespace tandrel::layout {

namespace {

// Reshaping stops improving long before this; it only keeps a pathological
// input from going round for ever.
constexpr int kMaxReshapesPerSettle = 64;

}  // namespace

void Forest::settle() {
  Plan& plan = packer.plan;
  if (!incremental || (packer.stale > 0 && packer.stale * 8 >= int64_t(nodes.size()))) {
    remeasure();
    layoutPlan();
    packer.stale = 0;
  }
  size_t a = plan.columns.size();
  for (size_t i = 0; i < packer.waiting.size(); ++i) placeSection(packer.waiting[i]);
  packer.waiting.clear();
  if (plan.pieces.empty()) return;
  roomForTitles();
  double x = plan.shape();
  if (!outOfShape(x)) return;
  if (packer.triedAt > 0 && distance(x, packer.triedAt) < std::log(1.02)) return;
  for (int i = 0; i < kMaxReshapesPerSettle && reshape(a, x); ++i) {
    roomForTitles();
    x = plan.shape();
    if (!outOfShape(x)) break;
  }
  packer.triedAt = x;
}

bool Forest::outOfShape(double x) const {
  return x < packer.aspect / 1.1 || distance(x, packer.aspect) > std::log(1.25);
}

void Forest::placeSection(int32_t g) {
  Plan& plan = packer.plan;
  orderRows(g);
  Group& group = groups[g];
  Span all = span(g, 0, int32_t(group.rows.size()));
  double e = all.h, d = all.right, f = d + kColumnPad;
  size_t n = plan.columns.size();
  size_t k = n;
  if (n > 0) {
    // The lowest column wide enough, or the last when none is.
    size_t c = n - 1;
    for (size_t i = 0; i < n; ++i)
      if (plan.columns[i].w >= f && plan.columns[i].h < plan.columns[c].h) c = i;
    const Column& col = plan.columns[c];
    double below = (plan.w + std::max(f - col.w, 0.0)) /
                   std::max(plan.h, packer.gap + col.h + e);
    double beside = (kColumnGap + plan.w + std::max(f, plan.w / double(n))) / std::max(plan.h, e);
    double da = distance(below, packer.aspect), db = distance(beside, packer.aspect);
    k = c;
    // A column opens only when it brings the shape into tolerance and
    // stacking cannot.
    if (da > std::log(1.25) && db < da && db <= std::log(1.25)) k = n;
  }
  if (k == n) {
    plan.columns.push_back({});
    if (n > 0) plan.w += kColumnGap;
    packer.opened = plan.w + f;
  }
  Piece piece;
  piece.group = g;
  piece.first = group.rows[0];
  piece.column = int32_t(k);
  piece.h = e;
  piece.right = d;
  auto at = std::upper_bound(plan.pieces.begin(), plan.pieces.end(), g,
                             [](int32_t v, const Piece& p) { return v < p.group; });
  if (at != plan.pieces.end()) {
    plan.pieces.insert(at, std::move(piece));
    layoutPlan();
    return;
  }
  Column& col = plan.columns[k];
  piece.top = col.h + (col.count > 0 ? packer.gap : 0);
  int32_t index = int32_t(plan.pieces.size());
  group.lastPiece = index;
  for (int32_t lane : group.rows) lanes[lane].piece = index;
  col.h = piece.top + e;
  col.count++;
  if (f > col.w) {
    plan.w += f - col.w;
    col.w = f;
  }
  plan.h = std::max(plan.h, col.h);
  plan.pieces.push_back(std::move(piece));
}

void Forest::roomForTitles() {
  const Plan& plan = packer.plan;
  double z = std::min(1328 / plan.w, 788 / plan.h);
  // An 18-pixel title at the zoom that fits the map must fit between pieces.
  if (18 / z > kHead + packer.gap && packer.gap < 2000) {
    packer.gap = std::min(std::ceil(1.6 * (kHead + packer.gap)) - kHead, 2000.0);
    layoutPlan();
  }
}

void Forest::layoutPlan() {
  Plan& plan = packer.plan;
  for (size_t g = 0; g < groups.size(); ++g) {
    orderRows(int32_t(g));
    groups[g].lastPiece = -1;
  }
  for (Column& c : plan.columns) c = Column{.least = c.least};
  for (size_t i = 0; i < plan.pieces.size(); ++i) {
    Piece& p = plan.pieces[i];
    Group& group = groups[p.group];
    p.start = lanes[p.first].row;
    bool next_same = i + 1 < plan.pieces.size() && plan.pieces[i + 1].group == p.group;
    p.end = next_same ? lanes[plan.pieces[i + 1].first].row : int32_t(group.rows.size());
    for (int32_t r = p.start; r < p.end; ++r) lanes[group.rows[r]].piece = int32_t(i);
    group.lastPiece = int32_t(i);
    Span s = span(p.group, p.start, p.end);
    p.h = s.h;
    p.right = s.right;
    Column& col = plan.columns[p.column];
    p.top = col.h + (col.count > 0 ? packer.gap : 0);
    col.h = p.top + p.h;
    col.w = std::max(col.w, p.right + kColumnPad);
    col.count++;
  }
  plan.w = 0;
  plan.h = 0;
  for (Column& c : plan.columns) {
    c.w = std::max(c.w, c.least);
    c.x = plan.w;
    plan.w += c.w + kColumnGap;
    plan.h = std::max(plan.h, c.h);
  }
  if (!plan.columns.empty()) plan.w -= kColumnGap;
}

Plan& Forest::finish() {
  remeasure();
  layoutPlan();
  return packer.plan;
}

bool Forest::reshape(size_t a, double x) {
  measureWhole();
  double c = distance(x, packer.aspect);
  if (x < packer.aspect && c <= std::log(2) && relieveSome(c)) {
    packer.plan.reshapes++;
    return true;
  }
  if (c > std::log(1.35) && pourAgain(a, x, c)) {
    packer.plan.reshapes++;
    return true;
  }
  return false;
}

}  // namespace tandrel::layout
