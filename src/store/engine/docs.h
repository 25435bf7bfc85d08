// Document rows: records kept whole as one JSON document in a `doc` column,
// new record ids, the JSON conventions, sets of rows written as chunked JSON
// arrays through json_each, and rows read back as decoded documents.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/format.h"
// The container readers are templates of the heavy half; every decode here needs them.
#include "base/json_codec.h"
#include "base/result.h"
#include "store/engine/db.h"
#include "store/engine/errors.h"
#include "store/engine/sqlite.h"
#include "store/engine/tx.h"

namespace tandrel::store {

// Rows per statement of a chunked write.
inline constexpr size_t kRowsPerStatement = 5000;

// The prefix and 20 lower-case hex digits of 10 cryptographically random bytes.
std::string newID(std::string_view prefix);

std::string NewAgentRunID();
std::string NewBoardID();
std::string NewBoardItemID();
std::string NewColumnID();
std::string NewEpicID();
std::string NewEpicScreenID();
std::string NewSignalID();

// The system's standard JSON text of a value.
template <class T>
base::Result<std::string> marshalString(const T& value) {
  return base::ToJson(value);
}

// The standard JSON text with an empty list or map written [] or {}, never
// null: a list SQL reads with json_each, or a setting kept as it is.
template <class T>
base::Result<std::string> marshalNonNull(const T& value) {
  std::string out;
  base::JsonWriter w(out);
  w.SetEmptyAsArray(true);
  using base::WriteJson;
  WriteJson(w, value);
  TRY_STATUS(w.Finish());
  return out;
}

// Decodes text into target; empty text leaves the target as it was.
template <class T>
base::Status jsonUnmarshalString(std::string_view text, T& target) {
  if (text.empty()) return base::Ok();
  return base::FromJson(text, target);
}

// Decodes JSON values joined by commas (as a query built them) into a list;
// empty text leaves the list as it was.
template <class T>
base::Status unmarshalList(std::string_view text, std::vector<T>& target) {
  if (text.empty()) return base::Ok();
  std::string array;
  array.reserve(text.size() + 2);
  array += '[';
  array += text;
  array += ']';
  return base::FromJson(array, target);
}

// A write's own error unchanged; otherwise "%w: %s %s" over ErrNotFound with
// the kind and the id when its last statement changed no row.
base::Status errIfMissing(const base::Result<std::vector<Result>>& written, std::string_view kind,
                          std::string_view id);

// One statement per 5,000 rows: the SQL with a copy of the leading arguments
// followed by the chunk as one JSON array, which the SQL reads with json_each
// on its last placeholder. No rows give no statements.
template <class T>
base::Result<std::vector<Statement>> rowsStatements(std::string_view sql, std::span<const T> rows,
                                                    const std::vector<Arg>& leading = {}) {
  using base::WriteJson;
  std::vector<Statement> out;
  out.reserve((rows.size() + kRowsPerStatement - 1) / kRowsPerStatement);
  for (size_t start = 0; start < rows.size(); start += kRowsPerStatement) {
    std::string json;
    base::JsonWriter w(json);
    w.BeginArray();
    for (const T& row : rows.subspan(start, std::min(kRowsPerStatement, rows.size() - start))) {
      WriteJson(w, row);
    }
    w.EndArray();
    TRY_STATUS(w.Finish());

    Statement stmt{std::string(sql), leading};
    stmt.Args.emplace_back(std::move(json));
    out.push_back(std::move(stmt));
  }
  return out;
}

template <class T>
base::Result<std::vector<Statement>> rowsStatements(std::string_view sql,
                                                    const std::vector<T>& rows,
                                                    const std::vector<Arg>& leading = {}) {
  return rowsStatements(sql, std::span<const T>(rows), leading);
}

// One row's first value (text, or bytes read as text) decoded as one document;
// any failure, an empty or NULL value included, is "store: bad row: %w".
template <class T>
base::Status decodeDocValue(std::string_view text, T& doc) {
  if (auto st = base::FromJson(text, doc); !st) {
    return base::Fail(base::Errorf("store: bad row: %w", st.error()));
  }
  return base::Ok();
}

// Each row's first value decoded as one document (see decodeDocValue).
template <class T>
base::Result<std::vector<T>> docRows(const Rows& rows) {
  std::vector<T> docs;
  docs.reserve(rows.Values.size());
  for (const auto& row : rows.Values) {
    T doc{};
    TRY_STATUS(decodeDocValue(row.empty() ? std::string() : str(row[0]), doc));
    docs.push_back(std::move(doc));
  }
  return docs;
}

// A query whose first column is one JSON document per row. Each row is
// decoded as it is read, straight from SQLite's text, rather than copied
// into a row of values first.
template <class T>
base::Result<std::vector<T>> queryDocs(const base::Context& ctx, Db& db, std::string_view sql,
                                       std::vector<Arg> args = {}) {
  std::vector<T> docs;
  TRY_STATUS(db.each(ctx, sql, args, [&](const RowView& r) -> base::Status {
    T doc{};
    TRY_STATUS(decodeDocValue(r.Text(0), doc));
    docs.push_back(std::move(doc));
    return base::Ok();
  }));
  return docs;
}

// The first document, or ErrNotFound. Every row is decoded first, so a bad
// later row fails the call too.
template <class T>
base::Result<T> queryDoc(const base::Context& ctx, Db& db, std::string_view sql,
                         std::vector<Arg> args = {}) {
  std::vector<T> docs = TRY(queryDocs<T>(ctx, db, sql, std::move(args)));
  if (docs.empty()) return base::Fail(ErrNotFound);
  return std::move(docs.front());
}

}  // namespace tandrel::store
