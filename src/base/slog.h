// A structured logger: one record per line ("time=… level=… msg=… key=value"),
// kept apart from base::Log's plain lines so the servers' standard error can
// be read by a program. Records below the logger's level are dropped.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::base {

enum class LogLevel { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

struct LogAttr {
  std::string key;
  std::string value;
};

class Logger {
 public:
  // Where finished lines go (each ends with a line feed); null drops every record.
  using Sink = std::function<void(std::string_view line)>;

  // A logger that drops every record.
  Logger() = default;
  Logger(LogLevel level, Sink sink) : level_(level), sink_(std::move(sink)) {}
  // Standard error from `level` up.
  static Logger Stderr(LogLevel level);

  bool Enabled(LogLevel level) const { return sink_ && level >= level_; }
  void Log(LogLevel level, std::string_view msg, const std::vector<LogAttr>& attrs = {}) const;
  void Info(std::string_view msg, const std::vector<LogAttr>& attrs = {}) const {
    Log(LogLevel::kInfo, msg, attrs);
  }
  void Warn(std::string_view msg, const std::vector<LogAttr>& attrs = {}) const {
    Log(LogLevel::kWarn, msg, attrs);
  }
  void Error(std::string_view msg, const std::vector<LogAttr>& attrs = {}) const {
    Log(LogLevel::kError, msg, attrs);
  }

 private:
  LogLevel level_ = LogLevel::kInfo;
  Sink sink_;
};

// One record's line without its time, for tests and sinks that add their own:
// "level=WARN msg=\"…\" bytes=5".
std::string FormatLogRecord(LogLevel level, std::string_view msg,
                            const std::vector<LogAttr>& attrs);

}  // namespace tandrel::base
