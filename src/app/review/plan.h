// The plan's input gathered from the snapshot, and every plan edit through
// the project's write interface.
#pragma once

#include <string>
#include <vector>

#include "plan/table.h"

namespace tandrel::app {

struct MapIndex;

// The areas the map's sections name, in index order; test-only sections
// give none.
std::vector<std::string> mappedAreas(const MapIndex* index);

}  // namespace tandrel::app
