// The renderer: a frame painted in horizontal bands, on worker threads
// when it has them, each band opened by the fills that leave it one colour;
// a list rendered to a surface; pictures as PNG.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/format.h"
#include "ui/fw/backend/cairo.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

namespace {

// Each row's one colour when every row of an ARGB32 surface is one colour
// (a vertical gradient), else none.
std::vector<uint32_t> RowColours(cairo_surface_t* s) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s) / 4;
  const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  std::vector<uint32_t> rows;
  if (!px || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return rows;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px + static_cast<size_t>(y) * stride;
    if (std::any_of(row + 1, row + w, [c = row[0]](uint32_t p) { return p != c; })) return {};
    rows.push_back(row[0]);
  }
  return rows;
}

// The device boxes {x0, y0, x1, y1} that a path fills whole: a
// rectangle's box, or a rounded rectangle's two arms (its box less the
// corners' columns, then less their rows), which no corner's curve enters;
// none for any other path.
std::vector<std::array<double, 4>> FilledWhole(const Path& path, float scale) {
  const std::vector<PathOp>& o = path.ops();
  const double k = scale;
  if (o.size() == 5) {
    const std::optional<AxisRect> r = AxisRectOf(o.data());
    if (!r) return {};
    const Point a = r->a, c = r->c;
    return {{std::min(a.x, c.x) * k, std::min(a.y, c.y) * k, std::max(a.x, c.x) * k, std::max(a.y, c.y) * k}};
  }
  // AddRoundedRect's outline: the top edge from its left corner, then
  // corner, edge, corner, edge, corner, edge, corner, back to the start.
  static constexpr PathOp::Kind kRounded[10] = {PathOp::Move, PathOp::Line,  PathOp::Cubic, PathOp::Line,
                                                PathOp::Cubic, PathOp::Line, PathOp::Cubic, PathOp::Line,
                                                PathOp::Cubic, PathOp::Close};
  if (o.size() != 10) return {};
  for (int i = 0; i < 10; ++i)
    if (o[i].kind != kRounded[i]) return {};
  const auto end = [&](int i) { return o[i].kind == PathOp::Cubic ? o[i].p[2] : o[i].p[0]; };
  const float y0 = end(0).y, x1 = end(2).x, y1 = end(4).y, x0 = end(6).x;
  const float left = end(0).x, right = end(1).x, top = end(2).y, bottom = end(3).y;
  if (!(end(1).y == y0 && end(3).x == x1 && end(4).x == right && end(5).y == y1 && end(5).x == left &&
        end(6).y == bottom && end(7).x == x0 && end(7).y == top && end(8).x == left && end(8).y == y0))
    return {};
  if (!(x0 < left && left <= right && right < x1 && y0 < top && top <= bottom && bottom < y1)) return {};
  // Each corner's curve within its corner's square.
  const float squares[4][4] = {{right, y0, x1, top}, {right, bottom, x1, y1}, {x0, bottom, left, y1},
                               {x0, y0, left, top}};
  for (int c = 0; c < 4; ++c) {
    const float* q = squares[c];
    for (const Point& pt : o[2 + 2 * c].p)
      if (pt.x < q[0] || pt.x > q[2] || pt.y < q[1] || pt.y > q[3]) return {};
  }
  return {{left * k, y0 * k, right * k, y1 * k}, {x0 * k, top * k, x1 * k, bottom * k}};
}

// Whether op is a solid fill over every pixel of rows y0..y1 (`margin`
// device pixels to spare where its outline is curved, so no rasterizer's
// sampling at an edge can matter).
bool FillsBandWhole(const DisplayList::Op& op, int width, int y0, int y1, float scale) {
  const auto* f = std::get_if<DisplayList::FillPath>(&op);
  if (!f || (f->fill.gradient && !f->fill.gradient->stops.empty())) return false;
  const double margin = f->path.ops().size() == 5 ? 0 : 1;
  for (const auto& b : FilledWhole(f->path, scale))
    if (b[0] <= -margin && b[2] >= width + margin && b[1] <= y0 - margin && b[3] >= y1 + margin) return true;
  return false;
}

// A band's opening that leaves every pixel one colour: an opaque solid
// fill over the band, then solid fills over it whole (a translucent
// section's ground over a whole map), with only clips around the band
// between them. Those fills are composited once, at one pixel; the band is
// that pixel's colour written straight, and the replay skips them. Every
// pixel of the band would have met the same fills with full coverage, and
// pixman composites each pixel on its own, so the colour is every pixel's.
// A see-through solid fill over part of the band may come next (a section
// over part of the map): the pixels it covers whole, a pixel inside its straight edges,
// are the colour it makes over that one, written straight too, and cairo
// paints it only around them, on pieces of the band's surface (a band is
// such a piece, and paints as the whole picture does).
struct FlatOpening {
  std::vector<size_t> ops;  // the fills taken, in list order (the part's last)
  uint32_t pixel = 0;
  const DisplayList::FillPath* part = nullptr;
  int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;  // the part's inside, frame pixels
  uint32_t inner = 0;
};

// The pixel at frame pixel (x, y) after the fills ops[taken], over nothing.
std::optional<uint32_t> PixelAfter(const std::vector<DisplayList::Op>& ops, std::span<const size_t> taken, int x,
                                   int y, float scale) {
  uint32_t pixel = 0;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel), CAIRO_FORMAT_ARGB32, 1, 1, 4);
  cairo_t* cr = cairo_create(s);
  cairo_translate(cr, -x, -y);
  cairo_scale(cr, scale, scale);
  for (size_t i : taken) {
    const auto& f = std::get<DisplayList::FillPath>(ops[i]);
    SetSource(cr, f.fill);
    ToCairo(cr, f.path);
    cairo_fill(cr);
  }
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  if (!ok) return std::nullopt;
  return pixel;
}

// A part's inside smaller than this is left to cairo: painting around it
// costs a few surfaces.
constexpr long kMinInside = 4096;

std::optional<FlatOpening> FlatOpeningOf(const DisplayList& list, int width, int y0, int y1, float scale) {
  const auto& ops = list.ops;
  if (ops.empty() || !FillsBandWhole(ops[0], width, y0, y1, scale) ||
      !(std::get<DisplayList::FillPath>(ops[0]).fill.color.a >= 1))
    return std::nullopt;
  FlatOpening flat;
  flat.ops.push_back(0);
  size_t i = 1;
  for (; i < ops.size(); ++i) {
    if (const auto* c = std::get_if<DisplayList::PushClip>(&ops[i])) {
      const Rect b = c->box;
      if (c->outside || c->radius > 0 || !(b.x * scale <= 0 && b.Right() * scale >= width && b.y * scale <= y0 &&
                                           b.Bottom() * scale >= y1))
        break;
    } else if (FillsBandWhole(ops[i], width, y0, y1, scale)) {
      flat.ops.push_back(i);
    } else {
      break;
    }
  }
  // The part's inside: the box it fills whole along the rows where its
  // sides are straight (a rounded box's middle arm), a pixel in from each
  // side (no rasterizer's sampling at an edge can reach it), on whole
  // pixels within the band. Cairo paints its outline on pieces of the band
  // around the inside: rows above and below, as wide as the band, and the
  // inside's rows left and right of it, which hold only the part's sides
  // (a curve in a piece cut at a column lands a level apart).
  // See-through only: an opaque one is a fill of its spans for cairo too.
  const auto* f = i < ops.size() ? std::get_if<DisplayList::FillPath>(&ops[i]) : nullptr;
  if (f && !(f->fill.gradient && !f->fill.gradient->stops.empty()) && f->fill.color.a < 1) {
    const auto boxes = FilledWhole(f->path, scale);
    if (!boxes.empty()) {
      const auto& b = boxes.back();
      if (b[0] > -1e6 && b[2] < 1e6 && b[1] > -1e6 && b[3] < 1e6) {
        flat.ix0 = std::max(0, static_cast<int>(std::ceil(b[0])) + 1);
        flat.ix1 = std::min(width, static_cast<int>(std::floor(b[2])) - 1);
        flat.iy0 = std::max(y0, static_cast<int>(std::ceil(b[1])) + 1);
        flat.iy1 = std::min(y1, static_cast<int>(std::floor(b[3])) - 1);
        if (flat.ix1 > flat.ix0 && flat.iy1 > flat.iy0 &&
            static_cast<long>(flat.ix1 - flat.ix0) * (flat.iy1 - flat.iy0) >= kMinInside)
          flat.part = f;
      }
    }
  }
  // One opaque fill alone is painted as it is (OpensOverBand).
  if (flat.ops.size() + (flat.part ? 1 : 0) < 2) return std::nullopt;
  const auto pixel = PixelAfter(ops, flat.ops, 0, y0, scale);
  if (!pixel) return std::nullopt;
  flat.pixel = *pixel;
  if (flat.part) {
    flat.ops.push_back(i);
    const auto inner = PixelAfter(ops, flat.ops, flat.ix0, flat.iy0, scale);
    if (!inner) return std::nullopt;
    flat.inner = *inner;
  }
  return flat;
}

// Writes the opening's pixels into rows y0..y1, and paints its part around
// the inside.
void PaintOpening(const FlatOpening& flat, uint8_t* pixels, int width, int stride, int y0, int y1, float scale) {
  // wmemset: the C library's vector fill of 32-bit words; a plain loop
  // (the compiler leaves it scalar) cost more than the composite it saves.
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  const auto fill = [](uint8_t* at, int n, uint32_t pixel) {
    if (n > 0) std::wmemset(reinterpret_cast<wchar_t*>(at), static_cast<wchar_t>(pixel), static_cast<size_t>(n));
  };
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    if (flat.part && y >= flat.iy0 && y < flat.iy1) {
      fill(row, flat.ix0, flat.pixel);
      fill(row + static_cast<size_t>(flat.ix0) * 4, flat.ix1 - flat.ix0, flat.inner);
      fill(row + static_cast<size_t>(flat.ix1) * 4, width - flat.ix1, flat.pixel);
    } else {
      fill(row, width, flat.pixel);
    }
  }
  if (!flat.part) return;
  // The band less the inside, cut to the part's device box.
  const Rect b = flat.part->path.Bounds();
  const auto device = [scale](double v) { return std::clamp(v * scale, -1e7, 1e7); };
  const int bx0 = std::max(0, static_cast<int>(std::floor(device(b.x))) - 1);
  const int bx1 = std::min(width, static_cast<int>(std::ceil(device(b.Right()))) + 1);
  const int by0 = std::max(y0, static_cast<int>(std::floor(device(b.y))) - 1);
  const int by1 = std::min(y1, static_cast<int>(std::ceil(device(b.Bottom()))) + 1);
  const int pieces[4][4] = {{0, y0, width, flat.iy0},
                            {0, flat.iy1, width, y1},
                            {0, flat.iy0, flat.ix0, flat.iy1},
                            {flat.ix1, flat.iy0, width, flat.iy1}};
  for (const auto& q : pieces) {
    const int x0 = std::max(q[0], bx0), x1 = std::min(q[2], bx1);
    const int py0 = std::max(q[1], by0), py1 = std::min(q[3], by1);
    if (x0 >= x1 || py0 >= py1) continue;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        pixels + static_cast<size_t>(py0) * stride + static_cast<size_t>(x0) * 4, CAIRO_FORMAT_ARGB32, x1 - x0,
        py1 - py0, stride);
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, -x0, -py0);
    cairo_scale(cr, scale, scale);
    SetSource(cr, flat.part->fill);
    ToCairo(cr, flat.part->path);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
  }
}

// Whether the list opens with an opaque solid rectangle over every pixel
// of rows y0..y1: OVER leaves each such pixel the colour itself, so the
// band's clear beneath it would be written for nothing (a window's
// background is a whole frame of writes in each band otherwise).
bool OpensOverBand(const DisplayList& list, int width, int y0, int y1, float scale) {
  if (list.ops.empty()) return false;
  const auto* f = std::get_if<DisplayList::FillPath>(&list.ops.front());
  return f && f->path.ops().size() == 5 && f->fill.color.a >= 1 && FillsBandWhole(list.ops.front(), width, y0, y1, scale);
}

void PaintBand(const DisplayList& list, uint8_t* pixels, int width, int stride, int y0, int y1, float scale,
               Color clear,
               const std::vector<std::vector<PlacedTile>>* placed = nullptr,
               const std::vector<char>* direct = nullptr, KeptShadows* kept_shadows = nullptr,
               KeptCoverage* kept_coverage = nullptr) {
  if (y1 <= y0) return;
  const std::optional<FlatOpening> flat = FlatOpeningOf(list, width, y0, y1, scale);
  if (flat) PaintOpening(*flat, pixels, width, stride, y0, y1, scale);
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels + static_cast<size_t>(y0) * stride,
                                                           CAIRO_FORMAT_ARGB32, width, y1 - y0, stride);
  cairo_t* cr = cairo_create(s);
  if (!flat && !OpensOverBand(list, width, y0, y1, scale)) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, clear.r, clear.g, clear.b, clear.a);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  cairo_translate(cr, 0, -y0);
  cairo_scale(cr, scale, scale);
  Replay r;
  r.cr = cr;
  r.placed = placed;
  r.direct = direct;
  r.device_y0 = y0;
  r.kept_shadows = kept_shadows;
  r.kept_coverage = kept_coverage;
  // Device space is the band's own surface: its rows start at 0.
  r.band_top = 0;
  r.band_bottom = y1 - y0;
  if (flat) r.Run(list, flat->ops);
  else r.Run(list);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
}

}  // namespace

struct Renderer::Impl {
  std::unique_ptr<AheadMaker> ahead;  // with worker threads only, started by the first tile layer
  KeptShadows shadows;     // the frame's shadows met again
  KeptCoverage coverage;   // the frame's strokes met again
  int bands = 1;
  // Each band's times (ms) in the last kRecent renders, for the order of the
  // next: a band is ranked by the least of them. Bands running at once slow
  // each other, the ones started last most, so one render's times rank a
  // heavy band taken first below light ones taken late, and the next render
  // took it last (a see-saw, every other frame waiting on it).
  static constexpr int kRecent = 8;
  std::vector<std::array<double, kRecent>> band_ms;
  uint64_t renders = 0;  // since band_ms was sized
  // The bands in the order they are taken, and one render's band times:
  // kept so a render allocates neither.
  std::vector<int> order;
  std::vector<double> took;
  // How long the calling thread looks for the other threads' items done
  // before it blocks (Dispatch).
  static constexpr std::chrono::microseconds kSpin{500};
  // One Dispatch: its items are taken one at a time by whichever thread is
  // free, the calling thread first. A worker that wakes after the last item
  // was taken finds nothing to do and never touches the job, which lives
  // only until every item is done.
  struct Batch {
    const std::function<void(int)>* job = nullptr;
    int n = 0;
    std::atomic<int> next{0}, done{0};
  };
  std::mutex mu;
  std::condition_variable start, done;
  uint64_t generation = 0;
  bool quit = false;
  std::shared_ptr<Batch> batch;
  std::vector<std::jthread> workers;

  void Drain(Batch& b) {
    for (int i; (i = b.next.fetch_add(1)) < b.n;) {
      (*b.job)(i);
      if (b.done.fetch_add(1) + 1 == b.n) {
        std::lock_guard lock(mu);
        done.notify_all();
      }
    }
  }

  void Work() {
    uint64_t seen = 0;
    while (true) {
      std::shared_ptr<Batch> b;
      {
        std::unique_lock lock(mu);
        start.wait(lock, [&] { return quit || generation != seen; });
        if (quit) return;
        seen = generation;
        b = batch;
      }
      if (b) Drain(*b);
    }
  }
};

Renderer::Renderer(int bands) : impl_(std::make_unique<Impl>()) {
  impl_->bands = std::clamp(bands, 1, 64);
  for (int i = 1; i < impl_->bands; ++i) impl_->workers.emplace_back([this] { impl_->Work(); });
}

Renderer::~Renderer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->quit = true;
  }
  impl_->start.notify_all();
  impl_->workers.clear();  // joins
}

int Renderer::bands() const { return impl_->bands; }

size_t Renderer::KeptShadowMasks() const { return impl_->shadows.Kept(); }

void Renderer::WaitForTilesAhead() {
  if (impl_->ahead) impl_->ahead->Wait();
}

void Renderer::Render(const DisplayList& list, uint8_t* pixels, int width, int height, int stride, float scale,
                      Color clear) {
  Impl& m = *impl_;
  FontPins::Get().Trim();
  // Missing tiles of tile layers first, shared out among the threads; the
  // tile caches are touched only here, on the calling thread.
  if (m.ahead) {
    for (AheadMaker::Job& j : m.ahead->Take()) {
      TileCache& layer = *j.layer;
      if (layer.tiles.contains(j.key)) continue;
      layer.tiles[j.key] = {std::move(j.out), layer.frame};
      layer.Evict();
    }
  }
  TilePlan plan;
  plan.Make(list, width, height, scale);
  if (!plan.jobs.empty()) {
    auto tiles = [&](int i) { plan.jobs[i].out = PaintTile(*plan.jobs[i].layer, plan.jobs[i].key); };
    Dispatch(tiles, static_cast<int>(plan.jobs.size()));
  }
  plan.Resolve();
  const int n = std::min(m.bands, std::max(1, height));
  const int rows = (height + n - 1) / n;
  // The bands that took longest of late are taken first: a frame waits for
  // its last band, and a heavy band taken last (a window's bottom, where its
  // controls float) would start only when the others were done.
  if (m.band_ms.size() != static_cast<size_t>(n)) {
    m.band_ms.assign(n, {});
    m.renders = 0;
  }
  m.order.resize(n);
  for (int i = 0; i < n; ++i) m.order[i] = i;
  if (m.renders > 0) {
    const int seen = static_cast<int>(std::min<uint64_t>(m.renders, Impl::kRecent));
    m.took.resize(n);
    for (int i = 0; i < n; ++i) m.took[i] = *std::min_element(m.band_ms[i].begin(), m.band_ms[i].begin() + seen);
    std::stable_sort(m.order.begin(), m.order.end(), [&](int a, int b) { return m.took[a] > m.took[b]; });
  }
  m.took.assign(n, 0);
  auto job = [&, rows](int item) {
    const int band = m.order[item];
    const auto t0 = std::chrono::steady_clock::now();
    PaintBand(list, pixels, width, stride, band * rows, std::min(height, (band + 1) * rows), scale, clear,
              &plan.placed, &plan.direct, &m.shadows, &m.coverage);
    m.took[band] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  m.shadows.NextRender();
  m.coverage.NextRender();
  Dispatch(job, n);
  for (int i = 0; i < n; ++i) m.band_ms[i][m.renders % Impl::kRecent] = m.took[i];
  ++m.renders;
  // Tiles ahead are asked for once the bands are done, so their threads
  // work while the next frame is built, not beside this frame's bands.
  if (m.bands > 1 && !plan.seen.empty()) {
    if (!m.ahead) m.ahead = std::make_unique<AheadMaker>();
    m.ahead->Want(AheadOf(plan));
  }
}

void Renderer::Dispatch(const std::function<void(int)>& job, int n) {
  Impl& m = *impl_;
  if (n <= 1 || m.workers.empty()) {
    for (int b = 0; b < n; ++b) job(b);
    return;
  }
  auto b = std::make_shared<Impl::Batch>();
  b->job = &job;
  b->n = n;
  {
    std::lock_guard lock(m.mu);
    m.batch = b;
    ++m.generation;
  }
  m.start.notify_all();
  // On a busy machine a worker may take milliseconds to wake; the calling
  // thread does not wait for it but takes the items itself meanwhile.
  m.Drain(*b);
  // The other threads' last items end within about an item's time, and
  // blocked at once the calling thread was woken some 0.04 ms after the
  // last one ended (a futex wake, every render): it looks for them a while
  // first, yielding now and then to a thread waiting for its core (a
  // worker's band, on a busy machine).
  const auto until = std::chrono::steady_clock::now() + Impl::kSpin;
  for (int k = 1; b->done.load(std::memory_order_acquire) != n; ++k) {
#if defined(__x86_64__)
    _mm_pause();
#endif
    if (k % 64 == 0) {
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::yield();
    }
  }
  std::unique_lock lock(m.mu);
  m.done.wait(lock, [&] { return b->done.load() == n; });
  m.batch = nullptr;
}

Picture Renderer::Render(const DisplayList& list, int width, int height, float scale, Color clear) {
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.pixels.assign(static_cast<size_t>(width) * height, 0);
  Render(list, reinterpret_cast<uint8_t*>(pic.pixels.data()), width, height, width * 4, scale, clear);
  return pic;
}

std::shared_ptr<const Surface> RenderToSurface(const DisplayList& list, int width, int height, float scale) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
  cairo_surface_flush(s);
  PaintBand(list, cairo_image_surface_get_data(s), width, cairo_image_surface_get_stride(s), 0, height, scale, {});
  cairo_surface_mark_dirty(s);
  auto out = std::make_shared<Surface>(s);
  out->rows = RowColours(s);
  return out;
}

base::Status Picture::WritePng(const std::string& path) const {
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())), CAIRO_FORMAT_ARGB32, width, height,
      width * 4);
  cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) return base::Fail(base::Errorf("write %s: %s", path, cairo_status_to_string(st)));
  return base::Ok();
}

base::Result<std::vector<uint8_t>> Picture::Png() const {
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())), CAIRO_FORMAT_ARGB32, width, height,
      width * 4);
  std::vector<uint8_t> out;
  cairo_status_t st = cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* o = static_cast<std::vector<uint8_t>*>(closure);
        o->insert(o->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) return base::Fail(base::Errorf("encoding a PNG: %s", cairo_status_to_string(st)));
  return out;
}

base::Result<Picture> Picture::ReadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return base::Fail(base::Errorf("read %s: %s", path, why));
  }
  Picture pic;
  pic.width = cairo_image_surface_get_width(s);
  pic.height = cairo_image_surface_get_height(s);
  pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
  // Whatever format the PNG loaded as, draw it into ARGB32.
  cairo_surface_t* t = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pic.pixels.data()),
                                                           CAIRO_FORMAT_ARGB32, pic.width, pic.height, pic.width * 4);
  cairo_t* cr = cairo_create(t);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(t);
  cairo_surface_destroy(t);
  cairo_surface_destroy(s);
  return pic;
}

}  // namespace tandrel::ui::fw
