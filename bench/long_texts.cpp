// Frames that must not stall on a long text: the Tasks pane (400 cards) with a
// 100,000-character comment in prose and another as one unbroken word, and a
// map pane whose filter of 3,000 characters matches nothing (its empty text
// over the canvas and the filter's words on one line above it). Every timed
// frame gets texts it has not laid out before (one character changes), so
// each is cut, laid out and painted afresh: built, laid out and painted on 8
// band threads at 1440 x 900. A thread pane showing a comment of one
// unbroken word of 100,000 characters is timed while its width changes
// every frame, by a divider's step and by a window resize; the same pane
// with a comment of 100 characters, resized the same way, is its floor.
// Goal: at most 16 ms p95 ("p95_ms" against "goal_ms"); each case prints
// its figure. The Tasks pane with comments of 100 characters, churned the
// same way, is the floor of the Tasks cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/canvas/canvas.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/taskpane/testing/pages.h"
#include "ui/theme/tokens.h"

namespace fw = tandrel::ui::fw;
namespace canvas = tandrel::ui::canvas;
namespace taskpane = tandrel::ui::taskpane;
namespace comments = tandrel::ui::comments;

namespace {

constexpr int kW = 1440, kH = 900;
constexpr double kGoalMs = 16;

double P95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * 0.95))];
}

// Words of prose, n characters in all.
std::string prose(size_t n) {
  static const std::string words = "the checkout button does nothing when the cart holds a gift card and ";
  std::string out;
  out.reserve(n);
  while (out.size() < n) out += words;
  out.resize(n);
  return out;
}

// A tree built, laid out and painted on 8 bands, timed as one frame.
struct Frames {
  fw::Renderer eight{8};
  fw::LabelCache labels;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kW) * kH);
  double Frame(fw::testing::Harness& h) {
    const auto t0 = std::chrono::steady_clock::now();
    h.Step(1, 16);
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    eight.Render(p.list(), reinterpret_cast<uint8_t*>(pixels.data()), kW, kH, kW * 4, 1, {1, 1, 1, 1});
    labels.NextFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

// Five frames to warm up, then one a benchmark turn, each after give()
// changed the text; reports the p95 of the timed frames.
template <typename Give>
void measure(benchmark::State& state, fw::testing::Harness& h, const char* name, Give give) {
  Frames f;
  for (int i = 0; i < 5; ++i) {
    give();
    f.Frame(h);
  }
  std::vector<double> ms;
  for (auto _ : state) {
    give();
    ms.push_back(f.Frame(h));
  }
  const double p95 = P95(ms);
  state.counters["p95_ms"] = p95;
  state.counters["goal_ms"] = kGoalMs;
  std::printf("%s: p95 %.2f ms a frame (goal %.0f ms)\n", name, p95, kGoalMs);
}

// The Tasks pane with its first two comments n characters long (the floor:
// 100), new every frame.
void tasksPane(benchmark::State& state, size_t n_chars, const char* name) {
  taskpane::testing::TasksPageState page;
  const std::string long_prose = prose(n_chars), long_word(n_chars, 'x');
  fw::testing::Harness h([&](fw::Ui& ui) { taskpane::testing::TasksPage(ui, page); }, {kW, kH});
  int n = 0;
  auto give = [&] {
    // A new text each frame: the first card's prose and the second's word.
    std::string a = long_prose, b = long_word;
    a[n % a.size()] = static_cast<char>('a' + n % 26);
    b[n % b.size()] = static_cast<char>('a' + n % 26);
    page.data.Cards[0].Text = std::move(a);
    page.data.Cards[1].Text = std::move(b);
    ++page.data.Version;
    ++n;
  };
  measure(state, h, name, give);
}

void BM_TasksPaneLongComments(benchmark::State& state) {
  tasksPane(state, 100000, "tasks pane, 100,000-character comments");
}
BENCHMARK(BM_TasksPaneLongComments)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_TasksPaneShortComments(benchmark::State& state) {
  tasksPane(state, 100, "tasks pane, 100-character comments (the floor)");
}
BENCHMARK(BM_TasksPaneShortComments)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_MapPaneLongFilter(benchmark::State& state) {
  canvas::Options o;
  canvas::Canvas map(o);
  std::string filter = prose(3000);
  fw::testing::Harness h(
      [&](fw::Ui& ui) {
        tandrel::ui::theme::Apply(ui);
        fw::Style pane;
        pane.grow = 1;
        ui.Column("pane-map", pane, [&] {
          fw::Style head;
          head.axis = fw::Axis::Row;
          head.height = 44;
          head.padding = fw::Edges(0, 8, 0, 12);
          ui.Row("pane-header", head, [&] {
            fw::TextStyle ts;
            ts.size = 12;
            ts.wrap = false;
            fw::Style fs;
            fs.shrink = 1000000;
            fs.min_width = 0;
            ui.Text("map-filter-words", "No journey matches “" + filter + "”", ts, fs);
          });
          map.View(ui);
        });
      },
      {kW, kH});
  int n = 0;
  auto give = [&] {
    filter[n % 1000] = static_cast<char>('a' + n % 26);
    map.SetEmptyText("No journey matches “" + filter + "”");
    ++n;
  };
  measure(state, h, "map pane, 3,000-character filter", give);
  map.Close();
}
BENCHMARK(BM_MapPaneLongFilter)->Unit(benchmark::kMillisecond)->Iterations(120);

// The thread pane of one comment n characters long, as one word; each
// frame moves the divider beside it one step (dragged both ways, the pane
// 440 to 760 wide) or, with resize, makes the window that much narrower or
// wider (the pane a third of it, 480 to 373).
void threadPane(benchmark::State& state, size_t n_chars, bool resize, const char* name) {
  taskpane::testing::ThreadPageState page;
  comments::Item it = taskpane::testing::ThreadItem();
  it.Comment.Text = std::string(n_chars, 'x');
  page.ready = true;
  page.panel.SetItems({it});
  page.panel.Open(it.Comment.ID);
  float divider = 1000;
  fw::testing::Harness h(
      [&](fw::Ui& ui) {
        fw::Style row;
        row.axis = fw::Axis::Row;
        row.grow = 1;
        ui.Row("window", row, [&] {
          // Resized, the map keeps two thirds of the window; else the
          // divider sets its width.
          fw::Style left;
          if (resize) {
            left.grow = 2;
            left.basis = 0;
          } else {
            left.width = divider;
            left.shrink = 0;
          }
          ui.Box("map", left);
          fw::Style right;
          right.grow = 1;
          right.basis = 0;
          right.min_width = 0;
          ui.Column("pane-thread", right, [&] { taskpane::testing::ThreadPage(ui, page); });
        });
      },
      {kW, kH});
  int n = 0;
  auto give = [&] {
    // Back and forth over 40 steps of 8 points.
    const int step = n % 80 < 40 ? n % 80 : 80 - n % 80;
    if (resize) h.frame().size.w = static_cast<float>(kW - 8 * step);
    else divider = static_cast<float>(1000 - 8 * step);
    ++n;
  };
  measure(state, h, name, give);
}

void BM_ThreadPaneLongWordDivider(benchmark::State& state) {
  threadPane(state, 100000, false, "thread pane, a 100,000-character word, a divider step a frame");
}
BENCHMARK(BM_ThreadPaneLongWordDivider)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ThreadPaneLongWordResize(benchmark::State& state) {
  threadPane(state, 100000, true, "thread pane, a 100,000-character word, a window resize a frame");
}
BENCHMARK(BM_ThreadPaneLongWordResize)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ThreadPaneShortWordResize(benchmark::State& state) {
  threadPane(state, 100, true, "thread pane, a 100-character word, a window resize a frame (the floor)");
}
BENCHMARK(BM_ThreadPaneShortWordResize)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
