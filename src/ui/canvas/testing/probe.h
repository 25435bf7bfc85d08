// What a canvas drew in its last build, for benchmarks and tests outside
// src/ui/ that may not reach the canvas's internals.
#pragma once

#include <memory>
#include <vector>

#include "ui/canvas/canvas.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::canvas::testing {

struct Drawn {
  Rect at;                                   // world rectangle
  std::shared_ptr<const fw::Bitmap> picture;  // none: its placeholder
};

// The frames in view at the last build, with the picture each drew.
std::vector<Drawn> DrawnNow(const Canvas& c);
// The content box.
Rect ContentOf(const Canvas& c);
// Waits for the decode workers to finish what is queued; then whether every
// frame in view drew its picture and nothing waits.
bool Settled(Canvas& c);

}  // namespace tandrel::ui::canvas::testing
