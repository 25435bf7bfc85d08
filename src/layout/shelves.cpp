// Whole sections laid left to right on shelves so the map fits the canvas at
// close to the largest zoom; a section too tall for the chosen height limit is
// split into columns inside its own block.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "layout/internal/forest.h"
#include "layout/measure.h"

namespace tandrel::layout {

namespace {

// Gives each non-empty section one block and sets the blocks on shelves at the largest zoom found
// for a chosen height limit. The search tries rising limits: each pours the sections' rows into
// columns, then narrows down the zoom at which the shelved blocks still fit. The winning limit is
// poured and placed once more to write bands, pieces and the lanes' piece indexes. The steps share
// sizes and room, so pouring must come before placing, and placing before room is read.
constexpr double kCanvasMargin = 112;

struct SectionColumn {
  int32_t start, end;
  double h, right;
};

struct Size {
  double w = 0, h = 0;
};

struct Position {
  double x = 0, y = 0;
};

// A section's rows in drawing order, measured once: the search for a height
// limit pours every section many times over.
struct SectionRows {
  std::vector<double> full, own, right;  // heights at a piece's head and below it

  double height(int32_t r, bool head) const { return head ? full[r] : own[r]; }
  // As Forest::span, added up in the same order.
  Span span(int32_t start, int32_t end) const {
    Span s{kHead, 0};
    for (int32_t r = start; r < end; ++r) {
      s.h += height(r, r == start);
      s.right = std::max(s.right, right[r]);
    }
    return s;
  }
};

// Rows and heads stay fixed after construction; sizes belongs to the last limit poured and room to
// the last zoom placed.
struct Shelves {
  const Forest& f;
  std::vector<int32_t> groups;
  double availW, availH;
  std::vector<double> heads;
  std::vector<Size> sizes, room;
  std::vector<SectionRows> rows;

  Shelves(const Forest& forest, std::vector<int32_t> list) : f(forest), groups(std::move(list)) {
    double canvas = f.packer.canvasW;
    availW = canvas - kCanvasMargin;
    availH = std::max(canvas / f.packer.aspect - kCanvasMargin, 1.0);
    for (int32_t g : groups) {
      // Capped because heads are canvas pixels: a title wider than availW would overflow at every
      // zoom, and the search would find none that fits.
      heads.push_back(std::min(sectionHeadWidth(f.groups[g].title, f.groups[g].journeys) + 4, availW));
      SectionRows& m = rows.emplace_back();
      for (int32_t l : f.groups[g].rows) {
        const Lane& lane = f.lanes[l];
        m.full.push_back(lane.height(true));
        m.own.push_back(lane.height(false));
        m.right.push_back(lane.right);
      }
    }
    sizes.resize(groups.size());
    room.resize(groups.size());
  }

  std::vector<SectionColumn> pourSection(size_t k, double limit) const {
    const SectionRows& m = rows[k];
    std::vector<SectionColumn> out;
    int32_t n = int32_t(m.full.size());
    int32_t j = 0;
    while (j < n) {
      int32_t e = n;
      if (n >= 6) {
        double sum = kHead;
        e = j;
        while (e < n) {
          sum += m.height(e, e == j);
          if (sum > limit) break;
          e++;
        }
        // A split leaves no column under three rows, even past the limit. With 7 rows and room for
        // 5, two would be left over, so the split moves back to 4 and 3; after a first column of
        // 3, the other 4 stay together.
        if (e - j < 3) e = j + 3;
        if (e < n && n - e < 3) e = n - j >= 6 ? n - 3 : n;
      }
      int32_t end = std::min(std::max(e, j + 1), n);
      Span s = m.span(j, end);
      out.push_back({j, end, s.h, s.right});
      j = end;
    }
    return out;
  }

  std::vector<std::vector<SectionColumn>> pour(double limit) {
    std::vector<std::vector<SectionColumn>> all;
    for (size_t k = 0; k < groups.size(); ++k) {
      all.push_back(pourSection(k, limit));
      Size s;
      for (const SectionColumn& c : all.back()) {
        s.w += c.right + kColumnPad;
        s.h = std::max(s.h, c.h);
      }
      sizes[k] = s;
    }
    return all;
  }

  static Size shelve(const std::vector<Size>& blocks, std::vector<Position>* positions,
                     double max_w, double row_gap, double column_gap) {
    double x = 0, y = 0, row_h = 0, width = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Size& b = blocks[i];
      // A block wider than max_w still gets a shelf, as x is 0 there. With max_w 1000 and gap 120,
      // widths 400, 500 and 300 break before the second, since 520 + 500 is over, and the third
      // follows at 620.
      if (x > 0 && x + b.w > max_w) {
        y += row_h + row_gap;
        row_h = 0;
        x = 0;
      }
      if (positions) (*positions)[i] = {x, y};
      row_h = std::max(row_h, b.h);
      width = std::max(width, x + b.w);
      x += b.w + column_gap;
    }
    return {width, y + row_h};
  }

  Size at(std::vector<Position>* positions, double z) {
    for (size_t k = 0; k < groups.size(); ++k)
      room[k] = {std::max(sizes[k].w, heads[k] / z), sizes[k].h};
    // 26 and 8 canvas pixels at this zoom, within bounds in map units.
    double row_gap = std::max(std::min(std::ceil(26 / z), 2000.0), 250.0);
    // At z 0.0625 the gaps are 416 and 128; at z 0.5 the lower bounds 250 and 120 apply.
    double column_gap = std::max(std::min(std::ceil(8 / z), 2000.0), 120.0);
    return shelve(room, positions, availW / z, row_gap, column_gap);
  }

  bool fits(double z) {
    Size s = at(nullptr, z);
    // The slack absorbs rounding when a block fills the canvas exactly.
    return availW * 1.000000001 >= s.w * z && availH * 1.000000001 >= s.h * z;
  }

  double largest() {
    double a = std::numeric_limits<double>::infinity();
    // The widest and the tallest block alone already cap the zoom.
    for (const Size& s : sizes) a = std::min({a, availW / s.w, availH / s.h});
    double z = a;
    while (!fits(z)) {
      if (z < 1e-9) return z;
      z /= 1.03;
    }
    // z fits from here on and stays the answer; twelve geometric halvings narrow the 3 % step to
    // under a hundred-thousandth.
    double hi = std::min(1.03 * z, a);
    for (int i = 0; i < 12; ++i) {
      double m = std::sqrt(z * hi);
      if (fits(m))
        z = m;
      else
        hi = m;
    }
    return z;
  }

  struct Candidate {
    double limit, zoom;
    size_t columns;
  };

  // Among the limits whose zoom is within 92 % of the best, the one with the
  // fewest section columns (then the larger zoom, then the lower limit).
  Candidate best(double tallest) {
    std::vector<Candidate> all;
    for (double limit = 1000;; limit *= 1.08) {
      size_t columns = 0;
      for (const auto& cols : pour(limit)) columns += cols.size();
      all.push_back({limit, largest(), columns});
      // Stops after the first limit above the tallest section, where nothing is split: for 1100
      // the limits are 1000, 1080 and 1166.4.
      if (tallest < limit) break;
    }
    double zmax = 0;
    for (const Candidate& c : all) zmax = std::max(zmax, c.zoom);
    Candidate choice = all.front();
    for (const Candidate& p : all) {
      if (!(p.zoom >= 0.92 * zmax)) continue;
      // The first clause replaces a starting choice that itself misses the 92 %. Zooms 0.50, 0.48
      // and 0.40 with 12, 7 and 5 columns give 0.48.
      if (choice.zoom < 0.92 * zmax || p.columns < choice.columns ||
          (p.columns == choice.columns && p.zoom > choice.zoom))
        choice = p;
    }
    return choice;
  }
};

}  // namespace

Plan Forest::wholeSections() {
  remeasure();
  std::vector<int32_t> list;
  double tallest = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    orderRows(int32_t(g));
    int32_t n = int32_t(groups[g].rows.size());
    if (n == 0) continue;
    list.push_back(int32_t(g));
    tallest = std::max(tallest, span(int32_t(g), 0, n).h);
  }
  Plan plan;
  if (list.empty()) return plan;
  Shelves s(*this, list);
  Shelves::Candidate choice = s.best(tallest);
  // The search left sizes at its last limit, so the chosen one is poured again before placing.
  std::vector<std::vector<SectionColumn>> cols = s.pour(choice.limit);
  std::vector<Position> positions(list.size());
  s.at(&positions, choice.zoom);
  for (size_t k = 0; k < list.size(); ++k) {
    int32_t g = list[k];
    Band band{g, positions[k].x, positions[k].y, s.sizes[k].w, s.sizes[k].h, s.room[k].w};
    double x = positions[k].x;
    for (const SectionColumn& c : cols[k]) {
      Piece p;
      p.group = g;
      p.start = c.start;
      p.end = c.end;
      p.top = positions[k].y;
      p.h = c.h;
      p.right = c.right;
      p.x = x;
      p.band = int32_t(k);
      int32_t index = int32_t(plan.pieces.size());
      for (int32_t r = c.start; r < c.end; ++r) lanes[groups[g].rows[r]].piece = index;
      plan.pieces.push_back(std::move(p));
      x += c.right + kColumnPad;
    }
    plan.bands.push_back(band);
  }
  return plan;
}

}  // namespace tandrel::layout
