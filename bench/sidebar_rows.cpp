// The sidebar's View on the Journeys tab with 10,000 journeys and on the
// Screens tab with 10,000 screens, every group unfolded: cold (the data's
// version changes every frame, so rows and marks are rebuilt) and memo hit
// (an unchanged frame), against the floor: the framework's virtual list of
// the same number of rows, each one line of fixed text. Goal: the memo hit
// within 1.2 times the floor ("hit_ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/fw/controls/list.h"
#include "ui/fw/ui.h"
#include "ui/sidebar/state.h"

namespace fw = tandrel::ui::fw;
namespace sidebar = tandrel::ui::sidebar;

namespace {

// Measures the mean time to build one scrolled frame of the sidebar, with its data changing or
// unchanged, and of a bare virtual list. Each run makes its own state and tree, builds twice
// untimed, then times 100 builds while scrolling. The sidebar runs must come first, because the
// number of rows they produce sets the length of the floor's list. The counts divide by 100 and by
// 10 to shape the groups, so kCount has to stay a multiple of 100 for the totals to hold.
constexpr int kCount = 10000;
constexpr int kFrames = 100;
// Each run copies this and moves only the time forward, so all start from the same window and
// clock.
const fw::FrameInfo kWindow{0, {320, 900}, 1, true, false};

// Also writes the folds into s, so the same state must be passed to View. The 100 sections of 100
// journeys share ten areas: sections 3, 13 and so on up to 93 fall under Area 3.
sidebar::Data journeysData(sidebar::State& s) {
  sidebar::Data d;
  for (int sec = 0; sec < 100; ++sec) {
    sidebar::Section section;
    section.Title = "Section " + std::to_string(sec) + " · Area " + std::to_string(sec % 10);
    for (int j = 0; j < kCount / 100; ++j) {
      sidebar::Journey jr;
      jr.ID = std::to_string(sec) + "/" + std::to_string(j);
      // Two titles in three get a second part: 0 stays "Journey 0", while 8 becomes "Journey 8 →
      // Step 1".
      jr.Title = "Journey " + std::to_string(j) + (j % 3 ? " → Step " + std::to_string(j % 7) : "");
      jr.Walked = jr.OnMap = true;
      section.Journeys.push_back(jr);
    }
    section.Count = static_cast<int>(section.Journeys.size());
    s.folded[section.Title] = false;
    s.areaFolds["Area " + std::to_string(sec % 10)] = false;
    d.Sections.push_back(std::move(section));
  }
  d.Journeys = kCount;
  d.Version = 1;
  return d;
}

// Makes 1,000 routes of ten screens, and unfolds each route in s under the same text that the data
// carries.
sidebar::Data screensData(sidebar::State& s) {
  sidebar::Data d;
  for (int r = 0; r < kCount / 10; ++r) {
    sidebar::ScreenRoute route;
    route.Route = "/route/" + std::to_string(r);
    for (int k = 0; k < 10; ++k) {
      sidebar::ScreenKey key;
      key.Key = route.Route + "#" + std::to_string(k);
      key.Name = "Screen " + std::to_string(k);
      key.Way = {"Home", "Step " + std::to_string(k)};
      route.Keys.push_back(key);
    }
    s.routeFolds[route.Route] = false;
    d.Screens.push_back(std::move(route));
  }
  d.Routes = kCount / 10;
  d.Version = 1;
  return d;
}

double sidebarRun(int tab, bool cold, int* rows) {
  sidebar::State s;
  s.Tab = tab;
  sidebar::Data d = tab == sidebar::kScreens ? screensData(s) : journeysData(s);
  // The state and data are captured by reference, so changes made between builds reach the next
  // one.
  fw::Tree tree([&](fw::Ui& ui) { sidebar::View(ui, s, d, {}); });
  fw::FrameInfo info = kWindow;
  // Untimed, so that the work of a first build stays out of the mean.
  tree.Build(info);
  tree.Build(info);
  double ms = 0;
  for (int f = 0; f < kFrames; ++f) {
    // The version is the only difference between cold and hit; both scroll, so a hit still has to
    // show moving rows.
    if (cold) ++d.Version;
    s.list.ScrollBy(23);
    info.time_ms += 16;
    auto t0 = std::chrono::steady_clock::now();
    tree.Build(info);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  *rows = static_cast<int>(s.rows.size());
  return ms / kFrames;
}

double floorRun(int count) {
  fw::ListState st;
  fw::ListSpec listing;
  listing.count = count;
  listing.key = [](int i) { return fw::Key("r" + std::to_string(i)); };
  listing.row = [](fw::Ui& ui, int i) {
    fw::Style s;
    s.height = 30;
    ui.Column("row", s, [&] { ui.Text("title", "Journey " + std::to_string(i), {}); });
  };
  // Equal to the height set on each row, so the estimate is exact.
  listing.estimated_row_height = 30;
  fw::Style ls;
  ls.grow = 1;
  fw::Tree tree([&](fw::Ui& ui) {
    fw::Style col;
    col.grow = 1;
    ui.Column("col", col, [&] { fw::VirtualList(ui, "list", st, listing, ls); });
  });
  fw::FrameInfo info = kWindow;
  tree.Build(info);
  tree.Build(info);
  double ms = 0;
  for (int f = 0; f < kFrames; ++f) {
    st.ScrollBy(23);
    info.time_ms += 16;
    auto t0 = std::chrono::steady_clock::now();
    tree.Build(info);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return ms / kFrames;
}

void BM_SidebarRows(benchmark::State& state) {
  const int tab = static_cast<int>(state.range(0));
  double cold = 0, hit = 0, floor = 0;
  int rows = 0, runs = 0;
  for (auto _ : state) {
    cold += sidebarRun(tab, true, &rows);
    hit += sidebarRun(tab, false, &rows);
    // Uses the count left by the hit run, so the floor has as many rows as the sidebar listed.
    floor += floorRun(rows);
    ++runs;
  }
  state.counters["cold_ms_per_frame"] = cold / runs;
  state.counters["hit_ms_per_frame"] = hit / runs;
  state.counters["floor_ms_per_frame"] = floor / runs;
  // The number of runs cancels out, so the sums are divided directly.
  state.counters["hit_ratio"] = hit / floor;
  state.counters["rows"] = rows;
}

}  // namespace

// The benchmark's own time covers all three runs and their setup; the per-frame figures are in the
// counters.
BENCHMARK(BM_SidebarRows)
    ->Arg(sidebar::kJourneys)
    ->Arg(sidebar::kScreens)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
