// Garbage collection of the data and cache folders: what nothing needs any
// more is removed (or, in a dry run, counted) and reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json_codec.h"
#include "base/result.h"
#include "coreproc/trust_store.h"
#include "upkeep/joined/dir_stats.h"
#include "upkeep/run_cache.h"

namespace tandrel::upkeep {

struct GCOptions {
  std::string DataDir;   // empty: paths::DataDir()
  std::string CacheDir;  // empty: paths::CacheDir()
  bool DryRun = false;
  bool CacheOnly = false;
  bool Vacuum = false;
  bool PruneEmptyProjects = false;
  bool PruneGrants = false;
  bool AllCache = false;
  std::chrono::system_clock::time_point Now{};  // zero: the clock
};

struct RemovedItem {
  std::string Path;
  std::string Kind;
  int64_t Bytes = 0;
  bool operator==(const RemovedItem&) const = default;
};
TANDREL_JSON_DECLARE(RemovedItem);

struct PrunedCount {
  int64_t Count = 0;
  int64_t Bytes = 0;
  bool operator==(const PrunedCount&) const = default;
};
TANDREL_JSON_DECLARE(PrunedCount);

struct ProjectGC {
  std::string ID;
  std::string Name;
  int64_t BytesBefore = 0;
  int64_t BytesAfter = 0;
  int64_t SweptBlobs = 0;
  int64_t SweptBytes = 0;
  int64_t AnchorBlobs = 0;
  int64_t AnchorBytes = 0;
  bool Vacuumed = false;
  int64_t DBFreeBytes = 0;
  std::string Skipped;
  bool RemovedEmpty = false;
  bool operator==(const ProjectGC&) const = default;
};
TANDREL_JSON_DECLARE(ProjectGC);

struct GCReport {
  std::string DataDir;
  std::string CacheDir;
  bool DryRun = false;
  int64_t DataBytesBefore = 0;
  int64_t DataBytesAfter = 0;
  int64_t CacheBytesBefore = 0;
  int64_t CacheBytesAfter = 0;
  bool AuthorKeyMigrated = false;
  std::vector<RemovedItem> LegacyRemoved;
  std::vector<RemovedItem> StrayProjects;
  joined::Pruned LegacyJoined;
  joined::Pruned Joined;
  RunCachePruned Runs;
  std::vector<ProjectGC> Projects;
  PrunedCount Thumbs;
  PrunedCount Components;
  PrunedCount AgentInstalls;  // staging folders of agent installs that were killed
  coreproc::GrantsPruned Grants;
  int64_t FreedBytes = 0;
  std::vector<std::string> Warnings;
};
TANDREL_JSON_DECLARE(GCReport);

// Never fails as a whole: each failed step is a line of Warnings. The status
// is ctx's error when the collection was cut short between two steps; the
// report then tells what was done up to there.
std::pair<GCReport, base::Status> GC(const base::Context& ctx, const GCOptions& options);

}  // namespace tandrel::upkeep
