// How a step describes itself in its trace record: the action and the key of
// the screen it ended on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/capture.h"
#include "recorder/step.h"

namespace tandrel::recorder {

// The action record by step kind; the actor is "script" for sessions driven
// by tests or imports and "agent" otherwise.
model::Action buildTraceAction(std::string_view route, std::string_view source, const StepInput& in);
// Redacts every text of the record a step's inputs could carry a secret in:
// the target's label, id and selector values, the typed text and the reasoning.
void redactAction(model::Action* a, const std::vector<std::string>& needles);
// The route ("/" when empty) for plain screens, else "surface:name".
std::string screenKey(std::string_view route, std::string_view surface, std::string_view screen);

}  // namespace tandrel::recorder
