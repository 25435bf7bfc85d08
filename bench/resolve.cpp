// Resolve over the graph of the corpus (scripts/corpus, indexed once with
// `Run`) against ReadForResolve of the same graph in the same run ("ratio",
// goal at most 1.5); and Resolve over a generated graph of 1,000,000
// references on 300,000 symbols (modules with imports and re-exports, Kotlin
// packages, Ruby classes): references per second and the memory Resolve adds
// by the allocator's own statistics, against the memory of its input rows
// ("vs_input" what stays after, "peak_vs_input" its height during; goal at
// most 2).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "symbols/graph.h"
#include "symbols/indexer/resolve.h"
#include "symbols/indexer/run.h"
#include "symbols/indexer/testing/rows.h"
#include "treesitter/library.h"

using namespace tandrel;
using Clock = std::chrono::steady_clock;

namespace {

// Blocks in use from the heap and from mmap: large tables and row vectors
// are mapped on their own, outside uordblks.
size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_ResolveCorpus(benchmark::State& state) {
  base::testing::TempDir tmp;
  auto corpus = base::testing::Output(base::testing::ShellQuote(std::string(TANDREL_SOURCE_DIR) +
                                                                "/scripts/corpus") + " --dir");
  auto lib = treesitter::Open(TANDREL_TS_LIBRARY_FILE);
  if (!corpus || !lib) return state.SkipWithError("no corpus or parsing library");
  while (!corpus->empty() && corpus->back() == '\n') corpus->pop_back();
  symbols::indexer::Options o;
  o.Dir = *corpus;
  o.DB = tmp / "symbols.db";
  o.Library = &*lib;
  if (auto [report, st] = symbols::indexer::Run(base::Background(), o); !st)
    return state.SkipWithError(st.error().Message().c_str());
  auto opened = symbols::Open(base::Background(), o.DB);
  if (!opened) return state.SkipWithError(opened.error().Message().c_str());
  double readSec = 0, resolveSec = 0;
  size_t refs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto graph = opened->graph->ReadForResolve(base::Background());
    auto t1 = Clock::now();
    if (!graph) return state.SkipWithError(graph.error().Message().c_str());
    auto out = symbols::indexer::Resolve(base::Background(), *graph);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(out);
    readSec += std::chrono::duration<double>(t1 - t0).count();
    resolveSec += std::chrono::duration<double>(t2 - t1).count();
    refs = graph->refs.size();
  }
  state.counters["ratio"] = resolveSec / readSec;
  state.counters["refs"] = static_cast<double>(refs);
}
BENCHMARK(BM_ResolveCorpus)->Unit(benchmark::kMillisecond)->Iterations(3);

symbols::Graph::ForResolve generated() {
  symbols::indexer::testing::Rows rows;
  auto& g = rows.g;
  auto sym = [&](std::string path, std::string lang, std::string name, std::string qualified,
                 std::string kind, int64_t parent) {
    int64_t id = rows.sym(std::move(path), std::move(lang), std::move(name), std::move(qualified),
                          std::move(kind), parent);
    g.symbols.back().Params = "(a, b)";
    return id;
  };
  auto ref = [&](std::string path, std::string lang, std::string kind, std::string name,
                 std::string qualifier, int64_t from, int64_t flags) {
    rows.ref(std::move(path), std::move(lang), std::move(kind), std::move(name), from,
             std::move(qualifier), flags);
    g.refs.back().Args = 1;
  };
  // 10,000 files of each family: 10 symbols and about 33 references each.
  for (int f = 0; f < 10000; ++f) {
    std::string n = std::to_string(f), prev = std::to_string(f == 0 ? 0 : f - 1);
    std::string ts = "src/m" + n + ".ts", kt = "app/src/main/kotlin/p" + std::to_string(f % 100) + "/K" + n + ".kt",
                rb = "lib/c" + n + ".rb";
    g.files.push_back({ts, "typescript", ""});
    g.files.push_back({kt, "kotlin", "p" + std::to_string(f % 100)});
    g.files.push_back({rb, "ruby", ""});
    int64_t tsTop = sym(ts, "typescript", "f" + n, "f" + n, "function", 0);
    int64_t ktClass = sym(kt, "kotlin", "K" + n, "K" + n, "class", 0);
    int64_t rbClass = sym(rb, "ruby", "C" + n, "C" + n, "class", 0);
    for (int m = 0; m < 9; ++m) {
      std::string mn = "m" + std::to_string(m);
      sym(ts, "typescript", mn, "f" + n + "." + mn, "method", tsTop);
      sym(kt, "kotlin", mn, "K" + n + "." + mn, "method", ktClass);
      sym(rb, "ruby", mn, "C" + n + "." + mn, "method", rbClass);
    }
    ref(ts, "typescript", "import", "f" + prev, "./m" + prev, 0, 0);
    ref(ts, "typescript", "import", "*", "./m" + prev, 0, 2 | 32);
    ref(kt, "kotlin", "import", "p" + std::to_string((f + 1) % 100) + ".K" + prev, "", 0, 0);
    for (int k = 0; k < 33; ++k) {
      std::string mn = "m" + std::to_string(k % 4);
      ref(ts, "typescript", "call", k % 2 ? "f" + prev : mn, "", tsTop, 0);
      ref(kt, "kotlin", "call", mn, k % 3 ? "" : "this", ktClass, 0);
      ref(rb, "ruby", k % 2 ? "call" : "constant", k % 2 ? mn : "C" + prev, "", rbClass, 0);
    }
  }
  return std::move(g);
}

size_t inputBytes(const symbols::Graph::ForResolve& g) {
  auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  size_t n = g.files.capacity() * sizeof(symbols::FileRow) + g.symbols.capacity() * sizeof(symbols::SymbolRow) +
             g.refs.capacity() * sizeof(symbols::RefRow);
  for (const auto& f : g.files) n += text(f.Path) + text(f.Language) + text(f.Package);
  for (const auto& s : g.symbols)
    n += text(s.Path) + text(s.Language) + text(s.Name) + text(s.Qualified) + text(s.Kind) + text(s.Params);
  for (const auto& r : g.refs) n += text(r.Path) + text(r.Language) + text(r.Kind) + text(r.Name) + text(r.Qualifier);
  return n;
}

// The most Resolve has in use at once over the memory before, sampled from
// beside it every millisecond (its tables are gone once it returns), in a run
// of its own: the sampler takes the allocator's locks and would slow the
// timed runs.
size_t peakAdded(const symbols::Graph::ForResolve& g) {
  size_t before = heapInUse();
  std::atomic<bool> done{false};
  std::atomic<size_t> top{before};
  std::thread sampler([&] {
    while (!done.load()) {
      top.store(std::max(top.load(), heapInUse()));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  size_t after;
  {
    auto out = symbols::indexer::Resolve(base::Background(), g);
    after = heapInUse();
    benchmark::DoNotOptimize(out);
  }
  done.store(true);
  sampler.join();
  return std::max(top.load(), after) - before;
}

void BM_ResolveGenerated(benchmark::State& state) {
  symbols::Graph::ForResolve g = generated();
  size_t added = 0;
  for (auto _ : state) {
    size_t before = heapInUse(), after = before;
    {
      auto out = symbols::indexer::Resolve(base::Background(), g);
      after = heapInUse();
      benchmark::DoNotOptimize(out);
    }
    added = after - before;
  }
  state.counters["refs_per_s"] = benchmark::Counter(static_cast<double>(g.refs.size()) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
  state.counters["refs"] = static_cast<double>(g.refs.size());
  state.counters["symbols"] = static_cast<double>(g.symbols.size());
  double input = static_cast<double>(inputBytes(g));
  state.counters["vs_input"] = static_cast<double>(added) / input;
  state.counters["peak_vs_input"] = static_cast<double>(peakAdded(g)) / input;
}
BENCHMARK(BM_ResolveGenerated)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
