// Rows per second through the store's writer thread against raw prepared
// inserts of the same rows on the same kind of file (same pragmas, same
// transaction size), and queries per second through the reader pool from one
// thread and from three. The files go to $TMPDIR (a tmpfs there measures the
// store's own cost without the disk's flushes).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <mutex>
#include <random>
#include <string>

#include "base/testing/temp_dir.h"
#include "store/store.h"
#include "store_fixture.h"

using namespace tandrel;

namespace {

using base::testing::TempDir;

const base::Context kBg = base::Background();

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS bench_rows (id INTEGER PRIMARY KEY, k TEXT NOT NULL, "
    "v BLOB NOT NULL)";
constexpr const char* kInsert = "INSERT INTO bench_rows(id, k, v) VALUES (?, ?, ?)";
// What the store's writer connection runs when it opens.
constexpr const char* kPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA fullfsync=ON; "
    "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-32000; "
    "PRAGMA journal_size_limit=67108864; PRAGMA foreign_keys=ON";

const store::Bytes kPayload(64, 0xAB);

std::shared_ptr<store::Store> openStore(const TempDir& dir, benchmark::State& state) {
  auto s = store::Store::OpenAt(kBg, dir / "project.db", dir / "blobs");
  if (!s) {
    state.SkipWithError(s.error().Message().c_str());
    return nullptr;
  }
  if (auto r = (*s)->write(kBg, {{kCreate, {}}}); !r) {
    state.SkipWithError(r.error().Message().c_str());
    return nullptr;
  }
  return *s;
}

void BM_StoreWrite(benchmark::State& state) {
  const int64_t batch = state.range(0);
  TempDir dir;
  auto s = openStore(dir, state);
  if (!s) return;
  int64_t id = 0;
  for (auto _ : state) {
    std::vector<store::Statement> stmts;
    stmts.reserve(batch);
    for (int64_t i = 0; i < batch; ++i) {
      ++id;
      stmts.push_back({kInsert, {id, "key-" + std::to_string(id), kPayload}});
    }
    if (auto r = s->write(kBg, std::move(stmts)); !r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
  }
  state.SetItemsProcessed(id);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(id), benchmark::Counter::kIsRate);
}

void BM_RawInsert(benchmark::State& state) {
  const int64_t batch = state.range(0);
  TempDir dir;
  sqlite3* db = nullptr;
  sqlite3_stmt* ins = nullptr;
  const std::string path = dir / "raw.db";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, kPragmas, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, kInsert, -1, &ins, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  int64_t id = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < batch; ++i) {
      ++id;
      const std::string key = "key-" + std::to_string(id);
      sqlite3_bind_int64(ins, 1, id);
      sqlite3_bind_text(ins, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_blob(ins, 3, kPayload.data(), static_cast<int>(kPayload.size()), SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) {
        state.SkipWithError(sqlite3_errmsg(db));
        break;
      }
      sqlite3_reset(ins);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
  }
  sqlite3_finalize(ins);
  sqlite3_close(db);
  state.SetItemsProcessed(id);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(id), benchmark::Counter::kIsRate);
}

// One store with 10,000 rows, shared by every thread of the query benchmark.
constexpr int64_t kQueryRows = 10000;

struct QueryFixture : bench::StoreFixture {
  QueryFixture() {
    if (!err.empty()) return;
    std::vector<store::Statement> stmts{{kCreate, {}}};
    for (int64_t id = 1; id <= kQueryRows; ++id) {
      stmts.push_back({kInsert, {id, "key-" + std::to_string(id), kPayload}});
    }
    if (auto r = s->write(kBg, std::move(stmts)); !r) err = r.error().Message();
  }
};

QueryFixture& queryFixture() {
  static QueryFixture f;
  return f;
}

void BM_StoreQuery(benchmark::State& state) {
  QueryFixture& f = queryFixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  const int64_t span = state.range(0);
  std::mt19937_64 rng(state.thread_index());
  std::uniform_int_distribution<int64_t> pick(1, kQueryRows - span + 1);
  for (auto _ : state) {
    const int64_t from = pick(rng);
    auto rows = f.s->query(kBg, "SELECT k, v FROM bench_rows WHERE id BETWEEN ? AND ?",
                           {from, from + span - 1});
    if (!rows || rows->Values.size() != static_cast<size_t>(span)) {
      state.SkipWithError(rows ? "no row" : rows.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(rows->Values);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_StoreWrite)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
// Point queries, and range queries of 100 rows.
BENCHMARK(BM_StoreQuery)->Arg(1)->Arg(100)->Threads(1)->Threads(3)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
