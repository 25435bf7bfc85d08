// newLineMap between a captured file and an edited copy of it, 10,000 and
// 50,000 lines with 1% and 50% of the lines edited, against GNU diff of the
// same two files (the floor, a process start included). At 50% the 0.5 s
// limit of the map holds: the "ms" counter stays at or under 500.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lspserver/linemap.h"

namespace {

struct pair {
  std::string captured, edited;
};

// Every n-th line changed, and every 2n-th a line inserted after it.
pair texts(int lines, int percent) {
  pair p;
  const int every = percent >= 50 ? 2 : 100 / percent;
  unsigned seed = 12345;
  for (int i = 0; i < lines; ++i) {
    seed = seed * 1103515245 + 12345;
    std::string line = "  const value" + std::to_string(i) + " = compute(" +
                       std::to_string(seed % 1000) + ");\n";
    p.captured += line;
    if (i % every == 0) {
      p.edited += "  const edited" + std::to_string(i) + " = other();\n";
      if (i % (2 * every) == 0) p.edited += "  log(" + std::to_string(i) + ");\n";
    } else {
      p.edited += line;
    }
  }
  return p;
}

void MapLines(benchmark::State& state) {
  const pair p = texts(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto m = tandrel::lspserver::newLineMap(p.captured, p.edited);
    benchmark::DoNotOptimize(m);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count());
  }
  state.counters["ms"] = worst;
}

void GnuDiff(benchmark::State& state) {
  const pair p = texts(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  char dir[] = "/tmp/lsp-linemap-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string a = std::string(dir) + "/a", b = std::string(dir) + "/b";
  std::ofstream(a) << p.captured;
  std::ofstream(b) << p.edited;
  const std::string cmd = "exec diff " + a + " " + b + " >/dev/null";
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::system(cmd.c_str()));
  }
  std::remove(a.c_str());
  std::remove(b.c_str());
  ::rmdir(dir);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int lines : {10000, 50000}) {
    for (int percent : {1, 50}) b->Args({lines, percent});
  }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(MapLines)->Apply(Cases);
BENCHMARK(GnuDiff)->Apply(Cases);
BENCHMARK_MAIN();
