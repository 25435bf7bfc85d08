// A virtual list of 100,000 rows of two text lines scrolled by 300 frames
// (each frame built and laid out), against the same list's visible rows, as
// each frame showed them, built alone at the same places in a plain clipped
// column. Goal: at most 1.3 times ("ratio"). A warm-up run of both comes
// first, so both meet the same warm text caches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/fw/controls/list.h"
#include "ui/fw/ui.h"

namespace fw = tandrel::ui::fw;

namespace {

constexpr int kRows = 100000;
constexpr int kFrames = 300;
constexpr float kStep = 23;  // points scrolled per frame
const fw::FrameInfo kWindow{0, {400, 600}, 1, true, false};

void Row(fw::Ui& ui, int i) {
  fw::Style s;
  s.padding = fw::Edges(4, 8);
  ui.Column("row", s, [&] {
    ui.Text("title", "Row " + std::to_string(i), {});
    fw::TextStyle small;
    small.size = 11;
    ui.Text("detail", "The second line of row " + std::to_string(i), small);
  });
}

fw::Key KeyOf(int i) { return fw::Key("r" + std::to_string(i)); }

fw::Style ListStyle() {
  fw::Style s;
  s.height = 600;
  return s;
}

// What one frame of the list showed.
struct Shown {
  int first = 0, last = -1;
  float top = 0;
};

double ListRun(std::vector<Shown>* shown) {
  fw::ListState st;
  fw::ListSpec spec;
  spec.count = kRows;
  spec.key = KeyOf;
  spec.row = Row;
  spec.estimated_row_height = 40;
  fw::Tree tree([&](fw::Ui& ui) { fw::VirtualList(ui, "list", st, spec, ListStyle()); });
  fw::FrameInfo info = kWindow;
  tree.Build(info);
  tree.Build(info);
  double ms = 0;
  for (int f = 0; f < kFrames; ++f) {
    st.ScrollBy(kStep);
    info.time_ms += 16;
    auto t0 = std::chrono::steady_clock::now();
    tree.Build(info);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (shown) {
      const fw::Node* first = tree.Find(KeyOf(st.FirstVisible()).text());
      shown->push_back({st.FirstVisible(), st.LastVisible(), first ? first->bounds.y : 0});
    }
  }
  return ms;
}

double AloneRun(const std::vector<Shown>& shown) {
  size_t frame = 0;
  fw::Tree tree([&](fw::Ui& ui) {
    const Shown& s = shown[std::min(frame, shown.size() - 1)];
    fw::Style box = ListStyle();
    box.clip = true;
    ui.Box("list", box, [&] {
      fw::Style rows;
      rows.absolute = true;
      rows.left = 0;
      rows.right = 0;
      rows.top = s.top;
      ui.Box("rows", rows, [&] {
        for (int i = s.first; i <= s.last; ++i) ui.Column(KeyOf(i), {}, [&] { Row(ui, i); });
      });
    });
  });
  fw::FrameInfo info = kWindow;
  tree.Build(info);
  double ms = 0;
  for (frame = 0; frame < shown.size(); ++frame) {
    info.time_ms += 16;
    auto t0 = std::chrono::steady_clock::now();
    tree.Build(info);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return ms;
}

void BM_ListScroll(benchmark::State& state) {
  std::vector<Shown> shown;
  ListRun(&shown);
  AloneRun(shown);
  double list = 0, alone = 0;
  int runs = 0;
  for (auto _ : state) {
    list += ListRun(nullptr);
    alone += AloneRun(shown);
    ++runs;
  }
  state.counters["list_ms_per_frame"] = list / runs / kFrames;
  state.counters["alone_ms_per_frame"] = alone / runs / kFrames;
  state.counters["ratio"] = list / alone;
  state.counters["rows_per_frame"] = static_cast<double>(shown.back().last - shown.back().first + 1);
  state.counters["rows_passed"] = shown.back().first;
}
BENCHMARK(BM_ListScroll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
