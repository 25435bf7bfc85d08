// The run feed under a fast agent: 100,000 40-byte chunks through apply on a
// runner thread while the test loop drains the posted copies on this thread,
// against appending the same chunks to one string cut at 8,000 bytes and one
// 4,000-byte entry ("ratio" per chunk, goal at most 3), and the copies posted
// a second ("copies_per_s", at most 4).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/open/compose.h"
#include "app/root/app.h"
#include "app/agents/run_book.h"
#include "app/testing/loop.h"

namespace {

using namespace tandrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kChunks = 100'000;

void BM_RunFeed(benchmark::State& state) {
  app::testing::Loop loop;
  app::Options o;
  o.Post = loop.Poster();
  o.NoDoctor = true;
  auto a = app::NewApp(std::move(o));
  if (!a) {
    state.SkipWithError(a.error().Message().c_str());
    return;
  }
  acp::AgentMessage chunk;
  chunk.content.type = "text";
  chunk.content.text = std::string(40, 'w');
  const acp::Update u = chunk;
  double ratio = 0, copies = 0;
  for (auto _ : state) {
    auto shared = std::make_shared<app::runner>();
    app::runner& rn = *shared;
    rn.app = a->get();
    std::atomic<bool> done{false};
    Clock::duration fed{};
    std::thread t([&] {
      auto start = Clock::now();
      for (int i = 0; i < kChunks; ++i) rn.apply(u);
      rn.flush();
      fed = Clock::now() - start;
      done = true;
    });
    (void)loop.RunUntil([&] { return done.load(); }, "the chunks", 300s);
    t.join();

    std::string spoken, entry;
    auto t0 = Clock::now();
    for (int i = 0; i < kChunks; ++i) {
      spoken = app::cutUTF8(spoken + chunk.content.text, 8000);
      entry = app::cutUTF8(entry + chunk.content.text, 4000);
      benchmark::DoNotOptimize(spoken.data());
    }
    auto bare = Clock::now() - t0;
    ratio = std::chrono::duration<double>(fed).count() / std::chrono::duration<double>(bare).count();
  }
  state.counters["ratio"] = ratio;

  // The same stream kept up for two seconds: the copies it posted before
  // the last flush, a second.
  {
    auto shared = std::make_shared<app::runner>();
    app::runner& rn = *shared;
    rn.app = a->get();
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread t([&] {
      auto start = Clock::now();
      while (Clock::now() - start < 2s) {
        for (int i = 0; i < 1000; ++i) rn.apply(u);
      }
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      copies = static_cast<double>(rn.v.seq);
      rn.flush();
      done = true;
    });
    (void)loop.RunUntil([&] { return done.load(); }, "the stream", 300s);
    t.join();
    copies /= seconds;
  }
  state.counters["copies_per_s"] = copies;
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  (*a)->Shutdown(ctx);
  cancel();
  loop.RunUntilIdle();
}
BENCHMARK(BM_RunFeed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
