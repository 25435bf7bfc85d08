// The language server's file-code load (the file's attributions, its commit
// and the functions that ran) of a file with 100,000 attribution rows,
// against the raw ListAttributions of the same filter. Goal: "ratio" (load
// over raw) at most 1.3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "lspserver/source.h"
#include "lspserver/tasks.h"
#include "project/stores.h"
#include "store/capture/attributions.h"
#include "store/capture/testing/capture_fixture.h"
#include "store_fixture.h"

namespace {

using namespace tandrel;
namespace st = tandrel::store::storetest;

constexpr int kRows = 100000;
constexpr const char* kFile = "src/big.ts";

struct filled {
  bench::StoreFixture f;
  filled() {
    if (!f.err.empty()) return;
    const base::Context ctx = base::Background();
    store::Batch b;
    b.Journeys = {st::makeJourney("j", "Browse")};
    for (int i = 0; i < 10; ++i) {
      b.Steps.push_back(st::makeStep({"s" + std::to_string(i), "r", i + 1, "j", "", "", "Go"}));
    }
    if (auto landed = st::landRun(ctx, *f.s, st::makeRun("r", "web", "dom"), b); !landed) {
      f.err = landed.error().Message();
      return;
    }
    std::vector<model::Attribution> rows;
    for (int i = 0; i < kRows; ++i) {
      model::Attribution a;
      a.StepID = "s" + std::to_string(i % 10);
      a.RunID = "r";
      a.Commit = i < kRows / 2 ? "old" : "new";
      a.File = kFile;
      a.Symbol = "Module.fn" + std::to_string(i % 200);
      a.Lines = {{i % 5000 + 1, "F"}, {i % 5000 + 2, "P"}};
      a.Tier = "handler";
      rows.push_back(std::move(a));
    }
    if (auto added = store::AddAttributions(ctx, *f.s, rows); !added) f.err = added.error().Message();
  }
};

filled& fixture() {
  static filled once;
  return once;
}

double rawSeconds = 0;

void RawListAttributions(benchmark::State& state) {
  filled& fx = fixture();
  if (!fx.f.err.empty()) return state.SkipWithError(fx.f.err.c_str());
  store::AttributionFilter filter;
  filter.File = kFile;
  filter.ExcludeFlags = {"accessor"};
  const auto start = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    auto rows = store::ListAttributions(base::Background(), *fx.f.s, filter);
    if (!rows) return state.SkipWithError(rows.error().Message().c_str());
    benchmark::DoNotOptimize(rows->size());
    ++n;
  }
  rawSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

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
  const auto start = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    src->clearFiles();
    auto code = src->code(base::Background(), kFile);
    if (!code) return state.SkipWithError(code.error().Message().c_str());
    benchmark::DoNotOptimize((*code)->functions.size());
    ++n;
  }
  const double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
  wg.Wait();
  if (rawSeconds > 0) state.counters["ratio"] = load / rawSeconds;
}

}  // namespace

BENCHMARK(RawListAttributions)->Unit(benchmark::kMillisecond);
BENCHMARK(FileCodeLoad)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
