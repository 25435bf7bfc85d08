// The palette's ranking of 10,000 and 50,000 entries per keystroke, with
// `fzf --filter` over the same titles in the same run as a throughput
// reference (not an oracle: fzf ranks by its own rules, and its time
// includes starting the program). Goal: 50,000 entries within 10 ms a key.
// The keys are typed through one Ranker, as the open palette keeps it;
// making its index (once, when the list is first ranked) is timed apart
// ("index_ms"), and ranking afresh with rowsFor at each key beside it
// ("fresh_ms_per_key").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ui/palette/rank.h"

namespace palette = tandrel::ui::palette;

namespace {

const char* const kWords[] = {"Open",   "Project",  "Checkout", "Cart",    "Sign",   "in",
                              "Search", "Settings", "Board",    "Journey", "Screen", "Comment",
                              "Pay",    "Profile",  "Home",     "Basket",  "Order",  "Review"};
// Typing "op pr" a key at a time, then "check".
const char* const kKeys[] = {"o", "op", "op ", "op p", "op pr", "c", "ch", "che", "chec", "check"};

std::vector<palette::Item> entries(int n) {
  std::mt19937 rng(7);
  std::vector<palette::Item> out(n);
  for (int i = 0; i < n; ++i) {
    std::string t;
    for (int w = 0; w < 2 + static_cast<int>(rng() % 3); ++w)
      t += std::string(w ? " " : "") + kWords[rng() % 18];
    out[i].Title = t + " " + std::to_string(i);
    out[i].Detail = kWords[rng() % 18];
    out[i].Words = {"#" + std::to_string(i)};
  }
  return out;
}

double fzfMs(const std::filesystem::path& titles, const char* query) {
  std::string cmd =
      "fzf --filter '" + std::string(query) + "' < '" + titles.string() + "' > /dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  (void)rc;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PaletteRank(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<palette::Item> items = entries(n);
  const auto titles =
      std::filesystem::temp_directory_path() / ("palette_rank_" + std::to_string(n) + ".txt");
  {
    std::ofstream f(titles);
    for (const auto& it : items) f << it.Title << "\n";
  }
  const bool have_fzf = std::system("command -v fzf > /dev/null 2>&1") == 0;
  double ours = 0, theirs = 0, cpu = 0, index = 0, fresh = 0;
  int keys = 0, runs = 0;
  size_t rows = 0;
  auto since = [](std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    palette::Ranker ranker(items);
    index += since(t0);
    ++runs;
    for (const char* k : kKeys) {
      timespec c0{}, c1{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
      t0 = std::chrono::steady_clock::now();
      auto r = ranker.rows(k);
      ours += since(t0);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
      cpu += (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
      rows += r.size();
      benchmark::DoNotOptimize(r.data());
      t0 = std::chrono::steady_clock::now();
      auto again = palette::rowsFor(items, k);
      fresh += since(t0);
      benchmark::DoNotOptimize(again.data());
      if (have_fzf) theirs += fzfMs(titles, k);
      ++keys;
    }
  }
  std::filesystem::remove(titles);
  state.counters["ms_per_key"] = ours / keys;
  // The thread's own CPU time: on a shared machine the wall time also holds waits.
  state.counters["cpu_ms_per_key"] = cpu / keys;
  state.counters["index_ms"] = index / runs;
  state.counters["fresh_ms_per_key"] = fresh / keys;
  state.counters["fzf_ms_per_key"] = have_fzf ? theirs / keys : -1;
  state.counters["ratio_to_fzf"] = have_fzf && theirs > 0 ? ours / theirs : -1;
  state.counters["rows_per_key"] = static_cast<double>(rows) / keys;
}

}  // namespace

BENCHMARK(BM_PaletteRank)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
