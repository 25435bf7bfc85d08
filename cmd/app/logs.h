// The desktop program's logs: every line of the process's logger in
// "logs/app.log" under the cache folder (and on standard error), a crash
// report in "logs/crash.log", each rotated once a start above 5 MiB, and
// links written without their query.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tandrel::cmd_app {

inline constexpr long long kRotateAbove = 5'242'880;

// Sets the logs up in folder; the result closes them (and does nothing when
// the set-up failed early). Failures are logged and never stop the program.
std::function<void()> openLog(const std::string& folder);

// Moves path aside to "path.1" when it is larger than 5 MiB.
void rotateLog(const std::string& path);

// The loggable form of a link: its scheme, host and path quoted, cut to 200
// bytes, with the length of its query in place of the query.
std::string linkForLog(std::string_view text);

// Logs the link and hands it, unchanged, to open_url (the shell's OpenURL).
void openLink(const std::function<void(const std::string&)>& open_url, const std::string& url);

// "YYYY/MM/DD HH:MM:SS.ffffff " in local time for a time in microseconds
// since the epoch, as every line of app.log begins.
std::string lineHeader(long long unix_micros);

}  // namespace tandrel::cmd_app
