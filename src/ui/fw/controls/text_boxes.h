// The boxes a range of a laid-out text covers, one per piece of a line: what
// a selection or an attributed background fills. Shared by the controls that
// draw over text; UI thread only.
#pragma once

#include <span>
#include <utility>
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

// The boxes of each range [first, second) of a layout, in the ranges' order:
// the layout's lines are read once and each range visits only the lines it
// covers, so thousands of ranges over a long paragraph cost their own lines,
// not every line each.
std::vector<std::vector<LineBox>> RangesBoxes(const TextLayout& tl, std::span<const std::pair<int, int>> ranges);

}  // namespace tandrel::ui::fw
