// The graph's two writes: files' rows replaced, and every edge replaced. Rows
// go in one prepared insert each, their texts and numbers bound straight from
// one flat batch, and new ids are given here, after the highest the file ever
// held.
#include <algorithm>
#include <deque>
#include <optional>

#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "base/json_cursor.h"
#include "store/engine/tx.h"
#include "symbols/graph.h"

namespace tandrel::symbols {

namespace {

// The paths of a delete cut into JSON lists of at most kChunkSize entries.
template <class T>
base::Result<std::vector<std::string>> jsonChunks(const std::vector<T>& list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.size(); i += kChunkSize) {
    std::string text;
    base::JsonWriter w(text);
    w.BeginArray();
    for (size_t j = i; j < std::min(list.size(), i + kChunkSize); ++j) w.String(list[j]);
    w.EndArray();
    TRY_STATUS(w.Finish());
    out.push_back(std::move(text));
  }
  return out;
}

void dropStatements(store::Statements& out, const std::vector<std::string>& chunks) {
  for (const std::string& chunk : chunks) {
    for (std::string_view table : {"file", "symbol", "ref"}) {
      out.Add(base::Sprintf("DELETE FROM %s WHERE path IN (SELECT value FROM json_each(?))",
                            table),
              chunk);
    }
  }
}

// "INSERT INTO table(columns) VALUES (?, ...)".
std::string insertSQL(std::string_view table, std::initializer_list<std::string_view> columns) {
  std::vector<std::string_view> marks(columns.size(), "?");
  return base::Sprintf("INSERT INTO %s(%s) VALUES (%s)", table, base::Join(columns, ", "),
                       base::Join(marks, ", "));
}

std::optional<int64_t> idOrNull(int64_t id) {
  return id == 0 ? std::nullopt : std::optional<int64_t>(id);
}

// Texts as the graph stores them: each byte that does not start a valid
// UTF-8 sequence becomes U+FFFD, the rule the JSON writer applies. Mended
// copies live as long as the batch that binds them; valid text, nearly all
// of it, is bound where it lies.
class texts {
 public:
  std::string_view operator()(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    size_t i = 0;
    while (i < s.size() && p[i] < 0x80) ++i;
    for (size_t n; i < s.size(); i += n) {
      n = base::json_detail::RuneLen(p + i, end);
      if (n == 0) return mend(s);
    }
    return s;
  }

 private:
  std::string_view mend(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    std::string& out = mended_.emplace_back();
    for (size_t i = 0; i < s.size();) {
      const size_t n = base::json_detail::RuneLen(p + i, end);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
    }
    return out;
  }

  std::deque<std::string> mended_;
};

base::Status addFiles(store::Statements& out, texts& t, const std::vector<IndexedFile>& files,
                      int64_t symbol_id, int64_t ref_id) {
  static const std::string file_sql = insertSQL(
      "file", {"path", "language", "blob", "parser", "package", "state", "reason", "score",
               "bytes", "nodes", "has_error", "error_nodes", "missing_nodes", "error_bytes",
               "symbols_in_error", "recovered_symbols", "injected_bytes", "injected_error_nodes",
               "injected_missing_nodes", "injected_error_bytes", "attempts"});
  static const std::string symbol_sql = insertSQL(
      "symbol", {"id", "path", "language", "name", "qualified", "ordinal", "kind", "node_type",
                 "parent_id", "start_line", "start_col", "end_line", "end_col", "start_byte",
                 "end_byte", "name_start", "name_end", "params", "param_count", "receiver",
                 "modifiers", "static", "exported", "in_error"});
  static const std::string ref_sql = insertSQL(
      "ref", {"id", "path", "language", "from_id", "kind", "name", "qualifier", "alias", "line",
              "col", "flags", "args", "lambda", "lambda_qualifier", "outer_lambdas"});
  // Each table's rows in a run of their own, so one prepared statement serves the run.
  for (const IndexedFile& f : files) {
    const FileOutline& o = f.Outline;
    const symbols::Quality& q = o.Quality;
    out.Add(file_sql, t(o.Path), t(o.Language), t(o.Blob), t(f.Parser), t(o.Package), t(q.State),
            t(q.Reason), q.Score, q.Bytes, q.Nodes, int64_t{q.HasError}, q.ErrorNodes,
            q.MissingNodes, q.ErrorBytes, q.SymbolsInErr, q.Recovered, q.InjectedBytes,
            q.InjectedErrorNodes, q.InjectedMissingNodes, q.InjectedErrorBytes, f.Attempts);
  }
  std::vector<int64_t> first_ids;
  first_ids.reserve(files.size());
  std::string modifiers;
  for (const IndexedFile& f : files) {
    const FileOutline& o = f.Outline;
    first_ids.push_back(symbol_id);
    if (!o.Symbols) continue;
    const int64_t first = symbol_id;
    for (size_t i = 0; i < o.Symbols->size(); ++i) {
      const Symbol& s = (*o.Symbols)[i];
      std::optional<int64_t> parent;
      if (s.ParentIndex >= 0 && s.ParentIndex < static_cast<int64_t>(i)) {
        parent = first + s.ParentIndex;
      }
      modifiers.clear();
      for (size_t m = 0; m < s.Modifiers.size(); ++m) {
        if (m > 0) modifiers += '\n';
        modifiers += s.Modifiers[m];
      }
      out.Add(symbol_sql, symbol_id++, t(o.Path), t(o.Language), t(s.Name), t(s.Qualified),
              s.Ordinal, t(s.Kind), t(s.NodeType), parent, s.Range.StartLine, s.Range.StartCol,
              s.Range.EndLine, s.Range.EndCol, s.Range.StartByte, s.Range.EndByte, s.NameStart,
              s.NameEnd, t(s.Params), s.ParamCount, t(s.Receiver), t(modifiers),
              int64_t{s.Static}, int64_t{s.Exported}, int64_t{s.InError});
    }
  }
  for (size_t k = 0; k < files.size(); ++k) {
    const IndexedFile& f = files[k];
    const FileOutline& o = f.Outline;
    const int64_t count = o.Symbols ? static_cast<int64_t>(o.Symbols->size()) : 0;
    for (const RawRef& r : f.Refs) {
      std::optional<int64_t> from;
      if (r.FromIndex >= 0 && r.FromIndex < count) from = first_ids[k] + r.FromIndex;
      out.Add(ref_sql, ref_id++, t(o.Path), t(o.Language), from, t(r.Kind), t(r.Name),
              t(r.Qualifier), t(r.Alias), r.Line, r.Col, r.Flags, r.Args, t(r.Lambda),
              t(r.LambdaQualifier), t(TRY(encodeLambdas(r.OuterLambdas))));
    }
  }
  return base::Ok();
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
  std::vector<std::string> drop = removed;
  for (const IndexedFile& f : files) drop.push_back(f.Outline.Path);
  const std::vector<std::string> chunks = TRY(jsonChunks(drop));
  size_t rows = files.size();
  for (const IndexedFile& f : files) {
    rows += (f.Outline.Symbols ? f.Outline.Symbols->size() : 0) + f.Refs.size();
  }
  texts t;
  store::Statements stmts;
  stmts.Reserve(rows + 1 + 3 * chunks.size(), 20, rows * 160);
  stmts.Add("INSERT INTO meta(key, value) VALUES ('edges_stale', '1') ON CONFLICT(key) "
            "DO UPDATE SET value = '1'");
  dropStatements(stmts, chunks);
  TRY_STATUS(addFiles(stmts, t, files, symbol_id, ref_id));
  TRY(store::runStatements(ctx, *conn_, stmts));
  return base::Ok();
}

base::Status Graph::ReplaceEdges(const base::Context& ctx, const std::vector<EdgeRow>& edges,
                                 const std::vector<UnresolvedRow>& unresolved) {
  static const std::string edge_sql = insertSQL(
      "ref_edge",
      {"ref_id", "from_id", "to_id", "kind", "provenance", "confidence", "path", "line", "col"});
  static const std::string unresolved_sql =
      insertSQL("unresolved_ref", {"ref_id", "reason", "candidates"});
  texts t;
  store::Statements stmts;
  stmts.Reserve(edges.size() + unresolved.size() + 3, 9, edges.size() * 120 + unresolved.size() * 16);
  stmts.Add("DELETE FROM ref_edge");
  stmts.Add("DELETE FROM unresolved_ref");
  for (const EdgeRow& e : edges) {
    stmts.Add(edge_sql, idOrNull(e.RefID), idOrNull(e.FromID), e.ToID, t(e.Kind),
              t(e.Provenance), e.Confidence, t(e.Path), e.Line, e.Col);
  }
  for (const UnresolvedRow& u : unresolved) {
    stmts.Add(unresolved_sql, u.RefID, t(u.Reason), u.Candidates);
  }
  stmts.Add("INSERT INTO meta(key, value) VALUES ('edges_stale', '0') ON CONFLICT(key) "
            "DO UPDATE SET value = '0'");
  TRY(store::runStatements(ctx, *conn_, stmts));
  return base::Ok();
}

}  // namespace tandrel::symbols
