// How a step describes itself in its trace record: the action and the key of
// the screen it ended on.
#pragma once

#include <string>
#include <string_view>

#include "model/capture.h"
#include "recorder/step.h"

namespace tandrel::recorder {

// The action record by step kind; the actor is "script" for sessions driven
// by tests or imports and "agent" otherwise.
model::Action buildTraceAction(std::string_view route, std::string_view source, const StepInput& in);
// The route ("/" when empty) for plain screens, else "surface:name".
std::string screenKey(std::string_view route, std::string_view surface, std::string_view screen);

}  // namespace tandrel::recorder
