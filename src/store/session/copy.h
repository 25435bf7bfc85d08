// A guest's copy of a hosted project: an ordinary store opened in copy mode,
// without triggers or foreign-key enforcement, that refuses every write but
// the rows its room sends and fetches missing blobs from the room.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/engine/tx.h"
#include "store/session/changes.h"
#include "store/store.h"

namespace tandrel::store {

// Opens or creates the copy; every trigger, also one a migration just made, is
// dropped at each open, and replica_state made when missing.
base::Result<std::shared_ptr<Store>> OpenCopy(const base::Context& ctx, std::string_view db_path,
                                              std::string_view blob_dir, Fetch fetch);
// One batch of the room's rows in one transaction, all or nothing.
base::Status ApplyChanges(const base::Context& ctx, Store& store, const std::vector<LiveRow>& rows);

// One row: an absent doc deletes it, a doc replaces it whole.
base::Status applyRow(Tx& tx, std::string_view table, std::string_view key,
                      const std::optional<std::string>& doc);

// The write the copy's loaders and ApplyChanges make: it passes the copy's refusal.
base::Status applyTx(const base::Context& ctx, Store& store, TxFunc fn);

}  // namespace tandrel::store
