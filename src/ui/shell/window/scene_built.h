// What a canvas's scene was last built from: each pane's canvas keeps one,
// and the map's scene rules read it to decide whether to build again.
#pragma once

#include <cstdint>

namespace tandrel::ui::shell {

// The scene-build memory of one canvas.
struct sceneBuilt {
  bool built = false;
  int64_t version = 0;
  int64_t thumbs = 0;
  bool dark = false;
  int64_t tasks = 0;
  double at = 0;  // frame time of the build, ms
};

}  // namespace tandrel::ui::shell
