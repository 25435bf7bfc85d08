// Serialised writes of log lines to standard error.
#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tandrel::base {

namespace {
std::mutex g_mu;  // lines from several threads must not interleave
LogOutput* g_out = nullptr;
}  // namespace

void LogLine(std::string_view part, std::string_view message) {
  std::string line;
  line.reserve(part.size() + message.size() + 3);
  if (!part.empty()) line.append(part).append(": ");
  line.append(message).append("\n");
  std::lock_guard lock(g_mu);
  if (g_out) g_out->Write(line);
  else std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetLogOutput(LogOutput* out) {
  std::lock_guard lock(g_mu);
  g_out = out;
}

}  // namespace tandrel::base
