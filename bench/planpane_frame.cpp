// The Plan pane's frame (build and layout under the headless harness) for a
// plan table of 200 areas in 20 bands with 600 epics, and for an epic's page
// with 40 planned screens and 200 evidence rows, at 1440x900, against the
// floor: the same lines with every cell an empty box. Goal: at most 2 ms per
// warm frame.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/fw/testing/harness.h"
#include "ui/planpane/pane.h"

namespace {

namespace fw = tandrel::ui::fw;
namespace plan = tandrel::plan;
namespace store = tandrel::store;
using namespace tandrel::ui::planpane;

// Warm frames of build under the headless harness at 1440x900.
void frames(benchmark::State& st, const std::function<void(fw::Ui&)>& build) {
  fw::testing::Harness h(build, {1440, 900});
  h.Step(3);
  for (auto _ : st) h.Step(1);
}

// A floor: one line of cells empty boxes for each of rows.
void floorLines(benchmark::State& st, const std::vector<fw::Key>& rows, int cells) {
  frames(st, [&](fw::Ui& ui) {
    fw::Style root;
    root.grow = 1;
    ui.Column("floor", root, [&] {
      for (const fw::Key& r : rows) {
        fw::Style line;
        line.axis = fw::Axis::Row;
        line.min_height = 32;
        ui.Row(r, line, [&] {
          for (int c = 0; c < cells; ++c) {
            fw::Style cell;
            cell.basis = 0;
            cell.grow = 1;
            ui.Box(c, cell);
          }
        });
      }
    });
  });
}

plan::Table bigTable() {
  plan::Input in;
  in.Plan.Aspiration = "Anyone can report a problem in under a minute";
  const char* horizons[] = {"now", "next", "later"};
  for (int i = 0; i < 200; ++i) {
    store::Area a;
    a.Name = "Area " + std::to_string(i);
    a.Band = "Band " + std::to_string(i / 10);
    if (i % 3 == 0) a.Objective = "6 → 4 steps to report a problem";
    in.Plan.Areas.push_back(a);
  }
  for (int i = 0; i < 600; ++i) {
    store::Epic e;
    e.ID = "ep_" + std::to_string(i);
    e.Name = "Epic number " + std::to_string(i);
    e.Area = "Area " + std::to_string(i % 200);
    e.Horizon = horizons[i % 3];
    in.Epics.push_back(e);
  }
  return plan::Build(in);
}

void BM_TableFrame(benchmark::State& st) {
  State s;
  Data d;
  d.Table = bigTable();
  Actions act;
  frames(st, [&](fw::Ui& ui) { View(ui, s, d, act); });
}
BENCHMARK(BM_TableFrame)->Unit(benchmark::kMillisecond);

void BM_EmptyCellsFloor(benchmark::State& st) {
  const plan::Table t = bigTable();
  std::vector<fw::Key> rows;
  for (const plan::Row& r : t.Rows) rows.emplace_back(r.Area);
  floorLines(st, rows, 6);
}
BENCHMARK(BM_EmptyCellsFloor)->Unit(benchmark::kMillisecond);

plan::Input epicInput() {
  plan::Input in;
  store::Area a;
  a.Name = "Reports";
  in.Plan.Areas = {a};
  store::Epic e;
  e.ID = "ep_1";
  e.Name = "Quick report";
  e.Area = "Reports";
  e.Horizon = "now";
  e.Why = "Anyone who hits a problem can tell us in a few taps.";
  for (int i = 0; i < 40; ++i) {
    store::EpicScreen sc;
    sc.ID = "es_" + std::to_string(i);
    sc.Kind = i % 3 == 0 ? "changed" : "new";
    sc.Name = "Planned screen " + std::to_string(i);
    sc.Spec.On = "Title\nList of reports\nReport button";
    e.Screens.push_back(sc);
  }
  in.Epics = {e};
  for (int i = 0; i < 200; ++i) {
    store::Signal g;
    g.ID = "sg_" + std::to_string(i);
    g.Text = "Reporting takes too many taps on the screen number " + std::to_string(i);
    g.EpicID = "ep_1";
    g.Included = i % 2 == 0;
    g.Author.Kind = "person";
    g.Author.Name = "Ann";
    g.CreatedAt = "2026-03-01T09:00:00Z";
    in.Signals.push_back(g);
  }
  return in;
}

void BM_EpicPageFrame(benchmark::State& st) {
  const plan::Input in = epicInput();
  Page page;
  static_cast<plan::Page&>(page) = *plan::BuildPage("ep_1", in);
  State s;
  Data d;
  d.Table = plan::Build(in);
  d.Page = &page;
  d.Agents = {{"a1", "Claude"}};
  s.Show("ep_1");
  Actions act;
  frames(st, [&](fw::Ui& ui) { View(ui, s, d, act); });
}
BENCHMARK(BM_EpicPageFrame)->Unit(benchmark::kMillisecond);

// The page's floor: one line of empty boxes per planned screen and per
// evidence row.
void BM_EpicPageFloor(benchmark::State& st) {
  std::vector<fw::Key> rows;
  for (int i = 0; i < 240; ++i) rows.emplace_back(i);
  floorLines(st, rows, 4);
}
BENCHMARK(BM_EpicPageFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
