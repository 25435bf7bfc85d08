// The hosting and copy side of shared sessions on a synthetic store (100,000
// steps and frames, 20,000 comments, 50,000 thread entries, 2,000 board
// items), each against raw SQLite doing the same work in the same run:
// - Snapshot's parts against a raw page loop of the same json_group_array
//   statements on one connection ("ratio" = raw / ours, goal at least 0.75);
// - ImportSession of the host's parts into a fresh store against a prepared
//   INSERT of the same rows in one transaction with the triggers dropped
//   (goal at least 0.6);
// - TakeChanges of 10,000 entries over 1,000 rows against a raw SELECT of the
//   1,000 documents plus the DELETE in one transaction (goal at least 0.6);
// - ApplyChanges of 1% of the live rows against prepared INSERT OR REPLACE in
//   one transaction (goal at least 0.6);
// - RefreshReplica after a 1% change against ReplaceReplica on the same copy
//   ("ratio" = refresh / replace, goal at most 0.35).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/format.h"
#include "store/session/changes.h"
#include "store/session/copy.h"
#include "store/session/live.h"
#include "store/session/replica.h"
#include "store/session/snapshot.h"
#include "store/session/transfer.h"
#include "store/testing/raw_access.h"
#include "store_fixture.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;

// rows 1..n of a table from one recursive statement.
std::string series(int n, const std::string& insert) {
  // The insert text goes in as an argument, so percent signs in it, such as i % 2 or '%064x', are
  // not read as format directives. It has to select FROM n, the series named in the WITH clause.
  // The first SELECT has no condition, so n has at least one row.
  return base::Sprintf("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) %s",
                       n, insert);
}

// Fills the store in one write transaction with its triggers out of the way, so the bulk rows are
// inserted without firing them.
base::Status fill(store::Store& s) {
  return store::storetest::WriteTx(s, [](store::Tx& tx) -> base::Status {
    store::Rows triggers;
    TRY_STATUS(store::dropSnapshotTriggers(tx, triggers));
    // The order matters to rows that name others: the run comes before its steps, the steps before
    // frames, the frames before comments. Thread entry i goes to comment i % 20000 + 1, so 50,000
    // entries give each comment two or three: c_1 gets entries 20000 and 40000, c_2 gets 1, 20001
    // and 40001. For blobs, an odd i gets 16 random bytes and an even i gets NULL, as the CASE has
    // no ELSE.
    for (const std::string& sql : {
             std::string("INSERT INTO runs (id, doc, status) VALUES ('r1', '{}', 'finished')"),
             series(100000, "INSERT INTO steps (id, run_id, seq, signature, doc) SELECT 's' || i, 'r1', i, 'sig', '{\"n\":' || i || '}' FROM n"),
             series(100000, "INSERT INTO frames (id, run_id, step_id, doc) SELECT 'f' || i, 'r1', 's' || i, '{\"n\":' || i || '}' FROM n"),
             series(20000, "INSERT INTO comments (no, id, frame_id, status, status_actor_kind, status_at, doc) SELECT i, 'c_' || i, 'f' || i, 'open', 'person', 't', '{\"text\":\"The save button is cut off, comment ' || i || '\"}' FROM n"),
             series(50000, "INSERT INTO comment_thread (no, comment_id, doc) SELECT i, 'c_' || (i % 20000 + 1), '{\"text\":\"Looking into it ' || i || '\"}' FROM n"),
             std::string("INSERT INTO boards (id, name, author_kind, created_at, updated_at) VALUES ('b_1', 'B', 'person', 't', 't')"),
             series(2000, "INSERT INTO board_items (no, id, board_id, kind, author_kind, created_at, updated_at, doc) SELECT i, 'bi_' || i, 'b_1', 'note', 'person', 't', 't', '{}' FROM n"),
             series(5000, "INSERT INTO blobs (no, hash, size, created_at, data) SELECT i, printf('%064x', i), 16, 't', CASE WHEN i % 2 THEN randomblob(16) END FROM n"),
         })
      TRY(tx.Exec({sql, {}}));
    // Column 1 of each row that dropSnapshotTriggers handed back is run as SQL. This happens
    // before the transaction ends, so the store's later writes meet the triggers again.
    for (const auto& t : triggers.Values) TRY(tx.Exec({store::str(t[1]), {}}));
    return base::Ok();
  });
}

// The base opens the store and leaves a message in err if it could not. The fill is then skipped
// and the first error kept, so callers must look at err before they use s.
struct Host : bench::StoreFixture {
  Host() {
    if (!err.empty()) return;
    if (auto st = fill(*s); !st) err = st.error().Message();
  }
};

// Built on the first call and shared by the benchmarks of this process, so the large fill is paid
// for once. Whatever one benchmark leaves in the store is there for the next.
Host& host() {
  static Host h;
  return h;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A value read back as the argument that writes it again.
store::Arg argOf(const store::Value& v) {
  if (auto* n = std::get_if<int64_t>(&v)) return store::Arg(*n);
  if (auto* d = std::get_if<double>(&v)) return store::Arg(*d);
  if (auto* t = std::get_if<std::string>(&v)) return store::Arg(*t);
  // A value that is none of the three types above, such as an SQL NULL, becomes a default
  // argument.
  return store::Arg();
}

// Every part of a store's snapshot, in order.
base::Result<std::vector<store::SnapshotPart>> partsOf(store::Store& s) {
  // Holds the whole snapshot in memory, so that a benchmark can replay it without timing the read
  // from the host.
  std::vector<store::SnapshotPart> parts;
  TRY_STATUS(store::Snapshot(kBg, s, [&](store::SnapshotPart p) {
    parts.push_back(std::move(p));
    return base::Ok();
  }));
  return parts;
}

// Each call gives a reader with its own position, so the same parts can be replayed many times.
// The reader keeps only a reference to the vector, which must outlive it, and hands out copies.
// After the last part it fails with ErrEOF, which marks the end of the stream.
store::NextFunc partsFrom(const std::vector<store::SnapshotPart>& parts) {
  return [&parts, i = size_t{0}]() mutable -> base::Result<store::SnapshotPart> {
    if (i == parts.size()) return base::Fail(store::ErrEOF);
    return parts[i++];
  };
}

// The same page statements Snapshot runs, on one plain connection.
double rawPages(const std::string& path) {
  // The connection is opened before the clock starts and closed after it stops, so only the
  // listing of tables and the page loop are timed.
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const auto start = Clock::now();
  sqlite3_stmt* tables = nullptr;
  // Tables made WITHOUT ROWID are left out because the page statement below walks a table by its
  // rowid.
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE '%WITHOUT ROWID%' ORDER BY rowid", -1, &tables, nullptr);
  while (sqlite3_step(tables) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
    std::string cols;
    sqlite3_stmt* info = nullptr;
    // Columns with BLOB in their declared type are skipped, since SQLite's json_array raises an
    // error on a BLOB value.
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?) WHERE upper(type) NOT LIKE '%BLOB%'", -1, &info, nullptr);
    sqlite3_bind_text(info, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(info) == SQLITE_ROW)
      cols += (cols.empty() ? "" : ", ") + store::quoteIdent(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
    sqlite3_finalize(info);
    // Pages by key, not by OFFSET: max(k) is the last rowid of the page and becomes the bound of
    // the next, so a late page costs no more to find than an early one. LIMIT sits in the inner
    // query because the outer aggregate folds the page into a single row.
    const std::string sql = "SELECT json_group_array(json_array(" + cols + ")), max(k), count(*) FROM (SELECT rowid AS k, " + cols +
                            " FROM " + store::quoteIdent(name) + " WHERE rowid > ?1 ORDER BY rowid LIMIT 2000)";
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &page, nullptr);
    // The lowest bound there is, so that rows with negative or zero rowids would be on the first
    // page too.
    int64_t bound = INT64_MIN;
    for (;;) {
      sqlite3_bind_int64(page, 1, bound);
      // An aggregate without GROUP BY gives one row even for an empty page, so the end shows as a
      // count of 0 and not as SQLITE_DONE.
      sqlite3_step(page);
      const int64_t count = sqlite3_column_int64(page, 2);
      benchmark::DoNotOptimize(sqlite3_column_bytes(page, 0));
      bound = sqlite3_column_int64(page, 1);
      // The columns must be read before this reset, and the statement must be reset before the
      // next bind.
      sqlite3_reset(page);
      // A table is finished only when a page comes back empty: 100,000 steps take 50 full pages
      // and one empty one.
      if (count == 0) break;
    }
    sqlite3_finalize(page);
  }
  sqlite3_finalize(tables);
  const double t = seconds(Clock::now() - start);
  sqlite3_close(db);
  return t;
}

void BM_Snapshot(benchmark::State& state) {
  Host& h = host();
  if (!h.err.empty()) return state.SkipWithError(h.err.c_str());
  double ours = 0, raw = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto st = store::Snapshot(kBg, *h.s, [](store::SnapshotPart p) {
      // The part is dropped once its size is read, so the time does not include keeping the whole
      // snapshot.
      benchmark::DoNotOptimize(p.Rows.size());
      return base::Ok();
    });
    ours += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
    raw += rawPages(h.s->DBPath());
  }
  // Both sums cover the same iterations, so they divide directly. Above 1 means Snapshot was
  // faster than the raw loop; at the goal of 0.75 it takes a third longer.
  state.counters["ratio"] = raw / ours;
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

// The host's parts, and their rows as prepared INSERTs of plain values.
struct Stream {
  // The two members hold the same rows in two forms: parts feeds ImportSession, and inserts holds
  // one statement for each row for the raw side.
  std::vector<store::SnapshotPart> parts;
  std::vector<store::Statement> inserts;
  std::string err;
  Stream() {
    auto p = partsOf(*host().s);
    if (!p) {
      err = p.error().Message();
      return;
    }
    parts = std::move(*p);
    for (const auto& part : parts) {
      std::string names, marks;
      for (const auto& c : part.Columns) {
        names += (names.empty() ? "" : ", ") + store::quoteIdent(c);
        marks += marks.empty() ? "?" : ", ?";
      }
      const std::string sql = "INSERT INTO " + store::quoteIdent(part.Table) + " (" + names +
                              ") VALUES (" + marks + ")";
      // The outer json_each walks the page's array of rows, its key being the row's index from 0.
      // The inner one walks that row's values, in the order of the part's columns.
      auto values = store::storetest::Query(
          *host().s, "SELECT r.key, v.value FROM json_each(?1) AS r, json_each(r.value) AS v",
          {part.Rows});
      if (!values) {
        err = values.error().Message();
        return;
      }
      const size_t first = inserts.size();
      for (const auto& v : values->Values) {
        // The key restarts at 0 with each part, so it is counted from first. With 2,000 statements
        // already made, the first value of key 0 gives row 2000, equal to the size, and adds a
        // statement; the row's other values find it there. This relies on the values coming in row
        // order.
        const size_t row = first + static_cast<size_t>(store::num(v[0]));
        if (row == inserts.size()) inserts.push_back({sql, {}});
        inserts[row].Args.push_back(argOf(v[1]));
      }
    }
  }
};

void BM_ImportSession(benchmark::State& state) {
  Host& h = host();
  if (!h.err.empty()) return state.SkipWithError(h.err.c_str());
  // Built before the loop, so neither reading the host nor unpacking the JSON is timed.
  Stream stream;
  if (!stream.err.empty()) return state.SkipWithError(stream.err.c_str());
  double ours = 0, raw = 0;
  for (auto _ : state) {
    // Both sides get a new store on every iteration, as each must load into one that does not yet
    // hold these rows.
    bench::StoreFixture mine, plain;
    if (!mine.err.empty() || !plain.err.empty()) return state.SkipWithError("open");
    auto start = Clock::now();
    auto st = store::ImportSession(kBg, *mine.s, partsFrom(stream.parts));
    ours += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
    start = Clock::now();
    st = store::storetest::WriteTx(*plain.s, [&](store::Tx& tx) -> base::Status {
      store::Rows triggers;
      TRY_STATUS(store::dropSnapshotTriggers(tx, triggers));
      // Puts off foreign key checks until the commit, so a row may arrive before the one it refers
      // to. SQLite switches this off again when the transaction ends.
      TRY(tx.Exec({"PRAGMA defer_foreign_keys=ON", {}}));
      // Removes whatever the new store already has in this table before the stream's rows are
      // inserted.
      TRY(tx.Exec({"DELETE FROM derive_state", {}}));
      for (const auto& insert : stream.inserts) TRY(tx.Exec(insert));
      // Putting the triggers back is part of the raw side's time, as is dropping them.
      for (const auto& t : triggers.Values) TRY(tx.Exec({store::str(t[1]), {}}));
      return base::Ok();
    });
    raw += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
  }
  state.counters["ratio"] = raw / ours;
}
BENCHMARK(BM_ImportSession)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TakeChanges(benchmark::State& state) {
  Host& h = host();
  if (!h.err.empty()) return state.SkipWithError(h.err.c_str());
  // The keys run over 1 to 1000, ten entries each: i = 1 logs no 2, and i = 1000 logs no 1.
  const std::string log = series(10000, "INSERT INTO session_log (tbl, k) SELECT 'comments', json_object('no', i % 1000 + 1) FROM n");
  double ours = 0, raw = 0;
  for (auto _ : state) {
    (void)store::storetest::Write(*h.s, {{log, {}}});
    auto start = Clock::now();
    auto taken = store::TakeChanges(kBg, *h.s, 10000);
    ours += seconds(Clock::now() - start);
    // The 10,000 entries must come back as 1,000 rows, one for each key however often it was
    // logged. Any other number means the two sides did not do the same work.
    if (!taken || taken->Rows.size() != 1000) return state.SkipWithError("take");
    (void)store::storetest::Write(*h.s, {{log, {}}});
    start = Clock::now();
    auto st = store::storetest::WriteTx(*h.s, [](store::Tx& tx) -> base::Status {
      auto cols = TRY(store::columnsOf(store::txQuery(tx), "comments"));
      // The condition no <= 1000 picks the same rows that the log names.
      auto docs = TRY(tx.Query("SELECT " + store::jsonObject(cols) + " FROM comments WHERE no <= 1000"));
      benchmark::DoNotOptimize(docs.Values.size());
      // Empties the log, so the next iteration starts again from its own 10,000 entries.
      TRY(tx.Exec({"DELETE FROM session_log", {}}));
      return base::Ok();
    });
    raw += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
  }
  state.counters["ratio"] = raw / ours;
  state.counters["ours_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
  state.counters["raw_ms"] = raw * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TakeChanges)->Unit(benchmark::kMillisecond)->Iterations(20);

// A copy of the host, replaced once, and 1% of its live rows as the room sends them.
struct Copy {
  // Declared before s and so destroyed after it; the directory is still there when the destructor
  // closes the store.
  base::testing::TempDir dir;
  std::shared_ptr<store::Store> s;
  std::vector<store::LiveRow> rows;
  std::vector<store::Statement> raw;  // the same rows as plain values
  std::string err;
  Copy() {
    auto c = store::OpenCopy(kBg, dir / "copy.db", dir / "blobs",
                             [](const base::Context&, std::string_view, const auto&) { return base::Ok(); });
    if (!c) {
      err = c.error().Message();
      return;
    }
    s = *c;
    auto st = replace();
    if (!st) err = st.error().Message();
    for (int i = 1; i <= 720; ++i) {
      const char* table = i <= 200 ? "comments" : i <= 700 ? "comment_thread" : "board_items";
      // Every hundredth row of each table: 200 comments, 500 thread entries and 20 board items,
      // 720 of 72,000 rows. For example, i = 201 is thread entry 100, i = 700 is entry 50000 and i
      // = 720 is board item 2000.
      const int no = i <= 200 ? i * 100 : i <= 700 ? (i - 200) * 100 : (i - 700) * 100;
      rows.push_back({table, base::Sprintf(R"({"no":%d})", no), std::nullopt});
    }
    auto docs = store::storetest::WriteTx(*host().s, [&](store::Tx& tx) -> base::Status {
      for (auto& r : rows) {
        auto doc = TRY(store::liveDoc(tx, r.Table, r.Key));
        if (!doc) return base::Fail(base::Error("no row " + r.Key));
        // The room's newer word on the row.
        std::string d = *doc;
        // The text searched for is 8 characters long, so the insert lands just inside the opening
        // brace of the inner document. Its quotes carry backslashes because that document is
        // itself a string within the row's JSON.
        if (auto pos = d.find("\"doc\":\"{"); pos != std::string::npos) d.insert(pos + 8, "\\\"edited\\\":1,");
        r.Doc = std::move(d);
      }
      for (const auto& r : rows) {
        // Runs after the edit above, so both sides write the same new values. Each member's key is
        // a column name and its value becomes that column's argument.
        auto members = TRY(tx.Query("SELECT key, value FROM json_each(?1)", {*r.Doc}));
        std::string names, marks;
        std::vector<store::Arg> args;
        for (const auto& m : members.Values) {
          names += (names.empty() ? "" : ", ") + store::quoteIdent(store::str(m[0]));
          marks += marks.empty() ? "?" : ", ?";
          args.push_back(argOf(m[1]));
        }
        raw.push_back({"INSERT OR REPLACE INTO " + store::quoteIdent(r.Table) + " (" + names + ") VALUES (" + marks + ")", std::move(args)});
      }
      // Nothing was written to the host, so the transaction ends with an error in place of a
      // commit. What was gathered is already in rows and raw.
      return base::Fail(base::Error("read only"));
    });
    (void)docs;
  }
  ~Copy() {
    // The pointer is null when OpenCopy failed.
    if (s) (void)s->Close();
  }
  base::Status replace() {
    // Read anew from the host on each call, and kept in a local because partsFrom only refers to
    // it.
    const auto parts = TRY(partsOf(*host().s));
    return store::ReplaceReplica(kBg, *s, {"g", 1}, partsFrom(parts));
  }
};

void BM_ApplyChanges(benchmark::State& state) {
  Host& h = host();
  if (!h.err.empty()) return state.SkipWithError(h.err.c_str());
  Copy c;
  if (!c.err.empty()) return state.SkipWithError(c.err.c_str());
  double ours = 0, raw = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto st = store::ApplyChanges(kBg, *c.s, c.rows);
    ours += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
    start = Clock::now();
    // The statements were prepared as plain values in Copy, so the raw time holds no JSON parsing.
    st = store::applyTx(kBg, *c.s, [&](store::Tx& tx) -> base::Status {
      for (const auto& stmt : c.raw) TRY(tx.Exec(stmt));
      return base::Ok();
    });
    raw += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
  }
  state.counters["ratio"] = raw / ours;
}
BENCHMARK(BM_ApplyChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefreshAgainstReplace(benchmark::State& state) {
  Host& h = host();
  if (!h.err.empty()) return state.SkipWithError(h.err.c_str());
  Copy c;
  if (!c.err.empty()) return state.SkipWithError(c.err.c_str());
  double refresh = 0, replace = 0;
  for (auto _ : state) {
    // The copy one step behind: 1% of its live rows differ from the host's.
    if (auto st = store::ApplyChanges(kBg, *c.s, c.rows); !st) return state.SkipWithError(st.error().Message().c_str());
    std::vector<store::SnapshotPart> live;
    (void)store::SnapshotLive(kBg, *h.s, [&](store::SnapshotPart p) {
      live.push_back(std::move(p));
      return base::Ok();
    });
    // Starts from 0 on each iteration, as the reader below holds it by reference and moves it on.
    size_t i = 0;
    auto start = Clock::now();
    auto st = store::RefreshReplica(kBg, *c.s, {"g", 1}, [&]() -> base::Result<store::SnapshotPart> {
      if (i == live.size()) return base::Fail(store::ErrEOF);
      return live[i++];
    });
    refresh += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
    start = Clock::now();
    // Loads the host's whole snapshot into the copy again. The next iteration then applies the
    // edited rows once more, so that each refresh has the same differences to settle.
    st = c.replace();
    replace += seconds(Clock::now() - start);
    if (!st) return state.SkipWithError(st.error().Message().c_str());
  }
  // The other way up from the ratios above: here a lower figure is better, and 0.35 means a
  // refresh takes about a third of the time of a full replace.
  state.counters["ratio"] = refresh / replace;
}
BENCHMARK(BM_RefreshAgainstReplace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
