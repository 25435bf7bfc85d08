// The unique keys of the core host: job keys (time to the millisecond and
// random digits), which name level-1 jobs, output folders, copies and trash,
// and the run token every process the host starts carries.
#pragma once

#include <chrono>
#include <string>

namespace tandrel::corejob {

// "YYYYMMDDTHHMMSS.mmm-" and 8 lower-case hex digits, the time in UTC.
std::string jobKey();
std::string jobKeyAt(std::chrono::system_clock::time_point when);

// 24 lower-case hex digits from 12 random bytes.
std::string newRunToken();

}  // namespace tandrel::corejob
