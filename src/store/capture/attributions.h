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

// Inside the package: the write half, run inside an ingest batch's transaction.
base::Status insertAttributionsTx(Store& store, Tx& tx,
                                  const std::vector<model::Attribution>& attributions);

// The read half, shared with the behaviour queries and code impact.

// The select list and joins every read of attribution rows uses; conditions
// follow as " WHERE ...", then " ORDER BY a.no".
// The SELECT of attribution rows with their targets and lines, before any
// condition; decodeAttributions reads its rows.
const std::string& attributionSelect();

// Rows of attributionSelect as records; an absent commit becomes the run's.
base::Result<std::vector<model::Attribution>> decodeAttributions(const base::Context& ctx,
                                                                 Store& store, const Rows& rows);
// The code-target condition of the filter's Tiers, File, Symbol, Repo, Source,
// Flags and ExcludeFlags, or "" with no parameters when none is set.
base::Result<std::pair<std::string, std::vector<Arg>>> targetFilterClause(
    const AttributionFilter& filter);

// The flags list as one text, and back.
std::string joinFlags(const std::vector<std::string>& flags);
std::vector<std::string> splitFlags(std::string_view text);
// A lines text read leniently: the entries of pieces that do not parse are skipped.
std::vector<model::LineHit> storedLines(std::string_view text);
// A JSON string of text: plain printable ASCII copied, anything else encoded.
void appendJSONString(std::string& buf, std::string_view text);
// One attribution row as a 7-element array.
void appendAttrTuple(std::string& buf, int64_t step_no, int64_t target_no, int64_t lines_no,
                     const model::Attribution& a, std::string_view commit);

}  // namespace tandrel::store
