// The answer lines every action writes: the action's name with "ok" and, for a
// failure, the error's words; and records embedded in them.
#pragma once

#include <string_view>

#include "base/json_codec.h"

namespace tandrel::appdrive {

// A record as its own JSON, embedded; null when it cannot be written.
template <class T>
base::JsonValue asJson(const T& v) {
  auto text = base::ToJson(v);
  return text ? base::JsonValue::parse(*text, nullptr, false) : base::JsonValue();
}

inline base::JsonValue failed(std::string_view action, std::string_view err) {
  return base::JsonValue{{"action", action}, {"ok", false}, {"error", err}};
}

}  // namespace tandrel::appdrive
