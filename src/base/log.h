// Program logs: one line per call, "part: message", on standard error.
#pragma once

#include <string_view>

#include "base/format.h"

namespace tandrel::base {

// Writes one already formatted line ("part: message", or the message alone
// when part is empty). The desktop program prefixes date and time
// itself; here lines stay plain so command-line output can be read and tested.
void LogLine(std::string_view part, std::string_view message);

// Where the desktop program sends its lines instead of standard error: each
// whole line, "part: message\n", one call at a time.
class LogOutput {
 public:
  virtual ~LogOutput() = default;
  virtual void Write(std::string_view line) = 0;
};
// Sends every later line to out (not owned), or back to standard error when
// null. Once it returns, no line is being written to the previous output.
void SetLogOutput(LogOutput* out);

template <class... A>
void Log(std::string_view part, std::string_view format, const A&... args) {
  LogLine(part, Sprintf(format, args...));
}

}  // namespace tandrel::base
