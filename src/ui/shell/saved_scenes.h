// Saved scenes of selected screens: the pictures of a scene's tiles for the
// canvas, and the element tree a canvas picks from, over a frame's elements.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/frame_elements.h"
#include "store/capture/frame_scenes.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::shell {

// The picture of a tile by its hash: an opaque tile's thumbnails and file, a
// see-through tile's file alone, an empty reference for another hash.
std::function<canvas::ImageRef(const std::string& hash)> sceneTileRef(std::shared_ptr<const store::FrameScene> fs);

// A frame's elements as the canvas picks them.
std::shared_ptr<const canvas::Elements> elementTree(std::shared_ptr<const app::FrameElements> fe);

}  // namespace tandrel::ui::shell
