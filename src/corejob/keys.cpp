// Job keys and run tokens.
#include "corejob/keys.h"

#include <ctime>

#include <fmt/format.h>

#include "base/random.h"

namespace tandrel::corejob {

std::string jobKeyAt(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}-{}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ((ms % 1000) + 1000) % 1000,
                     base::RandomHex(4));
}

std::string jobKey() { return jobKeyAt(std::chrono::system_clock::now()); }

std::string newRunToken() { return base::RandomHex(12); }

}  // namespace tandrel::corejob
