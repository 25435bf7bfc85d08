// Durations written the way the system's messages and options write them:
// "10s", "4.512s", "1m30s", "1h0m0s", "250ms" (Go's time.Duration form).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::base {

// The compact form: "0s" for zero; below a second in ns, µs or ms with the
// fraction's trailing zeros dropped; else hours, minutes and seconds, the
// larger units only when reached.
std::string FormatDuration(std::chrono::nanoseconds d);

// A signed sequence of decimal numbers, each with an optional fraction and a
// unit ("ns", "us", "µs", "ms", "s", "m", "h"): "300ms", "-1.5h", "2h45m".
// "0" needs no unit. Errors read `time: invalid duration "x"` and the like.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace tandrel::base
