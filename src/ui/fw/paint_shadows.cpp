// Shadows: a box's blurred mask made as the painter records it (nine-sliced
// when it can be), drawn cell by cell by the replay, and the frame's
// shadows met again kept whole by the renderer.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/format.h"
#include "ui/fw/backend/cairo.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

namespace {

// Three box blurs of an A8 surface approximate a Gaussian of sigma.
void BoxBlur(unsigned char* data, int w, int h, int stride, int d) {
  if (d < 2) return;
  std::vector<unsigned char> tmp(std::max(w, h));
  auto pass = [&](unsigned char* line, int n, int step) {
    for (int i = 0; i < n; ++i) tmp[i] = line[i * step];
    const int lo = d / 2, hi = d - lo - 1;
    int sum = 0;
    for (int i = -lo; i <= hi; ++i) sum += (i >= 0 && i < n) ? tmp[i] : 0;
    for (int i = 0; i < n; ++i) {
      line[i * step] = static_cast<unsigned char>(sum / d);
      int add = i + hi + 1, sub = i - lo;
      if (add < n) sum += tmp[add];
      if (sub >= 0) sum -= tmp[sub];
    }
  };
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < h; ++y) pass(data + y * stride, w, 1);
    for (int x = 0; x < w; ++x) pass(data + x, h, stride);
  }
}

constexpr int kShadowMiddle = 4;  // mask pixels of a nine-slice's stretched middle

// A rounded box blurred into an A8 mask of w x h pixels: the box at `inset`
// pixels from each edge (its far edges at w - inset, h - inset, or at
// inset + box size when given).
cairo_surface_t* BlurredBox(int w, int h, float inset, float box_w, float box_h, float radius, float sigma) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h));
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  RoundedRect(cr, {inset, inset, box_w, box_h}, radius);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  BoxBlur(cairo_image_surface_get_data(s), std::max(1, w), std::max(1, h), cairo_image_surface_get_stride(s), d);
  cairo_surface_mark_dirty(s);
  return s;
}

struct ShadowMasks {
  struct Mask {
    std::shared_ptr<const Surface> surface;
    bool solid_middle = false;
  };
  std::unordered_map<std::string, Mask> masks;
  const Mask& Get(std::string key, const std::function<cairo_surface_t*()>& make) {
    if (auto it = masks.find(key); it != masks.end()) return it->second;
    if (masks.size() > 512) masks.clear();
    cairo_surface_t* s = make();
    Mask m;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    m.solid_middle = cairo_image_surface_get_data(s)[(h / 2) * cairo_image_surface_get_stride(s) + w / 2] == 255;
    m.surface = std::make_shared<const Surface>(s);
    return masks.emplace(std::move(key), std::move(m)).first->second;
  }
};

ShadowMasks& Masks() {
  thread_local ShadowMasks masks;
  return masks;
}

DisplayList::ShadowBox MakeShadow(Rect box, float radius, const Shadow& s, float scale, bool slice) {
  DisplayList::ShadowBox out;
  out.color = s.color;
  const Rect r = Inflate(box, s.spread);
  if (r.w <= 0 || r.h <= 0) return out;
  const float ms = std::clamp(std::round(scale * 4) / 4, 0.25f, 8.0f);
  const float rr = radius > 0 ? std::max(0.0f, radius + s.spread) : 0;
  const float sigma = std::max(0.0f, s.blur) / 2;
  const float margin = std::ceil(3 * sigma) + 1;  // points around the box the blur reaches
  out.mask_scale = ms;
  out.at = {r.x - margin + s.x, r.y - margin + s.y, r.w + 2 * margin, r.h + 2 * margin};
  // A corner holds the margin, the rounding and the blur's reach inwards;
  // past it every row (column) of the middle is the same.
  const int corner = static_cast<int>(std::ceil((2 * margin + rr) * ms));
  const int side = 2 * corner + kShadowMiddle;
  const auto q = [](float v) { return std::lround(v * 16); };
  const bool slice_x = slice && out.at.w * ms >= side + 2, slice_y = slice && out.at.h * ms >= side + 2;
  const int w = slice_x ? side : static_cast<int>(std::ceil(out.at.w * ms));
  const int h = slice_y ? side : static_cast<int>(std::ceil(out.at.h * ms));
  const float inset = margin * ms;
  const float box_w = slice_x ? side - 2 * inset : r.w * ms, box_h = slice_y ? side - 2 * inset : r.h * ms;
  const auto& m = Masks().Get(base::Sprintf("%v/%v/%v/%v/%v", slice_x ? -1 : q(r.w), slice_y ? -1 : q(r.h), q(rr),
                                            q(sigma), q(ms)),
                              [&] { return BlurredBox(w, h, inset, box_w, box_h, rr * ms, sigma * ms); });
  out.mask = m.surface;
  out.corner_x = slice_x ? corner : 0;
  out.corner_y = slice_y ? corner : 0;
  out.solid_middle = slice_x && slice_y && m.solid_middle;
  if (!slice_x) out.at.w = w / ms;
  if (!slice_y) out.at.h = h / ms;
  return out;
}

}  // namespace

DisplayList::ShadowBox ShadowFor(Rect box, float radius, const Shadow& s, float scale) {
  return MakeShadow(box, radius, s, scale, true);
}

DisplayList::ShadowBox WholeShadowFor(Rect box, float radius, const Shadow& s, float scale) {
  return MakeShadow(box, radius, s, scale, false);
}

namespace {

double FixedPoint(double v) { return std::round(v * 65536) / 65536; }

}  // namespace

// The kept mask of these cells (aligned: whole frame pixels at their
// ends), made by `paint` (the cells in opaque colour, frame pixels) at
// their second sight.
KeptShadows::Mask KeptShadows::Get(const DisplayList::ShadowBox& o, const std::vector<ShadowCell>& cols,
                                   const std::vector<ShadowCell>& rows, const std::function<void(cairo_t*)>& paint) {
  if (cols.empty() || rows.empty()) return {};
  const double x0 = cols.front().lo, x1 = cols.back().hi, y0 = rows.front().lo, y1 = rows.back().hi;
  const long w = std::lround(x1 - x0), h = std::lround(y1 - y0);
  if (w <= 0 || h <= 0 || w * h > kMaxPixels) return {};
  // The maps relative to the mask's own corner, as they are sampled.
  std::string key;
  const auto put = [&](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  const Surface* from = o.mask.get();
  key.append(reinterpret_cast<const char*>(&from), sizeof from);
  key.push_back(o.solid_middle ? 's' : 'm');
  key.push_back(o.corner_x == 0 && o.corner_y == 0 ? 'w' : 'c');
  for (const auto* axis : {&cols, &rows}) {
    const double base = axis == &cols ? x0 : y0;
    key.push_back('|');
    for (const ShadowCell& c : *axis) {
      put(c.lo - base);
      put(c.hi - base);
      put(FixedPoint(c.a));
      put(FixedPoint(c.b + c.a * base));
    }
  }
  std::lock_guard lock(mu_);
  auto it = kept_.find(key);
  if (it == kept_.end()) {
    if (kept_.size() >= kMaxKept && !Sweep()) return {};
    kept_.emplace(std::move(key), Entry{{}, o.mask, render_, render_, false});
    return {};
  }
  Entry& e = it->second;
  e.used = render_;
  // Met only in this render so far (by another band): not yet kept.
  if (!e.mask.surface && e.seen == render_) return {};
  if (!e.mask.surface && !e.refused) {
    if (bytes_ + w * h > kBudget && (!Sweep() || bytes_ + w * h > kBudget)) return {};
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(w), static_cast<int>(h));
    cairo_t* mc = cairo_create(s);
    cairo_translate(mc, -x0, -y0);
    paint(mc);
    cairo_destroy(mc);
    cairo_surface_flush(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      e.refused = true;
      return {};
    }
    e.mask.surface = std::make_shared<const Surface>(s);
    e.bytes = static_cast<long>(cairo_image_surface_get_stride(s)) * h;
    bytes_ += e.bytes;
  }
  Mask out = e.mask;
  out.x = static_cast<int>(x0);
  out.y = static_cast<int>(y0);
  return out;
}

// A shadow's mask cell by cell: per axis, a cell and the affine map from
// its coordinates to mask pixels. Where the matrix only scales and
// translates, cells meet at whole device pixels of the frame and the maps
// are rounded to 1/65536ths (as pictures are), so no seam shows and every
// band paints the same; under a rotation the cells are in user space.
void Replay::DrawShadow(const DisplayList::ShadowBox& o) {
  using Cell = ShadowCell;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const bool aligned = ctm.xy == 0 && ctm.yx == 0 && ctm.xx > 0 && ctm.yy > 0;
  double x0 = o.at.x, x1 = o.at.Right(), y0 = o.at.y, y1 = o.at.Bottom(), kx = o.mask_scale, ky = o.mask_scale;
  if (aligned) {
    x0 = ctm.xx * x0 + ctm.x0;
    x1 = ctm.xx * x1 + ctm.x0;
    y0 = ctm.yy * y0 + ctm.y0 + device_y0;
    y1 = ctm.yy * y1 + ctm.y0 + device_y0;
    kx /= ctm.xx;
    ky /= ctm.yy;
  }
  const auto cells = [&](double lo, double hi, double k, int size, int corner) {
    std::vector<Cell> out;
    const double outer_lo = aligned ? std::floor(lo) : lo, outer_hi = aligned ? std::ceil(hi) : hi;
    if (corner == 0) {
      out.push_back({outer_lo, outer_hi, k, -lo * k});
      return out;
    }
    double a = lo + corner / k, b = hi - corner / k;
    if (aligned) {
      a = std::round(a);
      b = std::max(a, std::round(b));
    }
    out.push_back({outer_lo, a, k, -lo * k});
    if (b > a) {
      const double step = (kShadowMiddle - 2) / (b - a);
      out.push_back({a, b, step, corner + 1 - a * step});
    }
    out.push_back({b, outer_hi, k, size - hi * k});
    return out;
  };
  const auto cols = cells(x0, x1, kx, o.mask->width, o.corner_x);
  const auto rows = cells(y0, y1, ky, o.mask->height, o.corner_y);
  // Under a rotation the cells' maps go from frame pixels too, through
  // the inverse of the user-to-frame matrix.
  cairo_matrix_t from_frame;
  cairo_matrix_init_translate(&from_frame, 0, device_y0);
  cairo_matrix_multiply(&from_frame, &ctm, &from_frame);
  if (!aligned && cairo_matrix_invert(&from_frame) != CAIRO_STATUS_SUCCESS) return;
  if (aligned && kept_shadows) {
    // Met again at the same size and sub-pixel place: the cells composed
    // once, copied at a whole-pixel offset.
    const auto kept = kept_shadows->Get(o, cols, rows, [&](cairo_t* mc) {
      PaintShadowCells(mc, o, cols, rows, true, from_frame, {0, 0, 0, 1});
    });
    if (kept.surface) {
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_translate(cr, 0, -device_y0);
      cairo_set_source_rgba(cr, o.color.r, o.color.g, o.color.b, o.color.a);
      cairo_mask_surface(cr, kept.surface->surface, kept.x, kept.y);
      cairo_restore(cr);
      return;
    }
  }
  cairo_save(cr);
  if (aligned) {
    cairo_identity_matrix(cr);
    cairo_translate(cr, 0, -device_y0);
  }
  PaintShadowCells(cr, o, cols, rows, aligned, from_frame, o.color);
  cairo_restore(cr);
}

// The cells in colour; aligned, cr maps frame pixels.
void Replay::PaintShadowCells(cairo_t* to, const DisplayList::ShadowBox& o, const std::vector<ShadowCell>& cols,
                              const std::vector<ShadowCell>& rows, bool aligned, const cairo_matrix_t& from_frame,
                              Color color) const {
  cairo_set_source_rgba(to, color.r, color.g, color.b, color.a);
  for (size_t j = 0; j < rows.size(); ++j)
    for (size_t i = 0; i < cols.size(); ++i) {
      const ShadowCell& c = cols[i];
      const ShadowCell& r = rows[j];
      if (c.hi <= c.lo || r.hi <= r.lo) continue;
      cairo_rectangle(to, c.lo, r.lo, c.hi - c.lo, r.hi - r.lo);
      if (o.solid_middle && i == 1 && j == 1 && cols.size() == 3 && rows.size() == 3) {
        cairo_fill(to);
        continue;
      }
      cairo_save(to);
      // A whole mask needs no clip: nothing lies outside it. (A slanted
      // clip's edge would land a step apart in different bands.)
      const bool whole = o.corner_x == 0 && o.corner_y == 0;
      if (whole) cairo_new_path(to);
      else cairo_clip(to);
      cairo_pattern_t* pat = cairo_pattern_create_for_surface(o.mask->surface);
      cairo_matrix_t m;
      cairo_matrix_init(&m, c.a, 0, 0, r.a, c.b, r.b);
      if (!aligned) {
        cairo_matrix_multiply(&m, &from_frame, &m);
        cairo_identity_matrix(to);
        cairo_translate(to, 0, -device_y0);
      }
      for (double* v : {&m.xx, &m.yx, &m.xy, &m.yy, &m.x0, &m.y0}) *v = FixedPoint(*v);
      cairo_pattern_set_matrix(pat, &m);
      // A corner at a whole pixel and unscaled is copied, not resampled.
      const bool exact = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) &&
                         m.y0 == std::floor(m.y0);
      cairo_pattern_set_filter(pat, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
      cairo_pattern_set_extend(pat, whole ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
      cairo_mask(to, pat);
      cairo_pattern_destroy(pat);
      cairo_restore(to);
    }
}

}  // namespace tandrel::ui::fw
