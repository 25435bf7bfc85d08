// Row titles: a journey's name and a lighter detail in the free room above
// its row, sized and lowered as that room shrinks, giving way to each other
// (the current journey first), and handing rows that scroll past the top of
// the view to the sticky plate.
#include <algorithm>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

constexpr std::string_view kSep = " · ";

std::string_view afterSep(std::string_view s) {
  const size_t at = s.find(kSep);
  // Cuts at the first separator. The result is a view into the argument and is empty when there is
  // no separator.
  return at == std::string_view::npos ? std::string_view{} : s.substr(at + kSep.size());
}

}  // namespace

// Takes the free room above the row in screen points and gives the text size, the baseline's
// height above the row, and whether it fits. Room of 20 puts the baseline 9.36 up. Below 16 the
// text drops to size 11, which needs 3 + 0.72 × 11 = 10.92, so room of 10 does not fit.
titleReach rowTitleReach(double f) {
  titleReach t;
  if (f >= 40) {
    t.above = 29;
  } else if (f >= 16) {
    t.above = static_cast<float>(std::max(5.0, std::min(11.9, f - 10.64)));
  } else {
    t.size = 11;
    t.above = static_cast<float>(0.5 * f + std::min(0.25 * f, 3.0) - 3.96);
  }
  t.reach = 0.72f * t.size + t.above;
  t.fits = f >= 3 + 0.72 * t.size;
  return t;
}

// Gates both the painted titles and the unpainted elements. A shared row is titled only for the
// current journey, so its journeys don't all write in one place.
bool State::mayTitleRow(int row, const Rect& view) const {
  const journeyState& j = journeys[row];
  if (j.Title.empty() || j.count == 0 || j.own.Empty() || !j.own.Intersects(view)) return false;
  return !j.shared || row == cur.journey;
}

float State::rowNameW(journeyState& j, float size) {
  // The stored width is keyed by size alone, so a changed title needs nameSize reset.
  // drawRowTitles relies on nameW being left from the layout.
  if (j.nameSize != size) {
    j.nameSize = size;
    j.nameW = textWidth(j.Title, size, 600);
  }
  return j.nameW;
}

std::string State::rowDetail(int row) const {
  const journeyState& j = journeys[row];
  if (row == cur.journey) {
    const int c = currentFrame();
    const double g = c >= 0 ? frames[c].rowRoom * cam.Zoom : 0;
    // From 10.92, the least room a title needs, up to 40, the step text goes into the current
    // row's detail. An empty step falls back to the journey's own detail.
    std::string step = c >= 0 && g >= 10.92 && g < 40 ? stepChipText() : "";
    if (!step.empty()) {
      if (!j.Proof.empty()) {
        step += std::string(kSep) + j.Proof;
        if (!j.Device.empty()) step += std::string(kSep) + j.Device;
      }
      return step;
    }
  }
  return j.detail;
}

// Meaningful only after placeRowTitles has set proofSaid. Both texts must have a separator, as two
// empty remainders would otherwise match; "a · b" and "c · b" agree.
bool State::sourceSaidByRow(const frameState& f) const {
  if (f.row < 0 || f.row >= static_cast<int>(journeys.size()) || !journeys[f.row].proofSaid) return false;
  const std::string_view a = afterSep(f.Badge), b = afterSep(journeys[f.row].Proof);
  return f.Badge.find(kSep) != std::string::npos && journeys[f.row].Proof.find(kSep) != std::string::npos && a == b;
}

void State::layoutRowTitles(const fw::Rect& box) {
  rowTitles.clear();
  stuckRows.clear();
  // Cleared before the early return, so no row claims to have said its proof when nothing is laid
  // out. placeRowTitles sets it again for titles that survive.
  for (auto& j : journeys) j.proofSaid = false;
  if (tiny()) return;
  const double z = cam.Zoom, X = box.x, Y = box.y;
  const double topLimit = stuckSections.empty() ? Y + 6 : Y + 32;
  const Rect view{wx(0), wy(0), vp.W / z, vp.H / z};
  for (int i = 0; i < static_cast<int>(journeys.size()); i++) {
    if (!mayTitleRow(i, view)) continue;
    journeyState& j = journeys[i];
    const Rect r{sx(j.own.X) + X, sy(j.own.Y) + Y, j.own.W * z, j.own.H * z};
    if (r.W < 60) continue;
    const double f = j.room * z;
    const titleReach t = rowTitleReach(f);
    const double base = r.Y - t.above, top = base - 0.72 * t.size;
    // A title too near the top isn't drawn in place. Its row goes to stuckRows only while it still
    // reaches more than 60 below the top of the view.
    if (top < topLimit) {
      if (r.Bottom() > Y + 60) stuckRows.push_back({i, static_cast<float>(r.Y)});
      continue;
    }
    if (!t.fits) continue;
    const double x = std::max(r.X, X + 8);
    double reach = r.Right() - x;
    // Where the bar shares the title's height, the title has to end 6 before it.
    if (bar.index >= 0 && bar.onLine && bar.top + Y + 28 > top && bar.top + Y < base + 1)
      reach = std::min(reach, bar.x + X - 6 - x);
    rowTitle rt;
    rt.journey = i;
    rt.x = static_cast<float>(x);
    rt.base = static_cast<float>(base);
    rt.size = t.size;
    rt.current = i == cur.journey;
    const float name = rowNameW(j, t.size);
    // Text is measured again only when it differs from the last one. The three leading spaces set
    // the detail apart from the name, and drawRowTitles skips them when comparing.
    if (t.size == 12) {
      rt.detail = "   " + rowDetail(i);
      if (rt.detail != j.measured) {
        j.measured = rt.detail;
        j.detailW = textWidth(rt.detail, 11, 400);
      }
    }
    // Name and detail if both fit, else the name alone, else no title: text is never cut short.
    if (t.size == 12 && reach >= name + j.detailW) {
      rt.both = true;
      rt.w = name + j.detailW;
    } else if (reach >= name) {
      rt.detail.clear();
      rt.w = name;
    } else {
      continue;
    }
    rowTitles.push_back(std::move(rt));
  }
}

void State::placeRowTitles() {
  // The current journey goes first, so it claims its place before the others; the stable sort
  // keeps the rest in journey order.
  std::stable_sort(rowTitles.begin(), rowTitles.end(),
                   [](const rowTitle& a, const rowTitle& b) { return a.current && !b.current; });
  titlePlaced.clear();
  size_t kept = 0;
  for (size_t k = 0; k < rowTitles.size(); k++) {
    const rowTitle& t = rowTitles[k];
    // The text's box with a margin. A title that meets the sticky plate or an already kept title
    // is dropped.
    const std::array<float, 4> b{t.x - 3, t.base - 0.72f * t.size - 3, t.x + t.w + 3, t.base + 4};
    bool hit = stuck.shown && b[0] < stuck.box.x + stuck.box.w + 4 && stuck.box.x - 4 < b[2] &&
               b[1] < stuck.box.y + stuck.box.h + 2 && stuck.box.y - 2 < b[3];
    for (const auto& o : titlePlaced)
      if (b[0] < o[2] && o[0] < b[2] && b[1] < o[3] && o[1] < b[3]) hit = true;
    if (hit) continue;
    titlePlaced.push_back(b);
    journeyState& j = journeys[t.journey];
    // Read before the move below, which empties the entry t refers to. Kept titles are packed to
    // the front, so titlePlaced[k] and rowTitles[k] stay a pair, as journeyAt needs.
    if (t.both && !j.Proof.empty()) j.proofSaid = true;
    if (kept != k) rowTitles[kept] = std::move(rowTitles[k]);
    kept++;
  }
  rowTitles.resize(kept);
}

void State::drawRowTitles(fw::Painter& p, const palette& pal) {
  for (const rowTitle& t : rowTitles) {
    const journeyState& j = journeys[t.journey];
    text(p, j.Title, t.size, 600, t.current ? pal.accentText : pal.journey, t.x, t.base);
    if (!t.both) continue;
    // A detail that differs from the journey's own, past the three spaces, must carry the step
    // text and gets the accent colour.
    const bool step = t.current && t.detail.compare(3, std::string::npos, j.detail) != 0;
    text(p, t.detail, 11, 400, step ? pal.accentText : pal.journeyDim, t.x + j.nameW, t.base);
  }
}

void State::buildRowNames(fw::Ui& ui) {
  // The titles are painted; each row in view also gets an unpainted element
  // that reads them out: the name and the row's line, and, on the current
  // journey's row, the step chip, wherever the chip is painted.
  if (tiny()) return;
  const double z = cam.Zoom;
  const Rect view{wx(0), wy(0), vp.W / z, vp.H / z};
  fw::Style at;
  at.absolute = true;
  at.left = at.top = 0;
  at.width = at.height = 0;
  // The rows of the frames in view: as many as those, however many the map has.
  std::vector<int> rows;
  for (int f : visible)
    if (frames[f].row >= 0 && frames[f].row < static_cast<int>(journeys.size())) rows.push_back(frames[f].row);
  // Several frames share a row, and each row should be read out once.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  fw::Node& layer = ui.Box("tandrel-rows", at, [&] {
    for (int i : rows) {
      if (!mayTitleRow(i, view)) continue;
      const journeyState& j = journeys[i];
      const titleReach t = rowTitleReach(j.room * z);
      fw::Style st;
      st.absolute = true;
      st.left = static_cast<float>(sx(j.own.X));
      // The element spans the strip from the title's top down to the row, at least 1 high even
      // when there is hardly any room.
      st.top = static_cast<float>(sy(j.own.Y) - t.reach);
      st.width = static_cast<float>(j.own.W * z);
      st.height = std::max(t.reach, 1.0f);
      fw::Node& n = ui.Box(fw::Key(j.ID), st);
      n.pass_through = true;
      n.role = fw::Role::Text;
      n.label = j.Title + " " + j.detail;
      if (i == cur.journey) n.value = stepChipText();
    }
  });
  layer.pass_through = true;
  layer.unpainted = true;
}

int State::journeyAt(double x, double y) const {
  // The boxes were stored in painted coordinates, so the point is shifted by paintedAt first. The
  // margins count as part of the title, and -1 means no title is there.
  const double px = x + paintedAt.x, py = y + paintedAt.y;
  for (size_t k = 0; k < titlePlaced.size(); k++) {
    const auto& b = titlePlaced[k];
    if (px >= b[0] && px < b[2] && py >= b[1] && py < b[3]) return rowTitles[k].journey;
  }
  return -1;
}

}  // namespace tandrel::ui::canvas
