/*
 * Cuts tables into JSON parts and puts such parts back into tables. On the way out, snapshot picks
 * the tables and snapshotTable pages through each one by its key, handing every page to the emit
 * function. On the way in, readSnapshot pulls parts until the end marker, and a loader checks them
 * against snapshotTables and stores them with insertSnapshotRows. Blob columns are left out of the
 * parts, and substituted columns are read through their expressions.
 */
#include "store/session/snapshot.h"

#include <algorithm>
#include <limits>

#include "base/format.h"
#include "store/internal/raw.h"

namespace tandrel::store {

namespace {

constexpr size_t kPageBytes = 8 * 1024 * 1024;
constexpr int64_t kFirstPage = 2000;

// The expression takes the column's place in the SELECT, so the stored value of a substituted
// column never enters a part.
std::string readExpr(std::string_view table, const column& c) {
  for (const auto& s : snapshotSubstitutions())
    if (s.table == table && s.column == c.name) return s.expr;
  return quoteIdent(c.name);
}

// Keeps the value's type, so a page bound read from a text key is bound as text and one from an
// integer key as an integer. Null becomes an empty Arg.
Arg argOf(const Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return Arg(*i);
  if (auto* d = std::get_if<double>(&v)) return Arg(*d);
  if (auto* s = std::get_if<std::string>(&v)) return Arg(*s);
  if (auto* b = std::get_if<Bytes>(&v)) return Arg(*b);
  return Arg();
}

// Holds ctx and store by reference, so the function must not outlive either.
QueryFunc readerQuery(const base::Context& ctx, Store& store) {
  return [&ctx, &store](std::string_view sql, const std::vector<Arg>& args) {
    return dbOf(store).query(ctx, sql, args);
  };
}

}  // namespace

const std::vector<Substitution>& snapshotSubstitutions() {
  // Built once and kept for the life of the program, so the returned reference stays valid.
  static const std::vector<Substitution> subs = {
      {"projects", "doc", "json_remove(\"doc\", '$.path')"},
      {"ingest_state", "run_dir", "''"},
  };
  return subs;
}

// Tables are excluded by name, so a newly added table travels in a full snapshot unless it is
// listed here. snapshotTables uses the same test, which keeps the sending and receiving sides in
// step.
bool snapshotSkipped(std::string_view name) {
  return name.starts_with("sqlite_") || name == "schema_migrations" || name == "session_state" ||
         name == "session_log" || name == "session_edits" || name == "replica_state";
}

bool replicaLiveTable(std::string_view name) { return name == "blobs" || findLive(name); }

base::Status snapshot(const base::Context& ctx, Store& store, bool live, const EmitFunc& emit) {
  auto tables = dbOf(store).query(
      ctx, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
           "ORDER BY rowid");
  if (!tables) return base::Fail(base::Errorf("store: read the schema: %w", tables.error()));
  for (const auto& t : tables->Values) {
    const std::string name = str(t[0]);
    // The skip list applies to a live snapshot too.
    if (snapshotSkipped(name) || (live && !replicaLiveTable(name))) continue;
    auto cols = TRY(columnsOf(readerQuery(ctx, store), name));
    std::string create = str(t[1]);
    // SQLite stores the CREATE text as it was written, so it is put in upper case before the
    // search. The unsigned char parameter keeps bytes above 127 in the range toupper accepts.
    std::ranges::transform(create, create.begin(), [](unsigned char c) { return std::toupper(c); });
    const bool rowid = create.find("WITHOUT ROWID") == std::string::npos;
    auto st = snapshotTable(ctx, store, name, cols, rowid, emit);
    if (!st) return base::Fail(base::Errorf("store: snapshot %s: %w", name, st.error()));
  }
  return base::Ok();
}

base::Status Snapshot(const base::Context& ctx, Store& store, const EmitFunc& emit) {
  return snapshot(ctx, store, false, emit);
}

base::Status SnapshotLive(const base::Context& ctx, Store& store, const EmitFunc& emit) {
  return snapshot(ctx, store, true, emit);
}

// Chooses the paging key: rowid where the table has one, otherwise the single primary key column.
// A table with neither is read whole in one query.
base::Status snapshotTable(const base::Context& ctx, Store& store, std::string_view table,
                           const std::vector<column>& columns, bool rowid, const EmitFunc& emit) {
  std::vector<std::string> names, keys;
  std::string exprs, values;
  for (const auto& c : columns) {
    // Blob columns are dropped from the names as well as the expressions, so Columns and the row
    // arrays stay aligned.
    if (c.blob) continue;
    if (!names.empty()) {
      exprs += ", ";
      values += ", ";
    }
    exprs += readExpr(table, c) + " AS " + quoteIdent(c.name);
    values += quoteIdent(c.name);
    names.push_back(c.name);
    if (c.key) keys.push_back(c.name);
  }
  const std::string from = " FROM " + quoteIdent(table);
  Db& db = dbOf(store);
  if (!rowid && keys.size() != 1) {
    auto rows = TRY(db.query(ctx, "SELECT json_group_array(json_array(" + values + ")), count(*) FROM (SELECT " +
                                      exprs + from + ")"));
    // json_group_array gives "[]" for no rows, so the count decides whether there is a part to
    // emit.
    if (num(rows.Values[0][1]) > 0)
      TRY_STATUS(emit({std::string(table), names, str(rows.Values[0][0])}));
    return base::Ok();
  }
  // The paging key under a name no column has.
  std::string k = "k";
  while (std::ranges::find(names, k) != names.end()) k += "_";
  const std::string key = rowid ? "rowid" : quoteIdent(keys[0]);
  // A plain range on the key keeps each page a seek; a keyed table's first
  // page has no lower bound.
  auto pageSQL = [&](bool bounded) {
    // Each page gives its rows as JSON, its largest key and its row count. The inner query orders
    // and limits by the key, so that largest key is where the next page starts.
    return "SELECT json_group_array(json_array(" + values + ")), max(" + quoteIdent(k) +
           "), count(*) FROM (SELECT " + key + " AS " + quoteIdent(k) + ", " + exprs + from +
           (bounded ? " WHERE " + key + " > ?1" : std::string(" WHERE ?1 IS NULL")) +
           " ORDER BY " + key + " LIMIT ?2)";
  };
  // For a rowid table both statements are the same, since its first page already has a numeric
  // lower bound.
  const std::string first = pageSQL(rowid), next = pageSQL(true);
  // The null bound makes "?1 IS NULL" true for the first page of a keyed table; a comparison with
  // null would select nothing.
  Arg bound = rowid ? Arg(std::numeric_limits<int64_t>::min()) : Arg();
  bool paged = rowid;
  int64_t limit = kFirstPage;
  for (;;) {
    auto page = TRY(db.query(ctx, paged ? next : first, {bound, Arg(limit)}));
    const auto& row = page.Values[0];
    // An aggregate query returns one row even over no rows, so row 0 exists and a count of 0 marks
    // the end. With 5000 small rows the pages hold 2000, 2000 and 1000, and a fourth query finds
    // none.
    if (num(row[2]) == 0) return base::Ok();
    std::string json = str(row[0]);
    // The bound has not moved, so the same rows are read again with a smaller limit, 2000 then
    // 1000 then 500. The limit stays reduced for the rest of the table. At limit 1 a row is
    // emitted whatever its size, otherwise the loop would not end.
    if (json.size() > kPageBytes && limit > 1) {
      limit /= 2;
      continue;
    }
    TRY_STATUS(emit({std::string(table), names, std::move(json)}));
    bound = argOf(row[1]);
    paged = true;
  }
}

base::Status dropSnapshotTriggers(Tx& tx, Rows& read) {
  // The list is complete before the first drop, so the caller has the statements needed to create
  // the triggers again.
  read = TRY(tx.Query("SELECT name, sql FROM sqlite_schema WHERE type = 'trigger'"));
  for (const auto& t : read.Values)
    TRY(tx.Exec({"DROP TRIGGER " + quoteIdent(str(t[0])), {}}));
  return base::Ok();
}

base::Result<std::map<std::string, std::vector<column>>> snapshotTables(Tx& tx) {
  Rows names = TRY(tx.Query(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
  // Every table's columns in one read: a read per table cost an import more
  // than its rows.
  std::map<std::string, std::vector<column>> out;
  std::string name;
  bool first = true;
  // Points into the map, whose elements do not move when other tables are added.
  std::vector<column>* cols = nullptr;  // of the table at hand, unless it is skipped
  TRY_STATUS(tx.Each(
      "SELECT m.name, p.name, upper(p.type), p.pk FROM sqlite_schema AS m, "
      "pragma_table_info(m.name) AS p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' "
      "ORDER BY m.name, p.cid",
      {}, [&](const RowView& r) -> base::Status {
        // The rows come ordered by table name, so a change of name starts the next table. first
        // makes the very first row start one whatever its name.
        if (first || r.Text(0) != name) {
          first = false;
          name = r.Text(0);
          cols = snapshotSkipped(name) ? nullptr : &out[name];
        }
        if (cols != nullptr)
          cols->push_back({std::string(r.Text(1)), r.Text(2).find("BLOB") != std::string_view::npos,
                           r.Int(3) > 0});
        return base::Ok();
      }));
  // A table for which the joined read gave no columns is missing from out; it is reported here
  // rather than left out unnoticed.
  for (const auto& n : names.Values) {
    const std::string table = str(n[0]);
    if (!snapshotSkipped(table) && !out.contains(table))
      return base::Fail(base::Errorf("store: no table %s", table));
  }
  return out;
}

base::Status readSnapshot(const NextFunc& next, const ApplyPartFunc& apply) {
  for (;;) {
    auto part = next();
    if (!part) {
      // Only ErrEOF ends the stream with success; another error is passed on, so a stream that
      // breaks off is not taken for a complete one.
      if (base::Is(part.error(), ErrEOF)) return base::Ok();
      return base::Fail(part.error());
    }
    TRY_STATUS(apply(std::move(*part)));
  }
}

// Values are matched by position: columns "no" and "doc" give "value ->> 0" and "value ->> 1", so
// columns must follow the order of the row arrays. It is a plain INSERT, so a repeated unique key
// fails instead of replacing the earlier row.
base::Status insertSnapshotRows(Tx& tx, std::string_view table,
                                const std::vector<std::string>& columns, std::string_view rows) {
  std::string cols, vals;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      cols += ", ";
      vals += ", ";
    }
    cols += quoteIdent(columns[i]);
    vals += base::Sprintf("value ->> %d", static_cast<int64_t>(i));
  }
  // jsonb_each hands each row over parsed, so "->>" reads its members without
  // turning the row back into text and parsing that for every column.
  TRY(tx.Exec({"INSERT INTO " + quoteIdent(table) + " (" + cols + ") SELECT " + vals +
                   " FROM jsonb_each(?1)",
               {Arg(rows)}}));
  return base::Ok();
}

}  // namespace tandrel::store
