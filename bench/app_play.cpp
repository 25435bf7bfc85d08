// Play mode over a 10,000-step snapshot: the transition index built on a
// fresh snapshot and then Transitions of 1,000 frames, against one pass
// reading every step's frames and action (hashing each frame's id, picture,
// screen and fingerprint and the action's kind and label) in the same run
// ("ratio" = play / floor; the goal is at most 3).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/live/play.h"
#include "app/root/project.h"
#include "app/testing/views.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJourneys = 100;  // 100 walks of 100 steps
constexpr int kSteps = 100;
constexpr int kScreens = 400;   // screens repeat across walks, so pictures and states match
constexpr int kShown = 1000;

struct Big {
  app::Snapshot snap;
  std::vector<std::string> shown;
};

Big bigSnapshot() {
  app::testing::ViewMaker vm;
  vm.Run("r1", "c1");
  for (int s = 0; s < kScreens; ++s) vm.Screen("s" + std::to_string(s), "Screen " + std::to_string(s));
  Big b;
  for (int j = 0; j < kJourneys; ++j) {
    std::vector<store::StepView> steps;
    for (int i = 0; i < kSteps; ++i) {
      const int screen = (j * 7 + i * 13) % kScreens;
      const std::string id = "j" + std::to_string(j) + "/st_" + std::to_string(i);
      auto f = vm.Frame(id + "/after", "s" + std::to_string(screen), "r1", id);
      f->Image->Blob = "blob-" + std::to_string(screen * 3 + i % 3);  // three pictures per screen
      f->Fingerprints.ContentAware = "print-" + std::to_string(screen);
      store::StepView st = app::testing::ViewMaker::Step(id, f);
      model::ActionTarget t;
      t.Label = "Button " + std::to_string(i % 12);
      t.Bounds = model::Rect{double(i % 12) * 80, double(i % 5) * 300, 200, 96};
      st.Action->Target = t;
      steps.push_back(std::move(st));
      if ((j * kSteps + i) % (kJourneys * kSteps / kShown) == 0) b.shown.push_back(id + "/after");
    }
    vm.Journey("j" + std::to_string(j), "Journey " + std::to_string(j), "Big",
               {app::testing::ViewMaker::Walk("r1", "android", std::move(steps))});
  }
  b.snap.View = vm.view;
  auto m = std::make_shared<app::Map>();
  m->Commit = "c1";
  b.snap.Map = m;
  b.snap.Hidden = std::make_shared<const std::unordered_set<std::string>>();
  return b;
}

size_t readAll(const store::ProjectView& view) {
  std::hash<std::string> h;
  size_t sum = 0;
  auto frame = [&](const store::FrameView* f) {
    if (!f) return;
    sum += h(f->ID) + h(f->ScreenID) + h(f->Fingerprints.ContentAware);
    if (f->Image) sum += h(f->Image->Blob) + size_t(f->Image->W) + size_t(f->Image->H);
  };
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) {
      for (const store::StepView& s : w.Steps) {
        frame(s.Before.get());
        frame(s.After.get());
        if (s.Action) {
          sum += h(s.Action->Kind);
          if (s.Action->Target) sum += h(s.Action->Target->Label);
        }
      }
    }
  }
  return sum;
}

void BM_Play(benchmark::State& state) {
  const Big big = bigSnapshot();
  Clock::duration play{0}, floor{0}, index{0};
  size_t transitions = 0, outcomes = 0, read = 0;
  bool first = true;
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      if ((half == 0) == first) {
        app::Snapshot s = big.snap;  // a reload's new snapshot starts a new index
        s.tr = std::make_shared<app::TransitionIndex>();
        auto t0 = Clock::now();
        (void)s.transitionIndex();
        index += Clock::now() - t0;
        for (const std::string& id : big.shown) {
          for (const app::Transition& t : s.Transitions(id)) {
            ++transitions;
            outcomes += t.Outcomes.size();
          }
        }
        play += Clock::now() - t0;
      } else {
        auto t0 = Clock::now();
        read += readAll(*big.snap.View);
        floor += Clock::now() - t0;
      }
    }
    first = !first;
  }
  benchmark::DoNotOptimize(read);
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  const double n = static_cast<double>(state.iterations());
  state.counters["play_ms"] = ms(play);
  state.counters["floor_ms"] = ms(floor);
  state.counters["index_ms"] = ms(index);
  state.counters["ratio"] = ms(play) / ms(floor);
  state.counters["transitions"] = static_cast<double>(transitions) / n;
  state.counters["outcomes"] = static_cast<double>(outcomes) / n;
}
BENCHMARK(BM_Play)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Each iteration makes and drops an index of a few megabytes. Left to
  // itself, glibc hands such memory back to the system on the drop (or maps
  // it afresh) whenever the sizes move its thresholds, and the next build
  // then pays a page fault per 4 KiB: a cost of this loop's churn that moves
  // with unrelated allocation sizes, not of building. The memory is kept.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
