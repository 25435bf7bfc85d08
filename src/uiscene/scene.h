// The UI scene document ("tandrel.ui-scene/1"): one captured screen as a stack
// of scrolling layers with their pictures and elements, checked by Parse, and
// the geometry a viewer asks of it at chosen scroll offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "model/geometry.h"
#include "model/uitree.h"
#include "uiscene/geometry.h"
#include "uiscene/image.h"

namespace tandrel::uiscene {

inline constexpr std::string_view kSceneSchema = "tandrel.ui-scene/1";
// The earlier name of the same format, still read.
inline constexpr std::string_view kSceneSchemaOstmere = "ostmere.ui-scene/1";

inline constexpr int64_t kMaxSceneBytes = 32 << 20;
inline constexpr int64_t kMaxLayers = 256;
inline constexpr int64_t kMaxPlacements = 4096;
inline constexpr int64_t kMaxElements = 100000;
inline constexpr int64_t kMaxViewportSide = 16384;
inline constexpr double kMaxTileSide = 8192;
inline constexpr double kMaxExtent = 4000000;
inline constexpr int64_t kMaxLimits = 16;

struct Viewport {
  int64_t W = 0;
  int64_t H = 0;
  double Scale = 0;  // recorded and checked, used by nothing here
  bool operator==(const Viewport&) const = default;
};

struct Size {
  double W = 0;
  double H = 0;
  bool operator==(const Size&) const = default;
};

// A layer held inside its parent's scroll port like a sticky element.
struct Sticky {
  std::optional<double> Top;
  std::optional<double> Bottom;
  std::optional<double> Left;
  std::optional<double> Right;
  model::Rect Within;  // in the parent's content coordinates
  bool operator==(const Sticky&) const = default;
};

// One placement of a picture in a layer's content coordinates.
struct Tile {
  std::string SHA256;
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;
  bool Alpha = false;

  model::Rect Rect() const { return model::Rect{X, Y, W, H}; }
  bool operator==(const Tile&) const = default;
};

struct Layer {
  std::string ID;
  std::string Parent;  // empty for a root layer
  model::Rect Box;     // viewport coordinates for a root, else the parent's content
  Size Content;
  model::Point Scroll;
  std::optional<model::Rect> Captured;  // absent: the whole content
  std::optional<uiscene::Sticky> Sticky;
  std::vector<std::string> Limits;
  std::vector<Tile> Tiles;
  bool operator==(const Layer&) const = default;
};

// One element of the screen.
struct Node {
  std::string Name;
  std::string Role;
  std::string Label;
  std::string ID;
  std::string File;
  int64_t Line = 0;
  std::string Layer;  // empty: the layer of the parent node (the root: the first layer)
  std::optional<model::Rect> Bounds;  // in the content coordinates of its layer
  std::vector<Node> Children;
  bool operator==(const Node&) const = default;
};

// Where the step acted.
struct Action {
  std::string Layer;
  model::Rect Box;
  std::optional<model::Point> Point;
  bool operator==(const Action&) const = default;
};

struct Scene {
  std::string Schema;
  uiscene::Viewport Viewport;
  std::vector<Layer> Layers;  // paint order; a parent before its children
  std::optional<Node> Nodes;
  std::optional<uiscene::Action> Action;

  // One entry per distinct picture, in order of first placement, with that
  // placement's size and alpha flag and X, Y set to 0.
  std::vector<Tile> Pictures() const;
  // The first layer with that id, or -1.
  int64_t Index(std::string_view id) const;
  // True when b is a or one of a's ancestors.
  bool Inside(int64_t a, int64_t b) const;

  // Geometry (geometry.cpp). Layer indexes must name existing layers.
  uiscene::Reach Reach(int64_t layer) const;
  model::Point Offset(const State& state, int64_t layer) const;
  bool Moved(const State& state) const;
  model::Rect Port(const State& state, int64_t layer) const;
  std::vector<Draw> Draws(const State& state) const;
  // Pictures that come into view next when layers scroll in that direction.
  std::vector<Draw> Ahead(const State& state, model::Point direction) const;
  std::pair<uiscene::Hit, bool> At(const State& state, double x, double y) const;
  // The visible part on the screen of a box in the layer's content coordinates.
  std::pair<model::Rect, bool> Show(const State& state, int64_t layer, const model::Rect& box) const;
  // The screen point of a content point, and whether it lies in the layer's clip.
  std::pair<model::Point, bool> Where(const State& state, int64_t layer, double x, double y) const;
  // The layer a wheel movement at a screen point scrolls, or -1.
  int64_t Wheel(const State& state, double x, double y, double dx, double dy) const;
  // A new State with the layer moved by (dx, dy) and held in its reach.
  State Scroll(const State& state, int64_t layer, double dx, double dy) const;

  // The screen as one premultiplied RGBA picture (compose.cpp).
  base::Result<Image> Compose(const State& state, const PictureLoader& load) const;
  // The elements as a UI tree placed at the offsets (tree.cpp).
  model::UITree Tree(const State& state) const;

  bool operator==(const Scene&) const = default;
};

// Reads and checks a scene document; every failure begins "scene: ". The
// scene returned has its content sizes filled in and no null children.
base::Result<Scene> Parse(std::string_view doc);

TANDREL_JSON_DECLARE(Viewport);
TANDREL_JSON_DECLARE(Size);
TANDREL_JSON_DECLARE(Sticky);
TANDREL_JSON_DECLARE(Tile);
TANDREL_JSON_DECLARE(Layer);
TANDREL_JSON_DECLARE(Node);
TANDREL_JSON_DECLARE(Action);
TANDREL_JSON_DECLARE(Scene);

}  // namespace tandrel::uiscene
