// The replay of a display list into cairo: its ops in order under the
// clips, transforms and groups they push, a band's or a tile's rows only,
// rounded clips by their boxes away from the corners, and stacks of the
// same small fills through masks kept for the replay.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

void ToCairo(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  Point cur;
  for (const PathOp& op : path.ops()) {
    switch (op.kind) {
      case PathOp::Move: cairo_move_to(cr, op.p[0].x, op.p[0].y); cur = op.p[0]; break;
      case PathOp::Line: cairo_line_to(cr, op.p[0].x, op.p[0].y); cur = op.p[0]; break;
      case PathOp::Quad: {
        // A quadratic as the cubic of the same curve.
        Point c1{cur.x + 2.0f / 3 * (op.p[0].x - cur.x), cur.y + 2.0f / 3 * (op.p[0].y - cur.y)};
        Point c2{op.p[1].x + 2.0f / 3 * (op.p[0].x - op.p[1].x), op.p[1].y + 2.0f / 3 * (op.p[0].y - op.p[1].y)};
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, op.p[1].x, op.p[1].y);
        cur = op.p[1];
        break;
      }
      case PathOp::Cubic:
        cairo_curve_to(cr, op.p[0].x, op.p[0].y, op.p[1].x, op.p[1].y, op.p[2].x, op.p[2].y);
        cur = op.p[2];
        break;
      case PathOp::Close: cairo_close_path(cr); break;
    }
  }
}

void SetSource(cairo_t* cr, const Fill& f) {
  if (!f.gradient || f.gradient->stops.empty()) {
    cairo_set_source_rgba(cr, f.color.r, f.color.g, f.color.b, f.color.a);
    return;
  }
  // CSS: the angle runs clockwise from "to top"; the line is long enough that
  // the box's corners sit on its ends' perpendiculars.
  const double rad = f.gradient->angle * M_PI / 180;
  const double dx = std::sin(rad), dy = -std::cos(rad);
  const double len = std::abs(f.box.w * dx) + std::abs(f.box.h * dy);
  const Point c = f.box.Center();
  cairo_pattern_t* p = cairo_pattern_create_linear(c.x - dx * len / 2, c.y - dy * len / 2, c.x + dx * len / 2,
                                                   c.y + dy * len / 2);
  for (const GradientStop& s : f.gradient->stops)
    cairo_pattern_add_color_stop_rgba(p, s.at, s.color.r, s.color.g, s.color.b, s.color.a);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void RoundedRect(cairo_t* cr, Rect r, float radius) {
  Path p;
  p.AddRoundedRect(r, radius);
  ToCairo(cr, p);
}

void SetLine(cairo_t* cr, const StrokeStyle& s) {
  cairo_set_line_width(cr, s.width);
  cairo_set_line_cap(cr, s.cap == Cap::Round ? CAIRO_LINE_CAP_ROUND
                         : s.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == Join::Round ? CAIRO_LINE_JOIN_ROUND
                          : s.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_MITER);
  std::vector<double> d(s.dashes.begin(), s.dashes.end());
  cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), s.dash_offset);
}

// The coverage of small solid fills met more than once in one replay (pins
// stacked on one spot, a list's row dots), kept as A8 masks: a second fill
// of the same path under the same matrix, up to a whole-pixel offset, is one
// mask composite instead of a scan conversion. The mask is the path filled
// under the same matrix less that offset, so its coverage is the fill's own.
class FillMasks {
 public:
  static constexpr int kMaxSide = 64;   // device pixels
  static constexpr size_t kMaxKept = 128;

  ~FillMasks() {
    for (auto& [key, m] : kept_)
      if (m.mask) {
        cairo_pattern_destroy(m.pattern);
        cairo_surface_destroy(m.mask);
      }
  }

  // Fills the current path's source through a kept mask and returns true;
  // false when the caller fills it itself (first sight, or not eligible).
  // `about` is the op's recorded box, for a first look at its size.
  bool Fill(cairo_t* cr, const Path& path, Rect about, const cairo_matrix_t& ctm) {
    if (!Eligible(path, about, ctm)) return false;
    const double ix = std::floor(ctm.x0), iy = std::floor(ctm.y0);
    const Key& k = KeyOf(path, ctm);
    // Repeats mostly come in a row (pins on one spot): the last one first.
    if (!last_ || !(last_->first == k)) {
      auto it = kept_.find(k);
      if (it == kept_.end()) {
        if (kept_.size() < kMaxKept) kept_.emplace(k, Kept{});
        return false;
      }
      last_ = &*it;
    }
    Kept& m = last_->second;
    if (!m.mask) {
      // Second sight: the mask, over the path's pixels and one around them
      // (the curves lie within their control points).
      const Rect b = path.Bounds();
      const double x0 = b.x * ctm.xx + ctm.x0, x1 = b.Right() * ctm.xx + ctm.x0;
      const double y0 = b.y * ctm.yy + ctm.y0, y1 = b.Bottom() * ctm.yy + ctm.y0;
      if (!(x1 - x0 <= 4 * kMaxSide && y1 - y0 <= 4 * kMaxSide)) return false;
      m.x = static_cast<int>(std::floor(x0 - ix)) - 1;
      m.y = static_cast<int>(std::floor(y0 - iy)) - 1;
      const int w = static_cast<int>(std::ceil(x1 - ix)) + 1 - m.x, h = static_cast<int>(std::ceil(y1 - iy)) + 1 - m.y;
      m.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h));
      cairo_t* mc = cairo_create(m.mask);
      cairo_matrix_t at = ctm;
      at.x0 = (ctm.x0 - ix) - m.x;
      at.y0 = (ctm.y0 - iy) - m.y;
      cairo_set_matrix(mc, &at);
      ToCairo(mc, path);
      cairo_fill(mc);
      cairo_destroy(mc);
      cairo_surface_flush(m.mask);
      m.pattern = cairo_pattern_create_for_surface(m.mask);
    }
    // At a whole-pixel offset the mask is copied, not resampled.
    cairo_matrix_t at;
    cairo_matrix_init_translate(&at, ix + m.x, iy + m.y);
    cairo_set_matrix(cr, &at);
    cairo_mask(cr, m.pattern);
    cairo_set_matrix(cr, &ctm);
    return true;
  }

  // A mask already made for this path under this matrix: its A8 pixels and
  // the device pixel of its top left corner.
  struct Made {
    const uint8_t* data;
    int stride, x, y, w, h;
  };
  std::optional<Made> MadeFor(const Path& path, Rect about, const cairo_matrix_t& ctm) {
    if (!Eligible(path, about, ctm)) return std::nullopt;
    const auto it = kept_.find(KeyOf(path, ctm));
    if (it == kept_.end() || !it->second.mask) return std::nullopt;
    cairo_surface_t* m = it->second.mask;
    return Made{cairo_image_surface_get_data(m), cairo_image_surface_get_stride(m),
                static_cast<int>(std::floor(ctm.x0)) + it->second.x, static_cast<int>(std::floor(ctm.y0)) + it->second.y,
                cairo_image_surface_get_width(m), cairo_image_surface_get_height(m)};
  }

 private:
  struct Key {
    std::array<double, 4> m;
    std::string ops;
    bool operator==(const Key&) const = default;
  };
  static bool Eligible(const Path& path, Rect about, const cairo_matrix_t& ctm) {
    if (ctm.xy != 0 || ctm.yx != 0 || ctm.xx <= 0 || ctm.yy <= 0 || path.empty()) return false;
    return about.w * ctm.xx <= kMaxSide && about.h * ctm.yy <= kMaxSide;
  }
  // The translation's whole pixels move the mask; its fraction is one of
  // what the coverage depends on.
  const Key& KeyOf(const Path& path, const cairo_matrix_t& ctm) {
    Key& k = scratch_;
    const double ix = std::floor(ctm.x0), iy = std::floor(ctm.y0);
    k.m = {ctm.xx, ctm.yy, ctm.x0 - ix, ctm.y0 - iy};
    k.ops.clear();
    for (const PathOp& op : path.ops()) {
      k.ops.push_back(static_cast<char>(op.kind));
      k.ops.append(reinterpret_cast<const char*>(op.p.data()), sizeof(op.p));
    }
    return k;
  }
  struct Hash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<std::string>()(k.ops);
      for (double v : k.m) h = h * 1000003u ^ std::hash<double>()(v);
      return h;
    }
  };
  struct Kept {
    cairo_surface_t* mask = nullptr;
    cairo_pattern_t* pattern = nullptr;
    int x = 0, y = 0;  // the mask's place, less the whole-pixel offset
  };
  std::unordered_map<Key, Kept, Hash> kept_;
  std::pair<const Key, Kept>* last_ = nullptr;  // stays valid: entries are never erased
  Key scratch_;
};

Replay::Replay() : masks(std::make_shared<FillMasks>()) {}

// A picture sampled through its frame-device-to-picture matrix, rounded to
// 1/65536ths: a band's rows start at a whole row of the frame, so every
// band then hands pixman the same sampling points (rotated, scaled and
// tinted pictures came out a step apart between 1 band and 8 otherwise).
void Replay::DrawPicture(const DisplayList::Picture& o) {
  cairo_matrix_t f;
  if (!PictureMatrix(o, f)) return;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, 0, -device_y0);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(o.surface->surface);
  cairo_pattern_set_matrix(pat, &f);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
  if (o.tint) {
    cairo_set_source_rgba(cr, o.tint->r, o.tint->g, o.tint->b, o.tint->a * o.opacity);
    cairo_mask(cr, pat);
  } else {
    cairo_set_source(cr, pat);
    cairo_paint_with_alpha(cr, o.opacity);
  }
  cairo_pattern_destroy(pat);
  cairo_restore(cr);
}

// The picture's frame-device-to-picture matrix, rounded; false when it
// cannot be inverted (nothing shows).
bool Replay::PictureMatrix(const DisplayList::Picture& o, cairo_matrix_t& f) const {
  cairo_matrix_t m, ctm, to_frame, user_to_device;
  const Point c = o.dst.Center();
  cairo_matrix_init_translate(&m, c.x, c.y);
  if (o.rotate != 0) cairo_matrix_rotate(&m, o.rotate);
  cairo_matrix_scale(&m, o.dst.w / o.surface->width, o.dst.h / o.surface->height);
  cairo_matrix_translate(&m, -o.surface->width / 2.0, -o.surface->height / 2.0);
  cairo_get_matrix(cr, &ctm);
  cairo_matrix_init_translate(&to_frame, 0, device_y0);
  cairo_matrix_multiply(&user_to_device, &m, &ctm);
  cairo_matrix_multiply(&f, &user_to_device, &to_frame);
  if (cairo_matrix_invert(&f) != CAIRO_STATUS_SUCCESS) return false;
  for (double* v : {&f.xx, &f.yx, &f.xy, &f.yy, &f.x0, &f.y0}) *v = std::round(*v * 65536) / 65536;
  return true;
}

// The device box around user box u grown by `grow` user units, as
// {x0, y0, x1, y1}.
std::array<double, 4> Replay::DeviceBounds(Rect u, double grow) const {
  double xs[4] = {u.x - grow, u.Right() + grow, u.x - grow, u.Right() + grow};
  double ys[4] = {u.y - grow, u.y - grow, u.Bottom() + grow, u.Bottom() + grow};
  std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    b[0] = std::min(b[0], xs[i]);
    b[1] = std::min(b[1], ys[i]);
    b[2] = std::max(b[2], xs[i]);
    b[3] = std::max(b[3], ys[i]);
  }
  return b;
}

bool Replay::Visible(Rect r) const {
  const auto [left, lo, right, hi] = DeviceBounds(r);
  return hi >= band_top && lo <= band_bottom && right >= band_left && left <= band_right;
}

// Whether some piece of a stroke, grown by as far as its pen, joins and
// caps reach, meets what the band shows under the clip. A stroke that
// meets none paints nothing, yet cairo strokes it whole: a section's
// outline around the whole view met every band by its box alone.
bool Replay::StrokeReaches(const DisplayList::StrokePath& o) const {
  const double reach = StrokeReach(o.stroke);
  if (!(reach >= 0 && reach < 1e6)) return true;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The device box {x0, y0, x1, y1} of a user box, in doubles; false in
  // `finite` when a corner's device point is not a finite number.
  const auto through = [&m](double x0, double y0, double x1, double y1, bool& finite) {
    std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
    finite = true;
    for (const double x : {x0, x1})
      for (const double y : {y0, y1}) {
        const double dx = m.xx * x + m.xy * y + m.x0, dy = m.yx * x + m.yy * y + m.y0;
        finite = finite && std::isfinite(dx) && std::isfinite(dy);
        b = {std::min(b[0], dx), std::min(b[1], dy), std::max(b[2], dx), std::max(b[3], dy)};
      }
    return b;
  };
  // The clip's extents in device space, and two pixels to spare for the
  // edges' antialiasing.
  double ux0, uy0, ux1, uy1;
  cairo_clip_extents(cr, &ux0, &uy0, &ux1, &uy1);
  bool finite;
  auto [vx0, vy0, vx1, vy1] = through(ux0, uy0, ux1, uy1, finite);
  vx0 = std::max(vx0, band_left) - 2;
  vx1 = std::min(vx1, band_right) + 2;
  vy0 = std::max(vy0, band_top) - 2;
  vy1 = std::min(vy1, band_bottom) + 2;
  // A piece's control points' box (which holds its curve), grown and
  // taken to device space; a number that is not one meets everything.
  const auto meets = [&](std::initializer_list<Point> pts) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Point& p : pts) {
      x0 = std::min(x0, static_cast<double>(p.x));
      y0 = std::min(y0, static_cast<double>(p.y));
      x1 = std::max(x1, static_cast<double>(p.x));
      y1 = std::max(y1, static_cast<double>(p.y));
    }
    bool fine;
    const auto [dx0, dy0, dx1, dy1] = through(x0 - reach, y0 - reach, x1 + reach, y1 + reach, fine);
    if (!fine) return true;
    return !(dx1 < vx0 || dx0 > vx1 || dy1 < vy0 || dy0 > vy1);
  };
  Point cur, start;
  for (const PathOp& op : o.path.ops()) {
    bool hit = false;
    switch (op.kind) {
      case PathOp::Move: hit = meets({op.p[0]}); start = cur = op.p[0]; break;
      case PathOp::Line: hit = meets({cur, op.p[0]}); cur = op.p[0]; break;
      case PathOp::Quad: hit = meets({cur, op.p[0], op.p[1]}); cur = op.p[1]; break;
      case PathOp::Cubic: hit = meets({cur, op.p[0], op.p[1], op.p[2]}); cur = op.p[2]; break;
      case PathOp::Close: hit = meets({cur, start}); cur = start; break;
    }
    if (hit) return true;
  }
  return false;
}

// `taken`: ops already painted (in list order), left out here.
void Replay::Run(const DisplayList& list, std::span<const size_t> taken) {
  // 0 save/restore, 1 group, 2 a rounded clip by its box, 3 a clip that
  // is not a region, 4 a clip over the whole target (nothing pushed)
  std::vector<int> kinds;
  const auto& ops = list.ops;
  for (size_t i = 0; i < ops.size();) {
    if (!taken.empty() && taken.front() == i) {
      taken = taken.subspan(1);
      ++i;
      continue;
    }
    // (The ops taken open the list, before any stack.)
    if (const size_t n = taken.empty() ? Stack(ops, i, kinds) : 0) {
      i += n;
      continue;
    }
    if (skipping == 0 && std::holds_alternative<DisplayList::PushOpacity>(ops[i])) groupBox = GroupBox(ops, i);
    Step(ops[i], kinds);
    ++i;
  }
  Unwind(kinds);
}

bool Replay::SameFill(const DisplayList::Op& a, const DisplayList::Op& b) {
  const auto* x = std::get_if<DisplayList::FillPath>(&a);
  const auto* y = std::get_if<DisplayList::FillPath>(&b);
  if (!x || !y || x->fill.gradient || y->fill.gradient) return false;
  if (!(x->bounds == y->bounds) || !(x->fill.color == y->fill.color)) return false;
  const auto& p = x->path.ops();
  const auto& q = y->path.ops();
  if (p.size() != q.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i].kind != q[i].kind || p[i].p != q[i].p) return false;
  return true;
}

size_t Replay::Stack(const std::vector<DisplayList::Op>& ops, size_t i, std::vector<int>& kinds) {
  // Out of the band a fill costs nothing to step over.
  const auto* first = std::get_if<DisplayList::FillPath>(&ops[i]);
  if (skipping > 0 || !first || !Visible(first->bounds)) return 0;
  size_t period = 0;
  for (size_t p = 1; p <= kStackPeriod && !period && i + 2 * p <= ops.size(); ++p) {
    bool same = true;
    for (size_t k = 0; k < p && same; ++k) same = SameFill(ops[i + k], ops[i + p + k]);
    if (same) period = p;
  }
  if (!period) return 0;
  size_t rounds = 2;
  for (bool same = true; same && i + (rounds + 1) * period <= ops.size();) {
    for (size_t k = 0; k < period && same; ++k) same = SameFill(ops[i + k], ops[i + rounds * period + k]);
    if (same) ++rounds;
  }
  if (rounds < kStackRounds) return 0;
  for (size_t k = 0; k < 2 * period; ++k) Step(ops[i + k], kinds);
  const size_t done = CompositeRounds(ops, i, period, rounds - 2) ? rounds : 2;
  for (size_t k = done * period; k < rounds * period; ++k) Step(ops[i + k], kinds);
  return rounds * period;
}

bool Replay::CompositeRounds(const std::vector<DisplayList::Op>& ops, size_t i, size_t period, size_t rounds) {
  if (pathClips > 0 || skipping > 0) return false;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  std::array<FillMasks::Made, kStackPeriod> made{};
  std::array<uint32_t, kStackPeriod> colour{};
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // device pixels any mask covers
  for (size_t k = 0; k < period; ++k) {
    const auto& f = std::get<DisplayList::FillPath>(ops[i + k]);
    if (!Visible(f.bounds) || NeedsCorners(ops[i + k])) return false;
    const auto m = masks->MadeFor(f.path, f.bounds, ctm);
    if (!m) return false;
    made[k] = *m;
    colour[k] = Premultiplied(f.fill.color);
    x0 = std::min(x0, m->x);
    y0 = std::min(y0, m->y);
    x1 = std::max(x1, m->x + m->w);
    y1 = std::max(y1, m->y + m->h);
  }
  const auto t = TargetFor(x0, y0, x1, y1);
  if (!t) return false;
  for (const RegionTarget::Box& b : t->boxes)
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        std::array<uint32_t, kStackPeriod> cover{};
        const int dx = x - t->ox, dy = y - t->oy;
        for (size_t k = 0; k < period; ++k) {
          const FillMasks::Made& m = made[k];
          if (dx >= m.x && dx < m.x + m.w && dy >= m.y && dy < m.y + m.h)
            cover[k] = m.data[static_cast<size_t>(dy - m.y) * m.stride + (dx - m.x)];
        }
        uint32_t& px = t->pixels[static_cast<size_t>(y) * t->stride + x];
        uint32_t d = px;
        for (size_t r = 0; r < rounds; ++r) {
          const uint32_t before = d;
          for (size_t k = 0; k < period; ++k) d = OverMasked(d, colour[k], cover[k]);
          if (d == before) break;
        }
        px = d;
      }
  cairo_surface_mark_dirty(t->surface);
  return true;
}

void Replay::Unwind(std::vector<int>& kinds) {
  while (!kinds.empty()) PopKind(kinds);
}

// Ends the innermost clip, transform or group. A group is painted into
// the surface below under the rounded clips around it.
void Replay::PopKind(std::vector<int>& kinds) {
  if (kinds.back() == 4) {
    kinds.pop_back();
    return;
  }
  if (kinds.back() == 1) {
    cairo_pop_group_to_source(cr);
    // Nothing in the group came near a corner: its box clips it exactly.
    const bool clip = live < rounded.size() && groupCorners.back();
    if (clip) ClipRounded();
    cairo_paint_with_alpha(cr, groups.back());
    if (clip) cairo_restore(cr);
    if (groupBoxed.back()) cairo_restore(cr);
    groups.pop_back();
    groupCorners.pop_back();
    groupBoxed.pop_back();
  } else {
    cairo_restore(cr);
    if (kinds.back() == 2) rounded.pop_back();
    if (kinds.back() == 3) {
      --pathClips;
      live = lives.back();
      lives.pop_back();
    }
  }
  kinds.pop_back();
}

// Whether box b (user space) lies on whole device pixels, unturned.
bool Replay::OnWholePixels(Rect b) const {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
  for (double v : {b.x * m.xx + m.x0, b.Right() * m.xx + m.x0, b.y * m.yy + m.y0, b.Bottom() * m.yy + m.y0})
    if (v != std::round(v) || std::abs(v) > 1e7) return false;
  return true;
}

// Whether user box b holds every pixel of the surface painted on, the
// group's surface too inside a group (it lies within the target).
bool Replay::CoversTarget(Rect b) const {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (ox != 0 || oy != 0 || m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
  return b.x * m.xx + m.x0 <= 0 && b.y * m.yy + m.y0 <= 0 &&
         b.Right() * m.xx + m.x0 >= cairo_image_surface_get_width(target) &&
         b.Bottom() * m.yy + m.y0 >= cairo_image_surface_get_height(target);
}

bool Replay::PushRounded(const DisplayList::PushClip& o) {
  // Under a clip that is not a region the outline is clipped for real.
  if (pathClips > 0 || !OnWholePixels(o.box)) return false;
  Rounded r;
  cairo_get_matrix(cr, &r.ctm);
  const cairo_matrix_t& m = r.ctm;
  r.x0 = o.box.x * m.xx + m.x0;
  r.x1 = o.box.Right() * m.xx + m.x0;
  r.y0 = o.box.y * m.yy + m.y0;
  r.y1 = o.box.Bottom() * m.yy + m.y0;
  r.box = o.box;
  r.radius = o.radius;
  r.rx = o.radius * m.xx;
  r.ry = o.radius * m.yy;
  cairo_rectangle(cr, o.box.x, o.box.y, o.box.w, o.box.h);
  cairo_clip(cr);
  rounded.push_back(r);
  return true;
}

// Clips by the rounded outlines in force that are clipped by box alone.
void Replay::ApplyRounded() {
  cairo_matrix_t now;
  cairo_get_matrix(cr, &now);
  for (size_t i = live; i < rounded.size(); ++i) {
    cairo_set_matrix(cr, &rounded[i].ctm);
    RoundedRect(cr, rounded[i].box, rounded[i].radius);
    cairo_clip(cr);
  }
  cairo_set_matrix(cr, &now);
}

// Saves the state, then clips by those outlines.
void Replay::ClipRounded() {
  cairo_save(cr);
  ApplyRounded();
}

// Whether user box u, grown by `grow` user units, may paint within a
// pixel of a rounded clip's corner.
// `arcs`: a box within a corner's square but well inside its arc is not
// near it. Only for glyphs: cairo rasterizes a shape's own edges apart from
// a path clip differently (a rectangle's fractional edge by its exact area,
// under a path clip by samples), while a glyph's coverage is its own.
bool Replay::NearCorner(Rect u, double grow, bool arcs) const {
  auto [fx0, fy0, fx1, fy1] = DeviceBounds(u, grow);
  fx0 = std::floor(fx0) - 1;
  fy0 = std::floor(fy0) - 1;
  fx1 = std::ceil(fx1) + 1;
  fy1 = std::ceil(fy1) + 1;
  if (!(fx0 <= fx1 && fy0 <= fy1)) return true;  // NaN
  for (size_t i = live; i < rounded.size(); ++i) {
    const Rounded& r = rounded[i];
    if (fx1 <= r.x0 || fx0 >= r.x1 || fy1 <= r.y0 || fy0 >= r.y1) continue;  // outside: the box clips it
    const bool col = fx0 < r.x0 + r.rx || fx1 > r.x1 - r.rx;
    const bool row = fy0 < r.y0 + r.ry || fy1 > r.y1 - r.ry;
    if (col && row && (!arcs || InCornerCut(r, fx0, fy0, fx1, fy1))) return true;
  }
  return false;
}

// Whether device box [x0, x1) x [y0, y1) reaches a corner of r outside
// the circle a pixel within its arc: pixels inside that circle are fully
// covered by the outline too (its curves lie on or just outside the arc,
// and cairo's flattening keeps within a tenth of a pixel of them).
bool Replay::InCornerCut(const Rounded& r, double x0, double y0, double x1, double y1) {
  if (r.rx != r.ry) return true;
  const double rad = std::min({r.rx, (r.x1 - r.x0) / 2, (r.y1 - r.y0) / 2}), in = rad - 1;
  if (in <= 0) return true;
  const double cx[2] = {r.x0 + rad, r.x1 - rad}, cy[2] = {r.y0 + rad, r.y1 - rad};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // The corner's square, and the part of the box in it.
      const double sx0 = i ? cx[1] : r.x0, sx1 = i ? r.x1 : cx[0];
      const double sy0 = j ? cy[1] : r.y0, sy1 = j ? r.y1 : cy[0];
      const double ix0 = std::max(x0, sx0), ix1 = std::min(x1, sx1);
      const double iy0 = std::max(y0, sy0), iy1 = std::min(y1, sy1);
      if (ix0 >= ix1 || iy0 >= iy1) continue;
      const double dx = std::max(std::abs(ix0 - cx[i]), std::abs(ix1 - cx[i]));
      const double dy = std::max(std::abs(iy0 - cy[j]), std::abs(iy1 - cy[j]));
      if (dx * dx + dy * dy > in * in) return true;
    }
  return false;
}

// Whether a drawing op may reach a corner of a rounded clip in force.
bool Replay::NeedsCorners(const DisplayList::Op& op) const {
  if (live >= rounded.size()) return false;
  // A fill's recorded box holds its path (a path's own box, a rounded
  // rectangle's rectangle).
  if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) return NearCorner(f->bounds, 0);
  if (const auto* st = std::get_if<DisplayList::StrokePath>(&op))
    return NearCorner(st->path.Bounds(), 6.0 * std::max(1.0f, st->stroke.width));  // miters reach out
  if (const auto* sh = std::get_if<DisplayList::ShadowBox>(&op)) return NearCorner(sh->at, 0);
  // A label's box is its text's grown by 4 already.
  if (const auto* g = std::get_if<DisplayList::Glyphs>(&op)) return NearCorner(g->bounds, 2, true);
  if (const auto* pic = std::get_if<DisplayList::Picture>(&op)) return pic->rotate != 0 || NearCorner(pic->bounds, 0);
  if (const auto* t = std::get_if<DisplayList::Tiles>(&op)) {
    // Placed tiles hold the layer's content only, within its bounds (a
    // pixel or two more where scaled); content replayed is checked op by op.
    if (!placed || tiles_seen >= placed->size() || (*direct)[tiles_seen]) return false;
    const Rect b = t->layer->bounds;
    return NearCorner({t->origin.x + b.x * t->zoom, t->origin.y + b.y * t->zoom, b.w * t->zoom, b.h * t->zoom},
                      2);
  }
  return false;
}

void Replay::Step(const DisplayList::Op& op, std::vector<int>& kinds) {
    if (skipping > 0) {
      // Inside a clip that misses the band: nothing there shows. A layer
      // stepped over still counts, so the next one takes its own tiles.
      if (std::holds_alternative<DisplayList::Pop>(op)) --skipping;
      else if (std::holds_alternative<DisplayList::PushClip>(op) || std::holds_alternative<DisplayList::PushTransform>(op) ||
               std::holds_alternative<DisplayList::PushOpacity>(op))
        ++skipping;
      else if (std::holds_alternative<DisplayList::Tiles>(op))
        ++tiles_seen;
      return;
    }
    // Under the outlines clipped for this op, what it replays inside
    // (a layer's content) clips by them once, not again.
    const bool corners = NeedsCorners(op);
    if (const auto* st = std::get_if<DisplayList::StrokePath>(&op)) {
      if (!Visible(st->bounds)) return;
      if (!StrokeReaches(*st) || StrokeKept(*st, corners)) {
        if (corners) std::fill(groupCorners.begin(), groupCorners.end(), 1);
        return;
      }
    }
    const size_t was_live = live;
    if (corners) {
      ClipRounded();
      live = rounded.size();
      std::fill(groupCorners.begin(), groupCorners.end(), 1);
    }
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, DisplayList::FillPath>) {
            if (!Visible(o.bounds)) return;
            const bool solid = !o.fill.gradient || o.fill.gradient->stops.empty();
            if (solid && !corners && FillBoxes(o)) return;
            SetSource(cr, o.fill);
            if (solid) {
              cairo_matrix_t ctm;
              cairo_get_matrix(cr, &ctm);
              if (pathClips == 0 && !corners && masks->Fill(cr, o.path, o.bounds, ctm)) return;
            }
            ToCairo(cr, o.path);
            cairo_fill(cr);
          } else if constexpr (std::is_same_v<T, DisplayList::StrokePath>) {
            if (!Visible(o.bounds)) return;
            ToCairo(cr, o.path);
            SetSource(cr, o.fill);
            SetLine(cr, o.stroke);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
          } else if constexpr (std::is_same_v<T, DisplayList::ShadowBox>) {
            if (!Visible(o.at)) return;
            DrawShadow(o);
          } else if constexpr (std::is_same_v<T, DisplayList::Glyphs>) {
            if (!Visible(o.bounds)) return;
            DrawGlyphs(o);
          } else if constexpr (std::is_same_v<T, DisplayList::Picture>) {
            if (!Visible(o.bounds) || o.surface->width == 0) return;
            if (!corners && PaintRows(o)) return;
            DrawPicture(o);
          } else if constexpr (std::is_same_v<T, DisplayList::PushClip>) {
            if (!o.outside && !Visible(o.box)) {
              skipping = 1;
              return;
            }
            // Over the whole target a clip clips nothing (cairo cuts each
            // op to its extents within the target either way), and keeping
            // it cost every op under it cairo's clip work (a map's frame).
            if (!o.outside && o.radius <= 0 && CoversTarget(o.box)) {
              kinds.push_back(4);
              return;
            }
            cairo_save(cr);
            if (!o.outside && o.radius > 0 && PushRounded(o)) {
              kinds.push_back(2);
              return;
            }
            // A clip that is not a region is cut from the rounded
            // outlines in force, in their order, as they were pushed.
            if (!(!o.outside && o.radius <= 0 && OnWholePixels(o.box))) {
              ApplyRounded();
              if (live < rounded.size()) std::fill(groupCorners.begin(), groupCorners.end(), 1);
            }
            RoundedRect(cr, o.box, o.radius);
            if (o.outside) {
              // The box's inside is a hole in a rectangle around everything.
              double x0, y0, x1, y1;
              cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
              cairo_rectangle(cr, x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
              cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
              cairo_clip(cr);
              cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            } else {
              cairo_clip(cr);
            }
            // Only a box on whole pixels clips as a region (kept masks
            // composite exactly only under such clips).
            const bool region = !o.outside && o.radius <= 0 && OnWholePixels(o.box);
            kinds.push_back(region ? 0 : 3);
            if (!region) {
              ++pathClips;
              lives.push_back(live);
              live = rounded.size();
            }
          } else if constexpr (std::is_same_v<T, DisplayList::PushTransform>) {
            cairo_save(cr);
            cairo_matrix_t m;
            cairo_matrix_init(&m, o.t.a, o.t.b, o.t.c, o.t.d, o.t.e, o.t.f);
            cairo_transform(cr, &m);
            kinds.push_back(0);
          } else if constexpr (std::is_same_v<T, DisplayList::PushOpacity>) {
            // Over its content's box (whole pixels, so a region) the
            // group's surface is no larger than what it holds.
            groupBoxed.push_back(groupBox.has_value());
            if (groupBox) {
              cairo_save(cr);
              cairo_matrix_t now;
              cairo_get_matrix(cr, &now);
              cairo_identity_matrix(cr);
              cairo_rectangle(cr, groupBox->x, groupBox->y, groupBox->w, groupBox->h);
              cairo_clip(cr);
              cairo_set_matrix(cr, &now);
              groupBox.reset();
            }
            cairo_push_group(cr);
            kinds.push_back(1);
            groups.push_back(o.alpha);
            groupCorners.push_back(0);
          } else if constexpr (std::is_same_v<T, DisplayList::Tiles>) {
            DrawTiles(o);
          } else if constexpr (std::is_same_v<T, DisplayList::Pop>) {
            if (kinds.empty()) return;
            PopKind(kinds);
          }
        },
        op);
    if (corners) {
      live = was_live;
      cairo_restore(cr);
    }
}

// The device box of what a group holds, from its push at ops[i] to its
// pop, grown to whole pixels and a margin; none when something in it
// could draw past its recorded box (a transform, a layer, a turned
// picture) or the matrix is turned.
std::optional<Rect> Replay::GroupBox(const std::vector<DisplayList::Op>& ops, size_t i) const {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return std::nullopt;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  auto add = [&](Rect u, double grow) {
    x0 = std::min(x0, (u.x - grow) * m.xx + m.x0);
    x1 = std::max(x1, (u.Right() + grow) * m.xx + m.x0);
    y0 = std::min(y0, (u.y - grow) * m.yy + m.y0);
    y1 = std::max(y1, (u.Bottom() + grow) * m.yy + m.y0);
  };
  int depth = 0;
  for (size_t k = i; k < ops.size(); ++k) {
    const DisplayList::Op& op = ops[k];
    if (std::holds_alternative<DisplayList::PushClip>(op) || std::holds_alternative<DisplayList::PushOpacity>(op)) {
      ++depth;
    } else if (std::holds_alternative<DisplayList::Pop>(op)) {
      if (--depth == 0) break;
    } else if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) {
      add(f->path.Bounds(), 1);
    } else if (const auto* st = std::get_if<DisplayList::StrokePath>(&op)) {
      add(st->path.Bounds(), 6.0 * std::max(1.0f, st->stroke.width));
    } else if (const auto* sh = std::get_if<DisplayList::ShadowBox>(&op)) {
      add(sh->at, 1);
    } else if (const auto* g = std::get_if<DisplayList::Glyphs>(&op)) {
      add(g->bounds, 4);
    } else if (const auto* pic = std::get_if<DisplayList::Picture>(&op)) {
      if (pic->rotate != 0) return std::nullopt;
      add(pic->bounds, 1);
    } else {
      return std::nullopt;  // a transform or a layer
    }
  }
  if (depth != 0 || !(x0 <= x1 && y0 <= y1) || std::abs(x0) > 1e7 || std::abs(x1) > 1e7 || std::abs(y0) > 1e7 ||
      std::abs(y1) > 1e7)
    return std::nullopt;
  x0 = std::floor(x0) - 2;
  y0 = std::floor(y0) - 2;
  return Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(std::ceil(x1) + 2 - x0),
              static_cast<float>(std::ceil(y1) + 2 - y0)};
}

}  // namespace tandrel::ui::fw
