// The components page of one look: its parts read from the kept component
// index. For now the element boxes as fractions of their frame; the page's
// build lands here.
#pragma once

#include <utility>

#include "model/geometry.h"

namespace tandrel::app {

// The box (x, y, w, h) of a frame of W x H pixels as fractions, clamped to
// the frame; false for a box or frame of no size, or one outside the frame.
std::pair<model::Rect, bool> normElementBox(double x, double y, double w, double h, double W, double H);

}  // namespace tandrel::app
