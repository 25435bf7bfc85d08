// Serialised writes of log lines to standard error.
#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tandrel::base {

void LogLine(std::string_view part, std::string_view message) {
  static std::mutex mu;  // lines from several threads must not interleave
  std::string line;
  line.reserve(part.size() + message.size() + 3);
  line.append(part).append(": ").append(message).append("\n");
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tandrel::base
