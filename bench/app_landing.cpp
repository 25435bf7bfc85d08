// Landing runs while a capture runs: runLander.land of a generated 5,000-step
// run folder into the open project's store against ingest::RunWith of an
// equal folder into an equal store in the same loop ("ratio" = floor / land;
// the goal is at least 0.95): what the lander's claim, tally and posts add.
// Then a job's trace followed through landCapture against ingest::Follow of
// an equal trace alone (the same ratio and goal): what the job-done watcher,
// the lander thread and the first-trace wait add.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/capture/capture.h"
#include "app/capture/capturing.h"
#include "app/root/project.h"
#include "app/testing/open.h"
#include "corejob/job.h"
#include "ingest/follow.h"
#include "ingest/run.h"
#include "store/store.h"
#include "turns.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kSteps = 5000;

// A passed run of one journey of kSteps steps; without its end record while
// its writer would still be writing.
void writeRun(const std::string& dir, const std::string& run, bool ended = true) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir + "/trace.ndjson");
  out << R"({"type":"meta","schema":"tandrel.trace/1","run":")" << run
      << R"(","commit":"c0ffee","facets":{"platform":"web"},"clock":{"wallStart":"2026-01-02T03:04:05Z","monoStart":0}})"
      << "\n"
      << R"({"type":"journey","id":"checkout","name":"Checkout"})"
      << "\n";
  for (int i = 1; i <= kSteps; ++i) {
    out << R"({"type":"step","id":"s)" << i << R"(","seq":)" << i
        << R"(,"journey":"checkout","status":"passed"})"
        << "\n";
  }
  if (ended)
    out << R"({"type":"end","status":"passed"})"
        << "\n";
}

// A repository open in a model on a test loop, with an equal store beside it,
// in a temporary folder of its own.
struct landingFixture {
  std::string tmp, err;
  std::unique_ptr<app::testing::Opened> opened;
  std::shared_ptr<store::Store> ref;

  landingFixture() {
    char tmpl[] = "/tmp/app-landing-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) {
      err = "mkdtemp failed";
      return;
    }
    tmp = made;
    ::setenv("TANDREL_DATA_DIR", (tmp + "/data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp + "/cache").c_str(), 1);
    const std::string repo = tmp + "/repo";
    std::filesystem::create_directories(repo);
    if (std::system(("cd '" + repo +
                     "' && git init -q . && git -c user.name=b -c user.email=b@b commit -q "
                     "--allow-empty -m one")
                        .c_str()) != 0) {
      err = "git failed";
      return;
    }
    opened = app::testing::OpenRepo(repo);
    if (!opened->project) {
      err = opened->err;
      return;
    }
    auto st = store::Store::OpenAt(kBg, tmp + "/ref/project.db", tmp + "/ref/blobs");
    if (!st) {
      err = st.error().Message();
      return;
    }
    ref = *st;
  }
  ~landingFixture() {
    if (ref) (void)ref->Close();
    if (opened && opened->app) {
      auto [ctx, cancel] = base::WithTimeout(kBg, std::chrono::seconds(8));
      opened->app->Shutdown(ctx);
      cancel();
      opened->loop.RunUntilIdle();
    }
    opened.reset();
    if (!tmp.empty()) std::filesystem::remove_all(tmp);
  }
};

void report(benchmark::State& state, const bench::Turns& turns) {
  const double l = turns.MeasuredMs(state);
  const double r = turns.FloorMs(state);
  state.counters["land_ms"] = l;
  state.counters["floor_ms"] = r;
  state.counters["ratio"] = r / l;
}

void BM_LandAgainstRunWith(benchmark::State& state) {
  landingFixture f;
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  app::Project& p = *f.opened->project;
  const std::string out = f.tmp + "/out";
  app::runLander lander(p, nullptr, out, base::Signal{}, app::tally{}, {});
  lander.reloads->reload = [](app::Project&) {
  };  // the reload is the snapshot's cost, not the landing's
  bench::Turns turns;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string a = out + "/a" + std::to_string(i),
                      b = f.tmp + "/ref-runs/b" + std::to_string(i);
    writeRun(a, "a" + std::to_string(i));
    writeRun(b, "b" + std::to_string(i));
    ++i;
    state.ResumeTiming();
    base::Status got, want;
    turns.Take([&] { got = lander.land(kBg, a); },
               [&] { want = ingest::RunWith(kBg, *f.ref, b, ingest::Options{}).Err; });
    f.opened->loop.RunUntilIdle();
    if (!got || !want) {
      state.SkipWithError(!got ? got.error().Message().c_str() : want.error().Message().c_str());
      break;
    }
  }
  report(state, turns);
  state.counters["steps"] = static_cast<double>(lander.landed().steps);
}
BENCHMARK(BM_LandAgainstRunWith)->Unit(benchmark::kMillisecond)->Iterations(20);

// The session side of a job, as far as a finished job needs one.
class benchOwner : public corejob::JobOwner {
 public:
  std::chrono::milliseconds pollInterval() const override { return std::chrono::milliseconds(50); }
  corejob::Graces graces() const override { return {}; }
  void leaveJob(const corejob::Job&) override {}
  void logLine(std::string_view) override {}
};

void BM_LandCaptureAgainstFollow(benchmark::State& state) {
  landingFixture f;
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  app::Project& p = *f.opened->project;
  benchOwner owner;
  bench::Turns turns;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The job ended as its last records were written: both follows read the
    // trace to its last line (the lander's watch takes only ended traces, so
    // the follow has it).
    coreproto::JobParams params;
    params.OutDir = f.tmp + "/job" + std::to_string(i);
    writeRun(params.OutDir + "/run-1", "j" + std::to_string(i), false);
    const std::string b = f.tmp + "/ref-runs/f" + std::to_string(i);
    writeRun(b, "f" + std::to_string(i), false);
    auto job =
        std::make_shared<corejob::Job>(owner, corejob::JobSpec{"capture", params, nullptr, false});
    job->setID("job-" + std::to_string(i));
    corejob::JobOutcome passed;
    passed.Status = "passed";
    job->finish(nullptr, passed);
    app::captureRun run(
        p.app().clock(), [] {}, app::StopTimes{});
    app::capturePass pass(p, "c0ffee", 0, false);
    base::Signal ended;
    ended.Raise();
    ++i;
    state.ResumeTiming();
    base::Status got, want;
    turns.Take([&] { got = p.capturing().landCapture(kBg, run, pass, job).err; },
               [&] {
                 want = ingest::Follow(kBg, *f.ref, b, ingest::Options{},
                                       std::chrono::nanoseconds{0}, ended)
                            .Err;
               });
    state.PauseTiming();
    f.opened->loop.RunUntilIdle();
    state.ResumeTiming();
    if (!got || !want) {
      state.SkipWithError(!got ? got.error().Message().c_str() : want.error().Message().c_str());
      break;
    }
  }
  report(state, turns);
}
BENCHMARK(BM_LandCaptureAgainstFollow)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
