// The queries offered near a code query nothing ran: the store's 50,000
// attribution rows of 5,000 files read and their closest names picked, as
// the project's nearQueries does, against the raw ListAttributions of the
// same rows in the same run ("ratio" = near / raw; the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/code/code_query.h"
#include "attributions_fixture.h"

namespace {

using namespace tandrel;
constexpr int kRows = 50000, kFiles = 5000;

struct filled : bench::AttributionsStore {
  filled()
      : bench::AttributionsStore(kRows, [](int i, model::Attribution& a) {
          a.Commit = "c";
          a.File = "app/models/model_" + std::to_string(i % kFiles) + ".rb";
          a.Symbol = "Model" + std::to_string(i % kFiles) + "#save";
          a.Lines = {{i % 100 + 1, "F"}};
        }) {}
};

filled& fixture() {
  static filled once;
  return once;
}

store::AttributionFilter nearFilter() {
  store::AttributionFilter filter;
  filter.ExcludeFlags = {std::string(store::kFlagAccessor)};
  filter.Limit = kRows;
  return filter;
}

using Clock = std::chrono::steady_clock;

void BM_NearQueries(benchmark::State& state) {
  filled& fx = fixture();
  if (!fx.f.err.empty()) {
    state.SkipWithError(fx.f.err.c_str());
    return;
  }
  const base::Context ctx = base::Background();
  store::CodeQuery q;
  q.File = "app/models/modle_42.rb";  // a file nothing ran: near ones are offered
  Clock::duration near{0}, raw{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto rows = store::ListAttributions(ctx, *fx.f.s, nearFilter());
    std::vector<std::string> offered;
    if (rows) offered = app::nearQueriesAmong(*rows, q);
    auto t1 = Clock::now();
    auto again = store::ListAttributions(ctx, *fx.f.s, nearFilter());
    auto t2 = Clock::now();
    if (!rows || !again || rows->size() != kRows || offered.empty()) {
      state.SkipWithError("the rows or the near queries are missing");
      return;
    }
    benchmark::DoNotOptimize(offered);
    near += t1 - t0;
    raw += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double a = std::chrono::duration<double, std::milli>(near).count() / n;
  const double b = std::chrono::duration<double, std::milli>(raw).count() / n;
  state.counters["near_ms"] = a;
  state.counters["raw_ms"] = b;
  state.counters["ratio"] = a / b;
}
BENCHMARK(BM_NearQueries)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
