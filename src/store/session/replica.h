// A guest copy loaded from the room's parts: replaced whole, or refreshed over
// its live set, writing only the rows that differ, when its stamp says it
// already holds the room's captured rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/engine/tx.h"
#include "store/session/snapshot.h"
#include "store/store.h"

namespace tandrel::store {

// Which captured rows a copy holds: those of the room's generation at its epoch.
// An empty generation: no stamp.
struct ReplicaStamp {
  std::string Generation;
  uint64_t Epoch = 0;
  bool operator==(const ReplicaStamp&) const = default;
};

inline const base::Error ErrReplicaStale = base::Sentinel("the copy does not hold these captured rows");

// The stamp of the last completed replace, through the readers.
base::Result<ReplicaStamp> ReadReplicaStamp(const base::Context& ctx, Store& store);
// Every loadable table emptied and filled from next; the stamp written.
base::Status ReplaceReplica(const base::Context& ctx, Store& store, const ReplicaStamp& stamp,
                            const NextFunc& next);
// The live tables and "blobs" staged from next and reconciled; only with a
// matching stamp, which stays.
base::Status RefreshReplica(const base::Context& ctx, Store& store, const ReplicaStamp& stamp,
                            const NextFunc& next);

// One staged table of a refresh.
struct replicaTable {
  std::string stage;                 // "replica_" and the table's name
  std::vector<std::string> columns;  // without blob columns, unquoted
  std::vector<std::string> keys;     // the primary key, quoted
};

base::Result<replicaTable> stageReplicaTable(Tx& tx, std::string_view table);
// The main table made to hold exactly the staged rows, writing only those that differ.
base::Status reconcile(Tx& tx, const replicaTable& staged, std::string_view table);
base::Status insertCopyPart(Tx& tx, const std::map<std::string, std::vector<column>>& tables,
                            const SnapshotPart& part);

}  // namespace tandrel::store
