// The column mode with the incremental packing's shortcut off, so a benchmark
// can price it: after every journey all rows are measured and the plan laid
// out afresh, as if every merge had enlarged a node.
#pragma once

#include <vector>

#include "layout/layout.h"

namespace tandrel::layout {

Placement ComputeMeasuringAll(const std::vector<Journey>& journeys, double aspect);

}  // namespace tandrel::layout
