// Painting: a Painter records a display list of paths, fills, strokes,
// shadows, clips, transforms, group opacity, bitmaps and glyph runs; a
// Renderer replays it with cairo in horizontal bands on its own worker
// threads. Recording (and text shaping) happens on the UI thread; the list
// holds only shaped glyphs and ready surfaces, so bands never touch pango.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.h"
#include "ui/fw/geometry.h"
#include "ui/fw/style.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw {

class Tree;

struct PathOp {
  enum Kind : uint8_t { Move, Line, Quad, Cubic, Close };
  Kind kind = Move;
  std::array<Point, 3> p{};
};

class Path {
 public:
  Path() = default;
  Path(const Path&) = default;
  Path& operator=(const Path&) = default;
  // A path moved from is empty, its box too.
  Path(Path&& o) noexcept : ops_(std::move(o.ops_)), box_(o.box_) { o.Clear(); }
  Path& operator=(Path&& o) noexcept {
    ops_ = std::move(o.ops_);
    box_ = o.box_;
    o.Clear();
    return *this;
  }
  Path& MoveTo(Point p);
  Path& LineTo(Point p);
  Path& QuadTo(Point c, Point p);
  Path& CubicTo(Point c1, Point c2, Point p);
  Path& Close();
  Path& AddRect(Rect r);
  Path& AddRoundedRect(Rect r, float radius);
  // Each corner its own radius; radii that meet along an edge are scaled
  // down together until they fit it.
  Path& AddRoundedRect(Rect r, const Corners& c);
  Path& AddEllipse(Rect r);
  // The first fraction f (0..1) of the path's length, as lines.
  Path Trimmed(float f) const;
  float Length() const;
  Rect Bounds() const;  // of the control points
  const std::vector<PathOp>& ops() const { return ops_; }
  bool empty() const { return ops_.empty(); }
  // Empties the path and keeps its room, for a path made again every paint.
  void Clear() {
    ops_.clear();
    box_ = Box{};
  }
  // Room for n ops, for a path handed to a list and made again next paint.
  void Reserve(size_t n) { ops_.reserve(n); }

 private:
  // The control points' box, grown as points are added, in their order (a
  // list's paths of thousands of bars are bounded every paint, and a pass
  // over their ops afterwards cost more than making them).
  struct Box {
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  void take(Point p) {
    Box b = box_;
    if (!b.any) b = {true, p.x, p.y, p.x, p.y};
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
    box_ = b;
  }
  std::vector<PathOp> ops_;
  Box box_;
};

enum class Cap : uint8_t { Butt, Round, Square };
enum class Join : uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
  float width = 1;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  std::vector<float> dashes;
  float dash_offset = 0;
};

// A colour, or a gradient laid over a box.
struct Fill {
  Color color;
  std::optional<Gradient> gradient;
  Rect box;  // the gradient's box
  Fill() = default;
  Fill(Color c) : color(c) {}
  static Fill Of(const Gradient& g, Rect box) {
    Fill f;
    f.gradient = g;
    f.box = box;
    return f;
  }
};

// A 2-D affine transform: x' = a x + c y + e, y' = b x + d y + f.
struct Transform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  static Transform Translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Transform Scale(float sx, float sy, Point about = {});
  static Transform Rotate(float radians, Point about = {});
};

// Pixels ready to paint (premultiplied), shared by the lists that draw them.
struct Surface;
// Glyph runs of one shaped text, ready to replay on any thread.
struct ShapedText;

// RGBA pixels for painting. Updating in place keeps the same Bitmap.
class Bitmap {
 public:
  static constexpr int kMaxSide = 16384;
  // Refuses a side of 0 or over 16,384 px and a buffer shorter than w*h*4.
  static base::Result<std::shared_ptr<Bitmap>> FromRgba(int width, int height, std::span<const uint8_t> rgba,
                                                        bool premultiplied);
  // A PNG file's bytes, decoded.
  static base::Result<std::shared_ptr<Bitmap>> FromPng(std::span<const uint8_t> png);
  base::Status Update(std::span<const uint8_t> rgba, bool premultiplied);
  int width() const { return width_; }
  int height() const { return height_; }
  ~Bitmap();
  // The picture scaled for drawing at about this many device pixels wide,
  // made once per size tier (UI thread).
  std::shared_ptr<const Surface> ForWidth(float device_width) const;

 private:
  Bitmap() = default;
  int width_ = 0, height_ = 0;
  std::shared_ptr<Surface> full_;
  mutable std::unordered_map<int, std::shared_ptr<Surface>> tiers_;
};

struct TileCache;

// A picture layer that a view marks: content in its own coordinates that
// changes rarely (a map of thumbnails), drawn through cached tiles of 256
// device pixels made at zoom steps of a quarter octave and reused while
// panning; between steps the tiles are scaled. Set() replaces the content and
// drops the tiles. Recorded and rendered on the UI thread.
class TileLayer {
 public:
  TileLayer();
  ~TileLayer();
  void Set(struct DisplayList content, Rect bounds);
  size_t tiles() const;  // tiles cached now

 private:
  friend class Painter;
  std::shared_ptr<TileCache> cache_;
};

// The display list: what one frame paints.
struct DisplayList {
  struct FillPath { Path path; Fill fill; Rect bounds; };
  struct StrokePath { Path path; Fill fill; StrokeStyle stroke; Rect bounds; };
  // A blurred box's mask in colour over `at`, its pixels mask_scale per
  // point. Along an axis with a corner > 0 the mask is sliced: its first and
  // last `corner` pixels drawn as they are, its 4-pixel middle stretched
  // between them; along the other it is the box's own size. Sliced both ways
  // (a nine-slice) with solid_middle, the centre is full and filled flat.
  struct ShadowBox {
    Color color;
    std::shared_ptr<const Surface> mask;
    Rect at;
    float mask_scale = 1;
    int corner_x = 0, corner_y = 0;
    bool solid_middle = false;
  };
  struct Glyphs { std::shared_ptr<const ShapedText> text; Point at; std::optional<Color> color; Rect bounds; };
  struct Picture { std::shared_ptr<const Surface> surface; Rect dst; float opacity; std::optional<Color> tint; float rotate; Rect bounds; };
  struct PushClip { Rect box; float radius; bool outside = false; };
  struct PushTransform { Transform t; };
  struct PushOpacity { float alpha; };
  struct Pop {};
  // A tile layer's content at origin + zoom * (layer coordinates).
  struct Tiles { std::shared_ptr<TileCache> layer; float zoom; Point origin; };
  using Op = std::variant<FillPath, StrokePath, ShadowBox, Glyphs, Picture, PushClip, PushTransform, PushOpacity, Pop,
                          Tiles>;
  std::vector<Op> ops;
  size_t size() const { return ops.size(); }
};

// Shaped labels, kept by text, style, width and lines, and dropped when a
// number of frames pass without use. UI thread only.
class LabelCache {
 public:
  explicit LabelCache(int keep_frames = 3) : keep_frames_(keep_frames) {}
  struct Label {
    std::shared_ptr<const ShapedText> shaped;
    TextMetrics metrics;
  };
  const Label& Get(std::string_view text, const TextStyle& style, float width);
  // Shapes one laid-out paragraph (not cached).
  static std::shared_ptr<const ShapedText> Shape(const TextLayout& layout);
  void NextFrame();
  size_t size() const { return entries_.size(); }
  size_t hits() const { return hits_; }
  size_t misses() const { return misses_; }

 private:
  struct Entry {
    Label label;
    uint64_t used = 0;
  };
  int keep_frames_;
  uint64_t frame_ = 0;
  size_t hits_ = 0, misses_ = 0;
  std::unordered_map<std::string, Entry> entries_;
};

class Painter {
 public:
  explicit Painter(LabelCache* labels = nullptr);

  void FillPath(const Path& p, const Fill& f);
  // Takes the path's ops into the list rather than copying them (a path of
  // thousands of ops made every paint); p is left empty.
  void FillPath(Path&& p, const Fill& f);
  void StrokePath(const Path& p, const Fill& f, const StrokeStyle& s);
  void FillRect(Rect r, const Fill& f, float radius = 0);
  void FillRect(Rect r, const Fill& f, const Corners& c);
  // A blurred, spread copy of a rounded box under it (CSS box-shadow).
  void ShadowBox(Rect r, float radius, const Shadow& s);
  void Label(std::string_view text, const TextStyle& style, Point at, float width = -1);
  void Text(const TextLayout& layout, Point at);
  void Glyphs(std::shared_ptr<const ShapedText> text, Point at, std::optional<Color> color = std::nullopt);
  void Image(const Bitmap& b, Rect dst, float opacity = 1, std::optional<Color> tint = std::nullopt,
             float rotate = 0);
  // Draws another list (an offscreen surface made by RenderToSurface).
  void Surface(std::shared_ptr<const struct Surface> s, Rect dst, float opacity = 1);
  // Draws a tile layer at origin + zoom * (its coordinates).
  void Layer(const TileLayer& layer, float zoom, Point origin);
  void PushClip(Rect r, float radius = 0);
  // Clips to everything outside a rounded box (a shadow under glass).
  void PushClipOutside(Rect r, float radius = 0);
  void PushTransform(const Transform& t);
  void PushOpacity(float alpha);
  void Pop();

  // Asks for a paint-only frame after ms (a heartbeat that needs no rebuild).
  void RepaintAfter(double ms);
  std::optional<double> repaint_after() const { return repaint_after_; }

  // Device pixels per point of the frame (before the list's own
  // transforms), for the sizes of image tiers and shadow masks.
  float scale = 1;
  DisplayList& list() { return list_; }
  LabelCache* labels() { return labels_; }

 private:
  DisplayList list_;
  LabelCache* labels_;
  std::optional<double> repaint_after_;
  std::vector<float> scales_{1};
  std::vector<char> turned_{0};  // under a rotation or skew
};

// Paints a laid-out tree: looks, text, images and paint callbacks.
void PaintTree(const Tree& tree, Painter& p);

// Pixels in cairo's ARGB32 (premultiplied, native-endian 0xAARRGGBB).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  base::Status WritePng(const std::string& path) const;
  base::Result<std::vector<uint8_t>> Png() const;
  static base::Result<Picture> ReadPng(const std::string& path);
};

// Replays display lists in horizontal bands, as many as threads (the calling
// thread and its owned workers); each band is taken by whichever thread is
// free, so a worker slow to wake on a busy machine holds no frame up.
class Renderer {
 public:
  explicit Renderer(int bands = 8);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // Paints into caller-owned ARGB32 pixels (a locked streaming texture).
  void Render(const DisplayList& list, uint8_t* pixels, int width, int height, int stride, float scale,
              Color clear);
  Picture Render(const DisplayList& list, int width, int height, float scale = 1, Color clear = {1, 1, 1, 1});
  int bands() const;
  // A renderer with worker threads also makes tile layers' tiles ahead of
  // need (around the last view, and at the next zoom step) on threads of its
  // own; this waits until they are idle. Their tiles join the layers' caches
  // in the next Render.
  void WaitForTilesAhead();
  // How many shadows' composed masks the renderer keeps from its frames.
  size_t KeptShadowMasks() const;

  struct Impl;

 private:
  // Runs job(0..n-1) on the calling thread and the workers, each item once.
  void Dispatch(const std::function<void(int)>& job, int n);
  std::unique_ptr<Impl> impl_;
};

// An offscreen surface of a list (a minimap), drawn later by Painter::Surface.
std::shared_ptr<const Surface> RenderToSurface(const DisplayList& list, int width, int height, float scale);

}  // namespace tandrel::ui::fw
