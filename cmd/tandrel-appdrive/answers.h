// The answer lines every action writes: the action's name with "ok" and, for a
// failure, the error's words; and records embedded in them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A whole number written in decimal digits (with an optional minus), or none.
inline std::optional<int64_t> wholeNumber(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A finite number in decimal (digits, a point, an exponent), or none.
inline std::optional<double> decimalNumber(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The argument at i as a whole number; 0 when it is none (the arguments were
// checked before any action ran).
inline int64_t numberAt(const std::vector<std::string>& act, size_t i) {
  return i < act.size() ? wholeNumber(act[i]).value_or(0) : 0;
}

}  // namespace tandrel::appdrive
