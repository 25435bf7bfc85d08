// A store's tables as a stream of parts: slices of one table's rows as compact
// JSON, the reader that cuts them, the statement that inserts one, and what
// the loaders of such a stream share.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/engine/tx.h"
#include "store/session/live.h"
#include "store/store.h"

namespace tandrel::store {

// One slice of one table; never empty.
struct SnapshotPart {
  std::string Table;
  std::vector<std::string> Columns;  // in the table's order, unquoted
  std::string Rows;                  // [[v, ...], ...] following Columns
  bool operator==(const SnapshotPart&) const = default;
};

using EmitFunc = std::function<base::Status(SnapshotPart)>;
using NextFunc = std::function<base::Result<SnapshotPart>()>;
using ApplyPartFunc = std::function<base::Status(SnapshotPart)>;

// The end of a part stream, as a next function reports it.
inline const base::Error ErrEOF = base::Sentinel("EOF");

// Every table that may travel, part by part, through the readers.
base::Status Snapshot(const base::Context& ctx, Store& store, const EmitFunc& emit);
// The same for the replica's live set (the live tables and "blobs").
base::Status SnapshotLive(const base::Context& ctx, Store& store, const EmitFunc& emit);
base::Status snapshot(const base::Context& ctx, Store& store, bool live, const EmitFunc& emit);
// One table in pages of 2000 rows, halved while a page's JSON passes 8 MiB.
base::Status snapshotTable(const base::Context& ctx, Store& store, std::string_view table,
                           const std::vector<column>& columns, bool rowid, const EmitFunc& emit);

bool replicaLiveTable(std::string_view name);

// A column read through an expression instead of its stored value (local
// paths stay home); an import applies it again to what it received.
struct Substitution {
  std::string table;
  std::string column;
  std::string expr;
};
const std::vector<Substitution>& snapshotSubstitutions();
// The engine's and the room machinery's own tables, which never travel.
bool snapshotSkipped(std::string_view name);

// Drops every trigger inside tx; read gets each trigger's name and CREATE
// statement (columns "name", "sql"), also when a drop fails.
base::Status dropSnapshotTriggers(Tx& tx, Rows& read);
// Every table that may receive parts, with all its columns.
base::Result<std::map<std::string, std::vector<column>>> snapshotTables(Tx& tx);
// Parts from next into apply until next gives ErrEOF.
base::Status readSnapshot(const NextFunc& next, const ApplyPartFunc& apply);
// The part's rows into table (quoted; a temporary table works too) in one statement.
base::Status insertSnapshotRows(Tx& tx, std::string_view table,
                                const std::vector<std::string>& columns, std::string_view rows);

}  // namespace tandrel::store
