// Comment areas: where an area may be drawn, turning an area drag into the
// composer's draft, the draft area under the pointer with its remove
// control, and painting the areas of the draft, of shown pins and the one
// being drawn.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// An empty string counts as blank too, since the search then finds nothing.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Alpha is tested as well, so opaque black is a chosen colour and not an unset one.
bool unsetColor(const fw::Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

}  // namespace

// Comment mode is consulted only while the composer is closed. An open one takes areas on its own
// frame, and on another frame only while its text is blank, so typed words are not lost to a drag.
bool State::mayDrawArea(int frame) const {
  if (frame < 0 || frame >= static_cast<int>(frames.size()) || frames[frame].Card) return false;
  if (composer.open) return frame == composer.frame || blank(composer.text);
  return comment;
}

// Gives the dragged rectangle in fractions of the picture, and whether it is big enough to keep.
// For a 200 × 400 picture at screen (100, 100) and zoom 1, a drag from (120, 140) to (220, 240)
// starts at (0.1, 0.1), ends at (0.6, 0.35) and yields a 0.5 × 0.25 area.
std::pair<bool, Rect> State::areaOf(const dragState& d) const {
  if (d.frame < 0 || d.frame >= static_cast<int>(frames.size())) return {false, {}};
  const Rect pic = picRect(frames[d.frame]);
  // The clamp ends the area at the picture's edge when the pointer leaves it; a picture without
  // width gives 0 instead of a division by zero.
  const double x = pic.W > 0 ? std::clamp((wx(d.lastX) - pic.X) / pic.W, 0.0, 1.0) : 0;
  const double y = pic.H > 0 ? std::clamp((wy(d.lastY) - pic.Y) / pic.H, 0.0, 1.0) : 0;
  const Rect a{std::min(d.fx, x), std::min(d.fy, y), std::abs(x - d.fx), std::abs(y - d.fy)};
  // Measured on screen, so the 3-point minimum is the same at every zoom. Both sides must reach
  // it: 100 × 2 fails.
  const bool big = a.W * pic.W * cam.Zoom >= 3 && a.H * pic.H * cam.Zoom >= 3;
  return {big, a};
}

void State::endArea(const dragState& d) {
  if (d.frame < 0 || d.frame >= static_cast<int>(frames.size())) return;
  // A finished drag gives up the composer set aside, so a later restoreAside does nothing.
  asideComposer.reset();
  const auto [big, a] = areaOf(d);
  if (composer.open) {
    if (const auto [kept, in] = toDraft(a); big && kept && d.frame == composer.frame) {
      std::vector<Rect> next = composer.areas;
      next.push_back(in);
      setDraftAreas(std::move(next));
    }
    composer.focusText = true;
  } else {
    comment = false;
    // A drag too small for an area becomes a spot where it began, not where it ended.
    if (big) openComposer(d.frame, {a}, 0, 0);
    else openComposer(d.frame, {}, d.fx, d.fy);
  }
  redraw();
}

void State::restoreAside() {
  if (!asideComposer) return;
  composer = std::move(*asideComposer);
  // A moved-from optional still holds a value; without the reset a second call would put back an
  // emptied composer.
  asideComposer.reset();
  composer.open = true;
  composer.focusText = true;
  redraw();
}

// Takes screen coordinates and returns the area's index, or -1, and whether the point is on its
// remove control.
std::pair<int, bool> State::draftAreaAt(double x, double y) const {
  if (!composer.open || composer.frame < 0 || composer.frame >= static_cast<int>(frames.size()) ||
      composer.areas.empty())
    return {-1, false};
  const std::vector<Rect> areas = draftNow().areas;
  const Rect pic = screen(picRect(frames[composer.frame]));
  const auto onScreen = [&](const Rect& a) {
    return Rect{pic.X + a.X * pic.W, pic.Y + a.Y * pic.H, a.W * pic.W, a.H * pic.H};
  };
  // The control sits on the top-right corner: for a corner at (250, 300), the point (249, 301) is
  // about 1.4 away and hits.
  const auto nearClose = [&](const Rect& s) { return std::hypot(x - s.Right(), y - s.Y) <= 10; };
  // The hovered area's remove control wins over a later area on top.
  if (hoverArea >= 0 && hoverArea < static_cast<int>(areas.size())) {
    // Most of the control lies outside its area, where the Contains test below would miss it.
    const Rect s = onScreen(areas[hoverArea]);
    if (!s.Empty() && nearClose(s)) return {hoverArea, true};
  }
  // Backwards, because later areas are painted over earlier ones.
  for (int i = static_cast<int>(areas.size()) - 1; i >= 0; i--) {
    const Rect s = onScreen(areas[i]);
    if (!s.Empty() && s.Contains(x, y)) return {i, nearClose(s)};
  }
  return {-1, false};
}

void State::takeDraftArea(int i) {
  if (i < 0 || i >= static_cast<int>(composer.areas.size())) return;
  std::vector<Rect> next = composer.areas;
  next.erase(next.begin() + i);
  setDraftAreas(std::move(next));
  composer.focusText = true;
}

void State::drawArea(fw::Painter& p, const Rect& world, fw::Color c, const fw::Rect& box) {
  const fw::Rect r = onDevicePixels(world, box);
  // Written as negations so that NaN sizes are rejected too.
  if (!(r.w > 0) || !(r.h > 0)) return;
  p.FillRect(r, withAlpha(c, 0.12));
  fw::Path outline;
  outline.AddRect(r);
  fw::StrokeStyle st;
  st.width = 1.5f;
  p.StrokePath(outline, c, st);
}

void State::drawAreas(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const Rect view = worldView();
  const auto toWorld = [](const Rect& pic, const Rect& a) {
    const Rect u = unitArea(a);
    return Rect{pic.X + u.X * pic.W, pic.Y + u.Y * pic.H, u.W * pic.W, u.H * pic.H};
  };
  // 1. The areas of the hovered pin, the open thread's pin and the popover's pin.
  for (int i = 0; i < static_cast<int>(pins.size()); i++) {
    const Pin& pin = pins[i];
    if (pin.Areas.empty() || !pinShown(pin)) continue;
    if (!(i == hoverPin || pin.ID == openPin || (pinBox.open && pin.ID == pinBox.pin))) continue;
    const int f = index.at(pin.Frame);
    if (!frames[f].Rect.Intersects(view)) continue;
    const Rect pic = picRect(frames[f]);
    const fw::Color c = unsetColor(pin.Color) ? pal.accent : pin.Color;
    for (const Rect& a : pinNow(pin).first.Areas) {
      const Rect w = toWorld(pic, a);
      if (w.Empty() || dragCovers(f, [&](const Rect& r) { return r.Intersects(w); })) continue;
      drawArea(p, w, c, box);
    }
  }
  // 2. The draft's areas.
  const bool draft = composer.open && composer.frame >= 0 && composer.frame < static_cast<int>(frames.size());
  // Kept beyond this step because hoverArea indexes the same list in step 4.
  const std::vector<Rect> areas = draft ? draftNow().areas : std::vector<Rect>{};
  if (draft) {
    const Rect pic = picRect(frames[composer.frame]);
    for (const Rect& a : areas)
      if (const Rect w = toWorld(pic, a); !w.Empty()) drawArea(p, w, pal.accent, box);
  }
  // 3. The area being drawn.
  if (drag.kind == kArea && drag.frame >= 0 && drag.frame < static_cast<int>(frames.size())) {
    // The size verdict is ignored here, so a drag still under 3 points already shows its outline.
    const Rect pic = picRect(frames[drag.frame]);
    drawArea(p, toWorld(pic, areaOf(drag).second), pal.accent, box);
  }
  // 4. The hovered draft area's remove control.
  if (draft && (drag.kind == kNone || drag.kind == kPress) && hoverArea >= 0 &&
      hoverArea < static_cast<int>(areas.size())) {
    const Rect s = screen(toWorld(picRect(frames[composer.frame]), areas[hoverArea]));
    if (s.Empty()) return;
    const float r = hoverClose ? 9 : 8;
    const float cx = static_cast<float>(s.Right()) + box.x, cy = static_cast<float>(s.Y) + box.y;
    fw::Shadow sh;
    sh.y = 1;
    sh.blur = 4;
    sh.color = fw::Color{0, 0, 0, 77.f / 255};
    p.ShadowBox({cx - r, cy - r, 2 * r, 2 * r}, r, sh);
    // The ring reaches 1.5 points past the disc painted over it: 19 across against 16 when r is 8.
    p.FillRect({cx - r - 1.5f, cy - r - 1.5f, 2 * r + 3, 2 * r + 3}, pal.pinRing, r + 1.5f);
    p.FillRect({cx - r, cy - r, 2 * r, 2 * r}, tipFill, r);
    fw::Path cross;
    cross.MoveTo({cx - 3.25f, cy - 3.25f}).LineTo({cx + 3.25f, cy + 3.25f});
    cross.MoveTo({cx - 3.25f, cy + 3.25f}).LineTo({cx + 3.25f, cy - 3.25f});
    fw::StrokeStyle st;
    st.width = 1.5f;
    p.StrokePath(cross, tipInk, st);
  }
}

}  // namespace tandrel::ui::canvas
