/*
 * Loads a stream of snapshot parts into a guest copy inside one transaction. ReplaceReplica
 * empties the loadable tables, inserts the parts directly and writes the stamp last.
 * RefreshReplica first compares the stamp, then collects the parts in temporary tables from
 * stageReplicaTable and lets reconcile carry the differences into the main tables. Both go through
 * load, which lets the stream be consumed by one run of the transaction only.
 */
#include "store/session/replica.h"

#include <algorithm>

#include "base/format.h"
#include "store/internal/raw.h"
#include "store/session/copy.h"
#include "store/session/transfer.h"

namespace tandrel::store {

namespace {

// The refresh set: the live tables in their order, then "blobs".
std::vector<std::string> refreshSet() {
  std::vector<std::string> out;
  for (const auto& t : LiveTables()) out.push_back(t.name);
  // replicaLiveTable accepts these same names, so parts from SnapshotLive each find a staged
  // table.
  out.push_back("blobs");
  return out;
}

// A loader's transaction reads a stream once; a busy retry would load its rest only.
base::Status load(const base::Context& ctx, Store& store, const TxFunc& fn) {
  // Kept outside the transaction function so that it survives a retry: the first run sets it, and
  // a second run fails before it touches the half-read stream.
  bool ran = false;
  return applyTx(ctx, store, [&](Tx& tx) -> base::Status {
    if (ran) return base::Fail(ErrStreamRetried);
    ran = true;
    return fn(tx);
  });
}

// An empty each, passed as {}, leaves the items as they are.
std::string joined(const std::vector<std::string>& items, std::string_view sep,
                   const std::function<std::string(const std::string&)>& each) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += each ? each(items[i]) : items[i];
  }
  return out;
}

}  // namespace

base::Result<ReplicaStamp> ReadReplicaStamp(const base::Context& ctx, Store& store) {
  Rows rows = TRY(dbOf(store).query(ctx, "SELECT generation, epoch FROM replica_state WHERE id = 1"));
  // Without a row the stamp has an empty generation, which RefreshReplica refuses.
  if (rows.Values.empty()) return ReplicaStamp{};
  return ReplicaStamp{str(rows.Values[0][0]), static_cast<uint64_t>(num(rows.Values[0][1]))};
}

// Checks the names against the real tables before they reach the SQL. Columns may be a subset or
// in another order, since the insert names them; a refresh is stricter and wants the exact list.
base::Status insertCopyPart(Tx& tx, const std::map<std::string, std::vector<column>>& tables,
                            const SnapshotPart& part) {
  auto it = tables.find(part.Table);
  if (it == tables.end()) return base::Fail(base::Error("the copy has no such table"));
  for (const auto& name : part.Columns) {
    const bool known = std::ranges::any_of(it->second, [&](const column& c) { return c.name == name && !c.blob; });
    if (!known) return base::Fail(base::Errorf("the copy has no column %q", name));
  }
  return insertSnapshotRows(tx, part.Table, part.Columns, part.Rows);
}

base::Status ReplaceReplica(const base::Context& ctx, Store& store, const ReplicaStamp& stamp,
                            const NextFunc& next) {
  return load(ctx, store, [&](Tx& tx) -> base::Status {
    auto tables = TRY(snapshotTables(tx));
    // The deletes share the transaction with the inserts, so a failure in a later part brings the
    // old rows back.
    for (const auto& [name, cols] : tables) TRY(tx.Exec({"DELETE FROM " + quoteIdent(name), {}}));
    TRY_STATUS(readSnapshot(next, [&](SnapshotPart part) -> base::Status {
      auto st = insertCopyPart(tx, tables, part);
      if (!st) return base::Fail(base::Errorf("store: load %q: %w", part.Table, st.error()));
      return base::Ok();
    }));
    // The fixed id 1 keeps a single row, which RefreshReplica relies on when it requires exactly
    // one.
    TRY(tx.Exec({"INSERT OR REPLACE INTO replica_state (id, generation, epoch) VALUES (1, ?, ?)",
                 {Arg(stamp.Generation), Arg(stamp.Epoch)}}));
    return base::Ok();
  });
}

base::Result<replicaTable> stageReplicaTable(Tx& tx, std::string_view table) {
  const QueryFunc query = txQuery(tx);
  auto cols = TRY(columnsOf(query, table));
  replicaTable out;
  out.stage = "replica_" + std::string(table);
  std::vector<std::string> selected;
  for (const auto& c : cols) {
    if (!c.blob) {
      out.columns.push_back(c.name);
      selected.push_back(quoteIdent(c.name));
    }
    if (c.key) out.keys.push_back(quoteIdent(c.name));
  }
  // Without keys, reconcile would have no condition to pair staged rows with main rows.
  if (out.keys.empty()) return base::Fail(base::Error("a live replica table needs a primary key"));
  const std::string stage = quoteIdent(out.stage);
  // WHERE 0 copies the column list but no rows.
  TRY(tx.Exec({"CREATE TEMP TABLE " + stage + " AS SELECT " +
                   joined(selected, ", ", {}) + " FROM main." +
                   quoteIdent(table) + " WHERE 0",
               {}}));
  // CREATE TABLE AS carries over no constraints. This index makes a key sent twice fail on insert,
  // and serves reconcile's lookups by key.
  TRY(tx.Exec({"CREATE UNIQUE INDEX temp." + quoteIdent(out.stage + "_key") + " ON " + stage + " (" +
                   joined(out.keys, ", ", {}) + ")",
               {}}));
  return out;
}

// Deletes main rows whose key is not staged, then writes staged rows that have no identical main
// row. With main 1:a, 2:b, 3:c and staged 1:a, 2:x, 4:d, row 3 is deleted, 2 and 4 are written and
// 1 is untouched.
base::Status reconcile(Tx& tx, const replicaTable& staged, std::string_view table) {
  const std::string main = "main." + quoteIdent(table), stage = "temp." + quoteIdent(staged.stage);
  auto same = [](const std::vector<std::string>& cols) {
    // IS treats two nulls as equal; with "=" a row holding a null would never match itself and
    // would be rewritten on each refresh.
    return joined(cols, " AND ", [](const std::string& c) { return "m." + c + " IS s." + c; });
  };
  std::vector<std::string> quoted;
  for (const auto& c : staged.columns) quoted.push_back(quoteIdent(c));
  const std::string list = joined(quoted, ", ", {});
  TRY(tx.Exec({"DELETE FROM " + main + " AS m WHERE NOT EXISTS (SELECT 1 FROM " + stage +
                   " AS s WHERE " + same(staged.keys) + ")",
               {}}));
  TRY(tx.Exec({"INSERT OR REPLACE INTO " + main + " (" + list + ") SELECT " + list + " FROM " +
                   stage + " AS s WHERE NOT EXISTS (SELECT 1 FROM " + main + " AS m WHERE " +
                   same(staged.keys) + " AND " + same(quoted) + ")",
               {}}));
  // Frees the name, so a later refresh on the same connection can stage the table again.
  TRY(tx.Exec({"DROP TABLE " + stage, {}}));
  return base::Ok();
}

base::Status RefreshReplica(const base::Context& ctx, Store& store, const ReplicaStamp& stamp,
                            const NextFunc& next) {
  return load(ctx, store, [&](Tx& tx) -> base::Status {
    // The stamp is checked before the first part is read, inside the transaction that will write.
    Rows held = TRY(tx.Query("SELECT generation, epoch FROM replica_state"));
    if (held.Values.size() != 1 || stamp.Generation.empty() ||
        str(held.Values[0][0]) != stamp.Generation ||
        static_cast<uint64_t>(num(held.Values[0][1])) != stamp.Epoch)
      return base::Fail(ErrReplicaStale);
    const auto tables = refreshSet();
    std::map<std::string, replicaTable> staged;
    // All tables are staged up front, so a table that receives no part stays empty here and its
    // main rows are deleted.
    for (const auto& t : tables) staged[t] = TRY(stageReplicaTable(tx, t));
    TRY_STATUS(readSnapshot(next, [&](SnapshotPart part) -> base::Status {
      auto it = staged.find(part.Table);
      if (it == staged.end() || part.Columns != it->second.columns)
        return base::Fail(base::Errorf("store: invalid live snapshot of %q", part.Table));
      return insertSnapshotRows(tx, it->second.stage, part.Columns, part.Rows);
    }));
    // Starts only after the stream has ended, because a row missing from a partly filled stage
    // would be taken for a deleted one.
    for (const auto& t : tables) {
      auto st = reconcile(tx, staged[t], t);
      if (!st) return base::Fail(base::Errorf("store: refresh %q: %w", t, st.error()));
    }
    return base::Ok();
  });
}

}  // namespace tandrel::store
