// Structured logs of the language server: base::Logger's records, with the
// attributes given as key, value pairs of any printable type.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/slog.h"

namespace tandrel::lspserver {

using LogLevel = base::LogLevel;

// One attribute of a record; the value is written as %v writes it.
struct LogAttr {
  std::string key;
  base::FmtArg value;
};

// Copies share one sink and its lock, so records from many threads stay whole.
class Logger {
 public:
  // Receives each record as one line ending in a newline.
  using Sink = std::function<void(std::string_view line)>;

  Logger(Sink sink, LogLevel min);
  // Standard error.
  static Logger Stderr(LogLevel min);

  bool Enabled(LogLevel level) const { return state_->log.Enabled(level); }

  // The attributes come as key, value, key, value...
  template <class... A>
  void Info(std::string_view msg, const A&... kv) {
    Write(LogLevel::kInfo, msg, kv...);
  }
  template <class... A>
  void Warn(std::string_view msg, const A&... kv) {
    Write(LogLevel::kWarn, msg, kv...);
  }
  template <class... A>
  void Error(std::string_view msg, const A&... kv) {
    Write(LogLevel::kError, msg, kv...);
  }

  template <class... A>
  void Write(LogLevel level, std::string_view msg, const A&... kv) {
    static_assert(sizeof...(A) % 2 == 0, "attributes come in key, value pairs");
    if (!Enabled(level)) return;
    std::vector<LogAttr> attrs;
    attrs.reserve(sizeof...(A) / 2);
    collect(attrs, kv...);
    Record(level, msg, attrs);
  }
  void Record(LogLevel level, std::string_view msg, std::span<const LogAttr> attrs);

 private:
  static void collect(std::vector<LogAttr>&) {}
  template <class K, class V, class... R>
  static void collect(std::vector<LogAttr>& out, const K& key, const V& value, const R&... rest) {
    out.push_back(LogAttr{std::string(key), base::ToFmtArg(value)});
    collect(out, rest...);
  }

  struct State {
    base::Logger log;
    std::mutex mu;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tandrel::lspserver
