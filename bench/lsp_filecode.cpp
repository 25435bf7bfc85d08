// The language server's file-code load (the file's attributions, its commit
// and the functions that ran) of a file with 100,000 attribution rows,
// against the raw ListAttributions of the same filter. Goal: "ratio" (load
// over raw) at most 1.3.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "lspserver/source.h"
#include "lspserver/tasks.h"
#include "project/stores.h"
#include "store/capture/attributions.h"
#include "attributions_fixture.h"

namespace {

using namespace tandrel;

constexpr int kRows = 100000;
constexpr const char* kFile = "src/big.ts";

struct filled : bench::AttributionsStore {
  filled()
      : bench::AttributionsStore(kRows, [](int i, model::Attribution& a) {
          a.Commit = i < kRows / 2 ? "old" : "new";
          a.File = kFile;
          a.Symbol = "Module.fn" + std::to_string(i % 200);
          a.Lines = {{i % 5000 + 1, "F"}, {i % 5000 + 2, "P"}};
        }) {}
};

filled& fixture() {
  static filled once;
  return once;
}

store::AttributionFilter rawFilter() {
  store::AttributionFilter filter;
  filter.File = kFile;
  filter.ExcludeFlags = {"accessor"};
  return filter;
}

void RawListAttributions(benchmark::State& state) {
  filled& fx = fixture();
  if (!fx.f.err.empty()) return state.SkipWithError(fx.f.err.c_str());
  const store::AttributionFilter filter = rawFilter();
  for (auto _ : state) {
    auto rows = store::ListAttributions(base::Background(), *fx.f.s, filter);
    if (!rows) return state.SkipWithError(rows.error().Message().c_str());
    benchmark::DoNotOptimize(rows->size());
  }
}

// The process's processor time and minor page faults so far.
struct usage {
  double cpu = 0;  // seconds, user and system
  double faults = 0;

  static usage now() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(ru.ru_utime) + seconds(ru.ru_stime), static_cast<double>(ru.ru_minflt)};
  }
  usage operator-(const usage& o) const { return {cpu - o.cpu, faults - o.faults}; }
  usage& operator+=(const usage& o) {
    cpu += o.cpu;
    faults += o.faults;
    return *this;
  }
};

// Each iteration also times one raw ListAttributions outside the measured
// time, so the ratio compares the two under the same load of the machine.
// "cpu_ratio" compares their processor time, which a busy machine moves
// less, and the faults counters show memory handed back and taken again.
void FileCodeLoad(benchmark::State& state) {
  filled& fx = fixture();
  if (!fx.f.err.empty()) return state.SkipWithError(fx.f.err.c_str());
  auto shared = fx.f.s;
  project::Stores holder(project::Project{"/repo", std::string(40, 'a'), fx.f.dir / "project.db"},
                         std::chrono::seconds(15),
                         [shared](const base::Context&, std::string_view) {
                           return base::Result<std::shared_ptr<store::Store>>(shared);
                         },
                         false);
  lspserver::taskGroup wg;
  auto src = std::make_shared<lspserver::source>(std::string(40, 'a'), "", &holder,
                                                 lspserver::background{base::Background(), &wg});
  const store::AttributionFilter filter = rawFilter();
  using clock = std::chrono::steady_clock;
  clock::duration raw{};
  clock::duration load{};
  usage raw_use;
  usage load_use;
  for (auto _ : state) {
    state.PauseTiming();
    const auto raw_start = clock::now();
    const usage raw_from = usage::now();
    {
      auto rows = store::ListAttributions(base::Background(), *fx.f.s, filter);
      if (!rows) return state.SkipWithError(rows.error().Message().c_str());
      benchmark::DoNotOptimize(rows->size());
    }
    raw_use += usage::now() - raw_from;
    raw += clock::now() - raw_start;
    state.ResumeTiming();
    const auto load_start = clock::now();
    const usage load_from = usage::now();
    src->clearFiles();
    auto code = src->code(base::Background(), kFile);
    if (!code) return state.SkipWithError(code.error().Message().c_str());
    benchmark::DoNotOptimize((*code)->functions.size());
    load_use += usage::now() - load_from;
    load += clock::now() - load_start;
  }
  wg.Wait();
  if (raw.count() > 0) state.counters["ratio"] = std::chrono::duration<double>(load) / raw;
  if (raw_use.cpu > 0) state.counters["cpu_ratio"] = load_use.cpu / raw_use.cpu;
  const double n = static_cast<double>(state.iterations());
  state.counters["load_faults"] = load_use.faults / n;
  state.counters["raw_faults"] = raw_use.faults / n;
}

}  // namespace

// The load runs on a background thread, so both are timed by the clock, and
// long enough that one slow iteration on a busy machine moves the ratio little.
BENCHMARK(RawListAttributions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FileCodeLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_MAIN();
