// The boxes a range of a laid-out text covers, one per piece of a line: what
// a selection or an attributed background fills. Shared by the controls that
// draw over text; UI thread only.
#pragma once

#include <vector>

#include "ui/fw/geometry.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw {

struct LineBox {
  Rect r;          // relative to the layout
  float baseline;  // of its line, from the layout's top
};

// The boxes of the code points [start, end) of a layout.
std::vector<LineBox> RangeBoxes(const TextLayout& tl, int start, int end);

}  // namespace tandrel::ui::fw
