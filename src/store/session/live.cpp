/*
 * Builds the SQL for live rows from table and column names and runs the reads. columnsOf fetches
 * the declared columns through the QueryFunc it is given, and jsonObject and keyMatch turn names
 * into a document expression and a condition, quoted by quoteIdent. liveDoc combines them into one
 * query inside the caller's transaction.
 */
#include "store/session/live.h"

#include "base/format.h"

namespace tandrel::store {

std::string quoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// The returned function holds tx by reference, so it must not be called once tx is gone.
QueryFunc txQuery(Tx& tx) {
  return [&tx](std::string_view sql, const std::vector<Arg>& args) { return tx.Query(sql, args); };
}

base::Result<std::vector<column>> columnsOf(const QueryFunc& query, std::string_view table) {
  auto rows = query("SELECT name, upper(type), pk FROM pragma_table_info(?) ORDER BY cid",
                    {Arg(table)});
  if (!rows) return base::Fail(rows.error());
  std::vector<column> out;
  out.reserve(rows->Values.size());
  for (const auto& r : rows->Values) {
    // pk is the column's place in the primary key, counted from 1, and 0 outside it: a two-column
    // key gives 1 and 2.
    out.push_back({str(r[0]), str(r[1]).find("BLOB") != std::string::npos, num(r[2]) > 0});
  }
  if (out.empty()) return base::Fail(base::Errorf("store: no table %s", table));
  return out;
}

std::string jsonObject(const std::vector<column>& columns, std::string_view qualifier) {
  std::string out = "json_object(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + columns[i].name + "', " + std::string(qualifier) + quoteIdent(columns[i].name);
  }
  return out + ")";
}

std::string keyMatch(const std::vector<std::string>& keys, int n) {
  return keyMatch(keys, base::Sprintf("?%d", n), "");
}

std::string keyMatch(const std::vector<std::string>& keys, std::string_view object,
                     std::string_view qualifier) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += " AND ";
    out += base::Sprintf("%s%s = (%s ->> '$.%s')", qualifier, quoteIdent(keys[i]), object, keys[i]);
  }
  return out;
}

const LiveTable* findLive(std::string_view table) {
  for (const auto& t : LiveTables()) {
    if (t.name == table) return &t;
  }
  return nullptr;
}

base::Result<std::optional<std::string>> liveDoc(Tx& tx, std::string_view table,
                                                 std::string_view key) {
  // Looked up first because the live entry supplies the key columns that keyMatch compares with
  // the key object bound as ?1.
  const LiveTable* live = findLive(table);
  if (!live) return base::Fail(base::Errorf("store: %q is not a live table", table));
  auto cols = columnsOf(txQuery(tx), table);
  if (!cols) return base::Fail(cols.error());
  auto rows = tx.Query("SELECT " + jsonObject(*cols) + " FROM " + quoteIdent(table) + " WHERE " +
                           keyMatch(live->key, 1),
                       {Arg(key)});
  if (!rows) return base::Fail(base::Errorf("read a %s row: %w", table, rows.error()));
  if (rows->Values.empty()) return std::optional<std::string>();
  return std::optional<std::string>(str(rows->Values[0][0]));
}

}  // namespace tandrel::store
