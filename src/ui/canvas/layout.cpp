// Content layout: the content box, which journey owns each frame as its row,
// the section of each row, and the free room above rows and sections.
#include <algorithm>
#include <cmath>
#include <map>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// Derives layout facts from frames, sections and journeys and stores them back on those records.
// recomputeContent gives frames to journeys through markRows, then journeys to sections through
// placeRows, which needs the boxes markRows left. measureRooms builds on both, and headroom later
// scales its distances to a zoom. chooseShape comes before applyBudget, which reads the shape it
// picked.
bool overlapsX(const Rect& a, const Rect& b) { return a.X < b.X + b.W && b.X < a.X + a.W; }
bool overlaps(const Rect& a, const Rect& b) {
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}
bool positive(const Rect& r) { return r.W > 0 && r.H > 0; }

}  // namespace

std::pair<Rect, double> State::contentBox() const {
  Rect box;
  double wide = 0;
  for (const auto& f : frames) {
    box = box.Union(f.Rect);
    wide = std::max(wide, f.Rect.W);
  }
  for (const auto& s : sections) {
    // Room widens the box only when finite and above the section's own width; an infinite one
    // would make the content endless.
    const double w = std::isfinite(s.Room) && s.Room > s.Rect.W ? s.Room : s.Rect.W;
    box = box.Union({s.Rect.X, s.Rect.Y, w, s.Rect.H});
  }
  for (const auto& e : edges)
    if (e.from == e.to) box = box.Union(e.box);
  return {box, wide};
}

void State::recomputeContent() {
  std::tie(content, widest) = contentBox();
  markRows();
  for (auto& f : frames)
    f.rowProof = f.row >= 0 && !journeys[f.row].Proof.empty() && !journeys[f.row].Title.empty() &&
                 f.Badge == journeys[f.row].Proof;
  placeRows();
}

// The first journey to list a frame owns it. With steps {0, 1} and then {1, 2}, the second
// journey's own covers frame 2 alone, while its box covers both. Negative steps are skipped.
void State::markRows() {
  for (auto& f : frames) f.row = -1;
  for (int i = 0; i < static_cast<int>(journeys.size()); i++) {
    journeyState& j = journeys[i];
    j.box = j.own = Rect{};
    for (int f : j.steps) {
      if (f < 0) continue;
      j.box = j.box.Union(frames[f].Rect);
      if (frames[f].row == -1) j.own = j.own.Union(frames[f].Rect);
    }
    for (int f : j.steps)
      if (f >= 0 && frames[f].row == -1) frames[f].row = i;
    // With nothing unclaimed left, the journey falls back to its full box so that placeRows can
    // still find it a section.
    j.shared = j.own.Empty();
    if (j.shared) j.own = j.box;
  }
}

void State::placeRows() {
  std::vector<int> titled(sections.size(), 0);
  for (auto& s : sections) {
    s.row = -1;
    s.count = 0;
  }
  for (int i = 0; i < static_cast<int>(journeys.size()); i++) {
    journeyState& j = journeys[i];
    j.section = -1;
    if (j.own.Empty()) continue;
    auto [cx, cy] = j.own.Center();
    for (int s = 0; s < static_cast<int>(sections.size()); s++)
      if (sections[s].Rect.Contains(cx, cy)) {
        j.section = s;
        break;
      }
    if (j.section < 0) continue;
    sections[j.section].count++;
    if (!j.Title.empty() && !j.shared) {
      titled[j.section]++;
      sections[j.section].row = i;
    }
  }
  // A section keeps a row only when exactly one titled, unshared journey landed in it; with two,
  // the later had overwritten the earlier.
  for (size_t s = 0; s < sections.size(); s++)
    if (titled[s] != 1) sections[s].row = -1;
  findTops();
}

void State::findTops() {
  for (auto& s : sections) s.tops.clear();
  for (int i = 0; i < static_cast<int>(journeys.size()); i++) {
    const journeyState& j = journeys[i];
    if (j.section < 0 || j.Title.empty() || j.count < 1 || j.own.Empty()) continue;
    sectionState& s = sections[j.section];
    // True when the section's top edge is the nearest thing above: a row at 300 in a section at
    // 200 needs a room of 100. A frame in between makes it smaller.
    if (std::abs(j.room - (j.own.Y - s.Rect.Y)) < 0.000001) s.tops.push_back(i);
  }
}

double State::rowRoom(int i) const {
  const journeyState& j = journeys[i];
  const Rect& own = j.own;
  double r = kInf;
  std::vector<char> mine(frames.size(), 0);
  for (int f : j.steps)
    if (f >= 0) mine[f] = 1;
  for (size_t f = 0; f < frames.size(); f++) {
    if (mine[f] || !positive(frames[f].Rect)) continue;
    const Rect& fr = frames[f].Rect;
    const double bottom = fr.Y + fr.H;
    // A frame reaching up to one unit below the row's top still counts as above, so room can be
    // slightly negative: bottom 100.5 over top 100 gives -0.5.
    if (own.Y + 1 >= bottom && overlapsX(fr, own)) r = std::min(r, own.Y - bottom);
  }
  for (const auto& s : sections) {
    if (!overlapsX(s.Rect, own)) continue;
    if (s.Rect.Y <= own.Y && own.Y < s.Rect.Y + s.Rect.H) r = std::min(r, own.Y - s.Rect.Y);
    else if (own.Y >= s.Rect.Y + s.Rect.H) r = std::min(r, own.Y - (s.Rect.Y + s.Rect.H));
  }
  return r;
}

void State::measureRooms() {
  for (auto& f : frames) f.rowRoom = kInf;
  for (int i = 0; i < static_cast<int>(journeys.size()); i++) {
    journeyState& j = journeys[i];
    j.room = rowRoom(i);
    if (j.Title.empty()) continue;
    // A frame in several titled rows keeps the tightest room; steps lying away from the row's own
    // box are left out.
    for (int f : j.steps)
      if (f >= 0 && overlaps(frames[f].Rect, j.own)) frames[f].rowRoom = std::min(frames[f].rowRoom, j.room);
  }
  measureShelves();
  findHeads();
  findTops();
}

// Sections with exactly the same Y share the smallest room among them: 80 and 200 give 80 for
// both.
void State::measureShelves() {
  std::map<double, double> shelf;
  std::vector<double> above(sections.size(), kInf);
  for (size_t i = 0; i < sections.size(); i++) {
    const Rect& a = sections[i].Rect;
    for (size_t k = 0; k < sections.size(); k++) {
      if (k == i) continue;
      const Rect& b = sections[k].Rect;
      if (a.Y + 1 >= b.Y + b.H && overlapsX(a, b)) above[i] = std::min(above[i], a.Y - (b.Y + b.H));
    }
    auto [it, fresh] = shelf.try_emplace(a.Y, above[i]);
    if (!fresh) it->second = std::min(it->second, above[i]);
  }
  for (auto& s : sections) s.room = shelf[s.Rect.Y];
}

void State::findHeads() {
  for (auto& s : sections) s.heads.clear();
  std::vector<int> top(sections.size(), -1), of(frames.size(), -1);
  for (int f = 0; f < static_cast<int>(frames.size()); f++) {
    const frameState& fr = frames[f];
    if (std::isfinite(fr.rowRoom) || !positive(fr.Rect) || (fr.Title.empty() && fr.Badge.empty())) continue;
    auto [cx, cy] = fr.Rect.Center();
    for (int s = 0; s < static_cast<int>(sections.size()); s++)
      if (sections[s].Rect.Contains(cx, cy)) {
        of[f] = s;
        break;
      }
    if (of[f] < 0) continue;
    if (top[of[f]] < 0 || fr.Rect.Y < frames[top[of[f]]].Rect.Y) top[of[f]] = f;
  }
  for (int f = 0; f < static_cast<int>(frames.size()); f++) {
    if (of[f] < 0) continue;
    const Rect& t = frames[top[of[f]]].Rect;
    // Heads start above the bottom of the section's topmost candidate. If that spans 100 to 400, a
    // frame at 350 counts and one at 400 does not.
    if (t.Y + t.H > frames[f].Rect.Y) sections[of[f]].heads.push_back(f);
  }
}

double State::headroom(int s, double zoom) const {
  const sectionState& sec = sections[s];
  const double shape = shapeW > 0 ? shapeW : widest;
  double a = 0;
  if (!(shape > 0 && cam.Zoom * shape < 16)) {
    for (int f : sec.heads) {
      const frameState& fr = frames[f];
      // A frame 20 units below the section's top at zoom 0.5 already has 10 pixels there, so it
      // asks for 21 more.
      if (fr.Rect.W * zoom >= 46 && fr.rowRoom * zoom >= 40) a = std::max(a, 31 - (fr.Rect.Y - sec.Rect.Y) * zoom);
    }
  }
  // Row titles at the section's top raise it over them.
  for (int r : sec.tops) {
    const journeyState& j = journeys[r];
    if ((j.shared && r != cur.journey) || j.own.W * zoom < 60) continue;
    const double b = j.room * zoom;
    const titleReach t = rowTitleReach(b);
    if (t.fits) a = std::max(a, t.reach + 8 - b);
  }
  // The raise stops 18 pixels short of what lies above: a room of 60 at zoom 0.5 allows 12.
  return std::max(0.0, std::min(a, sec.room * zoom - 18));
}

void State::chooseShape() {
  std::vector<Rect> r;
  for (const auto& f : frames)
    if (!f.Card && positive(f.Rect)) r.push_back(f.Rect);
  if (r.empty()) {
    shapeW = shapeH = 0;
    return;
  }
  std::stable_sort(r.begin(), r.end(), [](const Rect& a, const Rect& b) { return a.H / a.W < b.H / b.W; });
  // Takes a real frame's size, a quarter of the way up from the flattest: index 2 of 8, index 0 of
  // up to 3.
  shapeW = r[r.size() / 4].W;
  shapeH = r[r.size() / 4].H;
}

void State::applyBudget() {
  int64_t n = 0;
  for (const auto& f : frames)
    if (!f.Card) n++;
  lod::Budget b = opts.Tuning.Budget;
  if (b == lod::Budget{})
    b = lod::BudgetFor(n, vp.W, vp.H, scale, shapeW, shapeH, 0.25 * shapeW, 0.15 * shapeH);
  // Room for a scrolled frame's tiles next to the frames' pictures.
  if (!layers.empty()) {
    constexpr lod::Budget kTiles = {32, 32, 48, 16};
    // The tiles are added to a configured budget as well as to a computed one.
    for (int t = 0; t < lod::kTierCount; t++) b[t] += kTiles[t];
  }
  store->setBudget(b);
  if (!opts.Tuning.ReleasePixels) store->releaseFrom = n >= 2000 ? 0 : 4;
}

}  // namespace tandrel::ui::canvas
