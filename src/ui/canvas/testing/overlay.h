// A two-section fixture map that shows the overlay at work: section and row
// titles, labelled and tapped arrows (an elbow and a loop), a text card,
// task rings and spotlights, for the gallery page "map-overlay", reference
// pictures and the overlay benchmark.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/canvas/testing/fixture.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::canvas::testing {

struct OverlayFixture {
  CanvasScene scene;
  std::map<std::string, Ring> rings;
  std::map<std::string, std::vector<Rect>> spots;
};

// The fixture map of shape (whose frames and rows it keeps) in two sections,
// with labels, a tapped elbow, a loop, a card, rings and spots.
base::Result<OverlayFixture> OverlayMap(const FixtureShape& shape);

}  // namespace tandrel::ui::canvas::testing
