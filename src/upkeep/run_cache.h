// Keeping the run cache small: the job folders capture jobs write there, the
// traces of runs that ended, and a capture's output folder once it is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/json_codec.h"
#include "base/result.h"

namespace tandrel::upkeep {

struct RunCacheOptions {
  std::string Keep;                   // one job folder that counts as active
  std::set<std::string> Active;       // run folders whose ingest is running
  int KeepLast = 0;                   // 0 means 2
  std::chrono::nanoseconds MaxAge{};  // 0 means 7 days; negative: no age rule
  std::chrono::nanoseconds RecentAge{};  // 0 means 1 hour
  bool All = false;
  bool DryRun = false;
  std::chrono::system_clock::time_point Now{};  // zero: the clock
};

struct RunCachePruned {
  int64_t Jobs = 0;
  int64_t Traces = 0;
  int64_t Bytes = 0;
  bool operator==(const RunCachePruned&) const = default;
};
TANDREL_JSON_DECLARE(RunCachePruned);

// Removes the job folders below root that are neither active nor among the
// newest KeepLast, strips ended traces from the kept ones and removes empty
// folders. The first failure to remove a job folder is the error, with the
// counts as its payload (base::As<RunCachePruned>).
base::Result<RunCachePruned> PruneRunCache(std::string_view root, const RunCacheOptions& options);

// Whether the trace file's last complete line is an end record; read from the
// end in doubling steps from 4 KiB. Every problem answers false.
bool TraceEnded(std::string_view path);

// Tidies one capture's output folder below root, then prunes the run cache.
// Only logs.
void CleanupCaptureOutDir(std::string_view root, std::string_view out_dir, bool finished);

// Whether target is folder or lies below it, lexically or once both are
// resolved through links.
bool sameOrWithin(std::string_view folder, std::string_view target);

}  // namespace tandrel::upkeep
