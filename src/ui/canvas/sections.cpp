// Section titles: a bold title above each section with its row count when
// there is room, a hairline rule under it, boxed sections as panels behind
// the frames; titles give way to titles further right and to the view's
// edge, are left out when a row title already says the same name, and go to
// the sticky plate when they would leave the top of the view.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// Narrows the view without copying, so the result still points into the caller's string. The cast
// to unsigned char matters because std::isspace is undefined for negative values, which bytes of
// UTF-8 text can be. A title of spaces alone comes back empty.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Compares after trimming and byte by byte without case, so "checkout " equals "Checkout".
bool sameName(std::string_view a, std::string_view b) {
  a = trimmed(a);
  b = trimmed(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the three bytes of "…"
  // add one.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

// Opacity of a boxed section's outline: 0 from zoom 1.25 up, 1 at zoom 1 and below, linear
// between, so 1.125 gives 0.5.
float sectionEdge(double zoom) { return static_cast<float>(std::clamp((1.25 - zoom) * 4, 0.0, 1.0)); }

// The section's rectangle scaled by the camera and shifted by the box's origin, with the headroom
// added at the top. Its bottom edge stays where the section's own rectangle ends.
Rect State::sectionOnScreen(int i, const fw::Rect& box) const {
  const sectionState& s = sections[i];
  Rect r{sx(s.Rect.X) + box.x, sy(s.Rect.Y) + box.y, s.Rect.W * cam.Zoom, s.Rect.H * cam.Zoom};
  const double hr = headroom(i, cam.Zoom);
  if (hr > 0) {
    r.Y -= hr;
    r.H += hr;
  }
  return r;
}

// True when the section's row already shows the same name in full, so layoutSectionTitles can
// leave the section out. Each test below is a reason the row's title might not be readable, and
// then the section keeps its own.
bool State::namedByRow(int i, const fw::Rect& box) {
  const sectionState& s = sections[i];
  // The row index is checked before journeys is indexed with it; a section without a row has a
  // negative one.
  if (s.row < 0 || s.row >= static_cast<int>(journeys.size()) || tiny()) return false;
  const double z = cam.Zoom;
  const Rect view{wx(0), wy(0), vp.W / z, vp.H / z};
  if (!mayTitleRow(s.row, view)) return false;
  journeyState& j = journeys[s.row];
  if (!sameName(j.Title, s.Title)) return false;
  const double f = j.room * z;
  const float size = f >= 16 ? 12 : 11;
  const double rx = sx(j.own.X) + box.x, rw = j.own.W * z;
  // Below 16 points of height the size is 11, so the row needs 0.72 × 11 + 3 = 10.92 points of
  // height, and 60 of width.
  if (rw < 60 || f < 0.72 * size + 3) return false;
  // Measured from where the name can start, 8 points inside the box when the row begins further
  // left. A name that would not fit whole does not stand in for the section's title.
  return rowNameW(j, size) <= rx + rw - std::max(rx, box.x + 8.0);
}

// Width from pl.x to 10 points before the nearest section that starts further right and shares the
// title's line; kInf when none does. The result can be negative when that section starts close by.
double State::titleRoomRight(int i, const sectionPlate& pl, const Rect& r, const fw::Rect& box) const {
  double room = kInf;
  // The text's vertical extent: about a capital's height above the baseline and 3 points below it.
  const double top = pl.base - 0.72 * pl.size - 1, bottom = pl.base + 3;
  for (int k = 0; k < static_cast<int>(sections.size()); k++) {
    const sectionState& o = sections[k];
    if (k == i || (o.Title.empty() && o.Rect.Empty())) continue;
    const double jx = sx(o.Rect.X) + box.x, jy = sy(o.Rect.Y) + box.y, jh = o.Rect.H * cam.Zoom;
    if (!(jx > r.X)) continue;
    // A section is in the way when its top is within one text size of this one's, or when the text
    // would run through its body or the 18 points above it.
    if (std::abs(jy - r.Y) < pl.size || (top >= jy - 18 && bottom <= jy + jh)) room = std::min(room, jx - 10 - pl.x);
  }
  return room;
}

// Chooses the text, the count and their joint width pl.w. The caller must have set x, base and
// size, since the room is measured from them. False means the title should be dropped, and pl may
// be partly filled by then.
bool State::fitSectionTitle(int i, sectionPlate& pl, const Rect& r, const fw::Rect& box) {
  const sectionState& s = sections[i];
  const double room = std::min<double>({box.x + box.w - 8 - pl.x, titleRoomRight(i, pl, r, box),
                                 barTitleRoom(pl.x, pl.base, pl.size, box.x, box.y)});
  const double w = textWidth(s.Title, pl.size, 600);
  bool cut = false;
  pl.count.clear();
  if (w > room) {
    Measure m = [&](std::string_view t) { return static_cast<double>(textWidth(t, pl.size, 600)); };
    auto [text, tw] = ellipsize(m, 3, room, s.Title);
    pl.text = std::move(text);
    pl.w = static_cast<float>(tw);
    cut = true;
  } else {
    pl.text = s.Title;
    pl.w = static_cast<float>(w);
    // The count is added when the whole title fits and the count fits after it; the title is never
    // cut to make place for a count.
    if (s.count > 0 && !s.Boxed) {
      const std::string count = "  " + std::to_string(s.count);
      const double cw = textWidth(count, 12, 400);
      if (w + cw <= room) {
        pl.count = count;
        pl.w = static_cast<float>(w + cw);
      }
    }
  }
  if (pl.text.empty()) return false;
  if (cut && r.W < 24) return false;
  // A cut title under a section narrower than 90 points must keep at least 8 characters, the
  // ellipsis included, or it says too little.
  if (cut && r.W < 90 && codePoints(pl.text) < 8) return false;
  return true;
}

// Rebuilds plates, rules and stuckSections from the current camera. Plates are placed in section
// order, so an earlier title holds its place and a later one moves aside.
void State::layoutSectionTitles(const fw::Rect& box) {
  plates.clear();
  rules.clear();
  stuckSections.clear();
  const double z = cam.Zoom, X = box.x, Y = box.y, W = box.w, H = box.h;
  for (int i = 0; i < static_cast<int>(sections.size()); i++) {
    const sectionState& s = sections[i];
    if (s.Title.empty() || s.Rect.Empty()) continue;
    const Rect r = sectionOnScreen(i, box);
    if (!(r.X < X + W && r.Right() > X && r.Y < Y + H && r.Bottom() > Y)) continue;
    // Leaving here also skips the rule and the sticky plate for this section.
    if (namedByRow(i, box)) continue;
    sectionPlate pl;
    pl.index = i;
    pl.x = static_cast<float>(std::max(s.Boxed ? r.X + 2 : r.X, X + 8));
    pl.base = static_cast<float>(r.Y - 7);
    pl.size = 14;
    // s.room is the free world height above the section, a different member from s.Room, the width
    // used for the rule below. Thirteen points on screen are needed for the full size; a boxed
    // section gets a small title instead.
    const bool wanted = s.room * z >= 13;
    if (!wanted && s.Boxed) {
      pl.size = 10;
      pl.base = static_cast<float>(r.Y - 3);
    }
    // At size 14 the baseline must be at least 16.08 points below the box's top. Otherwise the
    // section goes to the sticky plate, provided more than 40 points of the box's height still
    // show it, and gets neither title nor rule here.
    if (pl.base - 0.72 * pl.size < Y + 6) {
      if (r.Bottom() > Y + 40) stuckSections.push_back(i);
      continue;
    }
    // An infinite Room means no limit was set, so the section's own width is used.
    const double wide = std::isfinite(s.Room) && s.Room > s.Rect.W ? s.Room : s.Rect.W;
    double ruleW = std::max(r.W, wide * z);
    const bool accepted = (wanted || s.Boxed) && fitSectionTitle(i, pl, r, box);
    if (accepted) {
      const float x0 = pl.x;
      // Each earlier plate on the same line pushes this one to 16 points past its end: one at 100
      // with width 50 moves it to 166. The comparison uses the x already moved, so pushes add up.
      for (const sectionPlate& e : plates)
        if (e.base + 3 > pl.base - pl.size && pl.base + 3 > e.base - e.size && e.x + e.w + 16 > pl.x &&
            pl.x + pl.w > e.x)
          pl.x = e.x + e.w + 16;
      // An unmoved title longer than its section lengthens the rule to underline it whole.
      if (pl.x == x0) ruleW = std::max(ruleW, pl.x + pl.w - r.X);
    }
    if (!s.Boxed) rules.push_back({r.X, r.Y, ruleW, 1});
    // Checked again because the push to the right came after the title was fitted.
    if (accepted && pl.x + pl.w <= X + W - 8) plates.push_back(std::move(pl));
  }
}

void State::drawSectionRules(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  for (const Rect& r : rules) {
    const double l = std::max(r.X, static_cast<double>(box.x)), rr = std::min(r.Right(), double(box.x + box.w));
    if (!(rr > l) || r.Y < box.y || r.Y >= box.y + box.h) continue;
    // A one-point line between device pixels would be smeared over two rows.
    const double x = snapToPixels(l, scale), y = snapToPixels(r.Y, scale);
    p.FillRect({static_cast<float>(x), static_cast<float>(y), static_cast<float>(rr - x), 1}, pal.sectionRule);
  }
}

void State::drawSectionTitles(fw::Painter& p, const palette& pal) {
  const fw::Rect& b = stuck.box;
  for (const sectionPlate& pl : plates) {
    // Titles under the sticky plate, with a small margin around it, are skipped so the two texts
    // do not mix.
    if (stuck.shown && pl.x < b.x + b.w + 4 && pl.x + pl.w > b.x - 4 && pl.base - pl.size < b.y + b.h + 2 &&
        pl.base + 3 > b.y - 2)
      continue;
    text(p, pl.text, pl.size, 600, pal.sectionText, pl.x, pl.base);
    // The count is set against the right end of pl.w, so its size and weight must match those
    // measured in fitSectionTitle.
    if (!pl.count.empty())
      text(p, pl.count, 12, 400, pal.title, pl.x + pl.w - textWidth(pl.count, 12, 400), pl.base);
  }
}

void State::drawSections(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const double z = cam.Zoom;
  const Rect view{wx(0), wy(0), vp.W / z, vp.H / z};
  const float edge = sectionEdge(z);
  for (int i = 0; i < static_cast<int>(sections.size()); i++) {
    const sectionState& s = sections[i];
    if (!s.Boxed || s.Rect.Empty() || !s.Rect.Intersects(view)) continue;
    const Rect r = sectionOnScreen(i, box);
    const fw::Rect f{static_cast<float>(r.X), static_cast<float>(r.Y), static_cast<float>(r.W),
                     static_cast<float>(r.H)};
    p.FillRect(f, pal.sectionFill, 12);
    // From zoom 1.25 up the outline is fully transparent, so no path is built.
    if (edge > 0) {
      fw::Path path;
      path.AddRoundedRect(f, 12);
      p.StrokePath(path, withAlpha(pal.sectionLine, edge), fw::StrokeStyle{});
    }
  }
  drawSectionPlace(p, box);
}

// Lights the area a title stands for while the pointer is on it or pressing it. Boxed sections are
// excluded, as they already have a panel.
void State::drawSectionPlace(fw::Painter& p, const fw::Rect& box) {
  const int i = hoverTitle;
  // hoverTitle is an index kept between paints, so it is checked against the present sections.
  if (i < 0 || i >= static_cast<int>(sections.size()) || !ptrIn || sections[i].Boxed) return;
  const bool pressed = drag.kind == kPress && drag.title == i;
  // Any drag other than a press on this same title turns the light off.
  if (drag.kind != kNone && !pressed) return;
  const sectionState& s = sections[i];
  const double z = cam.Zoom, hr = std::max(headroom(i, z), 0.0);
  // Six points of margin at the left, and 24 above the headroom to take in the title. The 12 added
  // to the width gives the right side the same 6.
  const double x = sx(s.Rect.X) + box.x - 6, top = sy(s.Rect.Y) + box.y - hr - 24;
  const double w = std::max(std::isfinite(s.Room) ? s.Room : 0.0, s.Rect.W) * z + 12;
  const double bottom = sy(s.Rect.Bottom()) + box.y + 6;
  p.FillRect({static_cast<float>(x), static_cast<float>(top), static_cast<float>(w), static_cast<float>(bottom - top)},
             pressed ? placePressed : placeFill, 8);
}

// Plates are stored where they were painted, so paintedAt is added to the point first. The target
// reaches 4 points past each end of the text; the first plate hit wins, and -1 means none.
int State::sectionTitleAt(double x, double y) const {
  const double px = x + paintedAt.x, py = y + paintedAt.y;
  for (const sectionPlate& pl : plates)
    if (pl.x - 4 <= px && px < pl.x + pl.w + 4 && pl.base - pl.size - 2 <= py && py < pl.base + 5) return pl.index;
  return -1;
}

// Finds a section again by its exact title. Among equal titles the smallest sum of centre distance
// and size difference wins, and on a tie the earlier one. A single match is returned however far
// away it is.
int State::sectionAt(const std::string& title, const Rect& r) const {
  int best = -1;
  double score = kInf;
  const auto [cx, cy] = r.Center();
  for (int i = 0; i < static_cast<int>(sections.size()); i++) {
    const Rect& s = sections[i].Rect;
    if (sections[i].Title != title) continue;
    const auto [sx0, sy0] = s.Center();
    const double d = std::hypot(sx0 - cx, sy0 - cy) + std::abs(s.W - r.W) + std::abs(s.H - r.H);
    if (d < score) {
      score = d;
      best = i;
    }
  }
  return best;
}

}  // namespace tandrel::ui::canvas
