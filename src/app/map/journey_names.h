// The names of typed journeys in words. They arrive as paths of step names
// joined by " → "; each part a step explains becomes the label of the element
// the step acted on, or a sentence of its typed action with the option picked
// or the meaningful argument values in brackets. Done once per load on a view
// no other thread has seen; the store is never written.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "model/capture.h"
#include "store/capture/project_view.h"

namespace tandrel::app {

// Rewrites the names of the view's journeys of kind "typed" in place.
void nameTypedJourneys(store::ProjectView& view);
// The name the first walk that explains the stored name gives; else the stored one.
std::string typedJourneyName(std::string_view stored, const std::vector<store::Walk>& walks);
// The name one walk gives and true; empty and false when it cannot name it.
std::pair<std::string, bool> nameFromSteps(std::string_view stored, const std::vector<store::StepView>& steps);
// One name part rewritten for the step's action and true; empty and false
// when the action does not explain it.
std::pair<std::string, bool> journeyPart(std::string_view part, const model::Action* action, bool last);
// The action's short label, its full label (with a picked option) and true;
// empties and false when it offers neither.
std::tuple<std::string, std::string, bool> stepLabels(const model::Action* action);
// The part without its trailing " (N)" row number (N above 1), N and true.
std::tuple<std::string, std::string, bool> cutRowNumber(std::string_view part);
// The option picked in a list: the label's text after its last ": " when the
// reference ends with "(N)"; else empty.
std::string pickedOption(std::string_view ref, std::string_view label);
// The meaningful arguments of a typed action as "key=value" pairs joined by
// ", ", and their values (as words) joined by ", ".
std::pair<std::string, std::string> typedDetails(std::string_view typed_action);

}  // namespace tandrel::app
