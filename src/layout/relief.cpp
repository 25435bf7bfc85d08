// Relief of a column arrangement grown too tall: the bottom material of the
// tall columns moves into one receiving column, the shortest or a new one,
// when that brings the shape closer to the aspect.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "layout/internal/forest.h"

namespace tandrel::layout {

namespace {

// Works out which rows or pieces to move from tall columns into one receiving column, and changes
// the plan only when the resulting shape is accepted. relieveSome picks the receiver, the shortest
// column or else a new one; relieve sheds material in a Relief, which works on its own heights and
// lists and notes each move as a Cut. applyCuts then carries the cuts out and lays the plan out
// again. Cuts name pieces by index, so a Relief is of use only until the plan changes.
struct Relief {
  Forest& f;
  int32_t target;
  bool isNew;
  // Distance from the aspect before the move; accepts requires a smaller one.
  double current;
  double wantH;
  std::vector<std::vector<int32_t>> perColumn;
  std::vector<int32_t> order;
  std::vector<double> heights;
  std::vector<Cut> cuts;
  double total = 0;
  double right = 0;

  Relief(Forest& forest, int32_t t, double c) : f(forest), target(t), current(c) {
    const Plan& plan = f.packer.plan;
    size_t n = plan.columns.size();
    isNew = size_t(t) == n;
    double w = plan.w;
    // The height that would give the aspect at the expected width: 1600 wide at aspect 1.6 wants
    // 1000. A new column is expected to add a gap and an average column's width.
    wantH = isNew ? (w / double(n) + kColumnGap + w) / f.packer.aspect : w / f.packer.aspect;
    perColumn.resize(n);
    for (size_t i = 0; i < plan.pieces.size(); ++i)
      perColumn[plan.pieces[i].column].push_back(int32_t(i));
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    // Tallest first; stable, so equal heights keep their left-to-right order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return plan.columns[a].h > plan.columns[b].h;
    });
    for (const Column& col : plan.columns) heights.push_back(col.h);
    if (!isNew) {
      total = plan.columns[t].h;
      // Kept without the pad, like a piece's right; accepts adds the pad back.
      right = plan.columns[t].w - kColumnPad;
    }
  }

  void received(double h, double r) {
    if (total > 0) total += f.packer.gap;
    total += h;
    right = std::max(right, r);
  }

  // Moves material off the bottom of column k: its bottom piece whole, or
  // the rows of that piece below the limit (at least 3 on each side).
  bool shed(int32_t k, bool whole, double limit) {
    std::vector<int32_t>& list = perColumn[k];
    if (list.empty()) return false;
    const Plan& plan = f.packer.plan;
    int32_t p = list.back();
    const Piece& piece = plan.pieces[p];
    double gap = f.packer.gap;
    if (list.size() >= 2 && !whole) {
      // An existing receiver must not grow past wantH; a new one has no such check here.
      if (!isNew && wantH < total + gap + piece.h) return false;
      list.pop_back();
      // Row -1 marks a piece that moves whole.
      cuts.push_back({p, -1});
      // The gap goes too, because another piece remains above this one.
      heights[k] -= gap + piece.h;
      received(piece.h, piece.right);
      return true;
    }
    const Group& group = f.groups[piece.group];
    int32_t rows = int32_t(group.rows.size());
    int32_t s = f.lanes[piece.first].row;
    bool next_same = size_t(p + 1) < plan.pieces.size() && plan.pieces[p + 1].group == piece.group;
    int32_t e = next_same ? f.lanes[plan.pieces[p + 1].first].row : rows;
    if (e - s < 6) return false;
    double sum = kHead;
    int32_t i = rows;
    for (int32_t r = s; r < rows; ++r) {
      sum += f.rowHeight(piece.group, r, r == s);
      if (sum > limit) {
        i = r;
        break;
      }
    }
    // For s = 0 and e = 10, a limit reached at row 2 cuts at 3, and one reached at row 9 cuts at
    // 7. With an infinite limit i stays at rows, so just the last 3 rows move.
    int32_t q = std::min(std::max(i, s + 3), e - 3);
    double kept = f.span(piece.group, s, q).h;
    Span moved = f.span(piece.group, q, e);
    if (!isNew && wantH < total + gap + moved.h) return false;
    cuts.push_back({p, q});
    heights[k] -= piece.h - kept;
    received(moved.h, moved.right);
    // A split piece's row range no longer matches the plan, so this column sheds nothing more.
    list.clear();
    return true;
  }

  bool accepts() const {
    const Plan& plan = f.packer.plan;
    double h = total;
    for (size_t k = 0; k < heights.size(); ++k)
      if (int32_t(k) != target) h = std::max(h, heights[k]);
    double w = plan.w, n = double(plan.columns.size());
    double width = isNew ? kColumnGap + w + std::max(right + kColumnPad, w / n)
                         : w + std::max(right + kColumnPad - plan.columns[target].w, 0.0);
    double aspect = f.packer.aspect;
    double d = distance(width / h, aspect);
    if (!(d < current)) return false;
    // A result more than 1.25 times too wide is taken only when the present shape is off by more
    // than 1.35.
    if (width / h > 1.25 * aspect && !(current > std::log(1.35))) return false;
    return isNew || d <= current - std::log(1.05);
  }

  // The least that can move: a bottom piece whole, else the last 3 rows.
  bool tryShed(int32_t k, bool whole) {
    // shed changes the working state before the result can be judged, so what it touches is saved
    // for a refusal.
    double saved_h = heights[k];
    std::vector<int32_t> saved_list = perColumn[k];
    if (!shed(k, whole, std::numeric_limits<double>::infinity())) return false;
    if (accepts()) return true;
    heights[k] = saved_h;
    perColumn[k] = std::move(saved_list);
    // Clearing everything restores the start because this runs only for a new column with no cuts
    // yet, where total and right begin at 0.
    cuts.clear();
    total = 0;
    right = 0;
    return false;
  }

  // Tries the tallest columns first and stops at the first accepted move.
  void takeLeast() {
    for (int32_t k : order)
      if (tryShed(k, false) || tryShed(k, true)) return;
  }
};

}  // namespace

bool Forest::relieveSome(double c) {
  const std::vector<Column>& cols = packer.plan.columns;
  size_t n = cols.size();
  int32_t t = 0;
  for (size_t i = 1; i < n; ++i)
    if (cols[i].h < cols[t].h) t = int32_t(i);
  // A refused attempt leaves the plan untouched, so the new column is tried from the same state.
  bool ok = relieve(t, c);
  if (!ok && c >= std::log(1.2)) ok = relieve(int32_t(n), c);
  if (!ok) return false;
  if (packer.plan.columns.size() != n) packer.opened = packer.plan.w;
  return true;
}

bool Forest::relieve(int32_t t, double c) {
  Relief r(*this, t, c);
  for (int32_t k : r.order) {
    if (k == t) continue;
    // One column may shed several whole pieces, until it is low enough or shed refuses.
    while (r.heights[k] > r.wantH && r.shed(k, false, r.wantH)) {
    }
  }
  if (r.cuts.empty() && r.isNew && c > std::log(1.25)) r.takeLeast();
  if (r.cuts.empty() || !r.accepts()) return false;
  applyCuts(t, std::move(r.cuts));
  return true;
}

void Forest::applyCuts(int32_t t, std::vector<Cut> cuts) {
  Plan& plan = packer.plan;
  // No column narrows in the next layout.
  for (Column& c : plan.columns) c.least = c.w;
  if (size_t(t) == plan.columns.size()) plan.columns.push_back({});
  // Highest piece index first: an insertion shifts only later pieces, so the indices in the
  // remaining cuts still hold.
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.piece > b.piece; });
  for (const Cut& cut : cuts) {
    if (cut.row == -1) {
      plan.pieces[cut.piece].column = t;
      continue;
    }
    Piece moved;
    moved.group = plan.pieces[cut.piece].group;
    moved.first = groups[moved.group].rows[cut.row];
    moved.column = t;
    // The split-off part must directly follow its piece, as layoutPlan ends a piece where the next
    // one of the same group begins.
    plan.pieces.insert(plan.pieces.begin() + cut.piece + 1, std::move(moved));
  }
  layoutPlan();
}

}  // namespace tandrel::layout
