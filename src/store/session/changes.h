// The side of a store that hosts a room: the change log of the live tables,
// armed and disarmed, taken in batches as row documents, and the epoch that
// every change of the captured data raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/store.h"

namespace tandrel::store {

// One changed row, in the room's Row form.
struct LiveRow {
  std::string Table;
  std::string Key;                 // the key object, as the log holds it
  std::optional<std::string> Doc;  // the row document; none when the row is gone
  bool operator==(const LiveRow&) const = default;
};

struct Changes {
  uint64_t Epoch = 0;  // read in the take's transaction
  std::vector<LiveRow> Rows;
  bool More = false;  // the log held more entries than were taken
};

// Arms the log from an empty one (and makes session_edits on first use).
base::Status StartChanges(const base::Context& ctx, Store& store);
// Disarms the log and empties it.
base::Status StopChanges(const base::Context& ctx, Store& store);
base::Result<uint64_t> Epoch(const base::Context& ctx, Store& store);
// At most max log entries, one row per distinct row, its document read now;
// the taken entries go with the take. Entries of tables that are not live
// (nothing reads them) go with every take that takes anything.
base::Result<Changes> TakeChanges(const base::Context& ctx, Store& store, uint64_t max);

}  // namespace tandrel::store
