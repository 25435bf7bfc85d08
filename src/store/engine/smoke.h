// The SQLite capability smoke test: proves on a scratch file that the linked
// SQLite has what the store needs (write-ahead logging, foreign keys, FTS5,
// R-Tree, the JSON functions) and reports what it found.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::store {

class Conn;

struct SmokeReport {
  std::string Path;         // the scratch database file tested
  std::string Version;      // "SELECT sqlite_version()"
  std::string JournalMode;  // what "PRAGMA journal_mode=WAL" reported back
  bool ForeignKeys = false;
  bool FTS5 = false;
  bool RTree = false;
  bool JSON = false;
  std::vector<std::string> Options;  // "PRAGMA compile_options", in its order

  // A version, write-ahead logging and every probe passed.
  bool OK() const;
};
TANDREL_JSON_DECLARE(SmokeReport);

// The test fills `report` as it goes, so a failure still returns what was
// found; the error (several joined, one per line) is the status.

// Runs Smoke on "smoke.db" in a new "sqlite-smoke-<random>" folder inside
// `folder`, and removes that folder with everything in it afterwards.
base::Status SmokeInTemp(const base::Context& ctx, std::string_view folder, SmokeReport& report);
// Runs the test on the given file, made when missing. It leaves the tables
// smoke_fts and smoke_rtree there; the next run makes them again.
base::Status Smoke(const base::Context& ctx, std::string_view path, SmokeReport& report);

// The probes: an unexpected answer is false with no error; a failed statement
// is false with "fts5: %w", "rtree: %w" or "json: %w".
base::Result<bool> smokeFTS5(const base::Context& ctx, Conn& conn);
base::Result<bool> smokeRTree(const base::Context& ctx, Conn& conn);
base::Result<bool> smokeJSON(const base::Context& ctx, Conn& conn);

// Runs statements in order outside a transaction; a failure is "%s: %w" with
// the statement's first word.
base::Status run(const base::Context& ctx, Conn& conn,
                 std::initializer_list<std::string_view> statements);
base::Status runAll(const base::Context& ctx, Conn& conn, std::span<const std::string_view> statements);

// Every statement of the test in its order, each ending in ";" and a line
// break: what the sqlite3 shell runs to compare timings with.
std::string SmokeScript();
// The first value of the first row, of the one expected type: "%s: no rows"
// when there is none, "%s: got %T" with the type received otherwise.
base::Result<std::string> oneText(const base::Context& ctx, Conn& conn, std::string_view query);
base::Result<int64_t> oneInt(const base::Context& ctx, Conn& conn, std::string_view query);

}  // namespace tandrel::store
