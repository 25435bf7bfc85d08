// The graph's reads: stored file states, the whole graph for the resolver in
// pages, and the counts and quality lines of the index report.
#include "base/format.h"
#include "base/json_codec.h"
#include "store/engine/tx.h"
#include "symbols/graph.h"

namespace tandrel::symbols {

// Each method runs fixed SQL on the graph's connection and copies the columns into structs by
// position, so a select list and the indexes that read it must change together. The resolver's
// read walks symbols and references in pages ordered by id, while the report's reads leave most of
// the adding up to SQLite. NULL links become 0 on the way out, as the row structs expect. The
// methods open no transaction of their own, and a failed query ends the call with its error. The
// JSON definitions here fix the key names of the report rows and which fields are left out when
// empty.
TANDREL_JSON_DEFINE(EdgeCount, (Provenance, "provenance"), (Edges, "edges"))
TANDREL_JSON_DEFINE(LanguageQuality, (Language, "language"), (Files, "files"), (Clean, "clean"),
                    (WithErrors, "withErrors"), (TimedOut, "timedOut"), (Skipped, "skipped"),
                    (Bytes, "bytes"), (ErrorBytes, "errorBytes"), (ErrorNodes, "errorNodes"),
                    (MissingNodes, "missingNodes"), (Symbols, "symbols"),
                    (SymbolsInErr, "symbolsInError"), (Recovered, "recovered", kOmitEmpty),
                    (InjectedBytes, "injectedBytes", kOmitEmpty),
                    (InjectedError, "injectedErrorBytes", kOmitEmpty), (Score, "score"),
                    (WorstScore, "worstScore"), (WorstFile, "worstFile", kOmitEmpty))
TANDREL_JSON_DEFINE(FileScore, (Path, "path"), (Language, "language"), (Score, "score"),
                    (ErrorNodes, "errorNodes"), (MissingNodes, "missingNodes"),
                    (ErrorBytes, "errorBytes"), (SymbolsInErr, "symbolsInError"),
                    (Recovered, "recovered", kOmitEmpty))
TANDREL_JSON_DEFINE(SkippedFile, (Path, "path"), (State, "state"), (Reason, "reason", kOmitEmpty))
TANDREL_JSON_DEFINE(SkippedFolder, (Path, "path"), (Reason, "reason"),
                    (Unreadable, "unreadable", kOmitEmpty))

namespace {

using store::num;
using store::real;
using store::str;

// Rows asked for in one page. The same number is the LIMIT and the end test, since a page shorter
// than this is taken as the last one; a table of exactly 50000 rows costs a second, empty query.
constexpr int64_t kPage = 50000;

}  // namespace

// The map orders the result by path, so the query needs no ORDER BY.
base::Result<std::map<std::string, FileState>> Graph::FileStates(const base::Context& ctx) {
  store::Rows rows = TRY(conn_->Query(ctx, "SELECT path, blob, parser, state, attempts FROM file"));
  std::map<std::string, FileState> out;
  for (const auto& r : rows.Values) {
    out[str(r[0])] = FileState{str(r[1]), str(r[2]), str(r[3]), num(r[4])};
  }
  return out;
}

base::Result<Graph::ForResolve> Graph::ReadForResolve(const base::Context& ctx) {
  ForResolve out;
  store::Rows files = TRY(conn_->Query(ctx, "SELECT path, language, package FROM file"));
  for (const auto& r : files.Values) out.files.push_back({str(r[0]), str(r[1]), str(r[2])});
  // Pages go on from the last id seen rather than from an offset, so gaps left by deleted rows
  // cost nothing and no row is read twice. Starting at 0 works because ids are numbered from 1.
  for (int64_t last = 0;;) {
    store::Rows page = TRY(conn_->Query(
        ctx,
        "SELECT id, COALESCE(parent_id, 0), path, language, name, qualified, ordinal, kind, "
        "modifiers, params, in_error, node_type, static FROM symbol WHERE id > ? ORDER BY id "
        "LIMIT ?",
        {last, kPage}));
    for (const auto& r : page.Values) {
      // The values follow SymbolRow's field order, not the select list's: node_type is column 11
      // but stands between kind and modifiers. A field moved in the struct would shift these
      // without an error where the types agree.
      out.symbols.push_back({num(r[0]), num(r[1]), str(r[2]), str(r[3]), str(r[4]), str(r[5]),
                             num(r[6]), str(r[7]), str(r[11]), str(r[8]), str(r[9]),
                             num(r[10]) != 0, num(r[12]) != 0});
      last = num(r[0]);
    }
    if (static_cast<int64_t>(page.Values.size()) < kPage) break;
  }
  for (int64_t last = 0;;) {
    store::Rows page = TRY(conn_->Query(
        ctx,
        "SELECT id, COALESCE(from_id, 0), path, language, kind, name, qualifier, alias, line, "
        "col, flags, args, lambda, lambda_qualifier, outer_lambdas FROM ref WHERE id > ? ORDER "
        "BY id LIMIT ?",
        {last, kPage}));
    for (const auto& r : page.Values) {
      const int64_t id = num(r[0]);
      // The enclosing lambdas are stored as JSON text. One list that can't be decoded fails the
      // whole read, and the error names the reference's id.
      auto lambdas = decodeLambdas(str(r[14]));
      if (!lambdas) return base::Fail(base::Errorf("symbols: reference %d: %w", id, lambdas.error()));
      // The inner braces fill the RefSite base, ending with the decoded lambdas; the id, the
      // symbol it stands in, the path and the language follow as RefRow's own fields.
      out.refs.push_back({{str(r[4]), str(r[5]), str(r[6]), str(r[7]), num(r[8]), num(r[9]), num(r[10]),
                           num(r[11]), str(r[12]), str(r[13]), std::move(*lambdas)},
                          id, num(r[1]), str(r[2]), str(r[3])});
      last = id;
    }
    if (static_cast<int64_t>(page.Values.size()) < kPage) break;
  }
  return out;
}

// Inside the class the name Counts means this method, so the struct is written symbols::Counts.
// Queries that did not run before a failure leave their fields at 0.
std::pair<Counts, base::Status> Graph::Counts(const base::Context& ctx) {
  symbols::Counts c;
  // Pairs each count with the field it fills; the pointers lead into c, which therefore has to
  // stay in place through the loop.
  const std::pair<std::string_view, int64_t*> counts[] = {
      {"SELECT count(*) FROM symbol", &c.Symbols},
      {"SELECT count(*) FROM ref", &c.Refs},
      {"SELECT count(*) FROM ref_edge", &c.Edges},
      {"SELECT count(*) FROM unresolved_ref", &c.Unresolved},
  };
  for (const auto& [sql, into] : counts) {
    auto n = intQuery(ctx, sql);
    if (!n) return {c, base::Fail(n.error())};
    *into = *n;
  }
  auto rows = conn_->Query(
      ctx, "SELECT provenance, count(*) FROM ref_edge GROUP BY provenance ORDER BY count(*) DESC");
  if (!rows) return {c, base::Fail(rows.error())};
  for (const auto& r : rows->Values) c.ByProvenance.push_back({str(r[0]), num(r[1])});
  return {c, base::Ok()};
}

base::Result<std::vector<LanguageQuality>> Graph::Quality(const base::Context& ctx) {
  // A comparison in SQLite is 0 or 1, so each sum of a condition counts files. An ok file is clean
  // only if neither its own parse nor its injected code had errors. Column 13 adds up the bytes of
  // files that are not ok, for the score below.
  store::Rows rows = TRY(conn_->Query(
      ctx,
      "SELECT language, count(*), "
      "sum(state = 'ok' AND has_error = 0 AND injected_error_nodes = 0 AND "
      "injected_missing_nodes = 0), "
      "sum(state = 'ok' AND (has_error != 0 OR injected_error_nodes != 0 OR "
      "injected_missing_nodes != 0)), "
      "sum(state = 'timed-out'), sum(state NOT IN ('ok', 'timed-out')), sum(bytes), "
      "sum(error_bytes), sum(error_nodes), sum(missing_nodes), sum(symbols_in_error), "
      "sum(injected_bytes), sum(injected_error_bytes), "
      "sum(CASE WHEN state = 'ok' THEN 0 ELSE bytes END), sum(recovered_symbols), "
      "sum(injected_missing_nodes) FROM file GROUP BY language"));
  // One pass over the symbols for every language: the table has no index by language.
  std::map<std::string, int64_t> symbols;
  store::Rows per_language =
      TRY(conn_->Query(ctx, "SELECT language, count(*) FROM symbol GROUP BY language"));
  for (const auto& r : per_language.Values) symbols[str(r[0])] = num(r[1]);
  std::vector<LanguageQuality> out;
  for (const auto& r : rows.Values) {
    LanguageQuality q;
    q.Language = str(r[0]);
    q.Files = num(r[1]);
    q.Clean = num(r[2]);
    q.WithErrors = num(r[3]);
    q.TimedOut = num(r[4]);
    q.Skipped = num(r[5]);
    q.Bytes = num(r[6]);
    q.ErrorBytes = num(r[7]);
    q.ErrorNodes = num(r[8]);
    q.MissingNodes = num(r[9]) + num(r[15]);
    q.SymbolsInErr = num(r[10]);
    q.InjectedBytes = num(r[11]);
    q.InjectedError = num(r[12]);
    q.Recovered = num(r[14]);
    // A file that was not parsed counts as bad in full. With 200 bytes in all, 30 error bytes, 5
    // injected error bytes and a timed-out file of 65, bad is 100 and the score 0.5.
    const int64_t bad = q.ErrorBytes + q.InjectedError + num(r[13]);
    // The cap keeps the score from going below 0 when the bad bytes add up to more than the total.
    // A language without bytes scores 1, which also avoids dividing by zero.
    q.Score = q.Bytes > 0 ? 1 - static_cast<double>(std::min(bad, q.Bytes)) /
                                    static_cast<double>(q.Bytes)
                          : 1;
    // Files of any state take part here, so a skipped file can be the worst one. The path breaks
    // ties, which keeps the answer the same from run to run.
    store::Rows worst = TRY(conn_->Query(
        ctx, "SELECT path, score FROM file WHERE language = ? ORDER BY score, path LIMIT 1",
        {q.Language}));
    if (!worst.Values.empty()) {
      q.WorstFile = str(worst.Values[0][0]);
      q.WorstScore = real(worst.Values[0][1]);
    }
    // A language whose files hold no symbols has no entry in the map and keeps 0.
    if (auto n = symbols.find(q.Language); n != symbols.end()) q.Symbols = n->second;
    out.push_back(std::move(q));
  }
  return out;
}

base::Result<std::vector<SkippedFile>> Graph::SkippedFiles(const base::Context& ctx) {
  store::Rows rows = TRY(conn_->Query(
      ctx, "SELECT path, state, reason FROM file WHERE state != 'ok' ORDER BY path"));
  std::vector<SkippedFile> out;
  for (const auto& r : rows.Values) out.push_back({str(r[0]), str(r[1]), str(r[2])});
  return out;
}

// Lists parsed files with errors, lowest score first; files in another state are left to
// SkippedFiles however low they score. SQLite takes a negative limit as no limit.
base::Result<std::vector<FileScore>> Graph::WorstFiles(const base::Context& ctx, int64_t limit) {
  store::Rows rows = TRY(conn_->Query(
      ctx,
      "SELECT path, language, score, error_nodes + injected_error_nodes, missing_nodes + "
      "injected_missing_nodes, error_bytes + injected_error_bytes, symbols_in_error, "
      "recovered_symbols FROM file WHERE state = 'ok' AND (has_error != 0 OR "
      "injected_error_nodes != 0 OR injected_missing_nodes != 0) ORDER BY score, path LIMIT ?",
      {limit}));
  std::vector<FileScore> out;
  for (const auto& r : rows.Values) {
    out.push_back({str(r[0]), str(r[1]), real(r[2]), num(r[3]), num(r[4]), num(r[5]), num(r[6]),
                   num(r[7])});
  }
  return out;
}

}  // namespace tandrel::symbols
