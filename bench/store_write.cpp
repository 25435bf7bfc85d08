// Rows per second through the store's writer thread against raw prepared
// inserts of the same rows on the same kind of file (same pragmas, same
// transaction size): BM_StoreWrite times both in turn in one run and prints
// "ratio" = raw time / store time (the goal is at least 0.8 at 1,000 rows a
// transaction). Also the statement-list path, and queries per second through
// the reader pool from one thread and from three. The files go to $TMPDIR (a
// tmpfs there measures the store's own cost without the disk's flushes).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>

#include "base/testing/temp_dir.h"
#include "store/store.h"
#include "store/testing/raw_access.h"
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
  if (auto r = store::storetest::Write(**s, {{kCreate, {}}}); !r) {
    state.SkipWithError(r.error().Message().c_str());
    return nullptr;
  }
  return *s;
}

// A plain connection with the writer's pragmas and one prepared insert.
class RawDB {
 public:
  explicit RawDB(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kPragmas, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, kInsert, -1, &ins_, nullptr) != SQLITE_OK) {
      err_ = sqlite3_errmsg(db_);
    }
  }
  ~RawDB() {
    sqlite3_finalize(ins_);
    sqlite3_close(db_);
  }
  RawDB(const RawDB&) = delete;
  RawDB& operator=(const RawDB&) = delete;

  const std::string& err() const { return err_; }

  // Rows first to first + n - 1 in one transaction; false on a failure.
  bool insert(int64_t first, int64_t n) {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int64_t id = first; id < first + n; ++id) {
      const std::string key = "key-" + std::to_string(id);
      sqlite3_bind_int64(ins_, 1, id);
      sqlite3_bind_text(ins_, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_blob(ins_, 3, kPayload.data(), static_cast<int>(kPayload.size()),
                        SQLITE_STATIC);
      if (sqlite3_step(ins_) != SQLITE_DONE) {
        err_ = sqlite3_errmsg(db_);
        return false;
      }
      sqlite3_reset(ins_);
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      err_ = sqlite3_errmsg(db_);
      return false;
    }
    return true;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* ins_ = nullptr;
  std::string err_;
};

using Clock = std::chrono::steady_clock;

// Each iteration writes one batch through the store, as a flat batch of
// statements, then the same rows raw; the two are timed apart.
void BM_StoreWrite(benchmark::State& state) {
  const int64_t batch = state.range(0);
  TempDir dir;
  auto s = openStore(dir, state);
  if (!s) return;
  RawDB raw(dir / "raw.db");
  if (!raw.err().empty()) {
    state.SkipWithError(raw.err().c_str());
    return;
  }
  Clock::duration stored{0}, raw_time{0};
  int64_t id = 0;
  store::Statements stmts;  // filled again for every write
  stmts.Reserve(batch, 3, batch * (kPayload.size() + 16));
  for (auto _ : state) {
    const int64_t first = id + 1;
    auto t0 = Clock::now();
    stmts.Clear();
    for (int64_t i = 0; i < batch; ++i) {
      ++id;
      stmts.Add(kInsert, id, "key-" + std::to_string(id), kPayload);
    }
    auto r = store::storetest::WriteStatements(*s, stmts);
    auto t1 = Clock::now();
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    if (!raw.insert(first, batch)) {
      state.SkipWithError(raw.err().c_str());
      return;
    }
    auto t2 = Clock::now();
    stored += t1 - t0;
    raw_time += t2 - t1;
  }
  const double store_s = std::chrono::duration<double>(stored).count();
  const double raw_s = std::chrono::duration<double>(raw_time).count();
  state.SetItemsProcessed(id);
  state.counters["rows/s"] = static_cast<double>(id) / store_s;
  state.counters["raw_rows/s"] = static_cast<double>(id) / raw_s;
  state.counters["ratio"] = raw_s / store_s;
}

// The same rows as a list of statements, each owning its text and arguments.
void BM_StoreWriteList(benchmark::State& state) {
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
    if (auto r = store::storetest::Write(*s, std::move(stmts)); !r) {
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
  RawDB raw(dir / "raw.db");
  if (!raw.err().empty()) {
    state.SkipWithError(raw.err().c_str());
    return;
  }
  int64_t id = 0;
  for (auto _ : state) {
    if (!raw.insert(id + 1, batch)) {
      state.SkipWithError(raw.err().c_str());
      break;
    }
    id += batch;
  }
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
    if (auto r = store::storetest::Write(*s, std::move(stmts)); !r) err = r.error().Message();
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
    auto rows = store::storetest::Query(*f.s, "SELECT k, v FROM bench_rows WHERE id BETWEEN ? AND ?",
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

// Long enough that the flushes of a busy disk even out between the two sides.
BENCHMARK(BM_StoreWrite)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(BM_StoreWriteList)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
// Point queries, and range queries of 100 rows.
BENCHMARK(BM_StoreQuery)->Arg(1)->Arg(100)->Threads(1)->Threads(3)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
