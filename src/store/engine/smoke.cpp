// The SQLite capability smoke test, run by the desktop self-check on a scratch
// file in the cache folder.
#include "store/engine/smoke.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/random.h"
#include "paths/paths.h"
#include "store/engine/pragmas.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

TANDREL_JSON_DEFINE(SmokeReport,
                    (Path, "path"),
                    (Version, "version"),
                    (JournalMode, "journalMode"),
                    (ForeignKeys, "foreignKeys"),
                    (FTS5, "fts5"),
                    (RTree, "rtree"),
                    (JSON, "json"),
                    (Options, "options"))

namespace {

constexpr std::chrono::milliseconds kCheckBusyTimeout{5000};

// The statements, in the order the test runs them; SmokeScript strings them
// together for the sqlite3 shell.
constexpr std::string_view kVersion = "SELECT sqlite_version()";
// When SQLite cannot switch, it answers with the mode still in force rather than with an error, so
// the reply has to be compared with "wal".
constexpr std::string_view kJournal = "PRAGMA journal_mode=WAL";
constexpr std::string_view kForeignKeys = "PRAGMA foreign_keys";
constexpr std::string_view kOptions = "PRAGMA compile_options";
// Dropping the table first lets the same file be tested again. One of the two texts contains the
// searched word, so kFTS5Query must count 1.
constexpr std::string_view kFTS5Setup[] = {
    "DROP TABLE IF EXISTS smoke_fts", "CREATE VIRTUAL TABLE smoke_fts USING fts5(body)",
    "INSERT INTO smoke_fts(body) VALUES ('dispatch opens the job screen'), ('nothing to see')"};
constexpr std::string_view kFTS5Query = "SELECT count(*) FROM smoke_fts WHERE smoke_fts MATCH 'dispatch'";
// On both axes box 1 spans 0 to 10 and box 2 spans 100 to 110, while the query window runs from 90
// to 120. Box 1 fails at 10 >= 90, so the query gives the id 2.
constexpr std::string_view kRTreeSetup[] = {
    "DROP TABLE IF EXISTS smoke_rtree",
    "CREATE VIRTUAL TABLE smoke_rtree USING rtree(id, minx, maxx, miny, maxy)",
    "INSERT INTO smoke_rtree VALUES (1, 0, 10, 0, 10), (2, 100, 110, 100, 110)"};
// Only the second box overlaps the query window.
constexpr std::string_view kRTreeQuery =
    "SELECT id FROM smoke_rtree WHERE maxx >= 90 AND minx <= 120 AND maxy >= 90 AND miny <= 120";
// 1 + 2 + 3 is 6, and a sum over integers stays an integer, which oneInt requires.
constexpr std::string_view kJSONSum = "SELECT sum(value) FROM json_each('[1,2,3]')";
// json_extract returns a JSON string as plain SQL text, so the answer is Job without quotes.
constexpr std::string_view kJSONName = R"(SELECT json_extract('{"screen":{"name":"Job"}}', '$.screen.name'))";

// The words "%T" prints for each kind of SQLite value.
base::FmtArg typeOf(const Value& v) {
  // Indexed by the variant's active alternative, so the names must stay in the order of Value's
  // alternatives.
  static constexpr const char* kNames[] = {"<nil>", "int64", "float64", "string", "[]uint8"};
  base::FmtArg a = base::ToFmtArg(std::string_view());
  a.type_name = kNames[v.index()];
  return a;
}

// The first value of the first row, when the query gave one.
base::Result<Value> first(const base::Context& ctx, Conn& conn, std::string_view query) {
  auto rows = conn.Query(ctx, query);
  if (!rows) return base::Fail(base::Errorf("%s: %w", query, rows.error()));
  if (rows->Values.empty() || rows->Values[0].empty()) {
    return base::Fail(base::Errorf("%s: no rows", query));
  }
  return std::move(rows->Values[0][0]);
}

// Nothing is converted: 1.5 asked for as int64_t fails with "got float64".
template <class T>
base::Result<T> one(const base::Context& ctx, Conn& conn, std::string_view query) {
  Value v = TRY(first(ctx, conn, query));
  if (auto* got = std::get_if<T>(&v)) return std::move(*got);
  const base::FmtArg args[] = {base::ToFmtArg(query), typeOf(v)};
  return base::Fail(base::ErrorfArgs("%s: got %T", args));
}

// A success becomes the new error and a failure is joined with it, so a later problem does not
// hide the first.
base::Status joinInto(base::Status st, base::Error more) {
  if (st) return base::Fail(std::move(more));
  return base::Fail(base::Join({st.error(), std::move(more)}));
}

// Steps 4 to 9 of the test on an open connection.
base::Status probe(const base::Context& ctx, Conn& conn, SmokeReport& report) {
  // A failed step from here down to the options ends the test, leaving the later fields of the
  // report false or empty.
  report.Version = TRY(oneText(ctx, conn, kVersion));
  report.JournalMode = TRY(oneText(ctx, conn, kJournal));
  for (std::string_view pragma : kWriterPragmas) {
    if (auto rows = conn.Query(ctx, pragma); !rows)
      return base::Fail(base::Errorf("%s: %w", pragma, rows.error()));
  }
  report.ForeignKeys = TRY(oneInt(ctx, conn, kForeignKeys)) == 1;

  auto options = conn.Query(ctx, kOptions);
  if (!options) return base::Fail(base::Errorf("%s: %w", kOptions, options.error()));
  for (auto& row : options->Values) {
    if (row.empty()) continue;
    if (auto* text = std::get_if<std::string>(&row[0])) report.Options.push_back(std::move(*text));
  }

  // Each probe runs whatever the one before found.
  base::Status st;
  // A wrong answer without an error clears the flag but leaves st alone, so a successful status
  // does not mean that the probes passed; callers must ask OK() too.
  auto take = [&](base::Result<bool> passed, bool& flag) {
    flag = passed.value_or(false);
    if (!passed) st = joinInto(std::move(st), passed.error());
  };
  take(smokeFTS5(ctx, conn), report.FTS5);
  take(smokeRTree(ctx, conn), report.RTree);
  take(smokeJSON(ctx, conn), report.JSON);
  return st;
}

}  // namespace

// Repeats the order of probe by hand, so a statement added there has to be added here as well.
std::string SmokeScript() {
  std::string script;
  auto add = [&](std::string_view sql) {
    script += sql;
    script += ";\n";
  };
  add(kVersion);
  add(kJournal);
  for (std::string_view pragma : kWriterPragmas) add(pragma);
  add(kForeignKeys);
  add(kOptions);
  for (std::string_view sql : kFTS5Setup) add(sql);
  add(kFTS5Query);
  for (std::string_view sql : kRTreeSetup) add(sql);
  add(kRTreeQuery);
  add(kJSONSum);
  add(kJSONName);
  return script;
}

bool SmokeReport::OK() const {
  // Options has no say here; it is reported for information.
  return !Version.empty() && JournalMode == "wal" && ForeignKeys && FTS5 && RTree && JSON;
}

base::Status run(const base::Context& ctx, Conn& conn,
                 std::initializer_list<std::string_view> statements) {
  return runAll(ctx, conn, std::span(statements.begin(), statements.size()));
}

base::Status runAll(const base::Context& ctx, Conn& conn, std::span<const std::string_view> statements) {
  for (std::string_view sql : statements) {
    auto st = conn.Exec(ctx, sql);
    if (st) continue;
    // Cuts out the first word for the message: "  CREATE VIRTUAL TABLE" gives "CREATE". A blank
    // statement gives an empty word, and a single word is kept whole because substr accepts npos
    // as a length.
    const size_t start = sql.find_first_not_of(" \t\r\n\f\v");
    std::string_view word =
        start == std::string_view::npos ? std::string_view() : sql.substr(start);
    word = word.substr(0, word.find_first_of(" \t\r\n\f\v"));
    return base::Fail(base::Errorf("%s: %w", word, st.error()));
  }
  return base::Ok();
}

base::Result<std::string> oneText(const base::Context& ctx, Conn& conn, std::string_view query) {
  return one<std::string>(ctx, conn, query);
}

base::Result<int64_t> oneInt(const base::Context& ctx, Conn& conn, std::string_view query) {
  return one<int64_t>(ctx, conn, query);
}

base::Result<bool> smokeFTS5(const base::Context& ctx, Conn& conn) {
  // The lambda gives the TRY macros somewhere to return to, so a failure of either step gets its
  // prefix in one place. The two probes below work the same way.
  auto passed = [&]() -> base::Result<bool> {
    TRY_STATUS(runAll(ctx, conn, kFTS5Setup));
    return TRY(oneInt(ctx, conn, kFTS5Query)) == 1;
  }();
  if (!passed) return base::Fail(base::Errorf("fts5: %w", passed.error()));
  return passed;
}

base::Result<bool> smokeRTree(const base::Context& ctx, Conn& conn) {
  auto passed = [&]() -> base::Result<bool> {
    TRY_STATUS(runAll(ctx, conn, kRTreeSetup));
    // This compares the id of the box found, not a count of rows.
    return TRY(oneInt(ctx, conn, kRTreeQuery)) == 2;
  }();
  if (!passed) return base::Fail(base::Errorf("rtree: %w", passed.error()));
  return passed;
}

base::Result<bool> smokeJSON(const base::Context& ctx, Conn& conn) {
  auto passed = [&]() -> base::Result<bool> {
    const int64_t sum = TRY(oneInt(ctx, conn, kJSONSum));
    const std::string name = TRY(oneText(ctx, conn, kJSONName));
    return sum == 6 && name == "Job";
  }();
  if (!passed) return base::Fail(base::Errorf("json: %w", passed.error()));
  return passed;
}

base::Status Smoke(const base::Context& ctx, std::string_view path, SmokeReport& report) {
  // Cleared first, so a report used before carries nothing over, even when the open fails.
  report = SmokeReport{};
  report.Path = std::string(path);
  auto conn = Conn::Open(path, /*read_only=*/false, kCheckBusyTimeout);
  if (!conn) return base::Fail(base::Errorf("open %s: %w", path, conn.error()));

  base::Status st = probe(ctx, **conn, report);
  // Runs whether or not probe succeeded, and before SmokeInTemp removes the folder.
  if (auto closed = (*conn)->Close(); !closed) st = joinInto(std::move(st), closed.error());
  return st;
}

base::Status SmokeInTemp(const base::Context& ctx, std::string_view folder, SmokeReport& report) {
  report = SmokeReport{};
  std::string dir;
  for (int attempt = 0;; ++attempt) {
    dir = paths::Join(folder,
                      "sqlite-smoke-" + std::to_string(static_cast<uint32_t>(base::RandomU64())));
    // mkdir creates the folder or fails in one step, so two runs cannot end up sharing one. Mode
    // 0700 keeps other users out.
    if (::mkdir(dir.c_str(), 0700) == 0) break;
    // Another random name helps only when this one is taken; a missing parent folder, for one,
    // fails at once. The cap keeps the loop finite.
    if (errno != EEXIST || attempt >= 10000)
      return base::Fail(base::PathErrno("mkdir", dir, errno));
  }

  base::Status st = Smoke(ctx, paths::Join(dir, "smoke.db"), report);
  std::error_code ec;
  // The whole folder goes because WAL mode can leave -wal and -shm files beside the database. The
  // error_code form reports a failure without throwing, so it can be joined to the test's own.
  std::filesystem::remove_all(dir, ec);
  if (ec)
    st = joinInto(std::move(st), base::PathError("remove", dir, base::ErrnoError(ec.value())));
  return st;
}

}  // namespace tandrel::store
