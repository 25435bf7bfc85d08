// What changed in an app's components between two component indexes of the
// same look: states and code places gone and new, and components present on
// one side only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/index.h"

namespace tandrel::components {

struct Change {
  components::Kind Kind;
  std::string Name;
  int64_t Before = -1;  // -1 when new
  int64_t After = -1;   // -1 when gone
  std::vector<State> Gone;
  std::vector<State> New;
  std::vector<Place> GonePlaces;
  std::vector<Place> NewPlaces;
};

// Moves a baseline place (file, line) to where that line lies in the newer code.
using PlaceMover = std::function<std::pair<std::string, int64_t>(const std::string& file, int64_t line)>;

// The changes from the baseline to the newer index; move may be absent.
std::vector<Change> Compare(const Index& before, const Index& after, const PlaceMover& move);

// The states of a with no same state in b, in a's order.
std::vector<State> OtherStates(const std::vector<State>& a, const std::vector<State>& b);
// The places of a with no place of equal file and line in b, in a's order.
std::vector<Place> OtherPlaces(const std::vector<Place>& a, const std::vector<Place>& b);
// A copy of the index with its components' places moved.
Index MovedPlaces(const Index& x, const PlaceMover& move);

}  // namespace tandrel::components
