// The journey map. BM_BuildMap: buildMap of the overview (and of journey
// rows found by a search) on N journeys of 30 steps (5,400 and 54,000
// screens, so the 1,000-screen budget cuts both), as a view's first build
// or as a relayout that keeps what an earlier build of the view chose,
// against the same layout::Compute calls alone in the same run ("ratio" =
// build / layouts; the goal is at most 1.3). BM_OnceChoice: the
// each-screen-once choice on 2,000 x 30 against a stable sort of the same
// readings plus one hash lookup each ("ratio"; the goal is at most 1.5).
// BM_BuildMapPinned: a relayout of the overview as BM_BuildMap's, on a view
// with a comment on one frame of every journey (shown, of a shown screen, or
// of neither), against the same layouts.
//
// What is timed: buildMap alone. The view's step records are made before
// timing, by store::RecordSteps in sampleView, as LoadProject makes them
// while it reads the step rows; so a first build here pays for everything
// a load's first map does (the table over the load's records, the walks
// chosen and indexed, the overview's picks), not for making the records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/once.h"
#include "app/testing/views.h"
#include "layout/layout.h"
#include "turns.h"

using namespace tandrel;

namespace {

constexpr int kSteps = 30;

// Journeys in groups of ten share their first three screens, so the overview
// grows trees; the rest of every journey is its own.
std::shared_ptr<store::ProjectView> sampleView(int journeys) {
  app::testing::ViewMaker vm;
  vm.Run("r", "c");
  for (int j = 0; j < journeys; ++j) {
    std::vector<store::StepView> steps;
    std::shared_ptr<store::FrameView> before;
    for (int s = 0; s < kSteps; ++s) {
      std::string screen = s < 3 ? "g" + std::to_string(j % 10) + "-" + std::to_string(s)
                                 : "j" + std::to_string(j) + "-" + std::to_string(s);
      if (s >= 3 || j < 10) vm.Screen(screen, "Screen " + screen);
      std::string id = "f" + std::to_string(j) + "-" + std::to_string(s);
      auto f = vm.Frame(id, screen, "r", "j" + std::to_string(j) + "/st_" + std::to_string(s));
      steps.push_back(app::testing::ViewMaker::Step("j" + std::to_string(j) + "/st_" + std::to_string(s), f, "", before));
      before = f;
    }
    vm.Journey("scenario/j" + std::to_string(j), "Journey " + std::to_string(j), "Area " + std::to_string(j % 12),
               {app::testing::ViewMaker::Walk("r", "android", std::move(steps))});
  }
  store::RecordSteps(*vm.view);  // as LoadProject makes them
  return vm.view;
}

// The layout journeys of each trial that fitted makes, in its order; rows
// keeps the texts their steps view.
std::vector<std::vector<layout::Journey>> trials(const store::ProjectView& view, const app::MapIndex& index,
                                                const app::MapView& v, app::mapRows& rows) {
  std::vector<app::picked> chosen = app::pick(index, {}, v);
  std::unordered_map<std::string, std::string> runs;
  for (const auto& r : view.Runs) runs.emplace(r.ID, r.Commit);
  rows.runs = &runs;
  rows.platform = index.Platform;
  std::vector<std::vector<layout::Journey>> out;
  layout::Placement laid;
  auto trial = [&](int64_t k) -> const layout::Placement& {
    rows.clear();
    for (int64_t i = 0; i < k; ++i) {
      const app::IndexJourney& j = *chosen[i].journey;
      if (chosen[i].ways.empty()) {
        rows.add(j.ID, j.Name, j.Section, *j.walk, true);
      } else {
        app::addWays(rows, j, chosen[i].ways);
      }
    }
    out.push_back(rows.journeys);
    layout::Compute(rows.journeys, true, 1.6, 720, laid);
    return laid;
  };
  app::fitted(static_cast<int64_t>(chosen.size()), app::kDefaultBudget, trial);
  return out;
}

// Times buildMap of the input against the same layout::Compute calls, in
// turns, handing each map built to seen; the number of layouts.
template <class Seen>
size_t buildAgainstLayouts(benchmark::State& state, const app::MapInput& in, Seen seen) {
  std::unordered_map<std::string, const store::Walk*> walks;
  for (const auto& j : in.View->Journeys) walks.emplace(j.ID, &j.Walks[0]);
  app::MapIndex index = app::buildIndex(*in.View, walks, "android");
  app::mapRows rows;
  const auto calls = trials(*in.View, index, in.Show, rows);
  layout::Placement laid;
  bench::TakeTurns(
      state, "build", "layouts",
      [&] {
        app::Map m = app::buildMap(in);
        seen(m);
        benchmark::DoNotOptimize(m);
      },
      [&] {
        for (const auto& js : calls) layout::Compute(js, true, 1.6, 720, laid);
        benchmark::DoNotOptimize(laid);
      });
  return calls.size();
}

// range(0) journeys; range(1) 0 for the overview, 1 for a search that finds
// every journey (journey rows, no each-screen-once choice); range(2) 1 when
// the input carries the table an earlier build of the view kept (as every
// relayout's does), 0 when each build is the view's first (as a load's is:
// it reads the load's records, and chooses walks and indexes them anew).
void BM_BuildMap(benchmark::State& state) {
  app::MapInput in;
  in.View = sampleView(static_cast<int>(state.range(0)));
  if (state.range(1) == 1) in.Show.Query = "journey";
  if (state.range(2) == 1) in.steps = app::buildMap(in).input.steps;
  int64_t shown = 0;
  const size_t layouts = buildAgainstLayouts(state, in, [&](const app::Map& m) { shown = m.Shown; });
  state.counters["layouts"] = static_cast<double>(layouts);
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_BuildMap)
    ->Args({200, 0, 1})
    ->Args({2000, 0, 1})
    ->Args({200, 1, 1})
    ->Args({2000, 1, 1})
    ->Args({200, 0, 0})
    ->Args({2000, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// range(0) journeys: relayouts of the overview of a view whose every journey
// has a comment, on the step of its place modulo 30 (so some lie on the
// shared screens of journeys the budget leaves out).
void BM_BuildMapPinned(benchmark::State& state) {
  auto view = sampleView(static_cast<int>(state.range(0)));
  for (int j = 0; j < state.range(0); ++j) {
    store::CommentView c;
    c.ID = "c" + std::to_string(j);
    c.FrameID = "f" + std::to_string(j) + "-" + std::to_string(j % kSteps);
    c.Number = j + 1;
    c.Pin = {0.5, 0.5};
    c.Text = "Comment " + std::to_string(j);
    view->Comments.push_back(std::move(c));
  }
  app::MapInput in;
  in.View = view;
  in.steps = app::buildMap(in).input.steps;
  int64_t pins = 0;
  buildAgainstLayouts(state, in, [&](const app::Map& m) { pins = static_cast<int64_t>(m.Pins.size()); });
  state.counters["pins"] = static_cast<double>(pins);
}
BENCHMARK(BM_BuildMapPinned)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct reading {
  int64_t journey, depth, other, replay;
  const store::StepView* step;
};

// range(0) 1: with the view's step records, as buildMap reads them; 0:
// without (the choice reads the steps itself, as Listed does).
void BM_OnceChoice(benchmark::State& state) {
  auto view = sampleView(2000);
  std::unordered_map<std::string, const store::Walk*> walks;
  for (const auto& j : view->Journeys) walks.emplace(j.ID, &j.Walks[0]);
  app::MapIndex index = app::buildIndex(*view, walks, "android");
  std::vector<const app::IndexJourney*> list;
  for (const auto& j : index.Journeys) list.push_back(&j);
  const app::mapSteps records(view);
  const app::mapSteps* steps = state.range(0) == 1 ? &records : nullptr;
  size_t picked = 0, claimed = 0;
  bench::TakeTurns(
      state, "once", "floor", [&] { picked = app::once(index, list, steps).size(); },
      [&] {
        std::vector<reading> rs;
        for (size_t ji = 0; ji < list.size(); ++ji) {
          const auto& steps = list[ji]->walk->Steps;
          for (size_t d = 0; d < steps.size(); ++d) {
            rs.push_back(reading{static_cast<int64_t>(ji), static_cast<int64_t>(d), 0, 0, &steps[d]});
          }
        }
        std::stable_sort(rs.begin(), rs.end(), [](const reading& a, const reading& b) {
          if (a.other != b.other) return a.other < b.other;
          if (a.depth != b.depth) return a.depth < b.depth;
          return a.replay < b.replay;
        });
        std::unordered_map<std::string, size_t> keys;
        for (const reading& r : rs) keys.try_emplace(r.step->After->ScreenID, keys.size());
        claimed = keys.size();
      });
  state.counters["picked"] = static_cast<double>(picked);
  state.counters["screens"] = static_cast<double>(claimed);
}
BENCHMARK(BM_OnceChoice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
