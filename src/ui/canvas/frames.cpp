// Frame painting: the world under the camera, the frames' pictures with their
// corners, shadows and hairlines, the veil, and the rings of state painted
// over the map.
//
// The framework has no element transforms, so the world is one element whose
// paint hook draws in world units under the camera's transform; each visible
// frame also gets an unpainted element in screen points that carries its key,
// access label and state (input still goes to the canvas).
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {


fw::Rect toFw(const Rect& r) {
  return {static_cast<float>(r.X), static_cast<float>(r.Y), static_cast<float>(r.W), static_cast<float>(r.H)};
}

fw::Rect grow(fw::Rect r, float by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

}  // namespace

Rect fitPicture(const Rect& r, double a) {
  if (a <= 0 || r.W <= 0 || r.H <= 0 || std::abs((r.W / r.H) / a - 1) < 0.02) return r;
  if (a > r.W / r.H) return {r.X, r.Y + (r.H - r.W / a) / 2, r.W, r.W / a};
  return {r.X + (r.W - a * r.H) / 2, r.Y, a * r.H, r.H};
}

Rect State::picRect(const frameState& f) const {
  const double a = f.img >= 0 && f.img < static_cast<int>(store->images.size()) ? store->images[f.img].aspect : 0;
  return fitPicture(f.Rect, a);
}

bool State::tiny() const {
  const double shape = shapeW > 0 ? shapeW : widest;
  return shape > 0 && shape * cam.Zoom < 16;
}

bool State::rounded(double zoom) const { return zoom >= 0.06 && !opts.Tuning.SquareCorners; }

void State::buildWorld(fw::Ui& ui) {
  cullAndWish();
  picked.clear();
  for (int i : visible) {
    frameState& f = frames[i];
    std::shared_ptr<entry> e = f.Card || f.img < 0 ? nullptr : store->pick(f.img, f.draw);
    picked.push_back(e ? e->bmp : nullptr);
    f.noPic = !picked.back();
  }
  fw::Style world;
  world.absolute = true;
  world.left = world.top = 0;
  world.width = static_cast<float>(vp.W);
  world.height = static_cast<float>(vp.H);
  fw::Node& w = ui.Custom("tandrel-world", world, [this](fw::Painter& p, const fw::Rect& box) { drawWorld(p, box); });
  w.pass_through = true;
  // Frame elements, in screen points, in paint order (the moving frame last).
  const int cf = currentFrame();
  auto one = [&](int i) {
    const frameState& f = frames[i];
    const Rect s = screen(f.Rect);
    fw::Style st;
    st.absolute = true;
    st.left = static_cast<float>(s.X);
    st.top = static_cast<float>(s.Y);
    st.width = static_cast<float>(s.W);
    st.height = static_cast<float>(s.H);
    fw::Node& n = ui.Box(fw::Key(f.key), st);
    n.pass_through = true;
    n.role = fw::Role::Image;
    n.label = f.access;
    n.description = f.Badge;
    n.selected = i == cf;
    if (selected.count(i)) n.value = "Selected";
  };
  for (int i : visible)
    if (!(drag.kind == kMove && i == drag.frame)) one(i);
  if (drag.kind == kMove && drag.frame >= 0 && std::find(visible.begin(), visible.end(), drag.frame) != visible.end())
    one(drag.frame);
}

void State::drawWorld(fw::Painter& p, const fw::Rect& box) {
  const palette& pal = paletteFor(dark);
  const double z = cam.Zoom;
  fw::Transform t;
  t.a = t.d = static_cast<float>(z);
  t.e = static_cast<float>(box.x + vp.W / 2 - cam.X * z);
  t.f = static_cast<float>(box.y + vp.H / 2 - cam.Y * z);
  p.PushTransform(t);
  auto order = visible;
  if (drag.kind == kMove && drag.frame >= 0) {
    auto it = std::find(order.begin(), order.end(), drag.frame);
    if (it != order.end()) std::rotate(it, it + 1, order.end());
  }
  for (int i : order) {
    const size_t k = std::find(visible.begin(), visible.end(), i) - visible.begin();
    drawFrame(p, pal, i, k < picked.size() ? picked[k] : nullptr);
  }
  drawFrameEdges(p, pal);
  p.Pop();
}

void State::drawFrame(fw::Painter& p, const palette& pal, int i, const std::shared_ptr<const fw::Bitmap>& bmp) {
  const frameState& f = frames[i];
  const double z = cam.Zoom;
  const float veil = veiled(i) ? 0.6f : 1.0f;
  if (f.Card) {
    // Text cards are painted by the card painter; until then a plain plate.
    p.FillRect(toFw(f.Rect), withAlpha(pal.cardFill, veil), static_cast<float>(frameRadiusOf(f.Rect)));
    return;
  }
  if (!bmp && tiny()) {
    p.FillRect(toFw(f.Rect), withAlpha(pal.block, veil), static_cast<float>(1.5 / z));
    return;
  }
  const Rect pic = picRect(f);
  const bool letterboxed = !(pic == f.Rect);
  const float r = rounded(z) ? static_cast<float>(frameRadiusOf(f.Rect)) : 0;
  const bool shadows = z >= 0.12 && !opts.Tuning.NoShadows;
  const fw::Rect outline = toFw(letterboxed ? f.Rect : pic);
  if (veil < 1) p.PushOpacity(veil);
  if (shadows) {
    const double m = std::min(26 * z, 26.0), k = 1 / z;
    p.ShadowBox(outline, r, fw::Shadow{0, static_cast<float>(0.3 * m * k), static_cast<float>(m * k), 0, pal.shadow});
    p.ShadowBox(outline, r, fw::Shadow{0, 0, 0, static_cast<float>(0.5 * k), pal.hairline});
  }
  if (letterboxed) p.FillRect(toFw(f.Rect), pal.placeholder, r);
  if (bmp) {
    if (r > 0) p.PushClip(toFw(pic), r);
    p.Image(*bmp, toFw(pic));
    if (r > 0) p.Pop();
  } else {
    p.FillRect(toFw(pic), pal.placeholder, letterboxed ? 0 : r);
  }
  if (veil < 1) p.Pop();
}

void State::drawFrameEdges(fw::Painter& p, const palette& pal) {
  const double z = cam.Zoom;
  if (!(z < 0.12) || opts.Tuning.NoShadows) return;
  fw::StrokeStyle st;
  st.width = static_cast<float>(0.5 / z);
  for (int i : visible) {
    const frameState& f = frames[i];
    if (f.Card || f.noPic) continue;
    fw::Path path;
    if (rounded(z)) path.AddRoundedRect(toFw(f.Rect), static_cast<float>(frameRadiusOf(f.Rect)));
    else path.AddRect(toFw(f.Rect));
    p.StrokePath(path, veiled(i) ? withAlpha(pal.hairline, 0.6) : pal.hairline, st);
  }
}

void State::drawRings(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const double z = cam.Zoom;
  const int c = currentFrame();
  auto s = [&](int i) {
    fw::Rect r = toFw(screen(frames[i].Rect));
    r.x += box.x;
    r.y += box.y;
    return r;
  };
  auto rr = [&](int i) { return z >= 0.06 ? static_cast<float>(frameRadiusOf(frames[i].Rect) * z) : 0.0f; };
  auto meets = [&](const fw::Rect& r) {
    return r.x < box.x + box.w && r.x + r.w > box.x && r.y < box.y + box.h && r.y + r.h > box.y;
  };
  auto ring = [&](int i, float by, float width, fw::Color col) {
    fw::Path path;
    path.AddRoundedRect(grow(s(i), by), rr(i) + by);
    fw::StrokeStyle st;
    st.width = width;
    p.StrokePath(path, col, st);
  };
  if (hover >= 0 && hover < static_cast<int>(frames.size()) && !selected.count(hover) && hover != c)
    ring(hover, 1, 1.5f, withAlpha(pal.accent, 0.75));
  std::vector<int32_t> rings = selOrder;
  if (drag.kind == kMarquee) {
    auto more = touchedBy(selectRect(drag));
    rings.insert(rings.end(), more.begin(), more.end());
  }
  for (int i : rings)
    if (i != c && meets(s(i))) ring(i, 2, 2, pal.accent);
  if (c >= 0 && meets(s(c))) {
    const fw::Rect r = s(c);
    // The glow lies around the frame, never over its picture.
    p.PushClipOutside(r, rr(c));
    p.ShadowBox(r, rr(c), fw::Shadow{0, 0, std::clamp(0.09f * r.w, 5.0f, 18.0f), 2, withAlpha(pal.accent, 0.55)});
    p.Pop();
    ring(c, 3, 3, pal.accent);
  }
}

void State::drawOverlay(fw::Painter& p, const fw::Rect& box) {
  paintedAt = {box.x, box.y};
  if (frames.empty()) return;
  const palette& pal = paletteFor(dark);
  drawRings(p, pal, box);
  if (drag.kind == kMarquee) {
    const Rect m = selectRect(drag);
    fw::Rect r = toFw(screen(m));
    r.x += box.x;
    r.y += box.y;
    p.FillRect(r, withAlpha(pal.accent, 0.12));
    fw::Path path;
    path.AddRect(r);
    p.StrokePath(path, pal.accent, fw::StrokeStyle{});
  }
}

}  // namespace tandrel::ui::canvas
