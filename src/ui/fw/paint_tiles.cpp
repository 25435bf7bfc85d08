// Tile layers: a layer's content indexed by where its ops lie, its tiles
// painted at zoom steps and cached, the tiles a frame needs planned, and
// tiles made ahead on threads of their own.
#include <cairo.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

namespace {

bool Meets(Rect a, Rect b) { return a.x <= b.Right() && b.x <= a.Right() && a.y <= b.Bottom() && b.y <= a.Bottom(); }

Rect Union(Rect a, Rect b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.Right(), b.Right()) - x0, std::max(a.Bottom(), b.Bottom()) - y0};
}

// An op's bounds in the coordinates it is drawn in; none for pushes and pops.
std::optional<Rect> OpBounds(const DisplayList::Op& op) {
  return std::visit(
      [](const auto& o) -> std::optional<Rect> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, DisplayList::FillPath> || std::is_same_v<T, DisplayList::StrokePath> ||
                      std::is_same_v<T, DisplayList::Glyphs> || std::is_same_v<T, DisplayList::Picture>)
          return o.bounds;
        else if constexpr (std::is_same_v<T, DisplayList::ShadowBox>)
          return o.at;
        else
          return std::nullopt;
      },
      op);
}

// The subpaths of a path as ranges of its ops, each starting at a Move.
std::vector<std::pair<uint32_t, uint32_t>> Subpaths(const Path& p) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const auto& ops = p.ops();
  for (uint32_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == PathOp::Move || out.empty()) out.push_back({i, i + 1});
    else out.back().second = i + 1;
  }
  return out;
}

Rect RangeBounds(const Path& p, std::pair<uint32_t, uint32_t> range, float inflate) {
  Path part;
  for (uint32_t i = range.first; i < range.second; ++i) {
    const PathOp& op = p.ops()[i];
    switch (op.kind) {
      case PathOp::Move: part.MoveTo(op.p[0]); break;
      case PathOp::Line: part.LineTo(op.p[0]); break;
      case PathOp::Quad: part.QuadTo(op.p[0], op.p[1]); break;
      case PathOp::Cubic: part.CubicTo(op.p[0], op.p[1], op.p[2]); break;
      case PathOp::Close: part.Close(); break;
    }
  }
  return Inflate(part.Bounds(), inflate);
}

}  // namespace

void TileCache::Index::Build(const DisplayList& content) {
  const auto& ops = content.ops;
  for (uint32_t i = 0; i < ops.size(); ++i) {
    const DisplayList::Op& op = ops[i];
    if (std::holds_alternative<DisplayList::Pop>(op)) continue;  // unmatched: nothing to draw
    const bool push = std::holds_alternative<DisplayList::PushClip>(op) ||
                      std::holds_alternative<DisplayList::PushTransform>(op) ||
                      std::holds_alternative<DisplayList::PushOpacity>(op);
    if (push) {
      // The group to its pop: drawn whole, where its content lies (anywhere
      // under a transform, or with a layer inside).
      uint32_t end = i;
      int depth = 0;
      bool anywhere = false;
      std::optional<Rect> b;
      for (; end < ops.size(); ++end) {
        const DisplayList::Op& o = ops[end];
        if (std::holds_alternative<DisplayList::Pop>(o)) {
          if (--depth == 0) break;
        } else if (std::holds_alternative<DisplayList::PushClip>(o) ||
                   std::holds_alternative<DisplayList::PushOpacity>(o)) {
          ++depth;
        } else if (std::holds_alternative<DisplayList::PushTransform>(o) ||
                   std::holds_alternative<DisplayList::Tiles>(o)) {
          if (std::holds_alternative<DisplayList::PushTransform>(o)) ++depth;
          anywhere = true;
        } else if (auto ob = OpBounds(o)) {
          b = b ? Union(*b, *ob) : *ob;
        }
      }
      end = std::min<uint32_t>(end, static_cast<uint32_t>(ops.size()) - 1);
      if (const auto* clip = std::get_if<DisplayList::PushClip>(&op); clip && !clip->outside && b && !anywhere) {
        // Nothing shows outside the clip.
        const float x0 = std::max(b->x, clip->box.x), y0 = std::max(b->y, clip->box.y);
        const float x1 = std::min(b->Right(), clip->box.Right()), y1 = std::min(b->Bottom(), clip->box.Bottom());
        b = Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
      }
      if (anywhere) {
        always.push_back(static_cast<uint32_t>(items.size()));
        items.push_back({i, end, -1, {}});
      } else if (b) {
        items.push_back({i, end, -1, *b});
      }
      i = end;
      continue;
    }
    if (std::holds_alternative<DisplayList::Tiles>(op)) {
      always.push_back(static_cast<uint32_t>(items.size()));
      items.push_back({i, i, -1, {}});
      continue;
    }
    const Path* path = nullptr;
    float inflate = 0;
    if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) path = &f->path;
    if (const auto* st = std::get_if<DisplayList::StrokePath>(&op)) {
      path = &st->path;
      inflate = st->stroke.width / 2 + 1;  // as the op's own bounds
    }
    if (path) {
      auto parts = Subpaths(*path);
      if (parts.size() > 1) {
        for (int32_t k = 0; k < static_cast<int32_t>(parts.size()); ++k)
          items.push_back({i, i, k, RangeBounds(*path, parts[k], inflate)});
        subpaths.emplace(i, std::move(parts));
        continue;
      }
    }
    if (auto b = OpBounds(op)) items.push_back({i, i, -1, *b});
  }
  // The grid over the bounds of every item not always drawn.
  std::vector<char> is_always(items.size(), 0);
  for (uint32_t a : always) is_always[a] = 1;
  std::optional<Rect> all;
  for (uint32_t id = 0; id < items.size(); ++id)
    if (!is_always[id]) all = all ? Union(*all, items[id].bounds) : items[id].bounds;
  reach = all;
  if (!all) return;
  cx0 = static_cast<int>(std::floor(all->x / kCell));
  cy0 = static_cast<int>(std::floor(all->y / kCell));
  cols = static_cast<int>(std::floor(all->Right() / kCell)) - cx0 + 1;
  rows = static_cast<int>(std::floor(all->Bottom() / kCell)) - cy0 + 1;
  cells.assign(static_cast<size_t>(cols) * rows, {});
  for (uint32_t id = 0; id < items.size(); ++id) {
    if (is_always[id]) continue;
    const Rect& b = items[id].bounds;
    const int x0 = static_cast<int>(std::floor(b.x / kCell)) - cx0, x1 = static_cast<int>(std::floor(b.Right() / kCell)) - cx0;
    const int y0 = static_cast<int>(std::floor(b.y / kCell)) - cy0, y1 = static_cast<int>(std::floor(b.Bottom() / kCell)) - cy0;
    if (static_cast<size_t>(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCells) {
      always.push_back(id);
      continue;
    }
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) cells[static_cast<size_t>(y) * cols + x].push_back(id);
  }
  std::sort(always.begin(), always.end());
}

std::vector<uint32_t> TileCache::Index::Query(Rect r) const {
  std::vector<uint32_t> out = always;
  if (cols > 0) {
    const int x0 = std::max(0, static_cast<int>(std::floor(r.x / kCell)) - cx0);
    const int x1 = std::min(cols - 1, static_cast<int>(std::floor(r.Right() / kCell)) - cx0);
    const int y0 = std::max(0, static_cast<int>(std::floor(r.y / kCell)) - cy0);
    const int y1 = std::min(rows - 1, static_cast<int>(std::floor(r.Bottom() / kCell)) - cy0);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        for (uint32_t id : cells[static_cast<size_t>(y) * cols + x])
          if (Meets(items[id].bounds, r)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TileLayer::TileLayer() : cache_(std::make_shared<TileCache>()) {}
TileLayer::~TileLayer() = default;

void TileLayer::Set(DisplayList content, Rect bounds) {
  // A list being painted keeps the old cache; this layer starts a new one.
  auto next = std::make_shared<TileCache>();
  next->content = std::move(content);
  next->index.Build(next->content);
  // Tiles are placed within the bounds: what the content draws past them
  // (the shadows around a map's outermost frames) is kept too.
  const bool sized = bounds.w > 0 && bounds.h > 0;
  next->bounds = sized && next->index.reach ? Union(bounds, *next->index.reach) : bounds;
  cache_ = std::move(next);
}

size_t TileLayer::tiles() const { return cache_->tiles.size(); }

void Painter::Layer(const TileLayer& layer, float zoom, Point origin) {
  list_.ops.push_back(DisplayList::Tiles{layer.cache_, zoom, origin});
}

void Replay::DrawTiles(const DisplayList::Tiles& o) {
  const size_t index = tiles_seen++;
  if (!placed || index >= placed->size() || (*direct)[index]) {
    // Not placed (an offscreen list): the content itself.
    cairo_save(cr);
    cairo_translate(cr, o.origin.x, o.origin.y);
    cairo_scale(cr, o.zoom, o.zoom);
    Replay inner = *this;
    inner.placed = nullptr;
    inner.Run(o.layer->content);
    cairo_restore(cr);
    return;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, 0, -device_y0);
  for (const PlacedTile& t : (*placed)[index]) {
    if (t.y1 - device_y0 < band_top || t.y0 - device_y0 > band_bottom) continue;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(t.surface->surface);
    cairo_pattern_set_matrix(pat, &t.to_tile);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    const bool exact = t.to_tile.xx == 1 && t.to_tile.yy == 1 && t.to_tile.x0 == std::floor(t.to_tile.x0) &&
                       t.to_tile.y0 == std::floor(t.to_tile.y0);
    cairo_pattern_set_filter(pat, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_set_source(cr, pat);
    cairo_rectangle(cr, t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
    cairo_fill(cr);
    cairo_pattern_destroy(pat);
  }
  cairo_restore(cr);
}

void Replay::RunIndexed(const TileCache& layer, Rect area) {
  const TileCache::Index& index = layer.index;
  const auto& ops = layer.content.ops;
  const std::vector<uint32_t> ids = index.Query(area);
  std::vector<int> kinds;
  for (size_t n = 0; n < ids.size();) {
    const TileCache::Index::Item& it = index.items[ids[n]];
    if (it.subpath < 0) {
      for (uint32_t op = it.first; op <= it.last; ++op) Step(ops[op], kinds);
      ++n;
      continue;
    }
    // The subpaths of this path op that touch the area, as one path.
    const auto& parts = index.subpaths.at(it.first);
    size_t end = n;
    while (end < ids.size() && index.items[ids[end]].first == it.first && index.items[ids[end]].subpath >= 0) ++end;
    if (end - n == parts.size()) {
      Step(ops[it.first], kinds);
    } else {
      const DisplayList::Op& op = ops[it.first];
      const Path& whole = std::holds_alternative<DisplayList::FillPath>(op) ? std::get<DisplayList::FillPath>(op).path
                                                                            : std::get<DisplayList::StrokePath>(op).path;
      Path part;
      for (size_t k = n; k < end; ++k) {
        const auto range = parts[static_cast<size_t>(index.items[ids[k]].subpath)];
        for (uint32_t i = range.first; i < range.second; ++i) {
          const PathOp& p = whole.ops()[i];
          switch (p.kind) {
            case PathOp::Move: part.MoveTo(p.p[0]); break;
            case PathOp::Line: part.LineTo(p.p[0]); break;
            case PathOp::Quad: part.QuadTo(p.p[0], p.p[1]); break;
            case PathOp::Cubic: part.CubicTo(p.p[0], p.p[1], p.p[2]); break;
            case PathOp::Close: part.Close(); break;
          }
        }
      }
      if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) {
        Step(DisplayList::FillPath{std::move(part), f->fill, f->bounds}, kinds);
      } else {
        const auto& st = std::get<DisplayList::StrokePath>(op);
        Step(DisplayList::StrokePath{std::move(part), st.fill, st.stroke, st.bounds}, kinds);
      }
    }
    n = end;
  }
  Unwind(kinds);
}

namespace {

// Tile pixels are recycled: a fresh 256 KB buffer is 64 page faults (a
// fifth of a millisecond a tile, more with several threads faulting at
// once), a recycled one a memset. Fresh ones are mapped populated, in one
// call. Buffers come back when their tile's surface is destroyed, from any
// thread; at most kKeep wait in the pool.
class TilePixels {
 public:
  static constexpr size_t kBytes = static_cast<size_t>(TileCache::kTile) * TileCache::kTile * 4;
  static constexpr size_t kKeep = 64;

  static TilePixels& Get() {
    static TilePixels* pool = new TilePixels;  // never destroyed: surfaces may outlive statics
    return *pool;
  }
  // A zeroed buffer, or null when no memory could be mapped.
  uint8_t* Take() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        uint8_t* p = free_.back();
        free_.pop_back();
        std::memset(p, 0, kBytes);
        return p;
      }
    }
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  void Give(uint8_t* p) {
    {
      std::lock_guard lock(mu_);
      if (free_.size() < kKeep) {
        free_.push_back(p);
        return;
      }
    }
    munmap(p, kBytes);
  }

 private:
  std::mutex mu_;
  std::vector<uint8_t*> free_;
};

cairo_surface_t* NewTileSurface() {
  const int n = TileCache::kTile;
  uint8_t* px = TilePixels::Get().Take();
  if (!px) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  cairo_surface_t* s = cairo_image_surface_create_for_data(px, CAIRO_FORMAT_ARGB32, n, n, n * 4);
  static cairo_user_data_key_t key;
  if (cairo_surface_set_user_data(s, &key, px, [](void* p) { TilePixels::Get().Give(static_cast<uint8_t*>(p)); }) !=
      CAIRO_STATUS_SUCCESS)
    TilePixels::Get().Give(px);  // cairo keeps no pointer then; the surface is in error
  return s;
}

}  // namespace

// One tile of a layer's content at zoom 2^(step/4).
std::shared_ptr<const Surface> PaintTile(const TileCache& layer, const TileCache::Key& k) {
  const int n = TileCache::kTile;
  cairo_surface_t* s = NewTileSurface();
  cairo_t* cr = cairo_create(s);
  cairo_translate(cr, -static_cast<double>(k.tx) * n, -static_cast<double>(k.ty) * n);
  const double z = std::exp2(k.step / 4.0);
  cairo_scale(cr, z, z);
  Replay r;
  r.cr = cr;
  r.band_top = 0;
  r.band_bottom = n;
  r.band_left = 0;
  r.band_right = n;
  // The tile in layer coordinates, as Visible() would take it.
  r.RunIndexed(layer, {static_cast<float>(k.tx * n / z), static_cast<float>(k.ty * n / z), static_cast<float>(n / z),
                       static_cast<float>(n / z)});
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return std::make_shared<Surface>(s);
}

void TilePlan::Make(const DisplayList& list, int width, int height, float scale) {
  std::vector<cairo_matrix_t> stack(1);
  cairo_matrix_init_scale(&stack[0], scale, scale);
  std::unordered_map<TileCache*, std::unordered_map<TileCache::Key, size_t, TileCache::Hash>> asked;
  for (const DisplayList::Op& op : list.ops) {
    if (const auto* t = std::get_if<DisplayList::PushTransform>(&op)) {
      cairo_matrix_t m, out;
      cairo_matrix_init(&m, t->t.a, t->t.b, t->t.c, t->t.d, t->t.e, t->t.f);
      cairo_matrix_multiply(&out, &m, &stack.back());
      stack.push_back(out);
    } else if (std::holds_alternative<DisplayList::PushClip>(op) ||
               std::holds_alternative<DisplayList::PushOpacity>(op)) {
      stack.push_back(stack.back());
    } else if (std::holds_alternative<DisplayList::Pop>(op)) {
      if (stack.size() > 1) stack.pop_back();
    } else if (const auto* t = std::get_if<DisplayList::Tiles>(&op)) {
      placed.emplace_back();
      pending.emplace_back();
      direct.push_back(0);
      Place(*t, stack.back(), width, height, asked[t->layer.get()]);
    }
  }
}

void TilePlan::Place(const DisplayList::Tiles& t, const cairo_matrix_t& at, int width, int height,
                     std::unordered_map<TileCache::Key, size_t, TileCache::Hash>& asked) {
  // Layer -> device; tiles only for a plain scale and offset.
  cairo_matrix_t m, z;
  cairo_matrix_init(&z, t.zoom, 0, 0, t.zoom, t.origin.x, t.origin.y);
  cairo_matrix_multiply(&m, &z, &at);
  TileCache& layer = *t.layer;
  if (m.yx != 0 || m.xy != 0 || m.xx <= 0 || m.xx != m.yy || layer.bounds.w <= 0 || layer.bounds.h <= 0) {
    direct.back() = 1;  // rotated or skewed: the band replays the content
    return;
  }
  ++layer.frame;
  const double s = m.xx;
  const int step = static_cast<int>(std::lround(std::log2(s) * 4));
  seen.push_back({t.layer, step, std::log2(s) * 4 - step, -m.x0 / s, -m.y0 / s, (width - m.x0) / s,
                  (height - m.y0) / s});
  const double zs = std::exp2(step / 4.0), ratio = s / zs;  // device pixels per tile pixel
  const double n = TileCache::kTile;
  // The frame and the content, in tile pixels.
  const double fx0 = (0 - m.x0) / ratio, fy0 = (0 - m.y0) / ratio;
  const double fx1 = (width - m.x0) / ratio, fy1 = (height - m.y0) / ratio;
  const double cx0 = layer.bounds.x * zs, cy0 = layer.bounds.y * zs;
  const double cx1 = layer.bounds.Right() * zs, cy1 = layer.bounds.Bottom() * zs;
  const int tx0 = static_cast<int>(std::floor(std::max(fx0, cx0) / n));
  const int ty0 = static_cast<int>(std::floor(std::max(fy0, cy0) / n));
  const int tx1 = static_cast<int>(std::floor(std::min(fx1, cx1) / n));
  const int ty1 = static_cast<int>(std::floor(std::min(fy1, cy1) / n));
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      PlacedTile p;
      p.x0 = static_cast<int>(std::lround(m.x0 + tx * n * ratio));
      p.x1 = static_cast<int>(std::lround(m.x0 + (tx + 1) * n * ratio));
      p.y0 = static_cast<int>(std::lround(m.y0 + ty * n * ratio));
      p.y1 = static_cast<int>(std::lround(m.y0 + (ty + 1) * n * ratio));
      if (p.x1 <= 0 || p.y1 <= 0 || p.x0 >= width || p.y0 >= height || p.x1 <= p.x0 || p.y1 <= p.y0) continue;
      // Device -> tile pixels: (d - m0) / ratio - t * n, in 1/65536ths as
      // pixman holds them, so that every band's rows sample the same points
      // (a band's own offset is then exact).
      // (The scale in 1/32768ths: cairo moves the origin to the middle of
      // what it draws, which may be a half pixel.)
      auto fixed = [](double v) { return std::round(v * 65536) / 65536; };
      const double q = std::round(32768 / ratio) / 32768;
      cairo_matrix_init(&p.to_tile, q, 0, 0, q, fixed(-m.x0 * q - tx * n), fixed(-m.y0 * q - ty * n));
      const TileCache::Key key{step, tx, ty};
      size_t job = 0;
      if (auto it = layer.tiles.find(key); it != layer.tiles.end()) {
        it->second.used = layer.frame;
        p.surface = it->second.surface;
      } else if (auto a = asked.find(key); a != asked.end()) {
        job = a->second;
      } else {
        jobs.push_back({&layer, key, nullptr});
        job = jobs.size();
        asked.emplace(key, job);
      }
      placed.back().push_back(std::move(p));
      pending.back().push_back(job);
    }
}

// After the jobs ran: every placed tile gets its surface, and the layers keep them.
void TilePlan::Resolve() {
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = 0; j < placed[i].size(); ++j)
      if (pending[i][j]) placed[i][j].surface = jobs[pending[i][j] - 1].out;
  for (TileJob& j : jobs) {
    j.layer->tiles[j.key] = {j.out, j.layer->frame};
    j.layer->Evict();
  }
}

namespace {

// The tiles of `layer` at `step` that meet the layer rectangle x0..x1, y0..y1
// (clipped to the content), as a tile index range; empty when lo > hi.
struct TileRange {
  int tx0, ty0, tx1, ty1;
};
TileRange RangeAt(const TileCache& layer, int step, double x0, double y0, double x1, double y1) {
  const double zs = std::exp2(step / 4.0), n = TileCache::kTile;
  x0 = std::max(x0, static_cast<double>(layer.bounds.x));
  y0 = std::max(y0, static_cast<double>(layer.bounds.y));
  x1 = std::min(x1, static_cast<double>(layer.bounds.Right()));
  y1 = std::min(y1, static_cast<double>(layer.bounds.Bottom()));
  return {static_cast<int>(std::floor(x0 * zs / n)), static_cast<int>(std::floor(y0 * zs / n)),
          static_cast<int>(std::floor(x1 * zs / n)), static_cast<int>(std::floor(y1 * zs / n))};
}

}  // namespace

AheadMaker::AheadMaker() {
  for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this, i](std::stop_token stop) { Work(stop, i); });
}

AheadMaker::~AheadMaker() {
  for (std::jthread& t : threads_) t.request_stop();
  threads_.clear();  // joins
}

// Replaces what is wanted, best first.
void AheadMaker::Want(std::vector<Job> jobs) {
  bool want_empty;
  {
    std::lock_guard lock(mu_);
    std::erase_if(jobs, [&](const Job& j) {
      for (const Making& m : making_)
        if (m.layer == j.layer.get() && m.key == j.key) return true;
      return std::any_of(done_.begin(), done_.end(),
                         [&](const Job& d) { return d.layer == j.layer && d.key == j.key; });
    });
    want_ = std::move(jobs);
    std::reverse(want_.begin(), want_.end());  // taken from the back
    want_empty = want_.empty();
  }
  // Waking the threads for nothing cost a system call every frame and
  // had them take cores from the frame's bands.
  if (!want_empty) cv_.notify_all();
}

std::vector<AheadMaker::Job> AheadMaker::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(done_, {});
}

// Until nothing is wanted or being made.
void AheadMaker::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] {
    return want_.empty() && std::all_of(std::begin(making_), std::end(making_),
                                        [](const Making& m) { return m.layer == nullptr; });
  });
}

void AheadMaker::Work(std::stop_token stop, int me) {
  // A tile still being made when the next frame renders takes a core from
  // its bands (which the frame waits for) unless it yields to them: kNice
  // steps below the thread that started it, it runs on cores the bands
  // leave. Linux keeps the niceness per thread.
  const auto me_id = static_cast<id_t>(gettid());
  errno = 0;
  if (const int started = getpriority(PRIO_PROCESS, me_id); errno == 0)
    setpriority(PRIO_PROCESS, me_id, std::min(19, started + kNice));
  std::unique_lock lock(mu_);
  while (cv_.wait(lock, stop, [&] { return !want_.empty(); })) {
    Job j = std::move(want_.back());
    want_.pop_back();
    making_[me] = {j.layer.get(), j.key};
    lock.unlock();
    j.out = PaintTile(*j.layer, j.key);
    lock.lock();
    making_[me] = {};
    done_.push_back(std::move(j));
    if (want_.empty()) idle_.notify_all();
  }
  want_.clear();  // drops the content they held, under the lock
}

// What to make ahead after a frame placed `plan`, at most half the cache per
// layer with what it shows; tiles it already has count as used this frame.
std::vector<AheadMaker::Job> AheadOf(const TilePlan& plan) {
  std::vector<AheadMaker::Job> out;
  for (const TilePlan::Seen& v : plan.seen) {
    TileCache& layer = *v.layer;
    const TileRange shown = RangeAt(layer, v.step, v.x0, v.y0, v.x1, v.y1);
    size_t budget = TileCache::kMaxTiles / 2;
    const size_t visible = static_cast<size_t>(std::max(0, shown.tx1 - shown.tx0 + 1)) *
                           static_cast<size_t>(std::max(0, shown.ty1 - shown.ty0 + 1));
    if (visible >= budget) continue;
    budget -= visible;
    auto want = [&](int step, int tx, int ty) {
      const TileCache::Key key{step, tx, ty};
      if (budget == 0) return;
      --budget;
      if (auto it = layer.tiles.find(key); it != layer.tiles.end()) {
        it->second.used = layer.frame;
        return;
      }
      out.push_back({v.layer, key, nullptr});
    };
    // The ring one tile beyond the view, within the content.
    const TileRange all = RangeAt(layer, v.step, -1e30, -1e30, 1e30, 1e30);
    for (int ty = std::max(all.ty0, shown.ty0 - 1); ty <= std::min(all.ty1, shown.ty1 + 1); ++ty)
      for (int tx = std::max(all.tx0, shown.tx0 - 1); tx <= std::min(all.tx1, shown.tx1 + 1); ++tx)
        if (ty < shown.ty0 || ty > shown.ty1 || tx < shown.tx0 || tx > shown.tx1) want(v.step, tx, ty);
    // The view at the neighbouring step.
    const int next = v.step + (v.lean >= 0 ? 1 : -1);
    const TileRange there = RangeAt(layer, next, v.x0, v.y0, v.x1, v.y1);
    for (int ty = there.ty0; ty <= there.ty1; ++ty)
      for (int tx = there.tx0; tx <= there.tx1; ++tx) want(next, tx, ty);
  }
  return out;
}

}  // namespace tandrel::ui::fw
