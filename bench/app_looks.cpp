// Looks. BM_MapLooks: buildMap of 100 journeys of 30 steps walked on a phone
// and on a tablet (6,000 frames), with 300 screens in the tablet look of
// their own, against the same build without screen looks ("ratio"; the goal
// is at most 1.3). BM_OfferedLooks: offeredLooks over 50,000 frames against
// one bare pass computing each frame's look ("ratio"; the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/map/looks.h"
#include "app/map/map.h"
#include "app/testing/views.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
using app::testing::ViewMaker;

// Builds a view in which both runs walk the same screens, so every screen has one phone frame and
// one tablet frame: journeys x steps x 2 frames in all.
std::shared_ptr<store::ProjectView> twoDevices(int journeys, int steps) {
  ViewMaker vm;
  vm.Run("phone", "c", "web");
  vm.Run("tablet", "c", "web");
  for (int j = 0; j < journeys; ++j) {
    std::vector<store::Walk> walks;
    for (const char* run : {"phone", "tablet"}) {
      std::vector<store::StepView> list;
      // Each step is given the frame of the step before it in the same walk. The first step of a
      // walk gets null.
      std::shared_ptr<store::FrameView> before;
      for (int s = 0; s < steps; ++s) {
        std::string screen = "j" + std::to_string(j) + "-" + std::to_string(s);
        // The tablet pass reuses the screens' ids, so each screen is added once, in the phone
        // pass. The std::string makes this compare text, not pointers.
        if (run == std::string("phone")) vm.Screen(screen, "Screen " + screen);
        // The run's name in front keeps the ids of the two runs apart, as in phone/j3-7 and
        // tablet/j3-7.
        std::string step = std::string(run) + "/j" + std::to_string(j) + "-" + std::to_string(s);
        auto f = vm.Frame(step, screen, run, step, "web", 393, 852);
        // Both runs pass 393 x 852 to Frame, so the device model set here is what tells a tablet
        // frame from a phone one.
        f->DeviceModel = run == std::string("phone") ? "viewport-393x852@3" : "viewport-820x1180@2";
        list.push_back(ViewMaker::Step(step, f, "", before));
        before = f;
      }
      walks.push_back(ViewMaker::Walk(run, "web", std::move(list)));
    }
    vm.Journey("scenario/j" + std::to_string(j), "Journey " + std::to_string(j), "Area", std::move(walks));
  }
  return vm.view;
}

void BM_MapLooks(benchmark::State& state) {
  auto view = twoDevices(100, 30);
  app::MapInput bare;
  bare.View = view;
  bare.Commit = "c";
  // Every journey made by twoDevices has a name that starts with this word.
  bare.Show.Query = "Journey";
  bare.Choices.Looks.Map = app::Look{"web", "phone"};
  // Copied once bare is complete, so the two inputs differ only in the screen looks added below.
  app::MapInput looks = bare;
  for (int i = 0; i < 300; ++i) {
    // i % 100 is the journey and i / 100 the step, so i = 205 gives j5-2. The 300 keys are
    // distinct: the first three steps of each journey.
    looks.Choices.Looks.Screens["j" + std::to_string(i % 100) + "-" + std::to_string(i / 100)] =
        app::Look{"web", "tablet"};
  }
  double with = 0, without = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    app::Map a = app::buildMap(looks);
    auto t1 = Clock::now();
    app::Map b = app::buildMap(bare);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a.Frames.size() + b.Frames.size());
    with += std::chrono::duration<double>(t1 - t0).count();
    without += std::chrono::duration<double>(t2 - t1).count();
  }
  // A ratio of summed times, so longer rounds weigh more than they would in a mean of each round's
  // ratio.
  state.counters["ratio"] = with / without;
  state.counters["with_ms"] = with * 1e3 / static_cast<double>(state.iterations());
  state.counters["without_ms"] = without * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MapLooks)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_OfferedLooks(benchmark::State& state) {
  auto view = twoDevices(834, 30);  // 50,040 frames
  double offered = 0, bare = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto got = app::offeredLooks(view.get(), nullptr, nullptr);
    auto t1 = Clock::now();
    size_t devices = 0;
    // Adding up the lengths gives every lookOf a result that is used, so the compiler can't drop
    // the pass.
    for (const auto& [id, f] : view->Frames) devices += app::lookOf(*f).Device.size();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(got.size() + devices);
    offered += std::chrono::duration<double>(t1 - t0).count();
    bare += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = offered / bare;
}
BENCHMARK(BM_OfferedLooks)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
