// A saved scene for one frame of a fixture map: the frame's picture is the
// top of a feed that scrolls down through the pictures of the frames after
// it, recorded three screens deep while the page went on, so the capture's
// foot is cut and "Capture ends here" marks it. For the gallery page
// "map-comments" and the scroll layers' tests.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "ui/canvas/canvas.h"
#include "uiscene/scene.h"

namespace tandrel::ui::canvas::testing {

struct Feed {
  std::shared_ptr<const uiscene::Scene> scene;
  Canvas::TileRefs tiles;  // the tile hashes to the fixture's picture files
  std::string layer;       // the feed layer's id
};

// Frame must be in map with two frames after it, each with its own picture.
base::Result<Feed> FeedScene(const CanvasScene& map, const std::string& frame);

}  // namespace tandrel::ui::canvas::testing
