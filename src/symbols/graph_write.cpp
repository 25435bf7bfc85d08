// The graph's two writes: files' rows replaced, and every edge replaced. Rows
// travel as JSON chunks that SQLite's json_each spreads into the tables, and
// new ids are given here, after the highest the file ever held.
#include <cmath>
#include <variant>

#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "store/engine/tx.h"
#include "symbols/graph.h"

namespace tandrel::symbols {

namespace {

using cell = std::variant<std::monostate, int64_t, double, std::string>;
using row = std::vector<cell>;

void writeCell(base::JsonWriter& w, const cell& c) {
  if (const auto* i = std::get_if<int64_t>(&c)) {
    w.Int(*i);
  } else if (const auto* d = std::get_if<double>(&c)) {
    w.Double(*d);
  } else if (const auto* s = std::get_if<std::string>(&c)) {
    w.String(*s);
  } else {
    w.Null();
  }
}

void writeEntry(base::JsonWriter& w, const row& r) {
  w.BeginArray();
  for (const cell& c : r) writeCell(w, c);
  w.EndArray();
}

void writeEntry(base::JsonWriter& w, const std::string& path) { w.String(path); }

// The list cut into chunks of at most kChunkSize entries, each as JSON text.
template <class T>
base::Result<std::vector<std::string>> jsonChunks(const std::vector<T>& list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.size(); i += kChunkSize) {
    std::string text;
    base::JsonWriter w(text);
    w.BeginArray();
    for (size_t j = i; j < std::min(list.size(), i + kChunkSize); ++j) writeEntry(w, list[j]);
    w.EndArray();
    TRY_STATUS(w.Finish());
    out.push_back(std::move(text));
  }
  return out;
}

base::Status insertRows(std::vector<store::Statement>& out, std::string_view table,
                        std::initializer_list<std::string_view> columns,
                        const std::vector<row>& rows) {
  // jsonb_each parses the chunk once and hands each row over in SQLite's
  // binary form, which the pickers read without parsing text again.
  std::vector<std::string> picks;
  for (size_t i = 0; i < columns.size(); ++i) {
    picks.push_back(base::Sprintf("value ->> %d", i));
  }
  const std::string sql =
      base::Sprintf("INSERT INTO %s(%s) SELECT %s FROM jsonb_each(?)", table,
                    base::Join(columns, ", "),
                    base::Join(picks, ", "));
  for (std::string& chunk : TRY(jsonChunks(rows))) out.push_back({sql, {std::move(chunk)}});
  return base::Ok();
}

base::Status dropStatements(std::vector<store::Statement>& out,
                            const std::vector<std::string>& paths) {
  for (const std::string& chunk : TRY(jsonChunks(paths))) {
    for (std::string_view table : {"file", "symbol", "ref"}) {
      out.push_back({base::Sprintf("DELETE FROM %s WHERE path IN (SELECT value FROM json_each(?))",
                                   table),
                     {chunk}});
    }
  }
  return base::Ok();
}

cell idOrNull(int64_t id) { return id == 0 ? cell{} : cell{id}; }

struct rowSet {
  std::vector<row> files, symbols, refs;
};

base::Result<rowSet> rowsOf(const std::vector<IndexedFile>& files, int64_t symbol_id,
                            int64_t ref_id) {
  rowSet out;
  for (const IndexedFile& f : files) {
    const FileOutline& o = f.Outline;
    const symbols::Quality& q = o.Quality;
    out.files.push_back({o.Path, o.Language, o.Blob, f.Parser, o.Package, q.State, q.Reason,
                         q.Score, q.Bytes, q.Nodes, int64_t{q.HasError}, q.ErrorNodes,
                         q.MissingNodes, q.ErrorBytes, q.SymbolsInErr, q.Recovered,
                         q.InjectedBytes, q.InjectedErrorNodes, q.InjectedMissingNodes,
                         q.InjectedErrorBytes, f.Attempts});
    std::vector<int64_t> ids;
    if (o.Symbols) {
      ids.reserve(o.Symbols->size());
      for (size_t i = 0; i < o.Symbols->size(); ++i) {
        const Symbol& s = (*o.Symbols)[i];
        const int64_t id = symbol_id++;
        ids.push_back(id);
        cell parent;
        if (s.ParentIndex >= 0 && s.ParentIndex < static_cast<int64_t>(i)) {
          parent = ids[static_cast<size_t>(s.ParentIndex)];
        }
        out.symbols.push_back({id, o.Path, o.Language, s.Name, s.Qualified, s.Ordinal, s.Kind,
                               s.NodeType, parent, s.Range.StartLine, s.Range.StartCol,
                               s.Range.EndLine, s.Range.EndCol, s.Range.StartByte,
                               s.Range.EndByte, s.NameStart, s.NameEnd, s.Params, s.ParamCount,
                               s.Receiver, base::Join(s.Modifiers, "\n"), int64_t{s.Static},
                               int64_t{s.Exported}, int64_t{s.InError}});
      }
    }
    for (const RawRef& r : f.Refs) {
      cell from;
      if (r.FromIndex >= 0 && r.FromIndex < static_cast<int64_t>(ids.size())) {
        from = ids[static_cast<size_t>(r.FromIndex)];
      }
      out.refs.push_back({ref_id++, o.Path, o.Language, from, r.Kind, r.Name, r.Qualifier,
                          r.Alias, r.Line, r.Col, r.Flags, r.Args, r.Lambda, r.LambdaQualifier,
                          TRY(encodeLambdas(r.OuterLambdas))});
    }
  }
  return out;
}

constexpr std::string_view kNextID =
    "SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = ?), 0) + 1";

}  // namespace

base::Result<std::string> encodeLambdas(const std::vector<LambdaCall>& calls) {
  if (calls.empty()) return std::string();
  std::string text;
  base::JsonWriter w(text);
  w.BeginArray();
  for (const LambdaCall& c : calls) {
    w.BeginArray();
    w.String(c.Name);
    w.String(c.Qualifier);
    w.EndArray();
  }
  w.EndArray();
  TRY_STATUS(w.Finish());
  return text;
}

base::Result<std::vector<LambdaCall>> decodeLambdas(std::string_view text) {
  std::vector<LambdaCall> out;
  if (text.empty()) return out;
  std::vector<std::vector<std::string>> pairs;
  TRY_STATUS(base::FromJson(text, pairs));
  for (auto& p : pairs) {
    if (p.size() != 2) {
      return base::Fail(base::Errorf("a lambda call of %d names, want 2", p.size()));
    }
    out.push_back({std::move(p[0]), std::move(p[1])});
  }
  return out;
}

base::Status Graph::ApplyFiles(const base::Context& ctx, const std::vector<IndexedFile>& files,
                               const std::vector<std::string>& removed) {
  if (files.empty() && removed.empty()) return base::Ok();
  const int64_t symbol_id = TRY(intQuery(ctx, kNextID, {"symbol"}));
  const int64_t ref_id = TRY(intQuery(ctx, kNextID, {"ref"}));
  rowSet rows = TRY(rowsOf(files, symbol_id, ref_id));
  std::vector<std::string> drop = removed;
  for (const IndexedFile& f : files) drop.push_back(f.Outline.Path);
  std::vector<store::Statement> stmts;
  stmts.push_back({"INSERT INTO meta(key, value) VALUES ('edges_stale', '1') ON CONFLICT(key) "
                   "DO UPDATE SET value = '1'",
                   {}});
  TRY_STATUS(dropStatements(stmts, drop));
  TRY_STATUS(insertRows(stmts, "file",
                        {"path", "language", "blob", "parser", "package", "state", "reason",
                         "score", "bytes", "nodes", "has_error", "error_nodes", "missing_nodes",
                         "error_bytes", "symbols_in_error", "recovered_symbols", "injected_bytes",
                         "injected_error_nodes", "injected_missing_nodes", "injected_error_bytes",
                         "attempts"},
                        rows.files));
  TRY_STATUS(insertRows(stmts, "symbol",
                        {"id", "path", "language", "name", "qualified", "ordinal", "kind",
                         "node_type", "parent_id", "start_line", "start_col", "end_line",
                         "end_col", "start_byte", "end_byte", "name_start", "name_end", "params",
                         "param_count", "receiver", "modifiers", "static", "exported",
                         "in_error"},
                        rows.symbols));
  TRY_STATUS(insertRows(stmts, "ref",
                        {"id", "path", "language", "from_id", "kind", "name", "qualifier",
                         "alias", "line", "col", "flags", "args", "lambda", "lambda_qualifier",
                         "outer_lambdas"},
                        rows.refs));
  TRY(store::runStatements(ctx, *conn_, stmts));
  return base::Ok();
}

base::Status Graph::ReplaceEdges(const base::Context& ctx, const std::vector<EdgeRow>& edges,
                                 const std::vector<UnresolvedRow>& unresolved) {
  std::vector<row> edge_rows, unresolved_rows;
  edge_rows.reserve(edges.size());
  for (const EdgeRow& e : edges) {
    edge_rows.push_back({idOrNull(e.RefID), idOrNull(e.FromID), e.ToID, e.Kind, e.Provenance,
                         e.Confidence, e.Path, e.Line, e.Col});
  }
  for (const UnresolvedRow& u : unresolved) {
    unresolved_rows.push_back({u.RefID, u.Reason, u.Candidates});
  }
  std::vector<store::Statement> stmts;
  stmts.push_back({"DELETE FROM ref_edge", {}});
  stmts.push_back({"DELETE FROM unresolved_ref", {}});
  TRY_STATUS(insertRows(stmts, "ref_edge",
                        {"ref_id", "from_id", "to_id", "kind", "provenance", "confidence", "path",
                         "line", "col"},
                        edge_rows));
  TRY_STATUS(insertRows(stmts, "unresolved_ref", {"ref_id", "reason", "candidates"},
                        unresolved_rows));
  stmts.push_back({"INSERT INTO meta(key, value) VALUES ('edges_stale', '0') ON CONFLICT(key) "
                   "DO UPDATE SET value = '0'",
                   {}});
  TRY(store::runStatements(ctx, *conn_, stmts));
  return base::Ok();
}

}  // namespace tandrel::symbols
