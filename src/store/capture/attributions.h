// Attributions kept normalised: each row names an interned step key, code
// target and lines text by number, and its own commit only where it differs
// from its run's. Written inside an ingest batch, read back as records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "model/capture.h"
#include "store/engine/sqlite.h"
#include "store/engine/tx.h"

namespace tandrel::store {

class Store;

// An empty field, or an empty list, sets no condition. Every entry of Flags
// must be present and none of ExcludeFlags; Limit and Offset 0 cut nothing.
struct AttributionFilter {
  std::string StepID;
  std::string RunID;
  std::string File;
  std::string Symbol;
  std::string Repo;
  std::string Source;
  std::vector<std::string> Tiers;
  std::vector<std::string> Flags;
  std::vector<std::string> ExcludeFlags;
  int64_t Limit = 0;
  int64_t Offset = 0;
};

// The flag that marks accessor code; the summary counts it as hidden.
inline constexpr std::string_view kFlagAccessor = "accessor";

struct AttributionSummary {
  int64_t Total = 0;
  std::unordered_map<std::string, int64_t> ByTier;
  std::unordered_map<std::string, int64_t> BySource;
  int64_t Hidden = 0;  // attributions flagged "accessor"
  bool operator==(const AttributionSummary&) const = default;
};
TANDREL_JSON_DECLARE(AttributionSummary);

// In insertion order; Limit and Offset page that order.
base::Result<std::vector<model::Attribution>> ListAttributions(const base::Context& ctx,
                                                               Store& store,
                                                               const AttributionFilter& filter);
// The same rows with the filter's Repo matched exactly, an empty one too (the
// rows that name no repository). Rows are decoded as they are read, so a
// large answer takes little more memory than its records. Room for expected
// records is made first: a caller reading the same rows again passes the
// count it got last time, and a large answer then lands in one block
// without growing into it.
base::Result<std::vector<model::Attribution>> ListRepoAttributions(
    const base::Context& ctx, Store& store, const AttributionFilter& filter,
    size_t expected = 0);
// The step's attributions (the filter's own StepID ignored), paged in
// insertion order and then sorted stably by tier.
base::Result<std::vector<model::Attribution>> StepAttributions(const base::Context& ctx,
                                                               Store& store,
                                                               std::string_view step_id,
                                                               const AttributionFilter& filter);
base::Result<AttributionSummary> StepAttributionSummary(const base::Context& ctx, Store& store,
                                                        std::string_view step_id);

// "handler" 0, "state", "presenter", "composable", "shell", "async", "server"
// 6; any other tier 7.
int tierRank(std::string_view tier);
// Sorts stably by tierRank.
void sortByTier(std::vector<model::Attribution>& list);

}  // namespace tandrel::store
