// Pruning a joined-rooms cache: temporary copies and old orphans go, idle
// rooms beyond the limits are evicted, rooms in use or with unsent edits stay.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "upkeep/joined/dir_stats.h"

namespace tandrel::upkeep::joined {

struct PruneOptions {
  int Keep = 0;                       // rooms kept at most; 0 means 3
  int64_t MaxBytes = 0;               // 0 means 2 GiB
  std::chrono::nanoseconds MaxAge{};  // 0 means 14 days
  std::chrono::nanoseconds OrphanAge{};  // 0 means 1 hour
  std::string Current;                // the caller's own room folder, never removed
  bool All = false;
  bool DryRun = false;
  TimePoint Now{};  // zero: the clock
};

PruneOptions withDefaults(PruneOptions o);

// The first removal failure is the error, with the counts as its payload
// (base::As<Pruned>); a missing folder gives zero counts.
base::Result<Pruned> Prune(std::string_view dir, const PruneOptions& options);

// Whether another handle holds the lease's first byte; the lease is never
// made here. A lease that cannot be opened (other than missing) is busy.
bool leaseBusy(std::string_view lease);

}  // namespace tandrel::upkeep::joined
