// Comment pins: where each mark goes on its picture (a numbered disc with
// its type word and leader line, or a dot on a small picture), painting them
// over the map, and finding the pin under the pointer.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// Radii in points. The hit radius of a dot is 1 more than the 5.5 it is drawn with.
constexpr double kDisc = 10.5, kDiscHover = 12, kDotHit = 6.5;

// All four channels at zero stand for no colour set, and drawPins then uses the accent. Opaque
// black has alpha and is kept.
bool zeroColor(const fw::Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

}  // namespace

// NaN needs its own case because std::clamp would hand it back unchanged; infinities clamp to 0 or
// 1.
double unitFraction(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

Rect unitArea(const Rect& a) {
  if (!std::isfinite(a.X) || !std::isfinite(a.Y) || !std::isfinite(a.W) || !std::isfinite(a.H)) return {};
  const double x0 = unitFraction(a.X), y0 = unitFraction(a.Y);
  const double x1 = unitFraction(a.X + a.W), y1 = unitFraction(a.Y + a.H);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Grows with the picture: 24 points at a width of 200, capped at 40 from about 467 on.
double pinReachOn(double w) { return std::min(12 + 0.06 * w, 40.0); }

// Gives the spot (sx, sy) and the centre of the mark (cx, cy). The first usable area decides the
// place; without one the fractions fx and fy do. A draft is full-sized on a picture of any width.
pinMark markOf(const std::vector<Rect>& areas, bool draft, double fx, double fy, const Rect& pic) {
  pinMark m;
  m.full = draft || pic.W >= 120;
  const Rect* first = nullptr;
  Rect a;
  for (const Rect& r : areas) {
    a = unitArea(r);
    if (!a.Empty()) {
      first = &r;
      break;
    }
  }
  if (!first) {
    m.sx = pic.X + unitFraction(fx) * pic.W;
    m.sy = pic.Y + unitFraction(fy) * pic.H;
    m.cx = m.sx;
    m.cy = m.sy;
    // From 120 to 160 wide the full disc sits right on its spot. Wider pictures push it up and to
    // the right, flipped where it would stick out: at 200 wide the reach is 24, so a spot at x 180
    // would end at 214.5 and the disc goes left to 156.
    if (m.full && pic.W >= 160) {
      const double r = pinReachOn(pic.W);
      double dx = r, dy = -r;
      if (m.sx + r + kDisc > pic.Right()) dx = -r;
      if (m.sy - r - kDisc < pic.Y) dy = r;
      m.cx += dx;
      m.cy += dy;
    }
    m.moved = m.cx != m.sx || m.cy != m.sy;
    return m;
  }
  // Off a corner of the first area, outward along both axes.
  const Rect A{pic.X + a.X * pic.W, pic.Y + a.Y * pic.H, a.W * pic.W, a.H * pic.H};
  // d is the mark's radius. Stepping e along both axes puts the centre 1 + d from the corner on
  // the diagonal, a gap of 1 point; for a full disc e is 13 / √2, about 9.2.
  const double d = m.full ? 12 : 5.5, e = (1 + d) / std::sqrt(2.0);
  double x = A.Right() + e, y = A.Y - e;
  // The top right corner is preferred. Each axis flips only if the mark overflows there and fits
  // on the other side; if neither side fits it stays put.
  if (A.Right() + e + d > pic.Right() && A.X - e - d >= pic.X) x = A.X - e;
  if (A.Y - e - d < pic.Y && A.Bottom() + e + d <= pic.Bottom()) y = A.Bottom() + e;
  m.sx = m.cx = x;
  m.sy = m.cy = y;
  return m;
}

int State::pinIndex(const std::string& id) const {
  for (size_t i = 0; i < pins.size(); i++)
    if (pins[i].ID == id) return static_cast<int>(i);
  return -1;
}

bool State::pinShown(const Pin& p) const {
  const auto it = index.find(p.Frame);
  if (it == index.end()) return false;
  if (it->second == live) return false;
  // Content scrolled out of view takes its pin along.
  return !frames[it->second].Card.has_value() && pinNow(p).second;
}

pinMark State::placePin(const Pin& p) const {
  // at() throws for a frame not in the index, so callers check pinShown or look the frame up
  // first.
  const frameState& f = frames[index.at(p.Frame)];
  const Pin now = pinNow(p).first;
  return markOf(now.Areas, false, now.X, now.Y, screen(picRect(f)));
}

// Unlike markOf this joins all usable areas, so the popover clears the whole of what the comment
// is about. Without areas it is an empty rectangle at the pin's spot.
Rect State::pinAbout(int frame, const Pin& pin) const {
  const Pin p = pinNow(pin).first;
  const Rect pic = screen(picRect(frames[frame]));
  Rect out;
  bool any = false;
  for (const Rect& r : p.Areas) {
    const Rect a = unitArea(r);
    if (a.Empty()) continue;
    const Rect s{pic.X + a.X * pic.W, pic.Y + a.Y * pic.H, a.W * pic.W, a.H * pic.H};
    // The first area is taken as it is, since a union with the default rectangle could stretch the
    // result to the view's corner.
    out = any ? out.Union(s) : s;
    any = true;
  }
  if (any) return out;
  return {pic.X + unitFraction(p.X) * pic.W, pic.Y + unitFraction(p.Y) * pic.H, 0, 0};
}

// Marks are in view coordinates, so the box's origin is added for painting. Returns how far the
// pill reaches right of the disc's centre, or 0 without a type word: with r 10.5 and a word 30
// wide, w is 60 and the result 49.5.
float State::drawPin(fw::Painter& p, const palette& pal, const pinMark& m, fw::Color c, int number,
                     std::string_view type, bool hovered, const fw::Rect& box) {
  const float ox = box.x, oy = box.y;
  const float cx = static_cast<float>(m.cx) + ox, cy = static_cast<float>(m.cy) + oy;
  if (!m.full) {
    p.FillRect({cx - 5.5f, cy - 5.5f, 11, 11}, pal.pinRing, 5.5f);
    p.FillRect({cx - 4.5f, cy - 4.5f, 9, 9}, c, 4.5f);
    return 0;
  }
  const float r = hovered ? kDiscHover : kDisc;
  if (m.moved) {
    // The leader starts 3 points from the spot towards the disc, which covers its far end.
    const float sx = static_cast<float>(m.sx) + ox, sy = static_cast<float>(m.sy) + oy;
    const float fx = sx + (cx > sx ? 3.f : cx < sx ? -3.f : 0.f), fy = sy + (cy > sy ? 3.f : cy < sy ? -3.f : 0.f);
    fw::Path line;
    line.MoveTo({fx, fy}).LineTo({cx, cy});
    fw::StrokeStyle st;
    st.width = 1.5f;
    p.StrokePath(line, c, st);
  }
  const fw::Color ink = contrastOn(c);
  const float typeW = type.empty() ? 0 : textWidth(type, 11, 600);
  const float w = type.empty() ? 2 * r : 2 * r + 1 + typeW + 8;
  const fw::Rect pill{cx - r, cy - r, w, 2 * r};
  fw::Shadow sh;
  sh.y = 1.5f;
  sh.blur = 5;
  sh.color = fw::Color{0, 0, 0, 89.f / 255};
  p.ShadowBox(pill, r, sh);
  p.FillRect({pill.x - 1.5f, pill.y - 1.5f, pill.w + 3, pill.h + 3}, pal.pinRing, r + 1.5f);
  p.FillRect(pill, c, r);
  const double base = cy + 3.96;
  if (number > 0) {
    const std::string label = std::to_string(number);
    text(p, label, 11, 600, ink, cx - textWidth(label, 11, 600) / 2, base);
  }
  if (!type.empty()) text(p, type, 11, 600, ink, cx + r + 1, base);
  return type.empty() ? 0 : w - r;
}

void State::drawPins(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  // Reset to one entry per pin, so a pin skipped below has no tag left from an earlier paint for
  // pinAt to hit.
  pinTags.assign(pins.size(), 0);
  const Rect view = worldView();
  for (size_t i = 0; i < pins.size(); i++) {
    const Pin& pin = pins[i];
    if (!pinShown(pin)) continue;
    const int f = index.at(pin.Frame);
    if (!frames[f].Rect.Intersects(view)) continue;
    const pinMark m = placePin(pin);
    if (dragCovers(f, [&](const Rect& r) { return r.Contains(wx(m.cx), wy(m.cy)); })) continue;
    const fw::Color c = zeroColor(pin.Color) ? pal.accent : pin.Color;
    pinTags[i] = drawPin(p, pal, m, c, pin.Number, pin.Type, static_cast<int>(i) == hoverPin, box);
  }
  // The draft's mark: a full disc at its spot while it has no areas.
  if (composer.open && composer.frame >= 0 && composer.frame < static_cast<int>(frames.size()) &&
      composer.areas.empty() && composer.frame != live) {
    if (const draftView d = draftNow(); d.ok) {
      const pinMark m = markOf({}, true, d.x, d.y, screen(picRect(frames[composer.frame])));
      drawPin(p, pal, m, pal.accent, 0, {}, false, box);
    }
  }
}

// Goes backwards because later pins are painted on top. The full disc is tested with its hover
// radius, so it does not lose the pointer as it grows.
int State::pinAt(double x, double y) const {
  for (int i = static_cast<int>(pins.size()) - 1; i >= 0; i--) {
    const Pin& pin = pins[i];
    if (!pinShown(pin)) continue;
    const pinMark m = placePin(pin);
    const double R = m.full ? kDiscHover : kDotHit;
    if (std::hypot(x - m.cx, y - m.cy) <= R) return i;
    // The tags come from the last paint and the pins may have changed since, hence the bounds
    // check.
    const float tag = i < static_cast<int>(pinTags.size()) ? pinTags[i] : 0;
    if (tag > 0 && x >= m.cx && x <= m.cx + tag + 1.5 && std::abs(y - m.cy) <= R) return i;
  }
  return -1;
}

// The release must still be over the pin that was pressed. The id is copied because a handler may
// replace the pins. Without an option-click handler, an Alt click acts as a plain one.
bool State::clickPin(const dragState& d) {
  if (d.pin < 0 || d.pin >= static_cast<int>(pins.size())) return false;
  if (pinAt(d.lastX, d.lastY) != d.pin) return false;
  const std::string id = pins[d.pin].ID;
  if ((d.mods & fw::kAlt) && opts.OnPinOptionClick) opts.OnPinOptionClick(id);
  else if (opts.OnPinClick) opts.OnPinClick(id);
  return true;
}

}  // namespace tandrel::ui::canvas
