// The elements of captured frames as the canvases see them: the loads the
// shell remembers (at most 32), the element picked on a canvas with how a
// journey activated it, and the fraction of a picture under a point. The
// workspace's operations over these are in elements.cpp; UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/code/frame_elements.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::canvas {
class Canvas;
}

namespace tandrel::ui::shell {

// Finished loads beyond this many are forgotten, but the picked one's.
inline constexpr size_t kElementLoads = 32;
// Names of enclosing components listed before "…".
inline constexpr size_t kUnderNames = 6;

// A frame's elements as the canvas reads them: boxes in fractions of the
// frame, parents, children and the elements under a point.
class elementTree : public canvas::Elements {
 public:
  explicit elementTree(std::shared_ptr<const app::FrameElements> fe);
  std::vector<int> At(double fx, double fy) const override;
  std::vector<int> Children(int index) const override;
  canvas::Element Element(int index) const override;
  int Len() const override;
  int Parent(int index) const;

 private:
  std::shared_ptr<const app::FrameElements> fe_;
};

// One stored frame's element load.
struct elemLoad {
  bool loading = false;
  std::shared_ptr<const app::FrameElements> fe;  // none when it failed or has no tree
};

// The picked element; empty while cv is none.
struct elemChoice {
  canvas::Canvas* cv = nullptr;
  std::string frame;  // map frame id
  int el = -1;
  std::shared_ptr<const app::FrameElements> fe;  // none while it loads
  std::optional<app::Activation> act;
};

// Everything the element side keeps for the workspace.
struct elementsState {
  std::map<std::string, elemLoad> elems;  // by stored frame id
  elemChoice elem;
  // Per canvas and map frame, the stored frame whose elements it was given.
  std::map<std::pair<const canvas::Canvas*, std::string>, std::string> fed;
  int64_t asked = 0;  // element loads asked, for tests
};

// Where a point falls on a picture drawn fitted and centred in a box.
struct pictureAt {
  bool inside = false;
  double fx = 0, fy = 0;
};
pictureAt pictureFraction(double bx, double by, double bw, double bh, double pw, double ph, double x, double y);

}  // namespace tandrel::ui::shell
