// The graph's two writes: files' rows replaced, and every edge replaced. Rows
// go in prepared inserts of many rows each, their texts and numbers bound
// straight from one flat batch, and new ids are given here, after the highest
// the file ever held.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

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

// The rows in the order of key, equal keys as they came, without copying them.
template <class T, class Key>
std::vector<const T*> sortedBy(const std::vector<T>& rows, Key key) {
  std::vector<const T*> out;
  out.reserve(rows.size());
  for (const T& r : rows) out.push_back(&r);
  auto by = [&](const T* r) { return std::invoke(key, *r); };
  // Rows mostly come in order already, and a merge sort of a million costs more than the check.
  if (!std::ranges::is_sorted(out, {}, by)) std::ranges::stable_sort(out, {}, by);
  return out;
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
  // A text built for one row, kept until the batch has run.
  std::string_view keep(std::string s) {
    if (s.empty()) return {};
    return (*this)(mended_.emplace_back(std::move(s)));
  }
  std::string_view operator()(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    size_t i = 0;
    // Plain ASCII eight bytes at a time, then byte by byte.
    for (uint64_t w; s.size() - i >= 8; i += 8) {
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
    }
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

// A table's rows bound kRowsEach to one insert of that many rows, which
// runs the statement's own steps (cursors, the id sequence's read and write)
// once for them all; the rest go one to a statement. Row is a tuple of the
// columns' values in order.
template <class Row>
class inserter {
 public:
  static constexpr size_t kRowsEach = 16;

  inserter(store::Statements& out, std::string_view table,
           std::initializer_list<std::string_view> columns)
      : out_(out), one_(sql(table, columns, 1)), many_(sql(table, columns, kRowsEach)) {}
  // The rows short of a full insert, one to a statement.
  void finish() {
    for (size_t i = 0; i < n_; ++i) {
      std::apply([&](const auto&... v) { out_.Add(one_, v...); }, rows_[i]);
    }
    n_ = 0;
  }

  void add(Row row) {
    rows_[n_++] = std::move(row);
    if (n_ == kRowsEach) {
      out_.Add(many_);
      for (const Row& r : rows_) {
        std::apply([&](const auto&... v) { out_.Append(v...); }, r);
      }
      n_ = 0;
    }
  }

 private:
  // "INSERT OR FAIL INTO table(columns) VALUES (?, ...), ..." for rows rows.
  // A failing row fails the batch's whole transaction, which then rolls
  // back, so no statement needs to undo its own rows: OR FAIL spares SQLite
  // the statement journal a many-row insert would copy every page it first
  // touches into.
  static std::string sql(std::string_view table, std::initializer_list<std::string_view> columns,
                         size_t rows) {
    std::vector<std::string_view> marks(columns.size(), "?");
    const std::string one = "(" + base::Join(marks, ", ") + ")";
    std::vector<std::string_view> values(rows, one);
    return base::Sprintf("INSERT OR FAIL INTO %s(%s) VALUES %s", table,
                         base::Join(columns, ", "), base::Join(values, ", "));
  }

  store::Statements& out_;
  const std::string one_, many_;
  std::array<Row, kRowsEach> rows_;
  size_t n_ = 0;
};

using sv = std::string_view;
using id = std::optional<int64_t>;
using fileRow = std::tuple<sv, sv, sv, sv, sv, sv, sv, double, int64_t, int64_t, int64_t, int64_t,
                           int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                           int64_t>;
using symbolRow =
    std::tuple<int64_t, sv, sv, sv, sv, int64_t, sv, sv, id, int64_t, int64_t, int64_t, int64_t,
               int64_t, int64_t, int64_t, int64_t, sv, int64_t, sv, sv, int64_t, int64_t, int64_t>;
using refRow = std::tuple<int64_t, sv, sv, id, sv, sv, sv, sv, int64_t, int64_t, int64_t, int64_t,
                          sv, sv, sv>;

// The files come in path order, so the new ids, the file keys and the path
// indexes' entries all ascend through the batch: each B-tree insert lands
// beside the one before it instead of at a random page.
// Leaves symbol_id and ref_id at the ids after the batch's own.
base::Status addFiles(store::Statements& out, texts& t, const std::vector<const IndexedFile*>& files,
                      int64_t& symbol_id, int64_t& ref_id) {
  // Each table's rows in a run of their own, so one prepared statement serves the run.
  {
    inserter<fileRow> rows(
        out, "file",
        {"path", "language", "blob", "parser", "package", "state", "reason", "score", "bytes",
         "nodes", "has_error", "error_nodes", "missing_nodes", "error_bytes", "symbols_in_error",
         "recovered_symbols", "injected_bytes", "injected_error_nodes", "injected_missing_nodes",
         "injected_error_bytes", "attempts"});
    for (const IndexedFile* file : files) {
      const IndexedFile& f = *file;
      const FileOutline& o = f.Outline;
      const symbols::Quality& q = o.Quality;
      rows.add({t(o.Path), t(o.Language), t(o.Blob), t(f.Parser), t(o.Package), t(q.State),
                t(q.Reason), q.Score, q.Bytes, q.Nodes, int64_t{q.HasError}, q.ErrorNodes,
                q.MissingNodes, q.ErrorBytes, q.SymbolsInErr, q.Recovered, q.InjectedBytes,
                q.InjectedErrorNodes, q.InjectedMissingNodes, q.InjectedErrorBytes, f.Attempts});
    }
    rows.finish();
  }
  std::vector<int64_t> first_ids;
  first_ids.reserve(files.size());
  {
    inserter<symbolRow> rows(
        out, "symbol",
        {"id", "path", "language", "name", "qualified", "ordinal", "kind", "node_type",
         "parent_id", "start_line", "start_col", "end_line", "end_col", "start_byte", "end_byte",
         "name_start", "name_end", "params", "param_count", "receiver", "modifiers", "static",
         "exported", "in_error"});
    for (const IndexedFile* f : files) {
      const FileOutline& o = f->Outline;
      first_ids.push_back(symbol_id);
      if (!o.Symbols) continue;
      const int64_t first = symbol_id;
      for (size_t i = 0; i < o.Symbols->size(); ++i) {
        const Symbol& s = (*o.Symbols)[i];
        id parent;
        if (s.ParentIndex >= 0 && s.ParentIndex < static_cast<int64_t>(i)) {
          parent = first + s.ParentIndex;
        }
        const Range& r = s.Range;
        rows.add({symbol_id++, t(o.Path), t(o.Language), t(s.Name), t(s.Qualified), s.Ordinal,
                  t(s.Kind), t(s.NodeType), parent, r.StartLine, r.StartCol, r.EndLine, r.EndCol,
                  r.StartByte, r.EndByte, s.NameStart, s.NameEnd, t(s.Params), s.ParamCount,
                  t(s.Receiver), s.Modifiers.empty() ? sv() : t.keep(base::Join(s.Modifiers, "\n")),
                  int64_t{s.Static}, int64_t{s.Exported}, int64_t{s.InError}});
      }
    }
    rows.finish();
  }
  inserter<refRow> rows(out, "ref",
                        {"id", "path", "language", "from_id", "kind", "name", "qualifier",
                         "alias", "line", "col", "flags", "args", "lambda", "lambda_qualifier",
                         "outer_lambdas"});
  for (size_t k = 0; k < files.size(); ++k) {
    const IndexedFile& f = *files[k];
    const FileOutline& o = f.Outline;
    const int64_t count = o.Symbols ? static_cast<int64_t>(o.Symbols->size()) : 0;
    for (const RawRef& r : f.Refs) {
      id from;
      if (r.FromIndex >= 0 && r.FromIndex < count) from = first_ids[k] + r.FromIndex;
      rows.add({ref_id++, t(o.Path), t(o.Language), from, t(r.Kind), t(r.Name), t(r.Qualifier),
                t(r.Alias), r.Line, r.Col, r.Flags, r.Args, t(r.Lambda), t(r.LambdaQualifier),
                t.keep(TRY(encodeLambdas(r.OuterLambdas)))});
    }
  }
  rows.finish();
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

base::Result<PreparedFiles> PrepareFiles(const std::vector<IndexedFile>& files,
                                         const std::vector<std::string>& removed,
                                         int64_t symbol_id, int64_t ref_id) {
  PreparedFiles p;
  p.SymbolID = symbol_id;
  p.RefID = ref_id;
  std::vector<std::string> drop = removed;
  for (const IndexedFile& f : files) drop.push_back(f.Outline.Path);
  const std::vector<std::string> chunks = TRY(jsonChunks(drop));
  size_t rows = files.size();
  for (const IndexedFile& f : files) {
    rows += (f.Outline.Symbols ? f.Outline.Symbols->size() : 0) + f.Refs.size();
  }
  const std::vector<const IndexedFile*> sorted =
      sortedBy(files, [](const IndexedFile& f) -> std::string_view { return f.Outline.Path; });
  texts t;
  store::Statements& stmts = p.Stmts;
  stmts.Reserve(rows + 1 + 3 * chunks.size(), 20, rows * 160);
  stmts.Add("INSERT INTO meta(key, value) VALUES ('edges_stale', '1') ON CONFLICT(key) "
            "DO UPDATE SET value = '1'");
  dropStatements(stmts, chunks);
  TRY_STATUS(addFiles(stmts, t, sorted, symbol_id, ref_id));
  p.NextSymbolID = symbol_id;
  p.NextRefID = ref_id;
  return p;
}

base::Result<std::pair<int64_t, int64_t>> Graph::NextIDs(const base::Context& ctx) {
  const int64_t symbol_id = TRY(intQuery(ctx, kNextID, {"symbol"}));
  const int64_t ref_id = TRY(intQuery(ctx, kNextID, {"ref"}));
  return std::pair{symbol_id, ref_id};
}

base::Status Graph::ApplyFiles(const base::Context& ctx, const std::vector<IndexedFile>& files,
                               const std::vector<std::string>& removed,
                               const PreparedFiles* prepared) {
  if (files.empty() && removed.empty()) return base::Ok();
  const auto [symbol_id, ref_id] = TRY(NextIDs(ctx));
  if (prepared != nullptr && prepared->SymbolID == symbol_id && prepared->RefID == ref_id) {
    TRY(store::runStatements(ctx, *conn_, prepared->Stmts));
    return base::Ok();
  }
  const PreparedFiles now = TRY(PrepareFiles(files, removed, symbol_id, ref_id));
  TRY(store::runStatements(ctx, *conn_, now.Stmts));
  return base::Ok();
}

base::Status Graph::ReplaceEdges(const base::Context& ctx, const std::vector<EdgeRow>& edges,
                                 const std::vector<UnresolvedRow>& unresolved) {
  texts t;
  store::Statements stmts;
  stmts.Reserve(edges.size() + unresolved.size() + 3, 9, edges.size() * 120 + unresolved.size() * 16);
  stmts.Add("DELETE FROM ref_edge");
  stmts.Add("DELETE FROM unresolved_ref");
  {
    inserter<std::tuple<id, id, int64_t, sv, sv, double, sv, int64_t, int64_t>> rows(
        stmts, "ref_edge",
        {"ref_id", "from_id", "to_id", "kind", "provenance", "confidence", "path", "line", "col"});
    for (const EdgeRow& e : edges) {
      rows.add({idOrNull(e.RefID), idOrNull(e.FromID), e.ToID, t(e.Kind), t(e.Provenance),
                e.Confidence, t(e.Path), e.Line, e.Col});
    }
    rows.finish();
  }
  {
    inserter<std::tuple<int64_t, sv, int64_t>> rows(stmts, "unresolved_ref",
                                                    {"ref_id", "reason", "candidates"});
    // Key order: the ids are the table's own keys, so each row goes on at
    // the B-tree's end and the reason index's entries ascend within each reason.
    for (const UnresolvedRow* u : sortedBy(unresolved, &UnresolvedRow::RefID)) {
      rows.add({u->RefID, t(u->Reason), u->Candidates});
    }
    rows.finish();
  }
  stmts.Add("INSERT INTO meta(key, value) VALUES ('edges_stale', '0') ON CONFLICT(key) "
            "DO UPDATE SET value = '0'");
  TRY(store::runStatements(ctx, *conn_, stmts));
  return base::Ok();
}

}  // namespace tandrel::symbols
