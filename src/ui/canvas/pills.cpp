// Arrow labels: an edge's label as a pill on its arrow, wrapped or cut to
// the room the arrow offers, slid along the arrow clear of row titles, frame
// label bands and earlier pills, with a hit spot for the edge's action tip.
//
// Earlier edges in scene order keep their best place; later ones move.
// Pills are placed from scratch each paint; the previous paint's spots serve
// hover-to-expand.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// Picks the text and place of arrow labels and paints them, with drawEdgeLabels as the driver. For
// an edge in view it takes lines from pillLines or runLabel and a place from pillPlace or
// elbowPillPlace, then adds the box to pillBoxes, which pillClear checks for the edges after it.
// pills is swapped into lastPills before it is refilled, so wholeLabel can still test the pointer
// against the previous paint. rowTitles and visible are read here and must be current by then.
constexpr float kPillSize = 10;
constexpr int kPillWeight = 500;

// Runs of whitespace separate words and leave no empty ones, also at either end. The cast to
// unsigned char is needed because std::isspace is undefined for negative values.
std::vector<std::string> wordsOf(std::string_view s) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) j++;
    if (j > i) w.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

// Joins the half-open range from up to but not including to; equal bounds give an empty string.
std::string joined(const std::vector<std::string>& w, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; i++) {
    if (i > from) s += ' ';
    s += w[i];
  }
  return s;
}

// Level handles at the start, no elbow points and two different ends: such a label is fitted to
// the gap between the ends by gapSpan.
bool sideToSide(const edgeState& e) { return e.poly.empty() && e.from != e.to && e.path.c1.y == e.path.p0.y; }

// Whether a cut (ending in "…") stops at a word boundary of text.
bool cutAtBoundary(const std::string& cut, std::string_view text) {
  constexpr std::string_view kDots = "…";
  // For "open the page", "open the…" passes since a space follows the kept part, while "open th…"
  // fails. A text without the dots fails too.
  if (cut.size() < kDots.size() || cut.compare(cut.size() - kDots.size(), kDots.size(), kDots) != 0) return false;
  const std::string_view head = std::string_view(cut).substr(0, cut.size() - kDots.size());
  return text.size() > head.size() && text.substr(0, head.size()) == head && text[head.size()] == ' ';
}

}  // namespace

// Tries in turn the whole label, the best two-line split, a full first line with a cut second, and
// one cut line. No lines at all tells the caller to draw no pill.
std::pair<std::vector<std::string>, float> State::pillLines(double room, std::string_view label) {
  auto w = [&](std::string_view t) { return textWidth(t, kPillSize, kPillWeight); };
  const float whole = w(label);
  if (whole <= room) return {{std::string(label)}, whole};
  const std::vector<std::string> words = wordsOf(label);
  int best = -1;
  float bestW = 0;
  // No two lines can hold a label much wider than twice the room: a long
  // label skips the splits rather than measure each one.
  const bool splits = whole <= 2 * room + 2 * kPillSize;
  for (size_t i = 1; splits && i < words.size(); i++) {
    // A split is as wide as its wider half, so the narrowest one found is the most even; on a tie
    // the earlier split stays.
    const float wi = std::max(w(joined(words, 0, i)), w(joined(words, i, words.size())));
    if (wi <= room && (best < 0 || wi < bestW)) {
      best = static_cast<int>(i);
      bestW = wi;
    }
  }
  if (best > 0) return {{joined(words, 0, best), joined(words, best, words.size())}, bestW};
  const Measure m = [&](std::string_view t) { return static_cast<double>(w(t)); };
  // Counts the words that fit on the first line. If even the first is too wide, k stays 0 and only
  // the single cut line is left to try.
  size_t k = 0;
  while (k < words.size() && w(joined(words, 0, k + 1)) <= room) k++;
  if (k >= 1 && k < words.size()) {
    const std::string rest = joined(words, k, words.size());
    auto [cut, cw] = cutAtWord(m, 3, room, rest);
    if (!cut.empty() && cutAtBoundary(cut, rest)) {
      std::string first = joined(words, 0, k);
      const float fw = w(first);
      return {{std::move(first), cut}, std::max(fw, static_cast<float>(cw))};
    }
  }
  auto [cut, cw] = cutAtWord(m, 3, room, label);
  if (!cut.empty() && cutAtBoundary(cut, label)) return {{cut}, static_cast<float>(cw)};
  return {{}, 0};
}

std::pair<std::vector<std::string>, float> State::runLabel(int k) {
  const edgeState& e = edges[k];
  const route& r = e.path;
  // An arrow that leaves at a slant or vertically is measured by its height, a level one by its
  // width.
  double d = r.c1.y != r.p0.y ? std::abs(r.p3.y - r.p0.y) : std::abs(r.p3.x - r.p0.x);
  double R = 200;
  // Elbow arrows keep the limit of 200 whatever their length. Others are limited by their size on
  // screen: 300 on the map at zoom 0.5 gives 150, so 138 for text.
  if (e.poly.empty()) {
    d *= cam.Zoom;
    if (e.from != e.to && d < 24) return {{}, 0};
    R = std::min(d, 200.0);
  }
  if (wholeLabel(k)) R = 320;
  const Measure m = [&](std::string_view t) { return static_cast<double>(textWidth(t, kPillSize, kPillWeight)); };
  // The 12 taken off is the pill's side padding, which drawEdgeLabels adds back to the text width.
  auto [cut, cw] = cutAtWord(m, 3, R - 12, e.Label);
  if (cut.empty()) return {{}, 0};
  return {{cut}, static_cast<float>(cw)};
}

std::pair<double, double> State::gapSpan(const edgeState& e, const fw::Rect& box) const {
  const double a = box.x + sx(e.path.p0.x), b = box.x + sx(e.path.p3.x);
  // Ends may come in either order and are held inside the box, 3 in from each side: 100 and 300
  // give 103 to 297. The right side is never less than the left, so the span cannot be negative.
  const double left = std::max(std::min(a, b), static_cast<double>(box.x)) + 3;
  const double right = std::max(std::min(std::max(a, b), static_cast<double>(box.x + box.w)) - 3, left);
  return {left, right};
}

bool State::pillClear(double x, double y, double pw, double ph, const fw::Rect& box) const {
  for (const rowTitle& t : rowTitles) {
    // The title's box is estimated from its baseline: size 20 on baseline 100 spans 82.6 to 104.
    const double l = t.x - 3, r = t.x + t.w + 3, top = t.base - 0.72 * t.size - 3, bottom = t.base + 4;
    if (x - 6 < r && x + pw + 6 > l && y - 6 < bottom && y + ph + 6 > top) return false;
  }
  for (int i : visible) {
    const Rect s = screen(frames[i].Rect);
    const double fx = s.X + box.x, fy = s.Y + box.y;
    // The 23 above the frame keeps its label band free as well.
    if (x - 2 < fx + s.W && x + pw + 2 > fx && y < fy + s.H && y + ph > fy - 23) return false;
  }
  for (const fw::Rect& b : pillBoxes)
    if (x - 2 < b.x + b.w && x + pw + 2 > b.x && y - 2 < b.y + b.h && y + ph + 2 > b.y) return false;
  return true;
}

std::tuple<bool, double, double> State::pillPlace(const edgeState& e, const fw::Rect& box, double pw,
                                                  double ph) const {
  auto at = [&](double t) {
    const pt q = e.path.point(t);
    return std::pair{box.x + sx(q.x) - pw / 2, box.y + sy(q.y) - ph / 2};
  };
  const route& r = e.path;
  // These arrows take the midpoint without asking pillClear, and the result still counts as
  // placed.
  if (r.p0.y == r.p3.y || r.c1.y != r.p0.y) {
    auto [x, y] = at(0.5);
    return {true, x, y};
  }
  // Searches outward from the middle in steps of 0.02, the earlier side first: 0.5, 0.48, 0.52,
  // and so on to 0.18 and 0.82.
  for (int i = 0; i <= 16; i++)
    for (double f : {-1.0, 1.0}) {
      auto [x, y] = at(0.5 + f * 0.02 * i);
      if (pillClear(x, y, pw, ph, box)) return {true, x, y};
    }
  auto [x, y] = at(0.5);
  // No clear place: the midpoint is returned with false, and drawEdgeLabels still draws the pill
  // there for an arrow without elbow points.
  return {false, x, y};
}

std::tuple<bool, double, double> State::elbowPillPlace(const edgeState& e, const fw::Rect& box, double pw,
                                                       double ph) const {
  std::vector<pt> s;
  s.reserve(e.poly.size());
  double L = 0;
  // Points are turned into screen positions first, so the steps of 4 below are the same size at
  // any zoom.
  for (const pt& q : e.poly) {
    const pt p{box.x + sx(q.x), box.y + sy(q.y)};
    if (!s.empty()) L += std::hypot(p.x - s.back().x, p.y - s.back().y);
    s.push_back(p);
  }
  // Walks from the arrow's start and takes the first clear place, so the pill stays as near the
  // start as it can.
  for (double d = 0; d <= L; d += 4) {
    const pt c = alongPath(s, d);
    if (pillClear(c.x - pw / 2, c.y - ph / 2, pw, ph, box)) return {true, c.x - pw / 2, c.y - ph / 2};
  }
  const pt c = alongPath(s, L / 2);
  return {false, c.x - pw / 2, c.y - ph / 2};
}

// True when f is a step of the current journey or of the one whose ID is in reading.
bool State::read(int f) const {
  auto in = [f](const journeyState& j) { return std::find(j.steps.begin(), j.steps.end(), f) != j.steps.end(); };
  if (cur.journey >= 0 && cur.journey < static_cast<int>(journeys.size()) && in(journeys[cur.journey])) return true;
  if (reading.empty()) return false;
  for (const journeyState& j : journeys)
    if (j.ID == reading) return in(j);
  return false;
}

int State::pillAt(double x, double y) const {
  // Goes backwards so that, where spots overlap, the pill drawn last is hit.
  for (size_t i = pills.size(); i-- > 0;)
    if (pills[i].at.Contains(x, y)) return static_cast<int>(i);
  return -1;
}

bool State::wholeLabel(int k) const {
  const edgeState& e = edges[k];
  if (selected.count(e.from) || selected.count(e.to) || (read(e.from) && read(e.to))) return true;
  if (!ptrIn) return false;
  // Uses lastPills because pills is being refilled while labels are laid out. The topmost hit
  // alone decides, even if it belongs to another edge.
  for (size_t i = lastPills.size(); i-- > 0;)
    if (lastPills[i].at.Contains(ptrX, ptrY)) return lastPills[i].edge == k;
  return false;
}

void State::drawPill(fw::Painter& p, const palette& pal, const std::vector<std::string>& lines, double x, double y,
                     double pw, double ph, float textW) {
  const fw::Rect r{static_cast<float>(x), static_cast<float>(y), static_cast<float>(pw), static_cast<float>(ph)};
  p.FillRect(r, pal.pillFill, 9);
  fw::Path path;
  path.AddRoundedRect(r, 9);
  fw::StrokeStyle st;
  st.width = 1;
  p.StrokePath(path, pal.pillLine, st);
  for (size_t i = 0; i < lines.size(); i++) {
    // For two lines textW is the wider one, so each is measured again to be centred on its own.
    const float lw = lines.size() == 1 ? textW : textWidth(lines[i], kPillSize, kPillWeight);
    const double base = snapToPixels(y + 12.6 + 13.0 * static_cast<double>(i), std::max(scale, 1.0));
    text(p, lines[i], kPillSize, kPillWeight, pal.pillText, x + (pw - lw) / 2, base);
  }
}

void State::dropMovedLabelTip() {
  if (tip.edge < 0) return;
  // Looks the pointer up in this paint's pills, so it must run after they are refilled; a tip
  // whose pill moved away or vanished is closed.
  const int at = ptrIn ? pillAt(ptrX, ptrY) : -1;
  if (at < 0 || pills[at].edge != tip.edge) tip = tipState{};
}

void State::drawEdgeLabels(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  // The swap must come before the early return too: then pills is left empty and any label tip
  // closes.
  std::swap(pills, lastPills);
  pills.clear();
  pillBoxes.clear();
  const double z = cam.Zoom;
  if (z < 0.42 || tiny() || !vp.Valid()) {
    dropMovedLabelTip();
    return;
  }
  const Rect view = worldView();
  for (int k = 0; k < static_cast<int>(edges.size()); k++) {
    // Culled by the kept boxes first: an edge is read only when it meets the view.
    const Rect& b = edgeBoxes[size_t(k)];
    if (!(b.X < view.X + view.W && b.X + b.W > view.X && b.Y < view.Y + view.H && b.Y + b.H > view.Y)) continue;
    const edgeState& e = edges[k];
    if (e.Label.empty()) continue;
    const bool side = sideToSide(e);
    double gl = 0, gr = 0;
    std::vector<std::string> lines;
    float tw = 0;
    if (side) {
      std::tie(gl, gr) = gapSpan(e, box);
      std::tie(lines, tw) = pillLines(gr - gl - 12, e.Label);
    } else {
      std::tie(lines, tw) = runLabel(k);
    }
    if (lines.empty()) continue;
    // Each line adds 13 to a base of 5, so one line is 18 high and two are 31.
    const double pw = 12 + tw, ph = 13.0 * static_cast<double>(lines.size()) + 5;
    auto [ok, x, y] = e.poly.empty() ? pillPlace(e, box, pw, ph) : elbowPillPlace(e, box, pw, ph);
    // An elbow label with no clear place is left out, unless selection, reading or hovering asks
    // for it in full.
    if (!ok && !e.poly.empty() && !wholeLabel(k)) continue;
    // Sliding along the curve may carry the pill past the gap: with 103 to 297 and a width of 100,
    // x is held between 103 and 197.
    if (side) x = std::min(std::max(x, gl), gr - pw);
    const fw::Rect r{static_cast<float>(x), static_cast<float>(y), static_cast<float>(pw), static_cast<float>(ph)};
    // Recorded for each drawn pill, with or without an action, so later pills keep clear of it.
    pillBoxes.push_back(r);
    drawPill(p, pal, lines, x, y, pw, ph, tw);
    std::string shown = lines.size() == 1 ? lines[0] : lines[0] + " " + lines[1];
    // A hit spot is kept only when the action says more than the text shown. It is stored relative
    // to paintedAt, not in the coordinates used for drawing.
    if (!e.Action.empty() && e.Action != shown)
      pills.push_back({k, std::move(shown), Rect{x - paintedAt.x, y - paintedAt.y, pw, ph}});
  }
  dropMovedLabelTip();
}

}  // namespace tandrel::ui::canvas
