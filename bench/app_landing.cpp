// Landing runs while a capture runs: runLander.land of a generated 5,000-step
// run folder into the open project's store against ingest::RunWith of an
// equal folder into an equal store in the same loop ("ratio" = floor / land;
// the goal is at least 0.95): what the lander's claim, tally and posts add.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/capture.h"
#include "app/project.h"
#include "app/testing/open.h"
#include "ingest/run.h"
#include "store/store.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;
constexpr int kSteps = 5000;

// A passed run of one journey of kSteps steps.
void writeRun(const std::string& dir, const std::string& run) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir + "/trace.ndjson");
  out << R"({"type":"meta","schema":"tandrel.trace/1","run":")" << run
      << R"(","commit":"c0ffee","facets":{"platform":"web"},"clock":{"wallStart":"2026-01-02T03:04:05Z","monoStart":0}})"
      << "\n"
      << R"({"type":"journey","id":"checkout","name":"Checkout"})" << "\n";
  for (int i = 1; i <= kSteps; ++i) {
    out << R"({"type":"step","id":"s)" << i << R"(","seq":)" << i << R"(,"journey":"checkout","status":"passed"})"
        << "\n";
  }
  out << R"({"type":"end","status":"passed"})" << "\n";
}

void BM_LandAgainstRunWith(benchmark::State& state) {
  char tmpl[] = "/tmp/app-landing-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (!made) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string tmp = made;
  ::setenv("TANDREL_DATA_DIR", (tmp + "/data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp + "/cache").c_str(), 1);
  const std::string repo = tmp + "/repo";
  std::filesystem::create_directories(repo);
  if (std::system(("cd '" + repo + "' && git init -q . && git -c user.name=b -c user.email=b@b commit -q "
                                   "--allow-empty -m one")
                      .c_str()) != 0) {
    state.SkipWithError("git failed");
    return;
  }
  auto opened = app::testing::OpenRepo(repo);
  if (!opened->project) {
    state.SkipWithError(opened->err.c_str());
    return;
  }
  app::Project& p = *opened->project;
  auto ref = store::Store::OpenAt(kBg, tmp + "/ref/project.db", tmp + "/ref/blobs");
  if (!ref) {
    state.SkipWithError(ref.error().Message().c_str());
    return;
  }
  const std::string out = tmp + "/out";
  app::runLander lander(p, nullptr, out, base::Signal{}, app::tally{}, {});
  lander.reloads->reload = [](app::Project&) {};  // the reload is the snapshot's cost, not the landing's
  Clock::duration landed{0}, floor{0};
  bool land_first = true;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string a = out + "/a" + std::to_string(i), b = tmp + "/ref-runs/b" + std::to_string(i);
    writeRun(a, "a" + std::to_string(i));
    writeRun(b, "b" + std::to_string(i));
    ++i;
    state.ResumeTiming();
    base::Status got, want;
    auto timeLand = [&] {
      auto t0 = Clock::now();
      got = lander.land(kBg, a);
      landed += Clock::now() - t0;
    };
    auto timeFloor = [&] {
      auto t0 = Clock::now();
      want = ingest::RunWith(kBg, **ref, b, ingest::Options{}).Err;
      floor += Clock::now() - t0;
    };
    if (land_first) {
      timeLand();
      timeFloor();
    } else {
      timeFloor();
      timeLand();
    }
    land_first = !land_first;
    opened->loop.RunUntilIdle();
    if (!got || !want) {
      state.SkipWithError(!got ? got.error().Message().c_str() : want.error().Message().c_str());
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  const double l = std::chrono::duration<double, std::milli>(landed).count() / n;
  const double r = std::chrono::duration<double, std::milli>(floor).count() / n;
  state.counters["land_ms"] = l;
  state.counters["floor_ms"] = r;
  state.counters["ratio"] = r / l;
  state.counters["steps"] = static_cast<double>(lander.landed().steps);
  (void)(*ref)->Close();
  auto [ctx, cancel] = base::WithTimeout(kBg, std::chrono::seconds(8));
  opened->app->Shutdown(ctx);
  cancel();
  opened->loop.RunUntilIdle();
  opened.reset();
  std::filesystem::remove_all(tmp);
}
BENCHMARK(BM_LandAgainstRunWith)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
