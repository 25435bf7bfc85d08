// The command table per frame: a shell frame that builds no table (the
// floor), the same frame with Menus and MenuBar on a memo hit, and Menus and
// MenuBar on a memo miss (a new project version each time). Goals: a hit adds
// at most 10 % to the frame ("hit_ratio"), a miss takes at most 2 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "app/testing/fixtures.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "ui/shell/testing/harness.h"

namespace shell = tandrel::ui::shell;

namespace {

struct Fixture {
  tandrel::base::testing::TempDir tmp;
  std::unique_ptr<shell::testing::ShellHarness> h;
  Fixture() {
    tandrel::gitx::testing::IsolateGit();
    ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
    std::string repo = tmp / "shop";
    tandrel::app::testing::MakeRepo(repo);
    h = std::make_unique<shell::testing::ShellHarness>(tmp);
    if (!h->Open(repo)) std::abort();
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
    benchmark::DoNotOptimize(f.h->app().MenuBar());
  }
}

void BM_TableMiss(benchmark::State& state) {
  auto& f = fixture();
  auto& p = *f.h->app().ctl().Project();
  for (auto _ : state) {
    ++p.Version;
    benchmark::DoNotOptimize(f.h->app().MenuBar());
  }
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithTableHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
