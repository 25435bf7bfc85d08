// The command table per frame on a project of 500 journeys and 2,000
// comments: a shell frame that builds no table (the floor), the same frame
// with the table a frame reads (MenuTable: Menus, and MenuBar when what it
// is built from changed) on a memo hit, and the table on a memo miss (a new
// project version each time). Goals: a hit adds at most 10 % to the
// frame ("hit_ratio"), a miss takes at most 2 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/project.h"
#include "project/write_interface.h"
#include "shell_frame_fixture.h"
#include "ui/shell/testing/harness.h"

namespace shell = tandrel::ui::shell;
using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJourneys = 500;
constexpr int kComments = 2000;
constexpr const char* kName = "shell_menus";

struct Fixture {
  bench::ShellHome home;
  std::unique_ptr<shell::testing::ShellHarness> h;
  Fixture() {
    // Every journey walked once: the synthetic run turns journeys every 50 steps.
    const std::string repo = bench::LandSynthetic(kName, home, 50 * kJourneys, kJourneys);
    h = std::make_unique<shell::testing::ShellHarness>(home.tmp);
    if (!h->Open(repo)) bench::Fail(kName, "the project did not open");
    auto& p = *h->app().ctl().Project();
    auto w = p.writes();
    for (int i = 0; i < kComments; ++i) {
      model::Comment c;
      c.FrameID = "run1/f" + std::to_string(i * 7);
      c.Text = "The pay button is hard to find, comment " + std::to_string(i + 1);
      c.Author = "Ann";
      c.Pin = {0.5, 0.25};
      if (!w->AddComment(base::Background(), c)) bench::Fail(kName, "a comment was refused");
    }
    p.reload();
    auto seen = [&] {
      auto snap = p.Snapshot();
      return snap.View && snap.View->Comments.size() == size_t(kComments) &&
             snap.View->Journeys.size() == size_t(kJourneys);
    };
    const auto until = Clock::now() + std::chrono::minutes(2);
    while (!seen()) {
      if (Clock::now() > until) {
        auto snap = p.Snapshot();
        bench::Fail(kName, "the comments and journeys did not arrive: " +
             (snap.View ? std::to_string(snap.View->Comments.size()) + " comments, " +
                              std::to_string(snap.View->Journeys.size()) + " journeys"
                        : std::string("no view")));
      }
      h->Frame();
      (void)h->loop().RunUntil(seen, "the comments", std::chrono::milliseconds(50));
    }
    h->Frame();
  }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Frame(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) f.h->ui().Step();
}

void BM_FrameWithTableHit(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.h->ui().Step();
    benchmark::DoNotOptimize(f.h->app().MenuTable());
  }
}

void BM_TableMiss(benchmark::State& state) {
  auto& f = fixture();
  auto& p = *f.h->app().ctl().Project();
  for (auto _ : state) {
    ++p.Version;
    benchmark::DoNotOptimize(f.h->app().MenuTable());
  }
}

// The floor and the hit in turns within one loop, so load shifts both alike.
void BM_HitAgainstFrame(benchmark::State& state) {
  auto& f = fixture();
  Clock::duration plain{}, hit{};
  int64_t rounds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.h->ui().Step();
    plain += Clock::now() - t0;
    t0 = Clock::now();
    f.h->ui().Step();
    benchmark::DoNotOptimize(f.h->app().MenuTable());
    hit += Clock::now() - t0;
    ++rounds;
  }
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / double(rounds); };
  state.counters["frame_us"] = us(plain);
  state.counters["hit_us"] = us(hit);
  state.counters["hit_ratio"] = us(hit) / us(plain);
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitAgainstFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithTableHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
