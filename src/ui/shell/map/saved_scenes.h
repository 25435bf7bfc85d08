// Saved scenes of selected screens: the pictures of a scene's tiles for the
// canvas.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/code/frame_elements.h"
#include "store/capture/frame_scenes.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::shell {

// The picture of a tile by its hash: an opaque tile's thumbnails and file, a
// see-through tile's file alone, an empty reference for another hash.
std::function<canvas::ImageRef(const std::string& hash)> sceneTileRef(std::shared_ptr<const store::FrameScene> fs);

}  // namespace tandrel::ui::shell
