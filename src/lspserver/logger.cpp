// The structured log records and their text form.
#include "lspserver/logger.h"

#include <cstdio>
#include <ctime>

#include <chrono>

namespace tandrel::lspserver {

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
  return "INFO";
}

// Values with blanks, quotes, "=" or control characters are quoted, so one
// record stays one line and splits back into its pairs.
void appendValue(std::string& out, std::string_view v) {
  bool quote = v.empty();
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) {
      quote = true;
      break;
    }
  }
  if (quote) {
    out += base::Sprintf("%q", v);
  } else {
    out += v;
  }
}

std::string now() {
  const auto t = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()) % 1000;
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return base::Sprintf("%s.%03dZ", buf, static_cast<int64_t>(ms.count()));
}

}  // namespace

Logger::Logger(Sink sink, LogLevel min) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->min = min;
}

Logger Logger::Stderr(LogLevel min) {
  return Logger([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); },
                min);
}

std::string FormatLogRecord(LogLevel level, std::string_view msg, std::span<const LogAttr> attrs) {
  std::string out = "level=";
  out += levelName(level);
  out += " msg=";
  appendValue(out, msg);
  for (const LogAttr& a : attrs) {
    out += ' ';
    out += a.key;
    out += '=';
    const base::FmtArg args[] = {a.value};
    appendValue(out, base::FormatArgs("%v", args));
  }
  return out;
}

void Logger::Record(LogLevel level, std::string_view msg, std::span<const LogAttr> attrs) {
  if (!Enabled(level)) return;
  std::string line = "time=" + now() + " " + FormatLogRecord(level, msg, attrs) + "\n";
  std::lock_guard lock(state_->mu);
  if (state_->sink) state_->sink(line);
}

}  // namespace tandrel::lspserver
