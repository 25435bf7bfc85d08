// The one function that makes stored timestamps.
#pragma once

#include <chrono>
#include <string>

namespace tandrel::model {

// The current time in UTC with exactly nine fraction digits and "Z"
// ("2026-12-21T15:04:05.123456789Z", 30 characters).
std::string Now();
// The same form for a given instant.
std::string FormatTimestamp(std::chrono::system_clock::time_point t);

}  // namespace tandrel::model
