/*
 * Opens a store file as a copy without triggers or foreign-key checks and writes a room's rows
 * into it. Batches and single rows meet in applyOne, which looks up the live table, checks the key
 * object and runs a delete or a replace. ApplyChanges sends its batch through applyTx, so one bad
 * row undoes them all, while applyRow works in the transaction of its caller.
 */
#include "store/session/copy.h"

#include <map>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "store/internal/raw.h"
#include "store/session/live.h"
#include "store/session/snapshot.h"

namespace tandrel::store {

namespace {

const base::Error kNotSessionTable = base::Error("not a table that changes in a session");
const base::Error kBadKey = base::Error("its key isn't the table's");
const base::Error kBadRow = base::Error("its row isn't JSON");

// Gives up a store that was opened but not set up; a failure to close is joined to the first error
// instead of hiding it.
base::Error closeWith(Store& s, base::Error err) {
  if (auto closed = s.Close(); !closed) return base::Join({std::move(err), closed.error()});
  return err;
}

// The statements of one table, built once a batch.
struct tableSQL {
  std::string remove;
  std::string replace;
};

// Both statements bind one JSON text as ?1. For handoffs the replace reads INSERT OR REPLACE INTO
// "handoffs" ("no", ...) VALUES (?1 ->> '$.no', ...). A member the document lacks comes out as
// NULL, which a NOT NULL column then refuses.
base::Result<tableSQL> sqlOf(Tx& tx, const LiveTable& live) {
  const QueryFunc query = txQuery(tx);
  auto cols = TRY(columnsOf(query, live.name));
  tableSQL out;
  const std::string table = quoteIdent(live.name);
  out.remove = "DELETE FROM " + table + " WHERE " + keyMatch(live.key, 1);
  std::string names, values;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i > 0) {
      names += ", ";
      values += ", ";
    }
    names += quoteIdent(cols[i].name);
    values += "?1 ->> '$." + cols[i].name + "'";
  }
  out.replace = "INSERT OR REPLACE INTO " + table + " (" + names + ") VALUES (" + values + ")";
  return out;
}

base::Status applyOne(Tx& tx, std::map<std::string, tableSQL, std::less<>>& built,
                      std::string_view table, std::string_view key,
                      const std::optional<std::string>& doc) {
  const LiveTable* live = findLive(table);
  if (!live) return base::Fail(kNotSessionTable);
  auto parsed = nlohmann::json::parse(key, nullptr, false);
  // An array has a size too, so the object test is needed. The key {"no":1,"id":"h_1"} has two
  // members where handoffs has one key column, and is refused before any SQL runs.
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != live->key.size())
    return base::Fail(kBadKey);
  auto it = built.find(table);
  if (it == built.end()) it = built.emplace(std::string(table), TRY(sqlOf(tx, *live))).first;
  if (!doc) {
    // Deleting a row that is not there matches nothing and still succeeds.
    TRY(tx.Exec({it->second.remove, {Arg(key)}}));
    return base::Ok();
  }
  // SQLite refuses a document that is not JSON while it reads the members;
  // telling that refusal apart costs a look only when the insert failed.
  auto done = tx.Exec({it->second.replace, {Arg(*doc)}});
  if (done) return base::Ok();
  auto valid = TRY(tx.Query("SELECT json_valid(?1)", {Arg(*doc)}));
  if (num(valid.Values[0][0]) != 1) return base::Fail(kBadRow);
  return base::Fail(done.error());
}

}  // namespace

// Sends an op of its own because an opened copy refuses writeTx; the apply flag is what sets this
// op apart.
base::Status applyTx(const base::Context& ctx, Store& store, TxFunc fn) {
  auto op = std::make_shared<writeOp>();
  op->ctx = ctx;
  op->tx = std::move(fn);
  op->apply = true;
  TRY(dbOf(store).send(op));
  return base::Ok();
}

base::Result<std::shared_ptr<Store>> OpenCopy(const base::Context& ctx, std::string_view db_path,
                                              std::string_view blob_dir, Fetch fetch) {
  if (!fetch) return base::Fail(base::Error("store: a copy needs a blob fetch"));
  auto s = TRY(Store::openAt(ctx, db_path, blob_dir, OpenMode::kCopy));
  if (auto st = dbOf(*s).writeBare(ctx, "PRAGMA foreign_keys=OFF"); !st)
    return base::Fail(closeWith(*s, base::Errorf("store: the copy's pragmas: %w", st.error())));
  auto st = dbOf(*s).writeTx(ctx, [](Tx& tx) -> base::Status {
    Rows dropped;
    TRY_STATUS(dropSnapshotTriggers(tx, dropped));
    // The check on id allows one row at most, and IF NOT EXISTS keeps that row through a reopen.
    TRY(tx.Exec({"CREATE TABLE IF NOT EXISTS replica_state (id INTEGER PRIMARY KEY CHECK (id = 1), "
                 "generation TEXT NOT NULL, epoch INTEGER NOT NULL)",
                 {}}));
    return base::Ok();
  });
  if (!st)
    return base::Fail(closeWith(*s, base::Errorf("store: drop the copy's triggers: %w", st.error())));
  StoreInternals::setFetch(*s, std::move(fetch));
  return s;
}

base::Status applyRow(Tx& tx, std::string_view table, std::string_view key,
                      const std::optional<std::string>& doc) {
  std::map<std::string, tableSQL, std::less<>> built;
  return applyOne(tx, built, table, key, doc);
}

base::Status ApplyChanges(const base::Context& ctx, Store& store, const std::vector<LiveRow>& rows) {
  return applyTx(ctx, store, [&](Tx& tx) -> base::Status {
    // Shared by the whole batch, so a table's columns are read once however many of its rows
    // follow. Rows go in as listed, and the last one for a key wins.
    std::map<std::string, tableSQL, std::less<>> built;
    for (const auto& r : rows) {
      auto st = applyOne(tx, built, r.Table, r.Key, r.Doc);
      if (!st) return base::Fail(base::Errorf("store: apply a %q row: %w", r.Table, st.error()));
    }
    return base::Ok();
  });
}

}  // namespace tandrel::store
