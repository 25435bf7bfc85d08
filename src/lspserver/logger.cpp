// The language server's records, written through base::Logger.
#include "lspserver/logger.h"

#include <cstdio>

namespace tandrel::lspserver {

Logger::Logger(Sink sink, LogLevel min) : state_(std::make_shared<State>()) {
  state_->log = base::Logger(min, std::move(sink));
}

Logger Logger::Stderr(LogLevel min) {
  return Logger([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); },
                min);
}

void Logger::Record(LogLevel level, std::string_view msg, std::span<const LogAttr> attrs) {
  if (!Enabled(level)) return;
  std::vector<base::LogAttr> texts;
  texts.reserve(attrs.size());
  for (const LogAttr& a : attrs) {
    const base::FmtArg args[] = {a.value};
    texts.push_back({a.key, base::FormatArgs("%v", args)});
  }
  // Copies share the lock, so records from many threads stay whole.
  std::lock_guard lock(state_->mu);
  state_->log.Log(level, msg, texts);
}

}  // namespace tandrel::lspserver
