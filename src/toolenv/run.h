// The bounded runner every probe, version query and utility command of the
// tool environment goes through: a time limit, 16 MiB per output stream, and
// a process group that is ended whole when either runs out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "toolenv/credentials.h"

namespace tandrel::toolenv {

// The cap on what is kept of each output stream.
inline constexpr int64_t kOutputCap = 16 << 20;

struct RunResult {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<base::Error> err;  // none on success
  bool timed_out = false;
  bool output_cap = false;
  std::chrono::nanoseconds duration{0};

  // The error's message, then ": " and the first line of standard error made
  // safe, when there is one.
  std::string describeFailure(const EnvMap& env) const;
};

// Runs path with args (its first command-line word is name) with exactly env,
// in folder when that is an absolute path naming a folder (else "/"), for at
// most `limit`. Errors: "printed more than 16 MiB", "timed out after 20s",
// the start error, or the exit ("exit status 3").
RunResult runAs(std::string_view name, std::chrono::nanoseconds limit,
                const std::vector<std::string>& env, std::string_view folder,
                std::string_view path, const std::vector<std::string>& args);

}  // namespace tandrel::toolenv
