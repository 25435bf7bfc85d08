// The minimap: the whole content in miniature at the bottom right while the
// map is larger than the view, the part in view outlined and the rest
// shaded, dots for the selection and the current step. A press or drag on it
// moves the view there, and the camera's fits keep their box clear of it.
//
// The content (possibly thousands of frames) is painted into an offscreen
// surface only when something changed, and at most once per 15 paints; each
// paint draws that surface and the cheap view outline over it.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/camera.h"
#include "ui/canvas/internal/state.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::canvas {

namespace {

constexpr double kMiniW = 168, kMiniEdge = 14;
// The minimap fades in when it is added and out when it is removed.
constexpr double kFadeMs = 140;

}  // namespace

void minimapState::layout(const Rect& c, double bw, double bh) {
  scale = c.W > 0 && c.H > 0 ? std::min((bw - 12) / c.W, (bh - 12) / c.H) : 1;
  ox = (bw - c.W * scale) / 2 - c.X * scale;
  oy = (bh - c.H * scale) / 2 - c.Y * scale;
}

double miniHeight(const Rect& content) {
  if (content.Empty()) return 64;
  return std::clamp(kMiniW * content.H / content.W, 64.0, 112.0);
}

bool State::miniFits() const {
  // The view size comes in 32-bit floats: 246.4 arrives a hair under.
  const bool roomy = vp.W >= 336 && vp.H >= 246.4 - 1e-4;
  if (miniMode == 1) return roomy;
  if (miniMode != 0) return false;
  if (!(vp.W >= 760) || !roomy || content.Empty()) return false;
  return FitCamera(content, vp, 56, {}).Zoom < 0.1;
}

bool State::allInView(const Camera& c) const {
  if (content.Empty()) return true;
  const double l = vp.W / 2 + (content.X - c.X) * c.Zoom, t = vp.H / 2 + (content.Y - c.Y) * c.Zoom;
  const double r = l + content.W * c.Zoom, b = t + content.H * c.Zoom;
  return l >= -1 && t >= -1 && r <= vp.W + 1 && b <= vp.H + 1;
}

Rect State::miniContent() const {
  if (drag.kind == kMove && !mini.content.Empty()) return mini.content;
  return content;
}

fw::Rect State::miniBox() const {
  const double h = miniHeight(mini.content);
  return {static_cast<float>(vp.W - kMiniEdge - kMiniW), static_cast<float>(vp.H - kMiniEdge - h),
          static_cast<float>(kMiniW), static_cast<float>(h)};
}

void State::buildMinimap(fw::Ui& ui) {
  const bool was = mini.shown;
  mini.shown = miniFits() && !allInView(cam);
  miniOn = mini.shown;
  const double now = ui.FrameTime();
  if (!mini.shown) {
    mini.dragging = false;
    // A removed minimap is built on, taking no input, while it fades out,
    // as the framework's popovers do when they leave.
    if (was) mini.leaveFrom = now;
    if (mini.leaveFrom < 0 || ui.ReduceMotion() || now - mini.leaveFrom >= kFadeMs) {
      mini.leaveFrom = -1;
      // So that it fades in when it comes back.
      ui.Spring(ui.Parent(), "tandrel-minimap-fade", 0, kFadeMs);
      return;
    }
  } else {
    mini.leaveFrom = -1;
    mini.content = miniContent();
  }
  const double h = miniHeight(mini.content);
  mini.layout(mini.content, kMiniW, h);
  const double s = std::max(scale, 1e-9);
  const int pw = std::max(1, static_cast<int>(std::ceil(kMiniW * s))), ph = std::max(1, static_cast<int>(std::ceil(h * s)));
  // A leaving minimap keeps the content it showed.
  if (mini.shown && (pw != mini.w || ph != mini.h || !mini.surface)) {
    mini.w = pw;
    mini.h = ph;
    mini.surface.reset();
    mini.dirty = true;
  }
  fw::Style st;
  st.absolute = true;
  st.right = static_cast<float>(kMiniEdge);
  st.bottom = static_cast<float>(kMiniEdge);
  st.width = static_cast<float>(kMiniW);
  st.height = static_cast<float>(h);
  st.opacity = ui.Spring(ui.Parent(), "tandrel-minimap-fade", mini.shown ? 1 : 0, kFadeMs);
  fw::Node& n = ui.Custom("tandrel-minimap", st, [this](fw::Painter& p, const fw::Rect& box) {
    drawGlass(p, box, miniGlass);
    paintMiniContent(box, p.scale);
    if (mini.surface) {
      // The surface's pixels meet the device's, its content as far into it
      // as the box's corner lies within a pixel: a plain copy, with no
      // resampling, wherever the minimap's box falls.
      const double s = std::max(static_cast<double>(p.scale), 1e-9);
      p.Surface(mini.surface, {static_cast<float>((std::round(box.x * s - mini.phaseX)) / s),
                               static_cast<float>((std::round(box.y * s - mini.phaseY)) / s),
                               static_cast<float>(mini.surfaceW / s), static_cast<float>(mini.surfaceH / s)});
    }
    paintMiniView(p, box);
  });
  theme::GlassSurface(ui, n, 10);
  takeGlass(n, miniGlass);
  n.label = "Minimap";
  n.role = fw::Role::Image;
  mini.node = n.id;
  if (!mini.shown) {
    n.pass_through = true;
    n.a11y_hidden = true;
    ui.KeepAnimating();
    return;
  }
  n.cursor = fw::Cursor::Pointer;
  if (mini.dirty) ui.KeepAnimating();
}

void State::paintMiniContent(const fw::Rect& box, double deviceScale) {
  const double s = std::max(deviceScale, 1e-9);
  const double fx = box.x * s - std::floor(box.x * s), fy = box.y * s - std::floor(box.y * s);
  // Made for another place within a pixel (the canvas moved by a fraction),
  // it is made again; until then it is drawn up to half a pixel off.
  if (mini.shown && mini.surface && (std::abs(fx - mini.phaseX) > 1e-3 || std::abs(fy - mini.phaseY) > 1e-3))
    mini.dirty = true;
  if (!mini.shown || !mini.dirty) return;
  if (mini.draws > 0 && store->paint - mini.lastPaint < 15) return;
  mini.dirty = false;
  mini.lastPaint = store->paint;
  mini.draws++;
  const palette& pal = paletteFor(dark);
  mini.pal = pal;
  fw::Painter p;
  const float k = static_cast<float>(s * mini.scale);
  p.PushTransform({k, 0, 0, k, static_cast<float>(mini.ox * s + fx), static_cast<float>(mini.oy * s + fy)});
  for (const sectionState& sec : sections)
    if (!sec.Rect.Empty())
      p.FillRect({static_cast<float>(sec.Rect.X), static_cast<float>(sec.Rect.Y), static_cast<float>(sec.Rect.W),
                  static_cast<float>(sec.Rect.H)},
                 pal.sectionFill, static_cast<float>(4 / mini.scale));
  for (const frameState& f : frames) {
    if (f.Rect.Empty()) continue;
    fw::Color c = pal.block;
    if (!f.Ring.Parts.empty()) c = f.Ring.Parts.front().Color;
    else if (f.Card) c = f.Card->Quiet ? pal.cardQuiet : pal.cardFill;
    p.FillRect({static_cast<float>(f.Rect.X), static_cast<float>(f.Rect.Y), static_cast<float>(f.Rect.W),
                static_cast<float>(f.Rect.H)},
               c);
  }
  p.Pop();
  mini.phaseX = fx;
  mini.phaseY = fy;
  mini.surfaceW = static_cast<int>(std::ceil(fx + box.w * s - 1e-6));
  mini.surfaceH = static_cast<int>(std::ceil(fy + box.h * s - 1e-6));
  mini.surface = fw::RenderToSurface(p.list(), mini.surfaceW, mini.surfaceH, 1);
}

void State::paintMiniView(fw::Painter& p, const fw::Rect& box) {
  const palette& pal = paletteFor(dark);
  const double X = box.x, Y = box.y, W = box.w, H = box.h, z = cam.Zoom;
  if (!(z > 0)) return;
  const double left = mini.ox + mini.scale * (cam.X - vp.W / (2 * z)) + X, right = left + mini.scale * vp.W / z;
  const double top = mini.oy + mini.scale * (cam.Y - vp.H / (2 * z)) + Y, bottom = top + mini.scale * vp.H / z;
  const double l = std::max(left, X), r = std::min(right, X + W), t = std::max(top, Y), b = std::min(bottom, Y + H);
  auto R = [](double x, double y, double w, double h) {
    return fw::Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
  };
  if (r > l && b > t) {
    bool shaded = false;
    if (t > Y) {
      // Top corners rounded with the minimap, bottom ones square.
      fw::Path path;
      const float rad = static_cast<float>(std::min(10.0, std::min(W, t - Y) / 2));
      const fw::Rect band = R(X, Y, W, t - Y);
      path.MoveTo({band.x, band.y + band.h})
          .LineTo({band.x, band.y + rad})
          .QuadTo({band.x, band.y}, {band.x + rad, band.y})
          .LineTo({band.x + band.w - rad, band.y})
          .QuadTo({band.x + band.w, band.y}, {band.x + band.w, band.y + rad})
          .LineTo({band.x + band.w, band.y + band.h})
          .Close();
      p.FillPath(path, pal.miniShade);
      shaded = true;
    }
    if (b < Y + H) {
      fw::Path path;
      const float rad = static_cast<float>(std::min(10.0, std::min(W, Y + H - b) / 2));
      const fw::Rect band = R(X, b, W, Y + H - b);
      path.MoveTo({band.x, band.y})
          .LineTo({band.x + band.w, band.y})
          .LineTo({band.x + band.w, band.y + band.h - rad})
          .QuadTo({band.x + band.w, band.y + band.h}, {band.x + band.w - rad, band.y + band.h})
          .LineTo({band.x + rad, band.y + band.h})
          .QuadTo({band.x, band.y + band.h}, {band.x, band.y + band.h - rad})
          .Close();
      p.FillPath(path, pal.miniShade);
      shaded = true;
    }
    if (l > X) {
      p.FillRect(R(X, t, l - X, b - t), pal.miniShade);
      shaded = true;
    }
    if (r < X + W) {
      p.FillRect(R(r, t, X + W - r, b - t), pal.miniShade);
      shaded = true;
    }
    const double half = std::min(r - l, b - t) / 2;
    fw::Path outline;
    outline.AddRoundedRect(R(l, t, r - l, b - t), static_cast<float>(std::min(shaded ? 3.0 : 10.0, half)));
    fw::StrokeStyle st;
    st.width = 1.5f;
    p.StrokePath(outline, pal.accent, st);
    mini.lastView = R(l, t, r - l, b - t);
    mini.viewShaded = shaded;
  }
  auto dot = [&](int i, double radius) {
    auto [cx, cy] = frames[i].Rect.Center();
    const double x = X + cx * mini.scale + mini.ox, y = Y + cy * mini.scale + mini.oy;
    p.FillRect(R(x - radius, y - radius, 2 * radius, 2 * radius), pal.accent, static_cast<float>(radius));
  };
  for (int i : selOrder) dot(i, 2.5);
  if (const int c = currentFrame(); c >= 0) dot(c, 3.5);
}

bool State::onMinimapInput(const fw::PointerEvent& e, double x, double y) {
  switch (e.kind) {
    case fw::PointerEvent::Down:
      if (e.button != 1) return false;
      stopFollowing();
      mini.dragging = true;
      centerFromMini(x, y);
      return true;
    case fw::PointerEvent::Up:
    case fw::PointerEvent::Cancel:
      mini.dragging = false;
      return true;
    case fw::PointerEvent::Move:
      if (mini.dragging) {
        centerFromMini(x, y);
        return true;
      }
      return onControlInput(e);
  }
  return false;
}

void State::centerFromMini(double x, double y) {
  if (!(mini.scale > 0)) return;
  fly.reset();
  autoFit = false;
  cam.X = (x - mini.ox) / mini.scale;
  cam.Y = (y - mini.oy) / mini.scale;
  redraw();
}

Camera State::clearOfMinimap(Camera c, const Rect& box, double pad, ZoomLimits lim) const {
  if (!miniFits() || allInView(c)) return c;
  const double h = miniHeight(miniContent());
  const double L = vp.W - kMiniEdge - kMiniW - 12, T = vp.H - kMiniEdge - h - 12;
  const double z = c.Zoom;
  const double sx = vp.W / 2 + (box.X - c.X) * z, sy = vp.H / 2 + (box.Y - c.Y) * z;
  const double sw = box.W * z, sh = box.H * z;
  if (sx >= vp.W || sx + sw <= L || sy >= vp.H || sy + sh <= T) return c;
  const double dx = sx + sw - L, dy = sy + sh - T;
  const bool up = sy - dy >= 57;
  if (sx - dx >= 12 && (!up || dx <= dy)) return {c.X + dx / z, c.Y, z};
  if (up) return {c.X, c.Y + dy / z, z};
  const double m = std::max(0.0, 57 - pad);
  const Camera a = fitIn(box, {0, m, L, vp.H - m}, vp, pad, lim);
  const Camera b = fitIn(box, {0, m, vp.W, T - m}, vp, pad, lim);
  return b.Zoom > a.Zoom ? b : a;
}

}  // namespace tandrel::ui::canvas
