// A fixture map of real screenshots for the canvas's gallery page, reference
// pictures and benchmarks: the Chromium shots in testdata/canvas, their three
// thumbnail tiers written to a folder, and a scene of journey rows over them.
#pragma once

#include <string>

#include "base/result.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::canvas::testing {

struct FixtureShape {
  std::string testdata;  // the testdata folder
  std::string dir;       // where the tier files go
  int frames = 16;
  int perRow = 4;        // steps per journey row
  int pictures = 4;      // distinct pictures (each with its own hash and files)
  double gapX = 120, gapY = 260;  // world units between frames
};

// Writes the tiers once per picture and returns the scene.
base::Result<CanvasScene> FixtureMap(const FixtureShape& shape);

}  // namespace tandrel::ui::canvas::testing
