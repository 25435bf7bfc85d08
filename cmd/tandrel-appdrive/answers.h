// The answer lines every action writes: the action's name with "ok" and, for a
// failure, the error's words.
#pragma once

#include <string_view>

#include "base/json_codec.h"

namespace tandrel::appdrive {

inline base::JsonValue failed(std::string_view action, std::string_view err) {
  return base::JsonValue{{"action", action}, {"ok", false}, {"error", err}};
}

}  // namespace tandrel::appdrive
