// The plan pane's data for a plan of 200 areas in 20 bands and 1,000 epics
// (with planned screens, tasks and signals), against plan::Build and
// plan::BuildPage alone in the same run. Cold: the memo and the open epic's
// page built afresh, then the widget's data; goal at most 1.2 times the
// floor. Hit: an unchanged project's frame (the memo and the page kept, the
// data handed over); goal under 50 µs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "plan/page.h"
#include "plan/table.h"
#include "ui/shell/plan/plan_pane.h"

namespace {

namespace plan = tandrel::plan;
namespace store = tandrel::store;
namespace shell = tandrel::ui::shell;

constexpr const char* kOpen = "ep_500";

plan::Input bigInput() {
  plan::Input in;
  in.Plan.Aspiration = "Anyone can report a problem in under a minute";
  const char* horizons[] = {"now", "next", "later", ""};
  for (int i = 0; i < 200; ++i) {
    store::Area a;
    a.Name = "Area " + std::to_string(i);
    a.Band = "Band " + std::to_string(i / 10);
    if (i % 3 == 0) a.Objective = "6 → 4 steps to report a problem";
    in.Plan.Areas.push_back(a);
    in.Mapped.push_back(a.Name);
    in.Captured.push_back({"key-" + std::to_string(i), "Screen " + std::to_string(i), a.Name});
  }
  for (int i = 0; i < 1000; ++i) {
    store::Epic e;
    e.ID = "ep_" + std::to_string(i);
    e.Name = "Epic number " + std::to_string(i);
    e.Area = "Area " + std::to_string(i % 200);
    e.Horizon = horizons[i % 4];
    e.Why = "So that a problem is reported before it is forgotten.";
    for (int k = 0; k < 3; ++k) {
      store::EpicScreen sc;
      sc.ID = "es_" + std::to_string(i) + "_" + std::to_string(k);
      sc.Kind = k == 0 ? "changed" : "new";
      sc.Name = "Planned " + std::to_string(k);
      sc.Screen = "key-" + std::to_string((i + k) % 200);
      e.Screens.push_back(sc);
    }
    for (int k = 0; k < 2; ++k) {
      std::string id = "c_" + std::to_string(i) + "_" + std::to_string(k);
      e.CommentIDs.push_back(id);
      in.Statuses[id] = k == 0 ? "open" : "blocked";
      in.On[id] = "key-" + std::to_string(i % 200);
    }
    in.Epics.push_back(e);
  }
  for (int i = 0; i < 300; ++i) {
    store::Signal g;
    g.ID = "sg_" + std::to_string(i);
    g.Text = "The report button is hard to find";
    g.Screen = "key-" + std::to_string(i % 200);
    g.Author = {"person", "Ann"};
    if (i % 2) g.EpicID = "ep_" + std::to_string(i);
    in.Signals.push_back(g);
  }
  return in;
}

// The floor: the table and the open epic's page from a fresh input, which
// then goes, as a reload's input goes with the memo it replaced.
void BM_BuildAndPageAlone(benchmark::State& st) {
  const plan::Input in = bigInput();
  for (auto _ : st) {
    st.PauseTiming();
    auto fresh = std::make_unique<plan::Input>(in);
    st.ResumeTiming();
    auto t = plan::Build(*fresh);
    auto page = plan::BuildPage(kOpen, *fresh);
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(page);
    fresh.reset();
  }
}
BENCHMARK(BM_BuildAndPageAlone)->Unit(benchmark::kMillisecond);

// After a reload: the memo, the page and the widget's data built afresh,
// over the table (the inbox is built on its first showing, see BM_Inbox).
// The model's fresh input is made outside the timing, as the project gives it.
void BM_DataCold(benchmark::State& st) {
  const plan::Input in = bigInput();
  shell::planSide side;
  side.state.epic = kOpen;
  int64_t version = 0;
  for (auto _ : st) {
    st.PauseTiming();
    plan::Input fresh = in;
    st.ResumeTiming();
    const shell::planKey k{&side, ++version, 0, 0};
    const shell::planMemo& m = shell::keepPlan(
        side, k, [&] { return shell::planFrom(std::move(fresh), nullptr, {}, false); });
    const auto* page =
        shell::keepPage(side.shown, kOpen, [&] { return shell::pageFrom(kOpen, m, nullptr, {}); });
    const auto& d = shell::dataOf(side, page, std::nullopt, {}, {});
    benchmark::DoNotOptimize(&d);
  }
}
BENCHMARK(BM_DataCold)->Unit(benchmark::kMillisecond);

// The inbox's first showing after a reload: its signals with their screens
// and near epics.
void BM_Inbox(benchmark::State& st) {
  const plan::Input in = bigInput();
  for (auto _ : st) {
    auto list = shell::planInbox(in, nullptr);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_Inbox)->Unit(benchmark::kMillisecond);

// A frame of an unchanged project with the epic page open.
void BM_DataMemoHit(benchmark::State& st) {
  shell::planSide side;
  side.state.epic = kOpen;
  const shell::planKey k{&side, 1, 2, 3};
  shell::keepPlan(side, k, [&] { return shell::planFrom(bigInput(), nullptr, {}); });
  for (auto _ : st) {
    const shell::planMemo& m = shell::keepPlan(side, k, [] { return shell::planMemo{}; });
    const auto* page =
        shell::keepPage(side.shown, kOpen, [&] { return shell::pageFrom(kOpen, m, nullptr, {}); });
    const auto& d = shell::dataOf(side, page, std::nullopt, {}, {});
    benchmark::DoNotOptimize(&d);
  }
}
BENCHMARK(BM_DataMemoHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
