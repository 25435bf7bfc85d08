// The Tasks board build for 2,000 comments in five columns with epic lanes:
// a cold build, a frame served from the memo, and, as the floor, a plain copy
// of the same cards into their columns.
#include <benchmark/benchmark.h>

#include <map>

#include "ui/taskpane/board.h"
#include "ui/taskpane/testing/pages.h"

namespace {

using namespace tandrel::ui::taskpane;

Data twoThousand() {
  Data d = testing::TasksData();
  const std::vector<Card> base = d.Cards;
  d.Cards.clear();
  for (int i = 0; i < 2000; ++i) {
    Card c = base[static_cast<size_t>(i % base.size())];
    c.ID = "t" + std::to_string(i);
    c.Number = i + 1;
    c.Text += " " + std::to_string(i);
    d.Cards.push_back(std::move(c));
  }
  return d;
}

void BM_BoardCold(benchmark::State& st) {
  const Data d = twoThousand();
  State s;
  s.Lanes = true;
  for (auto _ : st) benchmark::DoNotOptimize(s.boardOf(d).found);
}
BENCHMARK(BM_BoardCold)->Unit(benchmark::kMicrosecond);

void BM_BoardMemoHit(benchmark::State& st) {
  const Data d = twoThousand();
  State s;
  s.Lanes = true;
  s.boardKept(d);
  for (auto _ : st) benchmark::DoNotOptimize(s.boardKept(d).found);
}
BENCHMARK(BM_BoardMemoHit)->Unit(benchmark::kMicrosecond);

void BM_BoardSearch(benchmark::State& st) {
  const Data d = twoThousand();
  State s;
  s.Lanes = true;
  s.Query = "save";
  for (auto _ : st) benchmark::DoNotOptimize(s.boardOf(d).found);
}
BENCHMARK(BM_BoardSearch)->Unit(benchmark::kMicrosecond);

void BM_PlainCopy(benchmark::State& st) {
  const Data d = twoThousand();
  for (auto _ : st) {
    std::map<std::string, std::vector<const Card*>> cols;
    for (const Card& c : d.Cards) cols[c.Column].push_back(&c);
    benchmark::DoNotOptimize(cols.size());
  }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
