// What the captures reach and how current they are: the commits they were
// made at against HEAD, the code run most often, and the tracked source files
// no captured step ran.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "behavior/index.h"
#include "model/capture.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::behavior {

struct CaptureFreshness {
  std::vector<std::string> Commits;  // newest first
  std::string HeadCommit;            // "" when no repository or HEAD unreadable
  int64_t CommitsBehind = -1;        // -1 unknown; 501 means more than 500
  bool Stale = false;
};
TANDREL_JSON_DECLARE(CaptureFreshness);

// Runs oldest first. None when no run names a usable commit; git failures
// only leave fields unknown.
std::optional<CaptureFreshness> InspectFreshnessRuns(const base::Context& ctx,
                                                     std::string_view repo_dir,
                                                     const std::vector<model::Run>& runs);
// None without an index.
std::optional<CaptureFreshness> InspectFreshness(const base::Context& ctx,
                                                 std::string_view repo_dir, const Index* index);

struct HotCodeOptions {
  std::string Tier;
  std::string Repo;
  int64_t SampleSteps = 0;  // 0 or less for 200; at most 500
  int64_t Limit = 0;        // 0 or less for 40
};

struct HotCodeEntry {
  std::string Repo;
  std::string File;
  std::string Symbol;
  std::string Tier;
  std::string Source;
  int64_t StepsHit = 0;
  double StepShare = 0;
  double AvgLines = 0;
  int64_t TotalLines = 0;
};
TANDREL_JSON_DECLARE(HotCodeEntry);

struct HotCodeResult {
  int64_t StepsSampled = 0;
  int64_t TotalSteps = 0;
  bool Sampled = false;
  // In the store's ranking order; absent when the project has no steps.
  std::optional<std::vector<HotCodeEntry>> Entries;
};
TANDREL_JSON_DECLARE(HotCodeResult);

// The index may be null.
base::Result<HotCodeResult> HotCode(const base::Context& ctx, store::Store& store,
                                    const Index* index, const HotCodeOptions& options);

struct DarkFilesOptions {
  std::string Prefix;
  std::string Repo;
  bool IncludeTests = false;
  bool Exact = false;
  int64_t Limit = 0;  // 0 or less for 100
};

struct DarkFilesResult {
  std::string Commit;
  int64_t StepsScanned = 0;
  int64_t TotalSteps = 0;
  bool Exact = false;
  int64_t TotalSourceFiles = 0;
  int64_t CoveredFiles = 0;
  int64_t DarkCount = 0;
  int64_t More = 0;
  std::vector<std::string> Dark;  // ascending, at most the limit
  std::vector<std::string> UnreachedRoutes;
};
TANDREL_JSON_DECLARE(DarkFilesResult);

// A folder prefix stays inside the repository by Windows' local-path rules,
// held on every platform so a repository gets the same answer everywhere.
bool ValidDarkPrefix(std::string_view prefix);

// The index may be null.
base::Result<DarkFilesResult> DarkFiles(const base::Context& ctx, store::Store& store,
                                        const Index* index, std::string_view repo_dir,
                                        const DarkFilesOptions& options);

// Every operation's first step on each platform, every screen's best step,
// then an even sample of the rest, up to limit distinct ids.
std::vector<std::string> coverageStepIDs(const Index& index, int64_t limit);
bool isSourceFile(std::string_view path);
bool isSkippedDir(std::string_view path);
bool isTestFile(std::string_view path);

}  // namespace tandrel::behavior
