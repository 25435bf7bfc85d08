// Round trips of a 20 KB TSX file: through `tandrel index --serve` with the
// outline client against OutlineFile in this process, and through a parse
// worker (request, raw words back, decoding here) against the in-process
// parse. Each benchmark times both sides in turn and reports p50 of each
// and "ratio" = p50 through the child over p50 in process (goals: at most
// 1.2 for the server, 1.1 for the worker).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/format.h"
#include "symbols/client.h"
#include "symbols/indexer/outline.h"
#include "symbols/indexer/worker.h"
#include "treesitter/library.h"

using namespace tandrel;
using Clock = std::chrono::steady_clock;

namespace {

std::string tsx20k() {
  std::string src;
  for (int i = 0; src.size() < 20000; ++i) {
    src += base::Sprintf(
        "export function Item%d({ title }: { title: string }) {\n"
        "  const [open, setOpen] = useState(false);\n"
        "  return <div onClick={() => setOpen(!open)}>{title}</div>;\n}\n",
        i);
  }
  return src;
}

const treesitter::Library& library() {
  static const treesitter::Library lib = [] {
    auto l = treesitter::Open(TANDREL_TS_LIBRARY_FILE);
    if (!l) throw std::runtime_error(l.error().Message());
    return *l;
  }();
  return lib;
}

double p50(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double seconds(F&& f) {
  const auto begin = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void report(benchmark::State& state, const std::vector<double>& child,
            const std::vector<double>& local) {
  state.counters["p50_child_ms"] = p50(child) * 1000;
  state.counters["p50_local_ms"] = p50(local) * 1000;
  state.counters["ratio"] = p50(child) / p50(local);
}

void BM_OutlineServer(benchmark::State& state) {
  const std::string src = tsx20k();
  symbols::Client client;
  client.Helper = TANDREL_PROGRAM;
  client.Env = {"TANDREL_TS_LIBRARY=" + std::string(TANDREL_TS_LIBRARY_FILE)};
  if (auto p = client.Parser(); !p) {
    state.SkipWithError(p.error().Message().c_str());
    return;
  }
  std::vector<double> child, local;
  for (auto _ : state) {
    child.push_back(seconds([&] { benchmark::DoNotOptimize(client.OutlineFile("a.tsx", src)); }));
    local.push_back(seconds(
        [&] { benchmark::DoNotOptimize(symbols::indexer::OutlineWith(library(), "a.tsx", src)); }));
  }
  report(state, child, local);
}
BENCHMARK(BM_OutlineServer)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ParseWorker(benchmark::State& state) {
  const std::string src = tsx20k();
  const auto lang = treesitter::Language::kTsx;
  symbols::indexer::workerPool pool(base::Background(), TANDREL_PROGRAM,
                                    {"TANDREL_TS_LIBRARY=" + std::string(TANDREL_TS_LIBRARY_FILE)},
                                    std::chrono::seconds(0));
  if (auto warm = pool.parse(base::Background(), "a.tsx", lang, src, {}, 0); !warm) {
    state.SkipWithError(warm.error().Message().c_str());
    return;
  }
  std::vector<double> child, local;
  for (auto _ : state) {
    child.push_back(seconds([&] {
      auto words = pool.parse(base::Background(), "a.tsx", lang, src, {}, 0);
      if (words) benchmark::DoNotOptimize(library().Decode(lang, src, *words));
    }));
    local.push_back(
        seconds([&] { benchmark::DoNotOptimize(library().Parse(lang, src, {}, 0, 0)); }));
  }
  report(state, child, local);
}
BENCHMARK(BM_ParseWorker)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
