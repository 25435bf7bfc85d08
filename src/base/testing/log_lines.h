// The log lines written while one of these lives, for tests that check what
// the code logged.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/log.h"

namespace tandrel::base::testing {

class LogLines : public base::LogOutput {
 public:
  LogLines() { base::SetLogOutput(this); }
  ~LogLines() override { base::SetLogOutput(nullptr); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    text_ += line;
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

}  // namespace tandrel::base::testing
