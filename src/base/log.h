// Program logs: one line per call, "part: message", on standard error.
#pragma once

#include <string_view>

#include "base/format.h"

namespace tandrel::base {

// Writes one already formatted line. The desktop program prefixes date and time
// itself; here lines stay plain so command-line output can be read and tested.
void LogLine(std::string_view part, std::string_view message);

template <class... A>
void Log(std::string_view part, std::string_view format, const A&... args) {
  LogLine(part, Sprintf(format, args...));
}

}  // namespace tandrel::base
