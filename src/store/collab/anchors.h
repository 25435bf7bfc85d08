// Anchors that fix a comment to source code, with their fixed origin, their
// current place and the history of its changes; the hand-off records of agent
// runs; and the capture runs any hand-off cites as evidence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "model/collab.h"

namespace tandrel::store {

class Store;

// An agent run's record is a hand-off whose id and state both begin so.
inline constexpr std::string_view kAgentRunPrefix = "run_";

// The new current place of one anchor.
struct AnchorUpdate {
  std::string AnchorID;
  model::AnchorCurrent Current;
  bool operator==(const AnchorUpdate&) const = default;
};
TANDREL_JSON_DECLARE(AnchorUpdate);

// Stored only when its comment exists ("%w: comment %s" over ErrNotFound
// otherwise); an empty id, role, granularity or current place gets its
// default. The argument's history is not stored.
base::Result<model::Anchor> AddAnchor(const base::Context& ctx, Store& store,
                                      model::Anchor anchor);
// Replaces current places, keeping each former one in the history when path,
// lines, state or stage changed; the number of anchors updated.
base::Result<int64_t> UpdateAnchors(const base::Context& ctx, Store& store,
                                    std::vector<AnchorUpdate> updates);
base::Status UpdateAnchorCurrent(const base::Context& ctx, Store& store,
                                 std::string_view anchor_id, model::AnchorCurrent current);
// With its current place and its history, oldest first.
base::Result<model::Anchor> GetAnchor(const base::Context& ctx, Store& store,
                                      std::string_view anchor_id);
// The comment's anchors, or every anchor for an empty id, in insertion order.
base::Result<std::vector<model::Anchor>> ListAnchors(const base::Context& ctx, Store& store,
                                                     std::string_view comment_id);

// Inserts or replaces the record whole; its comment links are those of its
// comment ids that name existing comments, while the document keeps them all.
base::Status PutAgentRun(const base::Context& ctx, Store& store, model::Handoff run);
base::Result<std::vector<model::Handoff>> ListAgentRuns(const base::Context& ctx, Store& store);
// The capture runs every hand-off's evidence cites ("run:<id>", "verify-run:<id>").
base::Result<std::unordered_set<std::string>> AgentRuns(const base::Context& ctx, Store& store);

}  // namespace tandrel::store
