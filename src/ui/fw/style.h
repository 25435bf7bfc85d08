// How an element is laid out (flexbox, as Yoga computes it) and how it looks.
#pragma once

#include <optional>
#include <vector>

#include "ui/fw/geometry.h"

namespace tandrel::ui::fw {

enum class Axis : uint8_t { Column, Row };
enum class Align : uint8_t { Auto, Start, Center, End, Stretch, Baseline, SpaceBetween, SpaceAround };
enum class Justify : uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };

struct Shadow {
  float x = 0, y = 0, blur = 0, spread = 0;
  Color color;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct GradientStop {
  float at = 0;
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// A linear gradient at an angle in degrees, CSS-style: 180 runs top to bottom.
struct Gradient {
  float angle = 180;
  std::vector<GradientStop> stops;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

// The glass material: its tint, with the element's shadows kept outside its
// box so they do not darken it. A backdrop blur would need the pixels of the
// bands around a band's own (painting is cairo on the CPU, in bands on
// several threads), so the material is painted as its tint made opaque:
// nothing behind it shows through.
struct Glass {
  Color tint;
  friend bool operator==(const Glass&, const Glass&) = default;
};
// What glass is painted with: its tint, opaque.
inline Color GlassFill(const Glass& g) { return {g.tint.r, g.tint.g, g.tint.b, 1}; }

// A radius for each corner, clockwise from the top left: a band of rows
// rounds its outer corners and keeps the joined ones square.
struct Corners {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  static Corners All(float r) { return {r, r, r, r}; }
  // The top pair one radius, the bottom pair another.
  static Corners Ends(float top, float bottom) { return {top, top, bottom, bottom}; }
  friend bool operator==(const Corners&, const Corners&) = default;
};

struct Style {
  // Layout. Unset sizes are "auto".
  Axis axis = Axis::Column;
  bool wrap = false;
  float row_gap = 0, column_gap = 0;
  Edges padding, margin;
  float grow = 0, shrink = 1;
  std::optional<float> basis;
  std::optional<float> width, height, min_width, min_height, max_width, max_height;
  Align align_items = Align::Stretch, align_self = Align::Auto, align_content = Align::Start;
  Justify justify = Justify::Start;
  bool absolute = false;
  std::optional<float> left, top, right, bottom;

  // Looks.
  Color background;
  std::optional<Gradient> gradient;
  float radius = 0;
  // Set: the background, border and focus ring round each corner by its
  // own radius instead of `radius` (which a clip and the shadows keep).
  std::optional<Corners> corners;
  float border_width = 0;
  Color border_color;
  std::vector<Shadow> shadows;
  std::optional<Glass> glass;  // drawn under the background, if any
  float opacity = 1;
  // The element's painting (with its children) scaled about its centre;
  // layout and hit testing keep its laid-out box.
  float scale = 1;
  bool clip = false;
  // With clip: a child that does not fit whole inside the box is left out,
  // neither painted nor hit, rather than cut at the box's edge (a header's
  // tools give way one whole tool at a time).
  bool clip_whole = false;

  Style& Gap(float g) { row_gap = column_gap = g; return *this; }
  friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace tandrel::ui::fw
