// The structured logger's line format: values holding blanks, quotes, "=" or
// control characters are quoted, so every record stays on one line.
#include "base/slog.h"

#include <unistd.h>

#include <chrono>
#include <memory>

#include <fmt/chrono.h>

#include "base/format.h"

namespace tandrel::base {

namespace {

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kError:
      return "ERROR";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer.
  return "INFO";
}

bool needsQuote(std::string_view v) {
  // An empty value is quoted so that it shows as a pair of quotes, not as a bare key=.
  if (v.empty()) return true;
  // Reading the bytes as unsigned keeps those from 0x80 up above the blank; as signed chars they
  // would be negative and UTF-8 text would count as control characters.
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) return true;
  }
  return false;
}

void appendValue(std::string& out, std::string_view v) {
  if (needsQuote(v)) {
    out += Sprintf("%q", v);
  } else {
    out += v;
  }
}

}  // namespace

std::string FormatLogRecord(LogLevel level, std::string_view msg,
                            const std::vector<LogAttr>& attrs) {
  std::string out = "level=";
  out += levelName(level);
  out += " msg=";
  appendValue(out, msg);
  for (const LogAttr& a : attrs) {
    out += ' ';
    out += a.key;
    out += '=';
    appendValue(out, a.value);
  }
  return out;
}

void Logger::Log(LogLevel level, std::string_view msg, const std::vector<LogAttr>& attrs) const {
  // Checked before any formatting, so a dropped record costs little; it also keeps an empty sink_
  // from being called below.
  if (!Enabled(level)) return;
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now());
  std::string line = "time=" + fmt::format("{:%Y-%m-%dT%H:%M:%S}Z ", now);
  line += FormatLogRecord(level, msg, attrs);
  line += '\n';
  sink_(line);
}

Logger Logger::Stderr(LogLevel level) {
  // Copies of the logger copy the sink but share this mutex, so a line that takes several writes
  // is not mixed with another copy's. Each call of Stderr makes its own mutex.
  auto mu = std::make_shared<std::mutex>();
  return Logger(level, [mu](std::string_view line) {
    std::lock_guard lock(*mu);
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  });
}

}  // namespace tandrel::base
