// The zoom pill at the bottom left (the zoom, and one click between fitting
// everything and actual size), the foot band that fades the map's bottom
// into the canvas colour, and the input guard every floating control shares
// so that its clicks never reach the map beneath.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ui/canvas/internal/state.h"
#include "ui/theme/shortcuts.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::canvas {

namespace {

// The shortcut row's words for a menu title, and its tooltip with the key.
std::pair<std::string, std::string> shortcutWords(std::string_view menu) {
  const theme::Shortcut* s = theme::ShortcutFor(menu);
  // A title without a shortcut row serves as both label and tooltip.
  if (!s) return {std::string(menu), std::string(menu)};
  const std::string key = theme::KeyFor(menu);
  return {s->Does, key.empty() ? s->Does : s->Does + " (" + key + ")"};
}

// The zoom is a computed double, so half a percent either side counts as actual size: 1.004 does,
// 1.006 does not.
bool nearActual(double z) { return 0.995 < z && z < 1.005; }

}  // namespace

// The text is made again only when the zoom reaches another tenth of a percent, as this runs with
// each build of the pill. The reference is to the kept string, which a later call may overwrite.
const std::string& State::zoomLabel() {
  const double z = cam.Zoom;
  const int p = static_cast<int>(std::round(1000 * z));
  if (p != zoomPct || zoomText.empty()) {
    zoomPct = p;
    char buf[32];
    // Below about one percent a decimal is kept: 0.007 reads "0.7%", where whole percents would
    // say "1%". A zoom of 0.256 reads "26%".
    if (p < 10) std::snprintf(buf, sizeof buf, "%.1f%%", 100 * z);
    else std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(std::round(100 * z)));
    zoomText = buf;
  }
  return zoomText;
}

// The following pill stands beside the zoom pill, so no side is clear then.
double State::hudSide() const {
  if (followedPerson()) return std::numeric_limits<double>::infinity();
  return miniOn ? 182 : 78;
}

void State::buildHUD(fw::Ui& ui) {
  fw::Style row;
  row.absolute = true;
  row.left = 14;
  row.bottom = 14;
  row.axis = fw::Axis::Row;
  row.Gap(6);
  row.align_items = fw::Align::Center;
  // Inside the canvas on a narrow pane too: the following pill gives way.
  row.max_width = std::max(0.0f, static_cast<float>(vp.W) - 28);
  ui.Row("tandrel-hud", row, [&] {
    fw::Style glass;
    glass.axis = fw::Axis::Row;
    glass.height = 24;
    glass.padding = fw::Edges(2);
    glass.align_items = fw::Align::Center;
    glass.shrink = 0;
    fw::Node& pill = theme::OnGlass(ui, "tandrel-hud-glass", glass, [&] {
      // Taken once and captured by value below, so a click does what the label of the same build
      // offered, even if the zoom has moved since.
      const bool near = nearActual(cam.Zoom);
      const auto [label, tooltip] = shortcutWords(near ? "Zoom to Fit" : "Actual Size");
      fw::Style b;
      b.axis = fw::Axis::Row;
      b.height = 20;
      b.min_width = 42;
      b.padding = fw::Edges(0, 8);
      b.align_items = fw::Align::Center;
      b.justify = fw::Justify::Center;
      b.radius = 10;
      fw::Node& button = ui.Row("tandrel-zoom", b, [&] {
        const fw::Node& me = ui.Parent();
        const fw::Interaction ev = ui.Events(me);
        const theme::Tokens& t = theme::For(ui);
        fw::TextStyle ts{.size = 11, .weight = 600, .color = ev.hovered || ev.pressed ? t.Text : t.TextMuted,
                         .wrap = false};
        // Digits of equal width keep the number from jittering while the zoom runs.
        ts.tabular = true;
        // The button carries its own label, so the number is not announced beside it.
        ui.Text("words", zoomLabel(), ts).a11y_hidden = true;
      });
      button.role = fw::Role::Button;
      button.label = label;
      button.tooltip = tooltip;
      button.description = tooltip;
      button.cursor = fw::Cursor::Pointer;
      // Tab reaches it; a click leaves the keys with the canvas.
      button.focusable = button.keep_focus_on_press = true;
      theme::HoverTint(ui, button, ui.Events(button).hovered);
      button.on_click = [this, near] {
        if (near) fitAll(true);
        else zoomTo(1, true);
        redraw();
      };
      // inControl finds floating controls by these ids; an element neither listed nor inside a
      // listed one is treated as map.
      controls.push_back(button.id);
    });
    theme::GlassSurface(ui, pill, 12);
    // Must follow GlassSurface, whose shadows and glass it takes off the node; the paint callback
    // below then draws them from `hudGlass`.
    takeGlass(pill, hudGlass);
    pill.paint = [this](fw::Painter& p, const fw::Rect& box) { drawGlass(p, box, hudGlass); };
    controls.push_back(pill.id);
    buildFollowedPill(ui);
  });
}

// Both stops use the canvas colour and differ only in alpha, so the band brings in no other hue.
fw::Gradient State::footGradient(const palette& pal) {
  return fw::Gradient{180, {{0, withAlpha(pal.canvas, 0)}, {1, withAlpha(pal.canvas, 0.94)}}};
}

// The palette argument is not used: drawFoot picks the palette when it paints.
void State::buildFoot(fw::Ui& ui, const palette&) {
  fw::Style st;
  st.absolute = true;
  st.left = st.right = st.bottom = 0;
  st.height = 52;
  fw::Node& n = ui.Custom("tandrel-foot", st, [this](fw::Painter& p, const fw::Rect& box) { drawFoot(p, box); });
  n.pass_through = true;
  n.a11y_hidden = true;
}

void State::drawFoot(fw::Painter& p, const fw::Rect& box) {
  const fw::Gradient g = footGradient(paletteFor(dark));
  const double s = p.scale, x = box.x * s, y = box.y * s, w = box.w * s, h = box.h * s;
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-3; };
  // Copied pixels equal the gradient's only where they meet whole device
  // pixels; anywhere else it is painted as a gradient.
  if (!(s > 0) || !whole(x) || !whole(y) || !whole(w) || !whole(h) || !(w >= 1 && h >= 1) ||
      w > fw::Bitmap::kMaxSide || h > fw::Bitmap::kMaxSide) {
    p.FillRect(box, fw::Fill::Of(g, box));
    return;
  }
  const int pw = static_cast<int>(std::lround(w)), ph = static_cast<int>(std::lround(h));
  // The scale need not be compared: the gradient spans the whole surface, so equal pixel sizes and
  // colours give equal pixels. A change of theme shows up as a different gradient.
  if (!footLook.surface || footLook.w != pw || footLook.h != ph || !(footLook.gradient == g)) {
    fw::Painter q;
    q.scale = static_cast<float>(s);
    const fw::Rect at{0, 0, box.w, box.h};
    q.FillRect(at, fw::Fill::Of(g, at));
    footLook.surface = fw::RenderToSurface(q.list(), pw, ph, static_cast<float>(s));
    footLook.w = pw;
    footLook.h = ph;
    footLook.gradient = g;
  }
  p.Surface(footLook.surface, box);
}

// Moves the glass from the node's style into `g`, so that the framework does not paint it as well
// as drawGlass. The radius is only copied and stays on the node.
void State::takeGlass(fw::Node& n, glassPixels& g) {
  g.shadows = std::move(n.style.shadows);
  g.glass = n.style.glass;
  g.radius = n.style.radius;
  // A moved-from vector is valid but its contents are unspecified, so it is cleared explicitly.
  n.style.shadows.clear();
  n.style.glass.reset();
}

// Keeps the shadows and tint as one surface and makes it again only when the size, scale, look or
// position within a device pixel changes. Boxes that are empty or over 4096 device pixels on a
// side are painted directly.
void State::drawGlass(fw::Painter& p, const fw::Rect& box, glassPixels& g) {
  const double s = p.scale;
  // As the framework paints an element's glass: the shadows outside the box,
  // then the tint.
  auto paint = [&](fw::Painter& q, const fw::Rect& at) {
    if (!g.shadows.empty()) {
      q.PushClipOutside(at, g.radius);
      for (const fw::Shadow& sh : g.shadows) q.ShadowBox(at, g.radius, sh);
      q.Pop();
    }
    if (g.glass && g.glass->tint.Visible()) q.FillRect(at, fw::GlassFill(*g.glass), g.radius);
  };
  if (!(s > 0) || !(box.w > 0 && box.h > 0) || box.w * s > 4096 || box.h * s > 4096) {
    paint(p, box);
    return;
  }
  // Where the box starts within a device pixel. At scale 1.25 a left edge at 14 falls on 17.5, a
  // phase of 0.5; pixels made for another phase would have different soft edges.
  const double fx = box.x * s - std::floor(box.x * s), fy = box.y * s - std::floor(box.y * s);
  const bool same = g.surface && g.w == box.w && g.h == box.h && g.scale == s && std::abs(g.phaseX - fx) < 1e-3 &&
                    std::abs(g.phaseY - fy) < 1e-3 && g.madeShadows == g.shadows && g.madeGlass == g.glass &&
                    g.madeRadius == g.radius;
  if (!same) {
    // How far the farthest shadow extends, in points. An offset of 4 with a blur of 10 reaches 4 +
    // 30 = 34; with 2 spare points at scale 2 the pad is 72 pixels.
    float reach = 0;
    for (const fw::Shadow& sh : g.shadows)
      reach = std::max(reach, std::max(std::abs(sh.x), std::abs(sh.y)) + 3 * std::abs(sh.blur) + std::abs(sh.spread));
    g.pad = static_cast<int>(std::ceil((reach + 2) * s));
    fw::Painter q;
    q.scale = static_cast<float>(s);
    paint(q, {static_cast<float>((g.pad + fx) / s), static_cast<float>((g.pad + fy) / s), box.w, box.h});
    // The phase is added before rounding up, so a box that starts partway into a pixel still fits:
    // 0.5 + 52.5 needs 53 pixels, plus the pad on both sides.
    g.surfaceW = static_cast<int>(std::ceil(fx + box.w * s)) + 2 * g.pad;
    g.surfaceH = static_cast<int>(std::ceil(fy + box.h * s)) + 2 * g.pad;
    g.surface = fw::RenderToSurface(q.list(), g.surfaceW, g.surfaceH, static_cast<float>(s));
    g.w = box.w;
    g.h = box.h;
    g.scale = s;
    g.phaseX = fx;
    g.phaseY = fy;
    // takeGlass overwrites the current look, so the look these pixels were made with is kept apart
    // for comparison.
    g.madeShadows = g.shadows;
    g.madeGlass = g.glass;
    g.madeRadius = g.radius;
  }
  // Placed from the whole pixel below the box's corner, less the pad, so surface pixels land one
  // to one on device pixels; the phase is already in the picture.
  p.Surface(g.surface, {static_cast<float>((std::floor(box.x * s) - g.pad) / s),
                        static_cast<float>((std::floor(box.y * s) - g.pad) / s), static_cast<float>(g.surfaceW / s),
                        static_cast<float>(g.surfaceH / s)});
}

// Climbs from the hit node through its parents, so a hit on the text inside a button counts as the
// button. A null hit gives false.
bool State::inControl(const fw::Node* hit) const {
  for (const fw::Node* h = hit; h; h = h->parent)
    for (uint64_t id : controls)
      if (h->id == id) return true;
  return false;
}

bool State::onControlInput(const fw::PointerEvent& e) {
  if (e.kind == fw::PointerEvent::Move) {
    // Read before clearHover, which would lose it. Only a hovered frame or pin affects the result;
    // a tip, crumb or title merely causes a redraw.
    const bool had = hover >= 0 || hoverPin >= 0;
    const bool any = had || !tip.idle() || hoverCrumb >= 0 || hoverTitle >= 0;
    // With the pointer counted as outside the canvas, hotUnder stops giving a hotspot under the
    // control.
    ptrIn = false;
    clearHover();
    if (any) redraw();
    return had;
  }
  // Press and release of button 1 are answered alike, so the map does not get one half of a click;
  // other buttons and kinds of event give false.
  if (e.kind == fw::PointerEvent::Down || e.kind == fw::PointerEvent::Up) return e.button == 1;
  return false;
}

}  // namespace tandrel::ui::canvas
