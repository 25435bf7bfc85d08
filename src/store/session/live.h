// The SQL the hosted-session operations share: a table's columns as SQLite
// declares them, a row document and key match built from them, and the current
// document of one live row.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/engine/sqlite.h"
#include "store/engine/tx.h"
#include "store/schema/schema.h"

namespace tandrel::store {

// One column of a table, in declaration order.
struct column {
  std::string name;
  bool blob = false;  // its declared type holds "BLOB"
  bool key = false;   // part of the primary key
};

// Runs one query with its arguments: a transaction's, or one bound to readers.
using QueryFunc = std::function<base::Result<Rows>(std::string_view, const std::vector<Arg>&)>;

// A query function running inside tx.
QueryFunc txQuery(Tx& tx);

// The table's columns; "store: no table %s" when it has none.
base::Result<std::vector<column>> columnsOf(const QueryFunc& query, std::string_view table);
// json_object('a', "a", 'b', "b") over the columns, each name after the
// qualifier ("t." gives t."a") when one is given.
std::string jsonObject(const std::vector<column>& columns, std::string_view qualifier = {});
// "k" = (?n ->> '$.k') for each key column, joined by " AND ".
std::string keyMatch(const std::vector<std::string>& keys, int n);
// The same against an SQL expression giving the key object, each column
// name after the qualifier.
std::string keyMatch(const std::vector<std::string>& keys, std::string_view object,
                     std::string_view qualifier);
// name in double quotes, every inner double quote doubled.
std::string quoteIdent(std::string_view name);
// The live table of that exact name, or null.
const LiveTable* findLive(std::string_view table);

// The row document of the live row with that key object, or none when the row
// is gone; "store: %q is not a live table" for any other table.
base::Result<std::optional<std::string>> liveDoc(Tx& tx, std::string_view table,
                                                 std::string_view key);

}  // namespace tandrel::store
