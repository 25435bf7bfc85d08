// A frame's elements for the canvas: the cold path of a frame of 5,000
// elements (its tree document read, the element index built, handed to a
// canvas and one pick at a point), against uiscene reading a scene document
// holding the same tree in the same run ("ratio", goal at most 1.5); and the
// per-frame feed of a canvas that already has its frame's elements (goal
// under 20 µs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/code/frame_elements.h"
#include "app/map/map_ops.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "model/uitree.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/map/elements.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "uiscene/scene.h"

namespace shell = tandrel::ui::shell;
namespace app = tandrel::app;
namespace canvas = tandrel::ui::canvas;
namespace model = tandrel::model;
namespace uiscene = tandrel::uiscene;

namespace {

constexpr int kW = 390, kH = 844;

// 50 groups of 99 labelled, source-linked elements under one root: 5,000 in all.
template <class N>
N nodeTree() {
  // Sets only fields that both node types have, so the tree document and the scene document
  // describe the same elements and their reading times can be compared.
  N root;
  root.Name = "Screen";
  root.File = "src/Screen.kt";
  root.Line = 1;
  root.Bounds = model::Rect{0, 0, kW, kH};
  for (int g = 0; g < 50; ++g) {
    N group;
    group.Name = "Group" + std::to_string(g);
    group.Role = "group";
    group.File = "src/Group.kt";
    group.Line = g + 1;
    group.Bounds = model::Rect{0, g * 16.0, kW, 16};
    for (int i = 0; i < 99; ++i) {
      N leaf;
      leaf.Name = "Item";
      leaf.Role = "button";
      // Labels run on across groups: g = 2, i = 5 gives "Item 203", so no two leaves share one,
      // while their names are all alike.
      leaf.Label = "Item " + std::to_string(g * 99 + i);
      leaf.File = "src/Item.kt";
      leaf.Line = i + 1;
      // The leaves tile their group from left to right without overlap. The last starts at 98 *
      // 3.9 = 382.2 and ends at 386.1, inside the width of 390; the last group ends at 49 * 16 +
      // 16 = 800, inside the height of 844.
      leaf.Bounds = model::Rect{i * 3.9, g * 16.0, 3.9, 16};
      group.Children.push_back(std::move(leaf));
    }
    root.Children.push_back(std::move(group));
  }
  return root;
}

std::string treeDoc() {
  model::UITree t;
  t.Schema = "tandrel.tree/1";
  t.Width = kW;
  t.Height = kH;
  t.Root = nodeTree<model::TreeNode>();
  return *tandrel::base::ToJson(t);
}

std::string sceneDoc() {
  uiscene::Scene s;
  s.Schema = "tandrel.ui-scene/1";
  s.Viewport = {kW, kH, 1};
  uiscene::Layer page;
  page.ID = "page";
  page.Box = {0, 0, kW, kH};
  page.Content = {kW, kH};
  s.Layers.push_back(page);
  s.Nodes = nodeTree<uiscene::Node>();
  return *tandrel::base::ToJson(s);
}

using clock_type = std::chrono::steady_clock;

void BM_ElementsCold(benchmark::State& state) {
  const std::string tree = treeDoc(), scene = sceneDoc();
  // Both documents are read once before timing. The loop dereferences the parsed tree without
  // testing it, so a document that does not read has to stop the benchmark here.
  if (!model::ParseUITree(tree) || !uiscene::Parse(scene)) {
    state.SkipWithError("the documents do not read");
    return;
  }
  canvas::Options o;
  o.Tuning.DecodeWorkers = 2;
  auto cv = canvas::New(o);
  double cold = 0, ref = 0;
  int64_t picked = 0;
  for (auto _ : state) {
    // The span from t0 to t1 covers the whole cold path, from text to pick, and t1 to t2 only the
    // scene's parse. What a round made is freed after t2, so neither figure includes it.
    auto t0 = clock_type::now();
    auto t = model::ParseUITree(tree);
    auto fe = app::NewFrameElements("stored", "step", std::move(*t), kW, kH);
    auto elements = std::make_shared<shell::elementTree>(fe);
    cv->SetElements("frame", elements);
    auto under = elements->At(0.5, 0.5);
    // back() needs a non-empty list, so a point with nothing under it adds nothing. The sum exists
    // to give the pick a used result, which keeps the compiler from dropping it.
    if (!under.empty()) picked += elements->Element(under.back()).Parent;
    auto t1 = clock_type::now();
    auto s = uiscene::Parse(scene);
    benchmark::DoNotOptimize(s);
    auto t2 = clock_type::now();
    cold += std::chrono::duration<double>(t1 - t0).count();
    ref += std::chrono::duration<double>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(picked);
  // The totals are in seconds: 0.9 s over 100 rounds gives 9 ms.
  state.counters["cold_ms"] = cold * 1e3 / double(state.iterations());
  state.counters["uiscene_ms"] = ref * 1e3 / double(state.iterations());
  state.counters["ratio"] = ref > 0 ? cold / ref : 0;
}
BENCHMARK(BM_ElementsCold)->Unit(benchmark::kMillisecond);

// A real shell over a landed journey, its first frame selected and fed once.
void BM_ElementsMemoHit(benchmark::State& state) {
  // Declared outside the harness's block so that the folder outlives the harness that works in it.
  // The two variables are set before the harness is made, and unset after it is gone.
  tandrel::base::testing::TempDir tmp;
  tandrel::gitx::testing::IsolateGit();
  ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
  auto q = tandrel::base::testing::ShellQuote;
  std::string repo = tmp / "shop";
  app::testing::MakeRepo(repo);
  // git ends its output with a newline, which would cut the command built below in two, so it is
  // stripped first.
  auto head = tandrel::base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  // The steps are chained with &&, so "landed" is printed only when both the script and the ingest
  // succeed. The ingest's own output is discarded to keep it out of the comparison below.
  auto landed = tandrel::base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp / "runs") + " " + head +
                                            " code && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " +
                                            q(tmp / "runs/and1") + " >/dev/null 2>&1 && echo landed");
  if (landed.Stdout != "landed\n") {
    state.SkipWithError("the runs did not land");
    return;
  }
  {
    shell::testing::ShellHarness h(tmp);
    if (!h.Open(repo)) {
      state.SkipWithError("the project did not open");
      return;
    }
    auto p = h.app().ctl().Project();
    (void)h.loop().RunUntil(
        [&] {
          // Each poll draws a frame, then looks at a fresh snapshot. The wait ends once the map
          // has frames and is no longer being laid out.
          h.Frame();
          auto s = p->Snapshot();
          return s.Map && !s.Map->Frames.empty() && !p->map().MapLaying();
        },
        "the map");
    auto& ws = h.ws();
    auto& cv = *ws.mapCanvas->cv;
    // Stays empty if no frame belongs to this step; if several do, the last one wins.
    std::string id;
    for (const auto& f : p->Snapshot().Map->Frames)
      if (f.StepID == "and1/and1-c1") id = f.ID;
    cv.Select({id});
    (void)h.loop().RunUntil(
        [&] {
          // Feeds on each poll until the canvas holds the selected frame's elements, so the timed
          // loop starts with them in place.
          ws.mapPanes().inspector.feedElements(*p, cv);
          return cv.HasElements(id);
        },
        "the elements");
    // Taken after the elements have arrived, so requests made while waiting do not count. Any
    // change by the end of the loop means a timed feed asked again and the figure is not that of a
    // memo hit.
    int64_t asked = ws.mapPanes().els.asked;
    for (auto _ : state) ws.mapPanes().inspector.feedElements(*p, cv);
    if (ws.mapPanes().els.asked != asked) state.SkipWithError("a memo hit asked again");
  }
  ::unsetenv("TANDREL_DATA_DIR");
  ::unsetenv("TANDREL_CACHE_DIR");
}
BENCHMARK(BM_ElementsMemoHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
