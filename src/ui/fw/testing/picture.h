// Reference pictures: paints a display list or a laid-out tree into an image
// and compares it with testdata/pictures/NAME.png within a per-channel
// tolerance and a fraction of differing pixels. On a mismatch the actual
// picture and a diff are written beside the test's output (the working
// folder); TANDREL_UPDATE_PICTURES=1 rewrites the reference instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ui/fw/painter.h"

namespace tandrel::ui::fw::testing {

struct PictureTolerance {
  int channel = 2;          // of 255
  double fraction = 0.001;  // of the pixels that may differ by more
};

// How two pictures differ: the pixels beyond the channel tolerance.
struct PictureDiff {
  size_t differing = 0;
  int worst = 0;
  Picture diff;  // red where they differ, a faint copy elsewhere
};
PictureDiff Compare(const Picture& a, const Picture& b, int channel_tolerance);

// A laid-out tree painted on one band at scale 1, the window's size.
Picture PaintedTree(const Tree& tree, Size size);

::testing::AssertionResult ExpectPicture(const std::string& name, const Picture& actual,
                                         PictureTolerance tol = {});
::testing::AssertionResult ExpectPicture(const std::string& name, const DisplayList& list, int width, int height,
                                         float scale = 1, PictureTolerance tol = {});

}  // namespace tandrel::ui::fw::testing
