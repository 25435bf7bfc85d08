// LoadAt of a 5,000-frame look whose frames share 1,000 parts against the raw
// SELECT of those part rows with each document's JSON parsed ("ratio" =
// LoadAt / raw; the goal is at most 3), and Build alone over rows already read.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "components/kept/kept.h"
#include "components/seen.h"
#include "components_fixture.h"
#include "store/capture/frame_parts.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kRuns = 5;
constexpr int kFramesPerRun = 1000;  // 5,000 frames
// Frame n shows pair n % 1000, so each part is shared by five frames, one in each run.
constexpr int kParts = 1000;
constexpr int kElements = 60;

// The pairs' trees are never read here: only their parts are.
struct Fixture : bench::SyntheticPartsStore {
  Fixture() : bench::SyntheticPartsStore(kParts, kElements, kRuns * kFramesPerRun, kRuns) {}
};

using Clock = std::chrono::steady_clock;

// Both benchmarks read this one store, which is built on the first call.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Times LoadAt and then the raw read in every iteration; a failed load or a wrong row count ends
// the run with an error.
void BM_LoadAt(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  // The version in the query has to equal the kSeenVersion the fixture stores its parts with, or
  // the row check below fails.
  if (sqlite3_open_v2(f.s->DBPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT tree, image, version, doc FROM frame_parts WHERE version = 3 ORDER BY no", -1,
                         &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  Clock::duration loaded{0}, raw{0};
  size_t components = 0, shown = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto l = components::kept::LoadAt(kBg, *f.s, "", "", nullptr, "");
    auto t1 = Clock::now();
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 3; ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      // The pointer is SQLite's own memory and holds only until the next step or reset, so the
      // document is parsed within this turn of the loop.
      const auto* doc = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
      benchmark::DoNotOptimize(base::JsonValue::parse(doc, doc + sqlite3_column_bytes(stmt, 3)));
      ++rows;
    }
    // Lets the next iteration read from the first row again; its cost counts towards the raw time.
    sqlite3_reset(stmt);
    auto t2 = Clock::now();
    if (!l || rows != kParts) {
      state.SkipWithError(l ? "the raw read missed rows" : l.error().Message().c_str());
      break;
    }
    // Only the sizes are kept, as l ends with the iteration. The counters report those of the last
    // good iteration.
    components = l->Index.Components.size();
    shown = l->Shown.size();
    loaded += t1 - t0;
    raw += t2 - t1;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  const double n = static_cast<double>(state.iterations());
  const double l = std::chrono::duration<double, std::milli>(loaded).count() / n;
  const double r = std::chrono::duration<double, std::milli>(raw).count() / n;
  state.counters["load_ms"] = l;
  state.counters["raw_ms"] = r;
  // Lower is better here: 45 ms for LoadAt against 20 ms raw gives 2.25, within the goal of 3.
  state.counters["ratio"] = l / r;
  state.counters["components"] = static_cast<double>(components);
  state.counters["frames"] = static_cast<double>(shown);
}

void BM_Build(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  for (auto _ : state) {
    // Takes the frames and parts the fixture holds in memory and is given no store, so the time is
    // that of building alone.
    benchmark::DoNotOptimize(components::kept::Build(kBg, f.frames, f.parts, nullptr, "", "", {}, {}));
  }
  // Each iteration counts all 5,000 frames: 10 iterations in 2 s make 25,000 frames per second.
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(f.frames.size()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LoadAt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
