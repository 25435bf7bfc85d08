// The sticky plate: when the titles of the section and row being looked at
// have left the top of the view, a pill at the view's top-left names them
// (section › journey · detail › frame), with the step chip at its end when
// the current step's frame sits under it. Other labels give way to it.
#include <algorithm>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

constexpr float kBand = 32;  // the plate's band below the element's top

}  // namespace

// Returns the current frame's index while it lies under the plate, else -1. screen() gives places
// relative to the element, so box's corner is added first. The frame's top must be less than 55
// pixels below the element's top (the band's 32 plus 23) and its bottom more than 54 below, and
// the two must overlap sideways.
int State::frameUnderPlate(const fw::Rect& box) const {
  const int c = currentFrame();
  if (c < 0) return -1;
  const Rect s = screen(frames[c].Rect);
  const double sx = s.X + box.x, sy = s.Y + box.y;
  if (!(sy - 23 < box.y + kBand && sy + s.H > box.y + kBand + 22)) return -1;
  if (!(sx < box.x + box.w && box.x < sx + s.W)) return -1;
  return c;
}

// Returns {journey, section}, with -1 for a name the plate leaves out. With a frame f under the
// plate, only the current journey and its own section can be named; without one, the stuck rows
// and sections compete.
std::pair<int, int> State::stuckNames(int f, const fw::Rect& box) {
  int journey = -1;
  if (f < 0) {
    float top = -kInf;
    for (const stuckRow& r : stuckRows) {
      if (r.journey == cur.journey) {
        journey = r.journey;
        break;
      }
      if (r.top > top) top = r.top, journey = r.journey;
    }
  } else if (cur.journey >= 0 && !journeys[cur.journey].Title.empty()) {
    journey = cur.journey;
    // A title whose upper edge is at or below the band can still be read on the map, so the plate
    // does not say it again. At size 12 that edge is base - 11.64.
    for (const rowTitle& t : rowTitles)
      if (t.journey == cur.journey && t.base - 0.72f * t.size - 3 >= box.y + kBand) journey = -1;
  }
  int section = -1;
  if (journey >= 0) {
    const int s = journeys[journey].section;
    if (s >= 0 && !sections[s].Title.empty() && !namedByRow(s, box)) section = s;
    return {journey, section};
  }
  const int own = cur.journey >= 0 ? journeys[cur.journey].section : -1;
  double best = -1, bestTop = 0;
  for (int s : stuckSections) {
    if (f >= 0 && s != own) continue;
    if (s == own) return {-1, s};
    const Rect r = sectionOnScreen(s, box);
    const double w = std::min(r.Right(), double(box.x + box.w)) - std::max(r.X, double(box.x));
    // The section showing the most width wins, and within a pixel the lower one does. After 300
    // wide at Y -400, one 299.5 wide at Y -100 takes over, yet best stays 300, so a run of near
    // ties cannot drift downwards.
    if (section < 0 || w > best + 1 || (w >= best - 1 && r.Y > bestTop)) {
      section = s;
      best = std::max(w, best);
      bestTop = r.Y;
    }
  }
  return {-1, section};
}

float State::plateLineWidth() {
  float w = 0;
  for (const plateSpan& s : stuck.spans) w += textWidth(s.text, s.size, s.weight);
  return w;
}

// Rebuilds the spans from whichever names are left, so a separator never stands without a name on
// both sides. Section and frame without a journey share the first separator; the detail brings its
// own " · ".
void State::buildPlateLine(const std::array<plateSpan, 5>& n) {
  // n: section, journey, detail, frame, separator
  stuck.spans.clear();
  auto add = [&](const plateSpan& s) {
    if (!s.text.empty()) stuck.spans.push_back(s);
  };
  add(n[0]);
  if (!n[0].text.empty() && (!n[1].text.empty() || !n[3].text.empty())) add(n[4]);
  add(n[1]);
  add(n[2]);
  if (!n[3].text.empty() && !n[1].text.empty()) add(n[4]);
  add(n[3]);
}

// Shortens n in place until the line fits room: the detail goes first and whole, then journey,
// section and frame are cut in that order. Returns the final width, which can still exceed room
// once the tries run out.
float State::fitPlate(std::array<plateSpan, 5>& n, double room) {
  buildPlateLine(n);
  float w = plateLineWidth();
  if (w <= room) return w;
  n[2].text.clear();
  buildPlateLine(n);
  w = plateLineWidth();
  const std::pair<int, int> order[] = {{1, 10}, {0, 8}, {3, 3}};
  for (auto [k, min] : order) {
    plateSpan& s = n[k];
    for (int tries = 0; tries < 3 && w > room && !s.text.empty(); tries++) {
      const double own = textWidth(s.text, s.size, s.weight);
      // The name gives up exactly the excess: in a line of 340 with room for 300, a name 120 wide
      // is cut to 80. The line is then rebuilt and measured whole, because a name cut to nothing
      // takes its separator along.
      const double want = std::max(own - (w - room), 1.0);
      Measure m = [&](std::string_view t) { return static_cast<double>(textWidth(t, s.size, s.weight)); };
      s.text = ellipsize(m, min, want, s.text).first;
      buildPlateLine(n);
      w = plateLineWidth();
    }
  }
  return w;
}

void State::layoutStuck(const palette& pal, const fw::Rect& box) {
  stuck.shown = false;
  stuck.spans.clear();
  stuck.crumbs.clear();
  stuck.chip.clear();
  stuck.chipW = 0;
  stuck.frame = -1;
  int f = frameUnderPlate(box);
  auto [journey, section] = stuckNames(f, box);
  // A frame whose journey and section give no name would stand alone, so the names are sought
  // again as if no frame were there.
  if (journey < 0 && section < 0 && f >= 0) {
    f = -1;
    std::tie(journey, section) = stuckNames(-1, box);
  }
  if (journey < 0 && section < 0) return;
  if (f >= 0) {
    stuck.frame = f;
    stuck.chip = stepChipText();
  }
  std::array<plateSpan, 5> n;
  if (section >= 0) n[0] = {sections[section].Title, 12, 600, pal.sectionText, 1};
  if (journey >= 0) {
    const journeyState& j = journeys[journey];
    n[1] = {j.Title, 12, 600, journey == cur.journey ? pal.accentText : pal.journey, 2};
    const std::string& d = f >= 0 && !stuck.chip.empty() ? j.Proof : j.detail;
    if (!d.empty()) n[2] = {" · " + d, 11, 400, pal.journeyDim, 0};
  }
  if (f >= 0) n[3] = {frames[f].Title, 12, 500, pal.titleStrong, 3};
  n[4] = {" › ", 11, 400, pal.journeyDim, 0};
  // 32 is the plate's margin and padding, 8 each on both sides. In a view 800 wide, a chip of 60
  // leaves 700 for the text, and the full plate is 700 + 16 + 60 + 8 = 784, ending 8 before the
  // right edge.
  double room = box.w - 32;
  if (!stuck.chip.empty()) {
    stuck.chipW = textWidth(stuck.chip, 10, 600) + 12;
    room -= stuck.chipW + 8;
  }
  const float w = fitPlate(n, room);
  if (stuck.spans.empty() && stuck.chip.empty()) return;
  // Asked only after fitPlate, which may have emptied the detail.
  if (journey >= 0 && !n[2].text.empty() && !journeys[journey].Proof.empty()) journeys[journey].proofSaid = true;
  stuck.x = box.x + 16;
  float bw = w + 16;
  if (!stuck.chip.empty()) bw += stuck.chipW + (stuck.spans.empty() ? 0 : 8);
  stuck.box = {box.x + 8, box.y + 8, bw, 22};
  stuck.shown = true;
  placeCrumbs(section, journey);
}

void State::drawStuck(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  if (!stuck.shown) return;
  p.FillRect(stuck.box, pal.pillFill, 11);
  fw::Path path;
  path.AddRoundedRect(stuck.box, 11);
  p.StrokePath(path, pal.pillLine, fw::StrokeStyle{});
  // The hovered crumb, lit unless another gesture is under way.
  const int k = hoverCrumb;
  // A press keeps the light only on the crumb it began on.
  const bool pressed = drag.kind == kPress && drag.crumb == k;
  if (k >= 0 && k < static_cast<int>(stuck.crumbs.size()) && ptrIn && (drag.kind == kNone || pressed)) {
    const fw::Rect& c = stuck.crumbs[k].box;
    p.FillRect({c.x - 5, c.y + c.h / 2 - 9, c.w + 10, 18}, pressed ? placePressed : placeFill, 9);
  }
  double x = stuck.x;
  for (const plateSpan& s : stuck.spans) {
    // Spans of either size share one baseline: the pill's middle at 19 plus 4.32, half of 0.72 ×
    // 12.
    text(p, s.text, s.size, s.weight, s.color, x, box.y + 23.32);
    x += textWidth(s.text, s.size, s.weight);
  }
  if (!stuck.chip.empty())
    drawStepChip(p, pal, stuck.chip, stuck.box.x + stuck.box.w - 8 - stuck.chipW, box.y + 12, stuck.chipW);
}

// Takes a rectangle relative to the element and moves it by paintedAt to compare with the plate,
// widened by 4 pixels sideways and 2 up and down. Merely touching that edge does not count.
bool State::underPlate(double x0, double y0, double x1, double y1) const {
  if (!stuck.shown) return false;
  x0 += paintedAt.x, x1 += paintedAt.x, y0 += paintedAt.y, y1 += paintedAt.y;
  const fw::Rect& b = stuck.box;
  return x1 > b.x - 4 && x0 < b.x + b.w + 4 && y1 > b.y - 2 && y0 < b.y + b.h + 2;
}

}  // namespace tandrel::ui::canvas
