// What the painter's sources (paint*.cpp) share, for them alone: the pixel
// and cairo helpers, the tile cache, the renderer's kept masks, the replay
// of a display list, and the tiles planned for a frame and made ahead.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

// --- Helpers (the cairo ones in paint_replay.cpp) ---------------------------

inline Rect Inflate(Rect r, float d) { return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

// How far a stroke's paint reaches from its path: half its width, a miter
// at cairo's limit of 10 five widths, a square cap half a width's diagonal.
inline double StrokeReach(const StrokeStyle& st) {
  const double half = st.width / 2.0;
  return std::max(st.join == Join::Miter ? 10 * half : half, st.cap == Cap::Square ? 1.5 * half : half);
}

// A subpath of five ops from q that is an axis-aligned rectangle: its first
// and third corners, and whether its first edge runs across (else down).
struct AxisRect {
  Point a, c;
  bool across;
};
inline std::optional<AxisRect> AxisRectOf(const PathOp* q) {
  if (q[0].kind != PathOp::Move || q[1].kind != PathOp::Line || q[2].kind != PathOp::Line ||
      q[3].kind != PathOp::Line || q[4].kind != PathOp::Close)
    return std::nullopt;
  const Point a = q[0].p[0], b = q[1].p[0], c = q[2].p[0], d = q[3].p[0];
  const bool across = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
  const bool down = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
  if (!across && !down) return std::nullopt;
  return AxisRect{a, c, across};
}

void ToCairo(cairo_t* cr, const Path& path);
void SetSource(cairo_t* cr, const Fill& f);
void RoundedRect(cairo_t* cr, Rect r, float radius);
void SetLine(cairo_t* cr, const StrokeStyle& s);

#if defined(__x86_64__)
// Asked of the processor once; the pixel conversions, copies and composites
// pick their AVX2 forms by it.
inline bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

// x * a / 255 rounded, as pixman multiplies 8-bit channels.
inline uint32_t Times(uint32_t x, uint32_t a) {
  const uint32_t t = x * a + 128;
  return (t + (t >> 8)) >> 8;
}

// A premultiplied colour s OVER pixel d as pixman composites an ARGB32
// pixel over another: in each channel s + d * (255 - alpha of s), the
// product rounded as Times, the sum saturated.
inline uint32_t OverPixel(uint32_t d, uint32_t s) {
  const uint32_t keep = 255 - (s >> 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= std::min<uint32_t>(255, Times((d >> shift) & 255, keep) + ((s >> shift) & 255)) << shift;
  return out;
}

// --- Tile layers (paint_tiles.cpp) ------------------------------------------

struct TileCache {
  static constexpr int kTile = 256;      // device pixels a side
  static constexpr size_t kMaxTiles = 256;  // 64 MB of tiles at most
  struct Key {
    int step, tx, ty;  // zoom 2^(step/4); tile index at that zoom
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return (static_cast<size_t>(static_cast<uint32_t>(k.step)) * 73856093) ^
             (static_cast<size_t>(static_cast<uint32_t>(k.tx)) * 19349663) ^
             (static_cast<size_t>(static_cast<uint32_t>(k.ty)) * 83492791);
    }
  };
  struct Entry {
    std::shared_ptr<const Surface> surface;
    uint64_t used = 0;
  };
  // Where the content's ops lie: items (an op, a group from a push to its
  // pop, or one subpath of a path op) in a grid of cells of kCell layer
  // units, so a tile replays only what touches it. Built by Set; read-only
  // afterwards, so tile jobs on any thread query it.
  struct Index {
    static constexpr float kCell = 256;
    static constexpr size_t kMaxCells = 4096;  // an item over more is always drawn
    struct Item {
      uint32_t first = 0, last = 0;  // ops first..last
      int32_t subpath = -1;          // of the path op `first`, or -1
      Rect bounds;
    };
    std::vector<Item> items;
    std::vector<uint32_t> always;
    // Per path op of several subpaths: each subpath's range of its PathOps.
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> subpaths;
    int cx0 = 0, cy0 = 0, cols = 0, rows = 0;
    std::vector<std::vector<uint32_t>> cells;
    std::optional<Rect> reach;  // where the items not always drawn lie, together

    void Build(const DisplayList& content);
    // The items whose bounds meet r, in list order.
    std::vector<uint32_t> Query(Rect r) const;
  };
  DisplayList content;
  Rect bounds;
  Index index;
  std::unordered_map<Key, Entry, Hash> tiles;
  uint64_t frame = 0;

  void Evict() {
    while (tiles.size() > kMaxTiles) {
      auto oldest = tiles.begin();
      for (auto it = tiles.begin(); it != tiles.end(); ++it)
        if (it->second.used < oldest->second.used) oldest = it;
      tiles.erase(oldest);
    }
  }
};

// One tile of a layer as a frame draws it, in the frame's device pixels.
struct PlacedTile {
  std::shared_ptr<const Surface> surface;
  int x0, y0, x1, y1;      // device pixels it covers (edges rounded, so tiles meet)
  cairo_matrix_t to_tile;  // device -> tile pixels
};

// --- The renderer's kept masks ------------------------------------------------

// One cell of a shadow's mask as drawn: coordinates lo..hi, mask = coordinate * a + b.
struct ShadowCell {
  double lo, hi, a, b;
};

// Drops from a renderer's kept masks what the current render has not used,
// once a render (swept); whether any room was made. Entries tell the last
// render that used them (`used`) and the bytes they hold (`bytes`).
template <typename Kept>
bool sweepUnused(Kept& kept, long& bytes, uint64_t render, bool& swept) {
  if (swept) return false;
  swept = true;
  const size_t was = kept.size();
  std::erase_if(kept, [&](const auto& kv) {
    if (kv.second.used == render) return false;
    bytes -= kv.second.bytes;
    return true;
  });
  return kept.size() < was;
}

// The frame's shadows met again at the same size and sub-pixel place (a
// floating panel's, a window's chrome): their cells composed once into one
// A8 mask of device pixels, kept by the renderer and then copied at a
// whole-pixel offset, one composite instead of a resampled one per cell.
// A shadow is kept when a later render meets it again, so one met once (a
// layout in motion) only costs its key. Shared by the bands; entries not used in the
// current render go when room is needed.
// Get is in paint_shadows.cpp.
class KeptShadows {
 public:
  static constexpr long kMaxPixels = 512 * 512;  // one mask
  static constexpr long kBudget = 4L << 20;      // all masks, bytes
  static constexpr size_t kMaxKept = 256;

  struct Mask {
    std::shared_ptr<const Surface> surface;  // null: draw the cells
    int x = 0, y = 0;                        // its place in frame pixels
  };

  size_t Kept() {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(kept_.begin(), kept_.end(), [](const auto& kv) { return kv.second.mask.surface != nullptr; }));
  }

  void NextRender() {
    std::lock_guard lock(mu_);
    ++render_;
    swept_ = false;
  }

  Mask Get(const DisplayList::ShadowBox& o, const std::vector<ShadowCell>& cols, const std::vector<ShadowCell>& rows,
           const std::function<void(cairo_t*)>& paint);

 private:
  struct Entry {
    Mask mask;
    std::shared_ptr<const Surface> from;  // keeps the key's mask address its own
    uint64_t seen = 0, used = 0;          // renders: the first that met it, the last
    bool refused = false;
    long bytes = 0;  // of its mask, once made
  };

  bool Sweep() { return sweepUnused(kept_, bytes_, render_, swept_); }

  std::mutex mu_;
  std::unordered_map<std::string, Entry> kept_;
  long bytes_ = 0;
  uint64_t render_ = 0;
  bool swept_ = false;
};

// The coverage of strokes met again from render to render at the same size
// and sub-pixel place (a pane's outline, a button's ring, a selection's
// ring): made once by cairo in an A8 mask, under the rounded outlines it
// was clipped by near a corner, and kept as the runs of pixels it covers.
// The replay composites a solid colour through it as pixman composites one
// through that mask, which is what cairo's stroke does with the same
// coverage; so a pane's 900-row outline is a few thousand pixels a frame,
// not a stroke cut out of each band (and of a corner's outline). Kept at
// its second render, so one met once (a layout in motion) only costs its
// key. Shared by the bands; entries not used in the current render go when
// room is needed.
// Get is in paint_coverage.cpp.
class KeptCoverage {
 public:
  static constexpr long kMaxPixels = 1L << 22;  // one mask while it is made
  static constexpr long kBudget = 8L << 20;     // all kept coverage, bytes
  static constexpr size_t kMaxKept = 1024;

  // A row's run of covered pixels, relative to the op's whole-pixel offset;
  // its coverage at a[at, at + n).
  struct Run {
    int y, x, n;
    uint32_t at;
  };
  struct Coverage {
    std::vector<Run> runs;  // by row, then column
    std::vector<uint8_t> a;
  };

  void NextRender() {
    std::lock_guard lock(mu_);
    ++render_;
    swept_ = false;
  }

  std::shared_ptr<const Coverage> Get(const std::string& key, int x, int y, int w, int h,
                                      const std::function<void(cairo_t*)>& make);

 private:
  struct Entry {
    std::shared_ptr<const Coverage> coverage;
    uint64_t seen = 0, used = 0;  // renders: the first that met it, the last
    bool refused = false;
    long bytes = 0;
  };

  bool Sweep() { return sweepUnused(kept_, bytes_, render_, swept_); }

  std::mutex mu_;
  std::unordered_map<std::string, Entry> kept_;
  long bytes_ = 0;
  uint64_t render_ = 0;
  bool swept_ = false;
};

// --- Glyphs (paint_glyphs.cpp) ------------------------------------------------

// cairo 1.16's cairo_scaled_font_destroy drops the last reference and checks
// that the font's glyph cache is not in use before it takes the font map's
// lock; a thread that looks the same font up in that moment (every
// cairo_show_glyphs does, for the cairo_t's matrix) brings it back and starts
// drawing with it, and the check aborts. So every scaled font text is drawn
// with is held here, and let go of only while no thread is drawing text.
// Its font file stays open too: cairo keeps ten FreeType faces open at most
// and closes one while another thread opens or reads one on the same
// FreeType library, which crashes a band drawing glyphs once a page's text
// spans more faces than that (CJK, Devanagari, Thai, emoji...). A face held
// open once is never closed.
class FontPins {
 public:
  static FontPins& Get();
  // Shared while a thread draws text; Trim takes it exclusively.
  std::shared_mutex drawing;

  void Pin(cairo_scaled_font_t* f);
  void Trim();

 private:
  static constexpr size_t kMax = 1024;
  std::mutex mu_;
  std::unordered_set<cairo_scaled_font_t*> held_;
  std::unordered_set<cairo_font_face_t*> open_;  // referenced, their faces locked for good
  std::atomic<uint64_t> trims_{0};
};

// --- Replay -------------------------------------------------------------------

// A display list drawn into a cairo_t (a band of a frame, a tile). Its
// drawing is in paint_replay.cpp; glyphs in paint_glyphs.cpp, shadows in
// paint_shadows.cpp, a layer's tiles and indexed content in
// paint_tiles.cpp, and the pixels it writes itself (kept coverage, box
// fills, rows of one colour) in paint_coverage.cpp.
class FillMasks;

struct Replay {
  Replay();
  cairo_t* cr = nullptr;
  // Shared with the replays of tile layers' content inside this one; made
  // by the constructor, where FillMasks is whole.
  std::shared_ptr<FillMasks> masks;
  double band_top = 0, band_bottom = 0;  // device rows
  double band_left = -1e30, band_right = 1e30;
  // The tiles of each Tiles op in list order, placed before the bands ran;
  // null for a list drawn without placing (its layers replay their content).
  const std::vector<std::vector<PlacedTile>>* placed = nullptr;
  const std::vector<char>* direct = nullptr;
  double device_y0 = 0;  // the band's first row in frame pixels
  size_t tiles_seen = 0;
  KeptShadows* kept_shadows = nullptr;    // a frame's bands only
  KeptCoverage* kept_coverage = nullptr;  // a frame's bands only

  void DrawGlyphs(const DisplayList::Glyphs& o);
  void DrawPicture(const DisplayList::Picture& o);
  bool PaintRows(const DisplayList::Picture& o);
  bool PictureMatrix(const DisplayList::Picture& o, cairo_matrix_t& f) const;
  void DrawShadow(const DisplayList::ShadowBox& o);
  void PaintShadowCells(cairo_t* to, const DisplayList::ShadowBox& o, const std::vector<ShadowCell>& cols,
                        const std::vector<ShadowCell>& rows, bool aligned, const cairo_matrix_t& from_frame,
                        Color color) const;
  std::array<double, 4> DeviceBounds(Rect u, double grow = 0) const;
  bool Visible(Rect r) const;
  bool StrokeReaches(const DisplayList::StrokePath& o) const;
  void DrawTiles(const DisplayList::Tiles& o);
  void Run(const DisplayList& list, std::span<const size_t> taken = {});

  // A stack: the same few small solid fills repeated in a row (pins on one
  // spot). The first two rounds are drawn as usual, which leaves each fill's
  // coverage in a kept mask; the remaining rounds are composited here as
  // pixman composites a solid colour through an A8 mask (OVER), and each
  // pixel stops at the first round that leaves it unchanged, since every
  // later round would leave it so too. Returns the ops it drew, or 0.
  static constexpr size_t kStackPeriod = 4, kStackRounds = 4;

  static bool SameFill(const DisplayList::Op& a, const DisplayList::Op& b);
  size_t Stack(const std::vector<DisplayList::Op>& ops, size_t i, std::vector<int>& kinds);

  // Premultiplied colour s through coverage m over pixel d.
  static uint32_t OverMasked(uint32_t d, uint32_t s, uint32_t m) {
    if (m == 0) return d;
    if (m != 255)
      s = Times(s >> 24, m) << 24 | Times((s >> 16) & 255, m) << 16 | Times((s >> 8) & 255, m) << 8 | Times(s & 255, m);
    return OverPixel(d, s);
  }
  // A colour as cairo hands it to pixman: premultiplied in 16 bits, then
  // the high byte.
  static uint32_t Premultiplied(const Color& c) {
    const auto clamp = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
    const auto byte = [](double v) { return static_cast<uint32_t>(static_cast<uint16_t>(v * 65535.0 + 0.5)) >> 8; };
    const double a = clamp(c.a);
    return byte(a) << 24 | byte(clamp(c.r) * a) << 16 | byte(clamp(c.g) * a) << 8 | byte(clamp(c.b) * a);
  }

  // The target's pixels under a clip of whole-pixel boxes, for the replay's
  // own composites: each box in the target's pixels, cut to device pixels
  // x0..x1, y0..y1 and to the target. None when the target is not an ARGB32
  // image at a whole-pixel offset or the clip is not such boxes.
  struct RegionTarget {
    struct Box {
      int x0, y0, x1, y1;
    };
    cairo_surface_t* surface = nullptr;
    uint32_t* pixels = nullptr;
    int stride = 0, ox = 0, oy = 0;  // stride in pixels; device pixel + offset = target pixel
    std::vector<Box> boxes;
  };
  std::optional<RegionTarget> TargetFor(int x0, int y0, int x1, int y1) const;
  bool StrokeKept(const DisplayList::StrokePath& o, bool corners);

  // An opaque colour's partial coverage as cairo writes it over a pixel
  // itself (its spans' own lerp, which rounds from 127 where pixman's
  // OVER rounds from 128). The four channels at once, in 16-bit lanes of
  // a 64-bit word; a lane's sum is at most 510, so its ninth bit says it
  // is over 255.
  static uint32_t LerpOpaque(uint32_t d, uint32_t s, uint32_t a) {
    constexpr uint64_t kLow = 0x00ff00ff00ff00ffull;
    const auto spread = [](uint32_t p) {
      uint64_t x = p;
      x = (x | x << 16) & 0x0000ffff0000ffffull;
      return (x | x << 8) & kLow;
    };
    const auto times = [](uint64_t x, uint64_t b) {
      const uint64_t t = x * b + 0x007f007f007f007full;
      return ((t + ((t >> 8) & kLow)) >> 8) & kLow;
    };
    const uint64_t sum = times(spread(s), a) + times(spread(d), 255 - a);
    const uint64_t over = sum & 0x0100010001000100ull;
    uint64_t y = (sum | (over - (over >> 8))) & kLow;
    y = (y | y >> 8) & 0x0000ffff0000ffffull;
    return static_cast<uint32_t>(y | y >> 16);
  }

  static void CompositeCoverage(const KeptCoverage::Coverage& c, const RegionTarget& t, int x, int y, uint32_t s);
  std::string coverage_key;

  // A solid fill of axis-aligned rectangles (a map's arrows: strips of a
  // few hundred bars), written here as cairo fills such a path: as boxes
  // with corners in 1/256ths of a pixel, each pixel covered by the area of
  // their union within it, that area's high byte its coverage; an opaque
  // colour through cairo's lerp, a see-through one as pixman's OVER through
  // an A8 mask. Cairo spent more on taking the path in than on filling it.
  // Rectangles turning both ways (their overlaps cancel) are left to cairo,
  // and so is what kept strokes leave to it (a clip that is not whole-pixel
  // boxes, a turned matrix, another target); false when the caller fills.
  struct FixedBox {
    int64_t x0, y0, x1, y1;
  };
  std::vector<FixedBox> fixed_boxes;
  std::vector<double> box_corners;
  std::vector<const FixedBox*> row_boxes;
  std::vector<uint32_t> row_cover;
  std::vector<int64_t> row_edges;

  bool FillBoxes(const DisplayList::FillPath& o);
  void RowCover(const std::vector<const FixedBox*>& row, size_t k, size_t end, int64_t top, int64_t bottom,
                int64_t px0, int64_t px1);
  bool CompositeRounds(const std::vector<DisplayList::Op>& ops, size_t i, size_t period, size_t rounds);

  // The ops of a layer's content that touch `area` (layer coordinates), in
  // list order, through its spatial index; a path of several subpaths keeps
  // only the subpaths that touch it (outside its bounds a subpath adds
  // nothing to a fill's winding or a stroke).
  void RunIndexed(const TileCache& layer, Rect area);
  void Unwind(std::vector<int>& kinds);
  void PopKind(std::vector<int>& kinds);

  // A rounded clip whose box lies on whole device pixels, unturned, clips
  // by its box alone (exact there); its corners clip only what may reach
  // them (ClipRounded per op). Inside the box away from the corners the
  // rounded outline covers every pixel fully, so what is drawn there is the
  // same, and cairo's costly path clip is spared for most of the pane.
  struct Rounded {
    cairo_matrix_t ctm;
    Rect box;
    float radius;
    double x0, y0, x1, y1, rx, ry;  // device box and corner sizes
  };
  std::vector<Rounded> rounded;

  int pathClips = 0;  // clips in force that are not regions of whole pixels

  bool OnWholePixels(Rect b) const;
  bool CoversTarget(Rect b) const;
  bool PushRounded(const DisplayList::PushClip& o);

  // rounded[0, live) are clipped for real in the current state (a clip
  // that is not a region came after them); the rest by their boxes alone.
  size_t live = 0;
  std::vector<size_t> lives;

  void ApplyRounded();
  void ClipRounded();
  bool NearCorner(Rect u, double grow, bool arcs = false) const;
  static bool InCornerCut(const Rounded& r, double x0, double y0, double x1, double y1);
  bool NeedsCorners(const DisplayList::Op& op) const;
  void Step(const DisplayList::Op& op, std::vector<int>& kinds);
  std::vector<float> groups;
  // Per open group: whether anything in it was clipped by a rounded outline
  // that its paint is clipped by too (so the paint clips by it again).
  std::vector<char> groupCorners;
  std::vector<char> groupBoxed;  // per open group: pushed under its content's box
  std::optional<Rect> groupBox;  // for the group about to be pushed (device pixels)

  std::optional<Rect> GroupBox(const std::vector<DisplayList::Op>& ops, size_t i) const;
  int skipping = 0;  // depth inside a clip that misses the band
};

// --- Tiles made for a frame and ahead of it (paint_tiles.cpp) -----------------

// One tile of a layer's content at zoom 2^(step/4).
std::shared_ptr<const Surface> PaintTile(const TileCache& layer, const TileCache::Key& k);

struct TileJob {
  TileCache* layer;
  TileCache::Key key;
  std::shared_ptr<const Surface> out;
};

// Finds the tiles every Tiles op of the list needs in a width x height frame,
// taking cached ones and listing the missing ones in `jobs`; each op's tiles
// point into `jobs` by index until the jobs are done (`Resolve`).
struct TilePlan {
  // Per placed op: its layer, zoom step and where the frame lies in it.
  struct Seen {
    std::shared_ptr<TileCache> layer;
    int step;
    double lean;                 // log2(scale) * 4 - step, in -0.5..0.5
    double x0, y0, x1, y1;       // the frame in layer coordinates
  };
  std::vector<Seen> seen;
  std::vector<std::vector<PlacedTile>> placed;
  std::vector<std::vector<size_t>> pending;  // per op, per tile: job index + 1, or 0
  std::vector<char> direct;                  // per op: replay the content instead
  std::vector<TileJob> jobs;

  void Make(const DisplayList& list, int width, int height, float scale);
  void Place(const DisplayList::Tiles& t, const cairo_matrix_t& at, int width, int height,
             std::unordered_map<TileCache::Key, size_t, TileCache::Hash>& asked);
  void Resolve();
};

// Tiles made ahead, off the frame, on one thread of the renderer's own: the
// ring around what the last frame showed of each layer, then that view at
// the zoom step the zoom leans toward, so a pan or a step change mostly
// finds its tiles made. The tiles are PaintTile's, whichever thread made
// them. Only the rendering thread touches a layer's cache; this thread reads
// layers' content (immutable once Set, held by the job) and hands finished
// tiles back through `Take`.
class AheadMaker {
 public:
  static constexpr int kThreads = 3;
  static constexpr int kNice = 10;
  struct Job {
    std::shared_ptr<TileCache> layer;
    TileCache::Key key;
    std::shared_ptr<const Surface> out;
  };
  AheadMaker();
  ~AheadMaker();
  void Want(std::vector<Job> jobs);
  std::vector<Job> Take();
  void Wait();

 private:
  struct Making {
    const TileCache* layer = nullptr;
    TileCache::Key key{};
  };

  void Work(std::stop_token stop, int me);

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::condition_variable idle_;
  std::vector<Job> want_, done_;
  Making making_[kThreads];
  std::vector<std::jthread> threads_;  // last: stopped and joined before the rest goes
};

// What to make ahead after a frame placed `plan`, at most half the cache per
// layer with what it shows; tiles it already has count as used this frame.
std::vector<AheadMaker::Job> AheadOf(const TilePlan& plan);

}  // namespace tandrel::ui::fw
