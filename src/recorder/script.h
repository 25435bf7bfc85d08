// Running a project's capture command against a recording daemon of its own:
// the command's environment, its output tail, and the live landing of the run
// folders it writes, then one result with the runs recorded both ways.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "ingest/run.h"
#include "recorder/driver.h"
#include "recorder/session.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::recorder {

struct ScriptOptions {
  std::string RepoRoot;
  std::string WorkDir;  // empty: RepoRoot
  std::vector<std::string> Command;
  std::shared_ptr<store::Store> Store;  // with it, the run folders land live
  std::string CacheDir;
  std::string Commit;
  std::vector<std::string> AllowedHosts;
  bool DiffScoped = false;
  std::vector<std::string> AffectedJourneys;
  std::vector<std::string> ChangedFiles;
  std::string BrowserPath;
  std::string CEFHost;
  std::shared_ptr<recorder::Driver> Driver;
  std::vector<std::string> Env;  // NAME=value; empty: this process's environment
  std::chrono::nanoseconds Timeout{0};  // zero or less: 15 minutes
  std::function<void(const std::string&)> OnLine;  // each line as it enters the tail
};

struct ScriptSummary {
  int64_t Runs = 0;
  int64_t Steps = 0;
  int64_t FailedSteps = 0;
  int64_t FailedRuns = 0;
  std::string FirstFailure;
};

struct ScriptResult {
  int ExitCode = 0;
  std::vector<FinishResult> Runs;
  std::vector<ingest::Result> IngestedRuns;
  // Runs of run folders the store already held (sent again, so not applied).
  std::vector<std::string> ResentRuns;
  std::vector<std::string> LogTail;
  std::chrono::nanoseconds Duration{0};

  ScriptSummary Summary() const;
};

// The failed steps and runs as one message; Ok when there are none.
base::Status FailureErr(const ScriptSummary& s);

// The result is complete (runs, tail, exit code) even when an error comes back.
struct ScriptOutcome {
  ScriptResult Result;
  base::Status Err;
};
ScriptOutcome RunScript(const base::Context& ctx, const ScriptOptions& opts);

// The base environment (this process's when empty) without the names set here
// and without credentials (TANDREL_ settings pass unchecked), then the set
// variables that are not empty.
std::vector<std::string> buildSafeScriptEnv(const std::vector<std::string>& base,
                                            const std::map<std::string, std::string>& set);
// The value of the last PATH entry, in any letter case.
std::string envPath(const std::vector<std::string>& env);
// A bare program name looked up on the environment's PATH; a path unchanged.
base::Result<std::string> resolveScriptProgram(std::string_view program, const std::vector<std::string>& env);

// The last lines of the command's output, each at most 500 bytes and a cut mark.
class tailRing {
 public:
  explicit tailRing(std::function<void(const std::string&)> on_line) : on_line_(std::move(on_line)) {}
  void Write(std::string_view bytes);
  void flush();
  std::vector<std::string> lines() const;

 private:
  void pushLocked(std::string line);

  mutable std::mutex mu_;
  std::string buf_;
  std::vector<std::string> kept_;
  std::function<void(const std::string&)> on_line_;
};

}  // namespace tandrel::recorder
