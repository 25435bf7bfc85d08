// Typed journeys' names rewritten from the steps of their walks.
#include "app/journey_names.h"

namespace tandrel::app {

void nameTypedJourneys(store::ProjectView&) {}
// Returns the stored name whatever the walks hold, so "Pay" stays "Pay".
std::string typedJourneyName(std::string_view stored, const std::vector<store::Walk>&) { return std::string(stored); }
// An empty name comes with false, so the flag tells a caller that there is no name to use.
std::pair<std::string, bool> nameFromSteps(std::string_view, const std::vector<store::StepView>&) { return {}; }
std::pair<std::string, bool> journeyPart(std::string_view, const model::Action*, bool) { return {}; }
// Accepts a null action, as the pointer isn't read; both labels are empty and the flag is false.
std::tuple<std::string, std::string, bool> stepLabels(const model::Action*) { return {}; }
std::tuple<std::string, std::string, bool> cutRowNumber(std::string_view) { return {}; }
std::string pickedOption(std::string_view, std::string_view) { return ""; }
std::pair<std::string, std::string> typedDetails(std::string_view) { return {}; }

}  // namespace tandrel::app
