// The display list recorded: paths and transforms, the painter's ops, and
// an element tree painted into them.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/backend/pango.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

namespace {

constexpr float kKappa = 0.5522847498f;

// Polylines of each subpath, curves cut into straight pieces.
std::vector<std::vector<Point>> Flatten(const std::vector<PathOp>& ops, bool* closed_out = nullptr) {
  std::vector<std::vector<Point>> out;
  Point cur, start;
  auto ensure = [&] {
    if (out.empty()) out.push_back({cur});
  };
  for (const PathOp& op : ops) {
    switch (op.kind) {
      case PathOp::Move:
        cur = start = op.p[0];
        out.push_back({cur});
        break;
      case PathOp::Line:
        ensure();
        cur = op.p[0];
        out.back().push_back(cur);
        break;
      case PathOp::Quad:
        ensure();
        for (int i = 1; i <= 16; ++i) {
          float t = i / 16.0f, u = 1 - t;
          out.back().push_back({u * u * cur.x + 2 * u * t * op.p[0].x + t * t * op.p[1].x,
                                u * u * cur.y + 2 * u * t * op.p[0].y + t * t * op.p[1].y});
        }
        cur = op.p[1];
        break;
      case PathOp::Cubic:
        ensure();
        for (int i = 1; i <= 24; ++i) {
          float t = i / 24.0f, u = 1 - t;
          float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          out.back().push_back({a * cur.x + b * op.p[0].x + c * op.p[1].x + d * op.p[2].x,
                                a * cur.y + b * op.p[0].y + c * op.p[1].y + d * op.p[2].y});
        }
        cur = op.p[2];
        break;
      case PathOp::Close:
        ensure();
        out.back().push_back(start);
        cur = start;
        if (closed_out) *closed_out = true;
        break;
    }
  }
  return out;
}

float Dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// --- Path -------------------------------------------------------------------

Path& Path::MoveTo(Point p) {
  ops_.push_back({PathOp::Move, {p}});
  take(p);
  return *this;
}
Path& Path::LineTo(Point p) {
  ops_.push_back({PathOp::Line, {p}});
  take(p);
  return *this;
}
Path& Path::QuadTo(Point c, Point p) {
  ops_.push_back({PathOp::Quad, {c, p}});
  take(c);
  take(p);
  return *this;
}
Path& Path::CubicTo(Point c1, Point c2, Point p) {
  ops_.push_back({PathOp::Cubic, {c1, c2, p}});
  take(c1);
  take(c2);
  take(p);
  return *this;
}
Path& Path::Close() { ops_.push_back({PathOp::Close, {}}); return *this; }

Path& Path::AddRect(Rect r) {
  // Its five ops at once, inserted as made rather than zeroed first: paths
  // of thousands of bars (a map's arrows) are made every paint.
  const float x1 = r.Right(), y1 = r.Bottom();
  const PathOp o[5] = {{PathOp::Move, {Point{r.x, r.y}}},
                       {PathOp::Line, {Point{x1, r.y}}},
                       {PathOp::Line, {Point{x1, y1}}},
                       {PathOp::Line, {Point{r.x, y1}}},
                       {PathOp::Close, {}}};
  ops_.insert(ops_.end(), o, o + 5);
  // Its box at once; point by point where one is not a number, as the
  // order of comparisons then matters.
  if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(x1) || std::isnan(y1)) {
    for (int i = 0; i < 4; ++i) take(o[i].p[0]);
  } else {
    take({std::min(r.x, x1), std::min(r.y, y1)});
    take({std::max(r.x, x1), std::max(r.y, y1)});
  }
  return *this;
}

Path& Path::AddRoundedRect(Rect r, float radius) {
  radius = std::clamp(radius, 0.0f, std::min(r.w, r.h) / 2);
  if (radius <= 0) return AddRect(r);
  const float k = radius * (1 - kKappa);
  const float x0 = r.x, y0 = r.y, x1 = r.Right(), y1 = r.Bottom();
  MoveTo({x0 + radius, y0});
  LineTo({x1 - radius, y0});
  CubicTo({x1 - k, y0}, {x1, y0 + k}, {x1, y0 + radius});
  LineTo({x1, y1 - radius});
  CubicTo({x1, y1 - k}, {x1 - k, y1}, {x1 - radius, y1});
  LineTo({x0 + radius, y1});
  CubicTo({x0 + k, y1}, {x0, y1 - k}, {x0, y1 - radius});
  LineTo({x0, y0 + radius});
  CubicTo({x0, y0 + k}, {x0 + k, y0}, {x0 + radius, y0});
  return Close();
}

Path& Path::AddRoundedRect(Rect r, const Corners& c) {
  float tl = std::max(0.0f, c.top_left), tr = std::max(0.0f, c.top_right);
  float br = std::max(0.0f, c.bottom_right), bl = std::max(0.0f, c.bottom_left);
  if (tl == tr && tr == br && br == bl) return AddRoundedRect(r, tl);
  // As CSS does: one factor for all four, so no edge holds more than its length.
  float f = 1;
  auto fit = [&](float a, float b, float len) {
    if (a + b > len) f = std::min(f, len / (a + b));
  };
  fit(tl, tr, std::max(0.0f, r.w));
  fit(bl, br, std::max(0.0f, r.w));
  fit(tl, bl, std::max(0.0f, r.h));
  fit(tr, br, std::max(0.0f, r.h));
  tl *= f, tr *= f, br *= f, bl *= f;
  const float x0 = r.x, y0 = r.y, x1 = r.Right(), y1 = r.Bottom();
  const float q = 1 - kKappa;
  MoveTo({x0 + tl, y0});
  LineTo({x1 - tr, y0});
  if (tr > 0) CubicTo({x1 - tr * q, y0}, {x1, y0 + tr * q}, {x1, y0 + tr});
  LineTo({x1, y1 - br});
  if (br > 0) CubicTo({x1, y1 - br * q}, {x1 - br * q, y1}, {x1 - br, y1});
  LineTo({x0 + bl, y1});
  if (bl > 0) CubicTo({x0 + bl * q, y1}, {x0, y1 - bl * q}, {x0, y1 - bl});
  LineTo({x0, y0 + tl});
  if (tl > 0) CubicTo({x0, y0 + tl * q}, {x0 + tl * q, y0}, {x0 + tl, y0});
  return Close();
}

Path& Path::AddEllipse(Rect r) {
  const float rx = r.w / 2, ry = r.h / 2, cx = r.x + rx, cy = r.y + ry;
  const float kx = rx * kKappa, ky = ry * kKappa;
  MoveTo({cx, cy - ry});
  CubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  CubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  CubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  CubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  return Close();
}

float Path::Length() const {
  float len = 0;
  for (const auto& line : Flatten(ops_))
    for (size_t i = 1; i < line.size(); ++i) len += Dist(line[i - 1], line[i]);
  return len;
}

Path Path::Trimmed(float f) const {
  Path out;
  f = std::clamp(f, 0.0f, 1.0f);
  float left = Length() * f;
  if (left <= 0) return out;
  for (const auto& line : Flatten(ops_)) {
    if (line.empty()) continue;
    out.MoveTo(line[0]);
    for (size_t i = 1; i < line.size(); ++i) {
      float d = Dist(line[i - 1], line[i]);
      if (d >= left) {
        float t = d > 0 ? left / d : 0;
        out.LineTo({line[i - 1].x + (line[i].x - line[i - 1].x) * t, line[i - 1].y + (line[i].y - line[i - 1].y) * t});
        return out;
      }
      out.LineTo(line[i]);
      left -= d;
    }
  }
  return out;
}

Rect Path::Bounds() const {
  if (!box_.any) return {0, 0, 0, 0};
  return {box_.x0, box_.y0, box_.x1 - box_.x0, box_.y1 - box_.y0};
}

Transform Transform::Scale(float sx, float sy, Point about) {
  return {sx, 0, 0, sy, about.x - sx * about.x, about.y - sy * about.y};
}

Transform Transform::Rotate(float radians, Point about) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, about.x - c * about.x + s * about.y, about.y - s * about.x - c * about.y};
}

// --- Painter ----------------------------------------------------------------

Painter::Painter(LabelCache* labels) : labels_(labels) {}

void Painter::FillPath(const Path& p, const Fill& f) { list_.ops.push_back(DisplayList::FillPath{p, f, p.Bounds()}); }

void Painter::FillPath(Path&& p, const Fill& f) {
  const Rect bounds = p.Bounds();
  list_.ops.push_back(DisplayList::FillPath{std::move(p), f, bounds});
  p = Path();
}

void Painter::StrokePath(const Path& p, const Fill& f, const StrokeStyle& s) {
  // The box holds the miters' tips and square caps' corners too: a band
  // leaves out what its box does not meet.
  list_.ops.push_back(DisplayList::StrokePath{p, f, s, Inflate(p.Bounds(), static_cast<float>(StrokeReach(s)) + 1)});
}

void Painter::FillRect(Rect r, const Fill& f, float radius) {
  Path p;
  p.AddRoundedRect(r, radius);
  list_.ops.push_back(DisplayList::FillPath{std::move(p), f, r});
}

void Painter::FillRect(Rect r, const Fill& f, const Corners& c) {
  Path p;
  p.AddRoundedRect(r, c);
  list_.ops.push_back(DisplayList::FillPath{std::move(p), f, r});
}

void Painter::ShadowBox(Rect r, float radius, const Shadow& s) {
  if (!s.color.Visible()) return;
  // Under a rotation a nine-slice's cells would meet on slanted seams.
  const float device = scale * scales_.back();
  DisplayList::ShadowBox op = turned_.back() ? WholeShadowFor(r, radius, s, device) : ShadowFor(r, radius, s, device);
  if (op.mask) list_.ops.push_back(std::move(op));
}

void Painter::Glyphs(std::shared_ptr<const ShapedText> text, Point at, std::optional<Color> color) {
  Rect b = text->bounds;
  b.x += at.x;
  b.y += at.y;
  list_.ops.push_back(DisplayList::Glyphs{std::move(text), at, color, Inflate(b, 4)});
}

void Painter::Label(std::string_view text, const TextStyle& style, Point at, float width) {
  if (labels_) {
    Glyphs(labels_->Get(text, style, width).shaped, at);
    return;
  }
  auto layout = TextSystem::ForThread().Layout(text, style, width);
  Glyphs(LabelCache::Shape(*layout), at);
}

void Painter::Text(const TextLayout& layout, Point at) { Glyphs(LabelCache::Shape(layout), at); }

void Painter::Image(const Bitmap& b, Rect dst, float opacity, std::optional<Color> tint, float rotate) {
  auto surface = b.ForWidth(dst.w * scale * scales_.back());
  const float diag = std::hypot(dst.w, dst.h);
  Rect bounds = rotate == 0 ? dst : Rect{dst.Center().x - diag / 2, dst.Center().y - diag / 2, diag, diag};
  list_.ops.push_back(DisplayList::Picture{std::move(surface), dst, opacity, tint, rotate, bounds});
}

void Painter::Surface(std::shared_ptr<const struct Surface> s, Rect dst, float opacity) {
  list_.ops.push_back(DisplayList::Picture{std::move(s), dst, opacity, std::nullopt, 0, dst});
}

void Painter::PushClip(Rect r, float radius) {
  list_.ops.push_back(DisplayList::PushClip{r, radius});
  scales_.push_back(scales_.back());
  turned_.push_back(turned_.back());
}

void Painter::PushClipOutside(Rect r, float radius) {
  list_.ops.push_back(DisplayList::PushClip{r, radius, true});
  scales_.push_back(scales_.back());
  turned_.push_back(turned_.back());
}

void Painter::PushTransform(const Transform& t) {
  list_.ops.push_back(DisplayList::PushTransform{t});
  scales_.push_back(scales_.back() * std::sqrt(std::abs(t.a * t.d - t.b * t.c)));
  turned_.push_back(turned_.back() || t.b != 0 || t.c != 0);
}

void Painter::PushOpacity(float alpha) {
  list_.ops.push_back(DisplayList::PushOpacity{alpha});
  scales_.push_back(scales_.back());
  turned_.push_back(turned_.back());
}

void Painter::Pop() {
  list_.ops.push_back(DisplayList::Pop{});
  if (scales_.size() > 1) scales_.pop_back();
  if (turned_.size() > 1) turned_.pop_back();
}

void Painter::RepaintAfter(double ms) { repaint_after_ = repaint_after_ ? std::min(*repaint_after_, ms) : ms; }

namespace {

// How far an element's painting reaches past its box: its shadows only,
// when it clips what it holds.
float ShadowReach(const Style& s) {
  float reach = 0;
  for (const Shadow& sh : s.shadows)
    reach = std::max(reach, std::max(std::abs(sh.x), std::abs(sh.y)) + 2 * std::abs(sh.blur) + std::abs(sh.spread));
  return reach;
}

// Whether a long text is painted from the layout its element was measured
// with, rather than laid out once more at its box's width for the label
// cache (a second layout of a comment of 10,000 characters at every new
// width): it is wrapped at a width no narrower than the box, and no line of
// it is wider than the box, so wrapping at the box's width gives the same
// lines.
bool SameLines(const TextLayout& layout, const std::string& text, float content_w) {
  constexpr size_t kLong = 1024;  // bytes; shorter texts are the label cache's
  if (text.size() < kLong || layout.text() != text) return false;
  const float w = layout.Width();
  if (w < 0) return layout.Metrics().size.w <= content_w + 0.5f;
  return w >= content_w - 1.0f / 256 && layout.Metrics().size.w <= content_w + 0.5f;
}

// `shown`: where the clips around the element let anything show (window
// points); none under a scale, where boxes and painting part ways. A clipping
// element wholly outside it paints nothing, so it is not recorded (the
// cards of a long list scrolled out of view).
void PaintNode(const Node& n, Painter& p, std::optional<Rect> shown, const FocusRing* ring) {
  const Style& s = n.style;
  if (n.unpainted || s.scale <= 0) return;  // unpainted, or shrunk to nothing
  if (s.clip && shown) {
    const float m = ShadowReach(s) + 1;
    const Rect& b = n.bounds;
    if (b.x - m > shown->Right() || b.Right() + m < shown->x || b.y - m > shown->Bottom() || b.Bottom() + m < shown->y)
      return;
  }
  const bool scaled = s.scale != 1 && std::isfinite(s.scale);
  if (scaled) p.PushTransform(Transform::Scale(s.scale, s.scale, n.bounds.Center()));
  const bool group = s.opacity < 1;
  if (group) p.PushOpacity(s.opacity);
  if (s.glass && !s.shadows.empty()) {
    p.PushClipOutside(n.bounds, s.radius);
    for (const Shadow& sh : s.shadows) p.ShadowBox(n.bounds, s.radius, sh);
    p.Pop();
  } else {
    for (const Shadow& sh : s.shadows) p.ShadowBox(n.bounds, s.radius, sh);
  }
  const Corners corners = s.corners ? *s.corners : Corners::All(s.radius);
  // Each corner's radius moved out (or in, negative) by d.
  auto grown = [&corners](float d) {
    auto g = [d](float r) { return r > 0 ? std::max(0.0f, r + d) : 0.0f; };
    return Corners{g(corners.top_left), g(corners.top_right), g(corners.bottom_right), g(corners.bottom_left)};
  };
  if (s.glass && s.glass->tint.Visible()) {
    // No band holds what lies behind it beyond its own rows, so there is no
    // blur to frost it with: the material is its tint, opaque, and nothing
    // behind shows through (a list's rows over a busy map stay readable).
    p.FillRect(n.bounds, GlassFill(*s.glass), corners);
  }
  if (s.gradient) p.FillRect(n.bounds, Fill::Of(*s.gradient, n.bounds), corners);
  else if (s.background.Visible()) p.FillRect(n.bounds, s.background, corners);
  if (s.border_width > 0 && s.border_color.Visible()) {
    Path b;
    const float h = s.border_width / 2;
    b.AddRoundedRect({n.bounds.x + h, n.bounds.y + h, n.bounds.w - 2 * h, n.bounds.h - 2 * h}, grown(-h));
    StrokeStyle st;
    st.width = s.border_width;
    p.StrokePath(b, s.border_color, st);
  }
  if (s.clip) p.PushClip(n.bounds, s.radius);
  const Point content{n.bounds.x + s.padding.left + s.border_width, n.bounds.y + s.padding.top + s.border_width};
  const float content_w = n.bounds.w - s.padding.left - s.padding.right - 2 * s.border_width;
  if (n.paint_under) n.paint_under(p, n.bounds);
  switch (n.kind) {
    case ElementKind::Text: {
      std::shared_ptr<const ShapedText> shaped;
      if (n.layout && (!n.spans.empty() || SameLines(*n.layout, n.text, content_w))) shaped = LabelCache::Shape(*n.layout);
      else if (p.labels()) shaped = p.labels()->Get(n.text, n.text_style, content_w + 1.0f / 512).shaped;
      else shaped = LabelCache::Shape(*TextSystem::ForThread().Layout(n.text, n.text_style, content_w + 1.0f / 512));
      // A text laid out past its box (wrapped taller than the box let it
      // be) is clipped to the box; a glyph's overhang is left alone.
      const Rect& b = shaped->bounds;
      const Rect& box = n.bounds;
      const float slack = std::max(1.0f, n.text_style.size / 4);
      const bool spills = content.x + b.x < box.x - slack || content.y + b.y < box.y - slack ||
                          content.x + b.Right() > box.Right() + slack || content.y + b.Bottom() > box.Bottom() + slack;
      if (spills && !s.clip) p.PushClip(box, s.radius);
      p.Glyphs(std::move(shaped), content);
      if (spills && !s.clip) p.Pop();
      break;
    }
    case ElementKind::Image:
      if (n.bitmap) p.Image(*n.bitmap, n.bounds);
      break;
    default:
      break;
  }
  if (n.paint) n.paint(p, n.bounds);
  if (scaled) {
    shown.reset();
  } else if (s.clip && shown) {
    const float x0 = std::max(shown->x, n.bounds.x), y0 = std::max(shown->y, n.bounds.y);
    const float x1 = std::min(shown->Right(), n.bounds.Right()), y1 = std::min(shown->Bottom(), n.bounds.Bottom());
    shown = Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
  for (const Node* c : n.children)
    if (!s.clip_whole || n.bounds.Holds(c->bounds)) PaintNode(*c, p, shown, ring);
  if (s.clip) p.Pop();
  if (ring && ring->around == n.id) {
    // Around the box, over what it holds, within the clips around it; a
    // row's ring inside its box, so those clips never cut it.
    const float reach = ring->offset + ring->width / 2;
    const float out = ring->inside ? -reach : reach;
    Path r;
    r.AddRoundedRect({n.bounds.x - out, n.bounds.y - out, n.bounds.w + 2 * out, n.bounds.h + 2 * out}, grown(out));
    StrokeStyle st;
    st.width = ring->width;
    p.StrokePath(r, ring->color, st);
  }
  if (group) p.Pop();
  if (scaled) p.Pop();
}

}  // namespace

void PaintTree(const Tree& tree, Painter& p) {
  const std::optional<FocusRing> ring = tree.FocusRingShown();
  if (tree.Root()) PaintNode(*tree.Root(), p, Rect{-1e9f, -1e9f, 2e9f, 2e9f}, ring ? &*ring : nullptr);
}

}  // namespace tandrel::ui::fw
