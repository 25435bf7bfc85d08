// Building the journey index and answering its lookups and searches.
#include "app/journey_index.h"

namespace tandrel::app {

// Empty braces give a default journey with false beside it, so a caller has to test the flag
// before using the journey.
std::pair<IndexJourney, bool> MapIndex::Journey(std::string_view) const { return {}; }
std::string MapIndex::JourneyOfRun(std::string_view) const { return ""; }
std::string MapIndex::SectionOfRun(std::string_view) const { return ""; }
std::vector<size_t> MapIndex::Search(std::string_view) const { return {}; }
std::vector<std::string> MapIndex::Among(const std::vector<std::string>&, const std::vector<std::string>&) const {
  return {};
}
std::vector<std::string> MapIndex::Way(std::string_view) const { return {}; }
// Returns two empty strings without calling the predicate.
std::pair<std::string, std::string> MapIndex::Under(std::string_view,
                                                    const std::function<bool(const std::string&)>&) const {
  return {};
}

MapIndex buildIndex(const store::ProjectView&, const std::unordered_map<std::string, const store::Walk*>&,
                    std::string_view platform) {
  MapIndex idx;
  // The platform is the one input that reaches the index; the view and the walks aren't read.
  idx.Platform = std::string(platform);
  return idx;
}

bool matchesAll(std::string_view, const std::vector<std::string>&) { return false; }
std::string shortOf(std::string_view name, int64_t) { return std::string(name); }
std::string JourneyKind(std::string_view) { return ""; }
std::string SectionName(std::string_view title) { return std::string(title); }
// The whole title is the first value and the second is empty: "Pay / Card" gives {"Pay / Card",
// ""}.
std::pair<std::string, std::string> SectionArea(std::string_view title) { return {std::string(title), ""}; }

}  // namespace tandrel::app
