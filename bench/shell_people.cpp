// The per-frame people sync of a shared session with 50 people whose
// pointers move every frame: the canvas persons written over their earlier
// storage and the roster check of the join and leave notices, against
// copying the session's roster in the same loop. Goals: at most 2 times
// ("ratio" = sync / copy) and no allocation per frame once warm
// ("allocs_per_frame").
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "count_allocs.h"
#include "ui/shell/settings/multiplayer.h"
#include "ui/theme/tokens.h"


namespace shell = tandrel::ui::shell;
namespace app = tandrel::app;
namespace theme = tandrel::ui::theme;

namespace {

app::Session fifty() {
  app::Session s;
  s.Name = "Checkout review";
  s.Me = "a0000000000000000000000000000000000";
  for (int i = 0; i < 50; ++i) {
    tandrel::rooms::people::Person p;
    p.ID = "p" + std::to_string(1000000000 + i) + std::string(25, 'f');
    p.Name = "Person number " + std::to_string(i);
    p.Color = i;
    p.Here.Frame = "frame-" + std::to_string(i % 12) + "-of-the-checkout-journey";
    p.Here.Over = "frame-" + std::to_string((i + 3) % 12) + "-of-the-checkout-journey";
    p.Here.View = {p.Here.Frame, 0.5, 0.5, 2, 2};
    if (i % 5 == 0) p.Here.Following = s.Me;
    s.People.push_back(std::move(p));
  }
  return s;
}

void BM_PeopleSyncAgainstRosterCopy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  app::Session s = fifty();
  const theme::Tokens& t = theme::Set(theme::SetName::Dark);
  std::vector<tandrel::rooms::people::Person> copy;
  std::vector<tandrel::ui::canvas::Person> persons;
  shell::roster seen;
  for (const auto& p : s.People)
    if (p.ID != s.Me) seen.order.emplace_back(p.ID, p.Name);
  // Warm: the persons' strings reach their sizes.
  shell::fillPersons(persons, s, t);
  Clock::duration sync{0}, plain{0};
  uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    // Everyone's pointer moves.
    for (auto& p : s.People) {
      p.Here.X = p.Here.X > 0.9 ? 0.1 : p.Here.X + 0.01;
      p.Here.Y = p.Here.Y > 0.9 ? 0.1 : p.Here.Y + 0.02;
    }
    auto t0 = Clock::now();
    const uint64_t before = tandrel::bench::Allocations();
    bool kept = shell::rosterKept(seen, s);
    shell::fillPersons(persons, s, t);
    allocs += tandrel::bench::Allocations() - before;
    ++frames;
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(persons.data());
    auto t1 = Clock::now();
    copy = s.People;
    benchmark::DoNotOptimize(copy.data());
    auto t2 = Clock::now();
    sync += t1 - t0;
    plain += t2 - t1;
  }
  const double n = double(state.iterations());
  state.counters["sync_us"] = std::chrono::duration<double, std::micro>(sync).count() / n;
  state.counters["copy_us"] = std::chrono::duration<double, std::micro>(plain).count() / n;
  state.counters["ratio"] = double(sync.count()) / double(plain.count());
  state.counters["allocs_per_frame"] = frames ? double(allocs) / double(frames) : 0;
}
BENCHMARK(BM_PeopleSyncAgainstRosterCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
