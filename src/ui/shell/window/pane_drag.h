// Where a pane dragged by its header lands: an edge of the whole centre, a
// side of another pane, or the middle of one (the two change places).
#pragma once

#include <string>
#include <string_view>

#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"

namespace tandrel::ui::shell {

// The type and payload of a pane drag.
inline constexpr std::string_view kPaneDragType = "tandrel/pane";
struct paneDrag {
  std::string id;
};

struct landingAt {
  std::string target;  // empty: an edge of the whole area
  side at;
  bool centre = false;
  bool found = false;
  bool operator==(const landingAt&) const = default;
};

inline constexpr float kEdgeLanding = 14;

// A drop of pane `id` at (x, y) within the tiles area laid out as `g`.
landingAt landing(const tileGeometry& g, std::string_view id, float x, float y);

}  // namespace tandrel::ui::shell
