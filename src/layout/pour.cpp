// Pouring every section into columns afresh under a height limit, the limit
// searched upwards from 1000 until the poured shape comes down to the aspect.
#include <algorithm>
#include <cmath>

#include "layout/internal/forest.h"

namespace tandrel::layout {

// Finds a height limit under which all sections, poured into columns from left to right, come near
// the aspect, and replaces the plan when that is a clear gain. pourAgain gets the limit from
// bestPour, which searches with whole sections first and with split ones if that misses. Searching
// runs flow without a plan, for the shape alone; the chosen limit is then flowed once more to
// record pieces. Row order and wholeH must be up to date beforehand, as flow and search only read
// them.
void Forest::measureWhole() {
  for (size_t g = 0; g < groups.size(); ++g) {
    orderRows(int32_t(g));
    Group& group = groups[g];
    group.wholeH = group.rows.empty() ? 0 : span(int32_t(g), 0, int32_t(group.rows.size())).h;
  }
}

// Returns the tallest column's height and the last column's right edge. c and d are the open
// column's height and width, s its left edge; c == 0 means it is still empty.
Span Forest::flow(bool whole, Plan* out, double limit) const {
  int32_t k = 0;
  double c = 0, d = 0, s = 0, b = 0, e = 0;
  double gap = packer.gap;
  auto close = [&] {
    if (out) out->columns.push_back({});
    k++;
    e = s + d;
    s += d + kColumnGap;
    b = std::max(b, c);
    c = 0;
    d = 0;
  };
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const Group& group = groups[gi];
    int32_t g = int32_t(gi);
    int32_t n = int32_t(group.rows.size());
    if (n == 0) continue;
    // Up to 5 rows cannot be split into two parts of 3, so such a section stays whole even above
    // the limit.
    bool stays_whole = n <= 5 || (whole && limit >= group.wholeH);
    if (stays_whole && c > 0 && limit < gap + c + group.wholeH) close();
    int32_t j = 0;
    while (j < n) {
      double t = c > 0 ? gap + c : 0;
      int32_t end = n;
      if (!stays_whole) {
        double sum = kHead + t;
        end = j;
        while (end < n) {
          sum += rowHeight(g, end, end == j);
          if (sum > limit) break;
          end++;
        }
        // Too few rows fit: start a new column and try again. In an empty column 3 rows are taken
        // whatever the limit, so the loop always advances.
        if (end - j < 3) {
          if (c > 0) {
            close();
            continue;
          }
          end = j + 3;
        }
        // Avoids a tail of 1 or 2 rows. With n = 10 and j = 0, end = 8 becomes 7; with j = 5, end
        // = 9 becomes 10, since 5 rows cannot be split.
        if (end < n && n - end < 3) end = n - j >= 6 ? n - 3 : n;
        end = std::min(end, n);
      }
      Span piece = span(g, j, end);
      d = std::max(d, piece.right + kColumnPad);
      if (out) {
        Piece& p = out->pieces.emplace_back();
        p.group = g;
        p.first = group.rows[j];
        p.column = k;
      }
      c = t + piece.h;
      j = end;
      if (j < n) close();
    }
  }
  if (c > 0) {
    if (out) out->columns.push_back({});
    e = s + d;
    b = std::max(b, c);
  }
  return {b, e};
}

Forest::Searched Forest::search(bool whole) const {
  double total = 0;
  for (const Group& g : groups) total += g.wholeH + packer.gap;
  double aspect = packer.aspect;
  double limit = 1000;
  Searched prev{0, 0};
  double s = 0;
  for (;;) {
    Span poured = flow(whole, nullptr, limit);
    s = poured.h > 0 ? poured.right / poured.h : prev.shape;
    // The limit grows by 8% a round, so it passes total in the end and the loop stops even if the
    // shape stays too wide.
    if (s <= 1.15 * aspect || total < limit) break;
    prev = {limit, s};
    limit *= 1.08;
  }
  // The last step may overshoot: for aspect 1.6, a shape below 1.28 gives way to the previous one
  // if that was nearer.
  if (prev.limit > 0 && s < aspect / 1.25 && distance(prev.shape, aspect) < distance(s, aspect))
    return prev;
  return {limit, s};
}

Forest::Poured Forest::bestPour() const {
  double aspect = packer.aspect;
  Searched first = search(true);
  if (first.shape > 0 && (first.shape < aspect / 1.25 || first.shape > 1.15 * aspect)) {
    Searched split = search(false);
    if (distance(split.shape, aspect) < distance(first.shape, aspect))
      return {false, split.limit, split.shape};
  }
  return {true, first.limit, first.shape};
}

bool Forest::pourAgain(size_t a, double x, double c) {
  double aspect = packer.aspect;
  Poured best = bestPour();
  double c2 = distance(best.shape, aspect);
  if (c2 > c - std::log(1.05)) return false;
  if (c2 > std::log(1.35) && c <= std::log(2)) return false;
  Plan poured;
  flow(best.whole, &poured, best.limit);
  size_t cols = poured.columns.size();
  Plan& plan = packer.plan;
  // A too-wide map loses columns only once it has grown since one opened and
  // is well off; a too-tall one gains columns only when twice too tall.
  if (x > aspect && cols < a && (plan.w <= packer.opened || x < 1.5 * aspect)) return false;
  if (x < aspect && cols > a && c <= std::log(2)) return false;
  plan.pieces = std::move(poured.pieces);
  plan.columns = std::move(poured.columns);
  layoutPlan();
  // The width at the latest change of column count, which the too-wide check above compares with.
  if (plan.columns.size() != a) packer.opened = plan.w;
  return true;
}

}  // namespace tandrel::layout
