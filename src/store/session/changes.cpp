#include "store/session/changes.h"

#include <limits>
#include <variant>

#include "base/format.h"
#include "store/internal/raw.h"
#include "store/session/live.h"

namespace tandrel::store {

namespace {

const base::Error kNoState = base::Sentinel("store: session_state is empty");

// "tbl IN ('comments', ...)": the live tables as SQL literals (no name holds a quote).
const std::string& liveList() {
  static const std::string list = [] {
    std::string s = "tbl IN (";
    for (size_t i = 0; i < LiveTables().size(); ++i) {
      if (i > 0) s += ", ";
      s += "'" + LiveTables()[i].name + "'";
    }
    return s + ")";
  }();
  return list;
}

base::Result<uint64_t> readEpoch(const base::Result<Rows>& rows) {
  if (!rows) return base::Fail(rows.error());
  if (rows->Values.empty()) return base::Fail(kNoState);
  return static_cast<uint64_t>(num(rows->Values[0][0]));
}

constexpr std::string_view kEpochSQL = "SELECT epoch FROM session_state WHERE id = 1";

}  // namespace

base::Status StartChanges(const base::Context& ctx, Store& store) {
  auto r = dbOf(store).write(
      ctx, {{"CREATE TABLE IF NOT EXISTS session_edits (author TEXT NOT NULL, edit_key TEXT NOT "
             "NULL, digest BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY (author, edit_key)) "
             "WITHOUT ROWID",
             {}},
            {"DELETE FROM session_log", {}},
            {"UPDATE session_state SET armed = 1", {}}});
  if (!r) return base::Fail(base::Errorf("store: arm the change log: %w", r.error()));
  return base::Ok();
}

base::Status StopChanges(const base::Context& ctx, Store& store) {
  auto r = dbOf(store).write(
      ctx, {{"UPDATE session_state SET armed = 0", {}}, {"DELETE FROM session_log", {}}});
  if (!r) return base::Fail(base::Errorf("store: disarm the change log: %w", r.error()));
  return base::Ok();
}

base::Result<uint64_t> Epoch(const base::Context& ctx, Store& store) {
  return readEpoch(dbOf(store).query(ctx, kEpochSQL));
}

base::Result<Changes> TakeChanges(const base::Context& ctx, Store& store, uint64_t max) {
  Changes out;
  auto st = dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    out = Changes{};
    out.Epoch = TRY(readEpoch(tx.Query(kEpochSQL)));
    // The take ends at the max-th live entry; one more tells whether more wait.
    // Past SQLite's range there is no limit and nothing more.
    const bool unbounded = max >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const int64_t limit = unbounded ? -1 : static_cast<int64_t>(max);
    const std::string live = " FROM session_log WHERE " + liveList();
    if (!unbounded) {
      Rows beyond = TRY(tx.Query("SELECT n" + live + " ORDER BY n LIMIT 1 OFFSET ?", {Arg(limit)}));
      out.More = !beyond.Values.empty();
    }
    Rows last = TRY(tx.Query("SELECT max(n) FROM (SELECT n" + live + " ORDER BY n LIMIT ?)", {Arg(limit)}));
    if (std::holds_alternative<std::monostate>(last.Values[0][0])) return base::Ok();
    const int64_t cut = num(last.Values[0][0]);
    // Each row once, at the place of its first entry.
    Rows entries = TRY(tx.Query("SELECT tbl, k" + live + " AND n <= ? GROUP BY tbl, k ORDER BY min(n)",
                                {Arg(cut)}));
    LiveDocQueries built;
    for (auto& e : entries.Values) {
      std::string table = str(e[0]);
      std::string key = str(e[1]);
      auto doc = TRY(liveDoc(tx, table, key, built));
      out.Rows.push_back({std::move(table), std::move(key), std::move(doc)});
    }
    TRY(tx.Exec({"DELETE FROM session_log WHERE n <= ?", {Arg(cut)}}));
    TRY(tx.Exec({"DELETE FROM session_log WHERE NOT " + liveList(), {}}));
    return base::Ok();
  });
  if (!st) return base::Fail(base::Errorf("store: take changes: %w", st.error()));
  return out;
}

}  // namespace tandrel::store
