// The capture runner's live landing: the delay from a capture script
// appending the end record of a run folder in its traces folder to the run's
// steps being visible in the store, read by another connection while the
// script still runs. Goal: at most 250 ms (one poll) plus 1.5 times RunWith
// of the same folder alone, measured in the same iteration ("vs_goal" =
// delay / goal, at most 1).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/format.h"
#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "ingest/cache.h"
#include "ingest/run.h"
#include "recorder/script.h"
#include "store/store.h"
#include "store_fixture.h"
#include "trace/records.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kSteps = 500;
constexpr int kAttributionsPerStep = 10;

template <class T>
std::string line(T rec, std::string_view type) {
  rec.Type = std::string(type);
  return *base::ToJson(rec) + "\n";
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A run of kSteps taps with their code, its trace without the end record in
// trace.ndjson and the end record alone in end.ndjson.
struct Source {
  base::testing::TempDir dir;
  Source() {
    trace::Meta m;
    m.Schema = "tandrel.trace/1";
    m.Run = "live-1";
    m.Commit = "c0ffee";
    m.Source = "agent";
    m.DataSource = "fixture";
    m.ProofLevel = "native-tap";
    m.Facets.Platform = "web";
    std::string lines = line(m, "meta");
    for (int i = 1; i <= kSteps; ++i) {
      trace::Step s;
      s.ID = base::Sprintf("s%d", i);
      s.Seq = i;
      s.Journey = "j1";
      s.T = i * 100;
      s.Status = "passed";
      s.Action.Kind = "tap";
      s.Nav.After = base::Sprintf("/screen/%d", i % 50);
      lines += line(s, "step");
      for (int k = 0; k < kAttributionsPerStep; ++k) {
        trace::Attribution a;
        a.Step = s.ID;
        a.File = base::Sprintf("src/feature%d.ts", k);
        a.Lines = base::Sprintf("%dF,%dP", 10 + k, 11 + k);
        a.Tier = "handler";
        lines += line(a, "attribution");
      }
    }
    trace::End e;
    e.Status = "passed";
    writeFile(dir / "run/trace.ndjson", lines);
    writeFile(dir / "end.ndjson", line(e, "end"));
  }
};

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The steps another connection sees; -1 when it cannot read.
int64_t visibleSteps(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM steps", -1, &st, nullptr) != SQLITE_OK) return -1;
  int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

void BM_LiveLanding(benchmark::State& state) {
  static Source src;
  double delay_total = 0, runwith_total = 0;
  for (auto _ : state) {
    base::testing::TempDir work;
    const std::string stamp = work / "ended_at", mark = work / "seen";
    bench::StoreFixture live;
    if (!live.err.empty()) {
      state.SkipWithError(live.err.c_str());
      return;
    }
    recorder::ScriptOptions so;
    so.RepoRoot = work.Path();
    so.CacheDir = work / "cache";
    so.Store = live.s;
    so.Env = {"PATH=/usr/bin:/bin"};
    so.Command = {"sh", "-c",
                  "set -e; d=\"$TANDREL_TRACES_DIR/r1\"; mkdir -p \"$d\"; cp '" + (src.dir / "run/trace.ndjson") +
                      "' \"$d/\"; date +%s%N > '" + stamp + "'; cat '" + (src.dir / "end.ndjson") +
                      "' >> \"$d/trace.ndjson\"; while [ ! -e '" + mark + "' ]; do sleep 0.01; done"};

    std::atomic<int64_t> seen_at{0};
    std::thread watcher([&] {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2((live.dir / "project.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until;) {
          if (visibleSteps(db) >= kSteps) {
            seen_at = nowNs();
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      sqlite3_close(db);
      writeFile(mark, "");
    });
    recorder::ScriptOutcome ran = recorder::RunScript(kBg, so);
    watcher.join();
    int64_t ended_at = 0;
    std::ifstream(stamp) >> ended_at;
    if (!ran.Err || seen_at == 0 || ended_at == 0) {
      state.SkipWithError(!ran.Err ? ran.Err.error().Message().c_str() : "the run's steps never became visible");
      return;
    }
    delay_total += ms(seen_at - ended_at);

    // The same folder, whole, through RunWith into a fresh store.
    bench::StoreFixture alone;
    std::filesystem::copy(src.dir / "run", work / "alone");
    std::ofstream(work / "alone/trace.ndjson", std::ios::app) << std::ifstream(src.dir / "end.ndjson").rdbuf();
    auto cache = ingest::NewCache();
    const int64_t t0 = nowNs();
    ingest::Outcome out = ingest::RunWith(kBg, *alone.s, work / "alone", ingest::BulkOptions(cache.get()));
    runwith_total += ms(nowNs() - t0);
    if (!out.Err || out.Result.Steps != kSteps) {
      state.SkipWithError(!out.Err ? out.Err.error().Message().c_str() : "RunWith landed another count");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  const double delay = delay_total / n, runwith = runwith_total / n, goal = 250 + 1.5 * runwith;
  state.counters["delay_ms"] = delay;
  state.counters["runwith_ms"] = runwith;
  state.counters["goal_ms"] = goal;
  state.counters["vs_goal"] = delay / goal;
}

}  // namespace

BENCHMARK(BM_LiveLanding)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
