// A board drawn as a map: buildBoard of a 400-item board (screens, notes,
// drafts, arrows and sections) over a 5,000-frame view, against one pass
// making a MapFrame per item from its frame record in the same run ("ratio"
// = board / floor; the goal is at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/map/boards.h"
#include "app/testing/views.h"
#include "app_open.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

// The view and the board both benchmarks halves read. Neither half changes them, so one copy
// serves the whole program.
struct Fixture {
  app::testing::ViewMaker v;
  std::shared_ptr<std::vector<app::BoardPage>> boards = std::make_shared<std::vector<app::BoardPage>>();
  Fixture() {
    v.Run("r1", "c1");
    for (int s = 0; s < 500; ++s) v.Screen("sc" + std::to_string(s), "Screen " + std::to_string(s));
    // Frame n belongs to screen n % 500, which gives each screen ten frames. The board's screen
    // items below rely on the same rule.
    for (int f = 0; f < 5000; ++f) v.Frame("f" + std::to_string(f), "sc" + std::to_string(f % 500), "r1", "s" + std::to_string(f));
    app::BoardPage page;
    page.Info.ID = "b1";
    page.Info.Name = "Flow";
    for (int i = 0; i < 400; ++i) {
      store::BoardItem it;
      it.ID = "bi" + std::to_string(i);
      // Twenty items to a row. Cells are 400 × 500 and items 360 × 480, so neighbours never
      // overlap: item 21 sits at (400, 500).
      it.X = (i % 20) * 400.0;
      it.Y = (i / 20) * 500.0;
      it.W = 360;
      it.H = 480;
      // Each ten items give one note, draft, arrow and section and six screens, 240 screens in
      // all. Item 2 is an arrow from draft 1 to section 3, whose members are the screens 4 and 5.
      // The last screen, item 399, shows f4788 on sc288, still inside the 5,000 frames.
      switch (i % 10) {
        case 0: it.Kind = "note"; it.Text = "Remember the total\nand the tax line"; break;
        case 1: it.Kind = "draft"; it.Title = "Receipt"; it.Screen = "sc" + std::to_string(i); break;
        case 2: it.Kind = "arrow"; it.From = "bi" + std::to_string(i - 1); it.To = "bi" + std::to_string(i + 1); it.Label = "next"; break;
        case 3: it.Kind = "section"; it.Title = "Part"; it.Members = {"bi" + std::to_string(i + 1), "bi" + std::to_string(i + 2)}; break;
        default: it.Kind = "screen"; it.Frame = "f" + std::to_string(i * 12); it.Screen = "sc" + std::to_string((i * 12) % 500); break;
      }
      page.Items.push_back(std::move(it));
    }
    boards->push_back(std::move(page));
  }
};

void BM_BoardMap(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count.
  static Fixture fx;
  app::MapInput in;
  in.View = fx.v.view;
  in.Boards = fx.boards;
  in.Show.Board = "b1";
  const std::unordered_map<std::string, std::string> runs{{"r1", "c1"}};
  Clock::duration board{}, floor{};
  size_t frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    app::Map m;
    app::buildBoard(m, runs, in);
    // The map is destroyed at the end of the iteration, after t2, so freeing it counts in neither
    // half.
    auto t1 = Clock::now();
    // The floor: one map frame per item from its frame record.
    std::vector<app::MapFrame> made;
    for (const store::BoardItem& it : fx.boards->front().Items) {
      app::MapFrame f;
      f.ID = f.Key = it.ID;
      f.Rect = app::MapRect{it.X, it.Y, it.W, it.H};
      // Only screen items name a frame; the other 160 cost the floor a failed lookup and keep just
      // their ID and rectangle.
      if (auto r = in.View->Frames.find(it.Frame); r != in.View->Frames.end()) {
        f.FrameID = r->second->ID;
        f.StepID = r->second->StepID;
        f.Title = it.Title;
        if (r->second->Image) f.Image = r->second->Image->Blob;
      }
      made.push_back(std::move(f));
    }
    auto t2 = Clock::now();
    board += t1 - t0;
    floor += t2 - t1;
    frames = m.Frames.size();
    // Keeps the compiler from dropping the floor's work, as nothing else reads the vector.
    benchmark::DoNotOptimize(made.data());
  }
  bench::RatioCounters(state, "board", board, floor);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_BoardMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
