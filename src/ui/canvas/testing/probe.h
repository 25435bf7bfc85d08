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
// The overlay's pass alone over a box of the canvas (arrows, then every
// overlay painter), as the last build left it; with `bare` only its fixed
// work, every painter step left out.
void PaintOverlay(Canvas& c, fw::Painter& p, const fw::Rect& box, bool bare);
// How many arrow label pills the last paint drew.
int PillsDrawn(const Canvas& c);
// Waits for the decode workers to finish what is queued; then whether every
// frame in view drew its picture and nothing waits.
bool Settled(Canvas& c);

}  // namespace tandrel::ui::canvas::testing
