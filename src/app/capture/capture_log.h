// The capture log and failure report: outside lines made safe to show, the
// tail of the newest log a core wrote, the timeline, the quoted Markdown
// report, and the application's version text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/capture_state.h"
#include "base/result.h"

namespace tandrel::app {

// Invalid UTF-8 runs become "?", terminal control sequences go, and so do
// line breaks and characters drawn as nothing; tabs stay.
std::string plainLine(std::string_view s);
// The last lines of a plain file (at most its last 64 KiB, 120 lines).
struct TailLines {
  std::vector<std::string> lines;
  bool cut = false;
};
base::Result<TailLines> tailLines(const std::string& path);
// The tail of the newest non-empty ".log" file in the folder or two levels
// below it; none when there is none or it holds no line.
std::optional<CaptureLog> lastLog(const std::string& folder);
// Appends one fenced section; the caller cleans title and body.
void quote(std::string& b, std::string_view title, std::string_view body);
// "0.9.1", with " (revision)" when the build recorded one.
const std::string& versionText();

}  // namespace tandrel::app
