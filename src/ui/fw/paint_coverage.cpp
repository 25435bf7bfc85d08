// The pixels the replay writes itself, as cairo and pixman would: kept
// strokes' coverage, solid fills of axis-aligned boxes, and pictures of one
// colour a row.
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ui/fw/backend/cairo.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

namespace {

void OverRowPlain(uint32_t* d, int n, uint32_t s) {
  for (int i = 0; i < n; ++i) d[i] = OverPixel(d[i], s);
}

#if defined(__x86_64__)
void OverRowSse2(uint32_t* d, int n, uint32_t s) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), k = _mm_set1_epi16(257),
                keep = _mm_set1_epi16(static_cast<short>(255 - (s >> 24))), src = _mm_set1_epi32(static_cast<int>(s));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), keep), half), k);
    const __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), keep), half), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(_mm_packus_epi16(lo, hi), src));
  }
  if (i < n) OverRowPlain(d + i, n - i, s);
}

[[gnu::target("avx2")]] void OverRowAvx2(uint32_t* d, int n, uint32_t s) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128), k = _mm256_set1_epi16(257),
                keep = _mm256_set1_epi16(static_cast<short>(255 - (s >> 24))),
                src = _mm256_set1_epi32(static_cast<int>(s));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), keep), half), k);
    const __m256i hi =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), keep), half), k);
    // Unpacking and packing stay within each 128-bit half, so the pixels
    // come back in their order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), src));
  }
  if (i < n) OverRowSse2(d + i, n - i, s);
}
#endif

void OverRow(uint32_t* d, int n, uint32_t s) {
  if ((s >> 24) == 255) {
    std::fill(d, d + n, s);
    return;
  }
  if (s == 0) return;
#if defined(__x86_64__)
  if (HasAvx2()) OverRowAvx2(d, n, s);
  else OverRowSse2(d, n, s);
#else
  OverRowPlain(d, n, s);
#endif
}

}  // namespace

// The kept coverage under `key`; `make` paints it (opaque, into an A8
// mask it is handed) at its second render. Null: draw it as usual.
std::shared_ptr<const KeptCoverage::Coverage> KeptCoverage::Get(const std::string& key, int x, int y, int w, int h,
                                                                const std::function<void(cairo_t*)>& make) {
  if (w <= 0 || h <= 0 || static_cast<long>(w) * h > kMaxPixels) return nullptr;
  std::lock_guard lock(mu_);
  auto it = kept_.find(key);
  if (it == kept_.end()) {
    if (kept_.size() >= kMaxKept && !Sweep()) return nullptr;
    kept_.emplace(key, Entry{nullptr, render_, render_, false});
    return nullptr;
  }
  Entry& e = it->second;
  e.used = render_;
  if (e.coverage || e.refused || e.seen == render_) return e.coverage;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* mc = cairo_create(s);
  cairo_translate(mc, -x, -y);
  make(mc);
  cairo_destroy(mc);
  cairo_surface_flush(s);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    e.refused = true;
    return nullptr;
  }
  auto c = std::make_shared<Coverage>();
  const uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = data + static_cast<size_t>(r) * stride;
    for (int i = 0; i < w;) {
      if (!row[i]) {
        ++i;
        continue;
      }
      const int from = i;
      while (i < w && row[i]) ++i;
      c->runs.push_back({y + r, x + from, i - from, static_cast<uint32_t>(c->a.size())});
      c->a.insert(c->a.end(), row + from, row + i);
    }
  }
  cairo_surface_destroy(s);
  const long bytes = static_cast<long>(c->a.size() + c->runs.size() * sizeof(Run));
  if (bytes_ + bytes > kBudget && (!Sweep() || bytes_ + bytes > kBudget)) {
    // No room this render: met again, it is made again.
    e.seen = render_;
    return nullptr;
  }
  bytes_ += bytes;
  e.bytes = bytes;
  e.coverage = std::move(c);
  return e.coverage;
}

// A picture of one colour a row (the map's foot), pixel for pixel on
// whole pixels: each row's colour composited over the target as pixman
// composites the picture's own pixels there, without reading them. Only
// untinted, unfaded and upright, under no clip but whole-pixel boxes;
// false when the caller draws it.
bool Replay::PaintRows(const DisplayList::Picture& o) {
  const std::vector<uint32_t>& rows = o.surface->rows;
  if (rows.empty() || o.tint || o.opacity != 1 || o.rotate != 0 || pathClips > 0 || live > 0) return false;
  cairo_matrix_t f;
  if (!PictureMatrix(o, f) || f.xx != 1 || f.yy != 1 || f.xy != 0 || f.yx != 0 || f.x0 != std::round(f.x0) ||
      f.y0 != std::round(f.y0) || std::abs(f.x0) > 1e6 || std::abs(f.y0) > 1e6)
    return false;
  // Band device pixel (x, y) samples the picture's pixel (x + f.x0, y + device_y0 + f.y0).
  const int sx = static_cast<int>(f.x0), sy = static_cast<int>(f.y0 + device_y0);
  const auto t = TargetFor(-sx, -sy, o.surface->width - sx, o.surface->height - sy);
  if (!t) return false;
  for (const RegionTarget::Box& b : t->boxes)
    for (int y = b.y0; y < b.y1; ++y)
      OverRow(t->pixels + static_cast<size_t>(y) * t->stride + b.x0, b.x1 - b.x0,
              rows[static_cast<size_t>(y - t->oy + sy)]);
  cairo_surface_mark_dirty(t->surface);
  return true;
}

std::optional<Replay::RegionTarget> Replay::TargetFor(int x0, int y0, int x1, int y1) const {
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return std::nullopt;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  if (ox != std::round(ox) || oy != std::round(oy) || std::abs(ox) > 1e7 || std::abs(oy) > 1e7) return std::nullopt;
  RegionTarget t;
  t.surface = target;
  t.ox = static_cast<int>(ox);
  t.oy = static_cast<int>(oy);
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  // The clip in force is a region of whole pixels: its boxes.
  cairo_rectangle_list_t* boxes = cairo_copy_clip_rectangle_list(cr);
  bool ok = boxes->status == CAIRO_STATUS_SUCCESS;
  for (int b = 0; ok && b < boxes->num_rectangles; ++b) {
    const cairo_rectangle_t& r = boxes->rectangles[b];
    double ax = r.x, ay = r.y, bx = r.x + r.width, by = r.y + r.height;
    cairo_user_to_device(cr, &ax, &ay);
    cairo_user_to_device(cr, &bx, &by);
    const double v[4] = {ax + ox, ay + oy, bx + ox, by + oy};
    for (double e : v) ok = ok && std::abs(e - std::round(e)) < 1e-6 && std::abs(e) < 1e7;
    if (!ok) break;
    const RegionTarget::Box box{std::max({x0 + t.ox, static_cast<int>(std::round(v[0])), 0}),
                                std::max({y0 + t.oy, static_cast<int>(std::round(v[1])), 0}),
                                std::min({x1 + t.ox, static_cast<int>(std::round(v[2])), width}),
                                std::min({y1 + t.oy, static_cast<int>(std::round(v[3])), height})};
    if (box.x0 < box.x1 && box.y0 < box.y1) t.boxes.push_back(box);
  }
  cairo_rectangle_list_destroy(boxes);
  if (!ok) return std::nullopt;
  cairo_surface_flush(target);
  t.pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
  t.stride = cairo_image_surface_get_stride(target) / 4;
  if (!t.pixels) return std::nullopt;
  return t;
}

// A solid stroke through its kept coverage, under a clip of whole-pixel
// boxes; false when the caller strokes it itself. Cairo cuts a stroke's
// edges where the clip's boxes (a band's rows among them) cross it, which
// moves its coverage there by a level or a few, so the coverage is made
// under the same boxes, and near a corner under the rounded outlines
// clipped for it, and is kept for them: a frame's band meets the same
// boxes in the next frame.
bool Replay::StrokeKept(const DisplayList::StrokePath& o, bool corners) {
  if (!kept_coverage || pathClips > 0 || live > 0 || (o.fill.gradient && !o.fill.gradient->stops.empty()))
    return false;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  if (ctm.xy != 0 || ctm.yx != 0 || ctm.xx <= 0 || ctm.yy <= 0) return false;
  const StrokeStyle& st = o.stroke;
  if (!(st.width > 0) || !std::isfinite(st.width)) return false;
  // Miters reach 5 widths out at cairo's limit of 10, caps and round joins one.
  const Rect b = o.path.Bounds();
  const double grow = (st.join == Join::Miter ? 5.0 : 1.0) * st.width + 1;
  const double ix = std::floor(ctm.x0), iy = std::floor(ctm.y0);
  const double fx = ctm.x0 - ix, fy = ctm.y0 - iy;
  const double dx0 = (b.x - grow) * ctm.xx + fx, dx1 = (b.Right() + grow) * ctm.xx + fx;
  const double dy0 = (b.y - grow) * ctm.yy + fy, dy1 = (b.Bottom() + grow) * ctm.yy + fy;
  if (!(dx0 > -1e6 && dx1 < 1e6 && dy0 > -1e6 && dy1 < 1e6 && std::abs(ix) < 1e6 && std::abs(iy) < 1e6))
    return false;
  const int ox = static_cast<int>(ix), oy = static_cast<int>(iy);
  const auto t = TargetFor(ox + static_cast<int>(std::floor(dx0)) - 1, oy + static_cast<int>(std::floor(dy0)) - 1,
                           ox + static_cast<int>(std::ceil(dx1)) + 1, oy + static_cast<int>(std::ceil(dy1)) + 1);
  if (!t || t->boxes.empty()) return false;
  // The boxes relative to the whole-pixel offset, and the mask over them.
  const int rx = t->ox + ox, ry = t->oy + oy;
  int mx0 = INT_MAX, my0 = INT_MAX, mx1 = INT_MIN, my1 = INT_MIN;
  for (const RegionTarget::Box& box : t->boxes) {
    mx0 = std::min(mx0, box.x0 - rx);
    my0 = std::min(my0, box.y0 - ry);
    mx1 = std::max(mx1, box.x1 - rx);
    my1 = std::max(my1, box.y1 - ry);
  }
  // The key: what the coverage depends on, relative to the whole-pixel offset.
  std::string& key = coverage_key;
  key.clear();
  const auto put = [&](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  key.push_back('s');
  key.push_back(static_cast<char>(st.cap));
  key.push_back(static_cast<char>(st.join));
  for (double v : {ctm.xx, ctm.yy, fx, fy, static_cast<double>(st.width), static_cast<double>(st.dash_offset)}) put(v);
  for (float d : st.dashes) put(d);
  key.push_back('|');
  for (const RegionTarget::Box& box : t->boxes)
    for (int v : {box.x0 - rx, box.y0 - ry, box.x1 - rx, box.y1 - ry}) key.append(reinterpret_cast<const char*>(&v), sizeof v);
  key.push_back('|');
  std::vector<const Rounded*> outlines;
  if (corners)
    for (size_t i = live; i < rounded.size(); ++i) {
      const Rounded& r = rounded[i];
      outlines.push_back(&r);
      for (double v : {r.x0 - ix, r.y0 - iy, r.x1 - ix, r.y1 - iy, r.rx, r.ry}) put(v);
    }
  key.push_back('|');
  for (const PathOp& op : o.path.ops()) {
    key.push_back(static_cast<char>(op.kind));
    key.append(reinterpret_cast<const char*>(op.p.data()), sizeof(op.p));
  }
  const auto coverage = kept_coverage->Get(key, mx0, my0, mx1 - mx0, my1 - my0, [&](cairo_t* mc) {
    // Device pixels here are the frame's less the whole-pixel offset.
    for (const RegionTarget::Box& box : t->boxes)
      cairo_rectangle(mc, box.x0 - rx, box.y0 - ry, box.x1 - box.x0, box.y1 - box.y0);
    cairo_clip(mc);
    for (const Rounded* r : outlines) {
      cairo_matrix_t m = r->ctm;
      m.x0 -= ix;
      m.y0 -= iy;
      cairo_save(mc);
      cairo_transform(mc, &m);
      RoundedRect(mc, r->box, r->radius);
      cairo_restore(mc);
      cairo_clip(mc);
    }
    cairo_matrix_t at = ctm;
    at.x0 = fx;
    at.y0 = fy;
    cairo_transform(mc, &at);
    ToCairo(mc, o.path);
    SetLine(mc, st);
    cairo_stroke(mc);
  });
  if (!coverage) return false;
  CompositeCoverage(*coverage, *t, rx, ry, Premultiplied(o.fill.color));
  return true;
}

// Colour s through kept coverage placed at target pixel (x, y), under
// the target's boxes, as cairo's stroke composites it with that coverage:
// see-through, as pixman composites it through an A8 mask (OVER);
// opaque, by cairo's own lerp.
void Replay::CompositeCoverage(const KeptCoverage::Coverage& c, const RegionTarget& t, int x, int y, uint32_t s) {
  const bool opaque = (s >> 24) == 255;
  for (const RegionTarget::Box& b : t.boxes) {
    auto run = std::lower_bound(c.runs.begin(), c.runs.end(), b.y0 - y,
                                [](const KeptCoverage::Run& r, int row) { return r.y < row; });
    for (; run != c.runs.end() && run->y + y < b.y1; ++run) {
      const int x0 = std::max(b.x0, run->x + x), x1 = std::min(b.x1, run->x + x + run->n);
      if (x0 >= x1) continue;
      uint32_t* px = t.pixels + static_cast<size_t>(run->y + y) * t.stride;
      const uint8_t* m = c.a.data() + run->at - (run->x + x);
      if (opaque)
        for (int i = x0; i < x1; ++i) px[i] = m[i] == 255 ? s : LerpOpaque(px[i], s, m[i]);
      else
        for (int i = x0; i < x1; ++i) px[i] = OverMasked(px[i], s, m[i]);
    }
  }
  cairo_surface_mark_dirty(t.surface);
}

bool Replay::FillBoxes(const DisplayList::FillPath& o) {
  const std::vector<PathOp>& ops = o.path.ops();
  // Not inside a group: there cairo's fill of a see-through colour over
  // whole pixels landed a level apart.
  if (pathClips > 0 || live > 0 || !groups.empty() || ops.size() < 10 || ops.size() % 5 != 0) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
  // Each subpath a rectangle: two opposite corners in device pixels, as
  // cairo transforms them, and which way it turns.
  // A band's replay starts with these empty: room for them all at once,
  // not a doubling at a time (a strip of bars is a few hundred).
  std::vector<double>& c = box_corners;
  c.clear();
  c.reserve(ops.size());
  double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
  for (size_t i = 0; i < ops.size(); i += 5) {
    const std::optional<AxisRect> r = AxisRectOf(&ops[i]);
    if (!r) return false;
    const Point a = r->a, d = r->c;
    const bool across = r->across;
    const double ax = a.x * m.xx + m.x0, ay = a.y * m.yy + m.y0, dx = d.x * m.xx + m.x0, dy = d.y * m.yy + m.y0;
    if (!(std::abs(ax) < 1e6 && std::abs(ay) < 1e6 && std::abs(dx) < 1e6 && std::abs(dy) < 1e6)) return false;
    c.insert(c.end(), {ax, ay, dx, dy, across ? 1.0 : -1.0});
    lo_x = std::min({lo_x, ax, dx});
    hi_x = std::max({hi_x, ax, dx});
    lo_y = std::min({lo_y, ay, dy});
    hi_y = std::max({hi_y, ay, dy});
  }
  const auto t = TargetFor(static_cast<int>(std::floor(lo_x)) - 1, static_cast<int>(std::floor(lo_y)) - 1,
                           static_cast<int>(std::ceil(hi_x)) + 1, static_cast<int>(std::ceil(hi_y)) + 1);
  if (!t || std::abs(t->ox) > 1e6 || std::abs(t->oy) > 1e6) return false;
  if (t->boxes.empty()) return true;
  int cx0 = INT_MAX, cy0 = INT_MAX, cx1 = INT_MIN, cy1 = INT_MIN;
  for (const RegionTarget::Box& box : t->boxes) {
    cx0 = std::min(cx0, box.x0);
    cy0 = std::min(cy0, box.y0);
    cx1 = std::max(cx1, box.x1);
    cy1 = std::max(cy1, box.y1);
  }
  // In the target's pixels, 1/256ths, rounded as cairo rounds (to even);
  // cut to the clip's box at whole pixels, which changes no pixel's area.
  const auto fixed = [](double v, int offset) {
    return static_cast<int64_t>(std::nearbyint((offset != 0 ? v + offset : v) * 256));
  };
  std::vector<FixedBox>& boxes = fixed_boxes;
  boxes.clear();
  boxes.reserve(ops.size() / 5);
  int turn = 0;
  for (size_t i = 0; i < c.size(); i += 5) {
    const int64_t ax = fixed(c[i], t->ox), ay = fixed(c[i + 1], t->oy), dx = fixed(c[i + 2], t->ox),
                  dy = fixed(c[i + 3], t->oy);
    if (ax == dx || ay == dy) continue;
    const int way = ((dx > ax) == (dy > ay) ? 1 : -1) * (c[i + 4] > 0 ? 1 : -1);
    if (turn != 0 && way != turn) return false;
    turn = way;
    FixedBox f{std::max(std::min(ax, dx), int64_t{cx0} * 256), std::max(std::min(ay, dy), int64_t{cy0} * 256),
               std::min(std::max(ax, dx), int64_t{cx1} * 256), std::min(std::max(ay, dy), int64_t{cy1} * 256)};
    if (f.x0 < f.x1 && f.y0 < f.y1) boxes.push_back(f);
  }
  if (boxes.empty()) return true;
  cairo_surface_flush(t->surface);
  const uint32_t s = Premultiplied(o.fill.color);
  const bool opaque = (s >> 24) == 255;
  std::sort(boxes.begin(), boxes.end(), [](const FixedBox& p, const FixedBox& q) { return p.y0 < q.y0; });
  // Row by row of pixels, the boxes over it in x order, in runs whose
  // pixels no other box's reach.
  std::vector<const FixedBox*>& row = row_boxes;
  row.clear();
  size_t next = 0;
  int64_t py = boxes.front().y0 >> 8;
  while (next < boxes.size() || !row.empty()) {
    if (row.empty()) py = std::max(py, boxes[next].y0 >> 8);
    const int64_t top = py * 256, bottom = top + 256;
    while (next < boxes.size() && boxes[next].y0 < bottom) row.push_back(&boxes[next++]);
    std::sort(row.begin(), row.end(), [](const FixedBox* p, const FixedBox* q) { return p->x0 < q->x0; });
    uint32_t* line = t->pixels + static_cast<size_t>(py) * t->stride;
    for (size_t k = 0; k < row.size();) {
      const int64_t px0 = row[k]->x0 >> 8;
      int64_t px1 = (row[k]->x1 + 255) >> 8;
      size_t end = k + 1;
      for (; end < row.size() && (row[end]->x0 >> 8) < px1; ++end) px1 = std::max(px1, (row[end]->x1 + 255) >> 8);
      RowCover(row, k, end, top, bottom, px0, px1);
      for (const RegionTarget::Box& box : t->boxes) {
        if (py < box.y0 || py >= box.y1) continue;
        for (int64_t x = std::max<int64_t>(px0, box.x0), x1 = std::min<int64_t>(px1, box.x1); x < x1; ++x) {
          const uint32_t a = std::min<uint32_t>(255, row_cover[static_cast<size_t>(x - px0)] >> 8);
          uint32_t& d = line[x];
          if (a == 0) continue;
          d = !opaque ? OverMasked(d, s, a) : a == 255 ? s : LerpOpaque(d, s, a);
        }
      }
      k = end;
    }
    std::erase_if(row, [bottom](const FixedBox* b) { return b->y1 <= bottom; });
    ++py;
  }
  cairo_surface_mark_dirty(t->surface);
  return true;
}

// The area the boxes row[k, end) cover of each pixel px0..px1 of the
// pixel row top..bottom, in 1/65536ths, into row_cover: where they
// overlap, their union's.
void Replay::RowCover(const std::vector<const FixedBox*>& row, size_t k, size_t end, int64_t top, int64_t bottom,
                      int64_t px0, int64_t px1) {
  row_cover.assign(static_cast<size_t>(px1 - px0), 0);
  const auto add = [&](int64_t xa, int64_t xb, int64_t h) {
    for (int64_t x = xa >> 8; x * 256 < xb; ++x)
      row_cover[static_cast<size_t>(x - px0)] +=
          static_cast<uint32_t>((std::min(xb, x * 256 + 256) - std::max(xa, x * 256)) * h);
  };
  if (end - k == 1) {
    const FixedBox& b = *row[k];
    add(b.x0, b.x1, std::min(b.y1, bottom) - std::max(b.y0, top));
    return;
  }
  // Cut the row where a box begins or ends within it; in each slice the
  // boxes' spans merged.
  std::vector<int64_t>& ys = row_edges;
  ys.assign({top, bottom});
  for (size_t i = k; i < end; ++i)
    for (int64_t y : {row[i]->y0, row[i]->y1})
      if (y > top && y < bottom) ys.push_back(y);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (size_t j = 0; j + 1 < ys.size(); ++j) {
    const int64_t ya = ys[j], yb = ys[j + 1];
    int64_t xa = 0, xb = 0;
    bool open = false;
    for (size_t i = k; i < end; ++i) {
      const FixedBox& b = *row[i];
      if (b.y0 > ya || b.y1 < yb) continue;
      if (open && b.x0 <= xb) {
        xb = std::max(xb, b.x1);
        continue;
      }
      if (open) add(xa, xb, yb - ya);
      xa = b.x0;
      xb = b.x1;
      open = true;
    }
    if (open) add(xa, xb, yb - ya);
  }
}

}  // namespace tandrel::ui::fw
