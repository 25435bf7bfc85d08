// Frame elements of a 5,000-node tree: NewFrameElements and then 1,000 At
// and Ancestors calls, against model::UITree::HitTest of the same points in
// the same run ("ratio" = elements / floor; the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/code/frame_elements.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 250;   // 250 rows of 19 cells and a row node: 5,000 nodes
constexpr int kCells = 19;
constexpr int kPoints = 1000;

model::TreeNode node(std::string name, model::Rect b, std::string role) {
  model::TreeNode n;
  n.Name = std::move(name);
  n.Role = std::move(role);
  n.File = "src/" + n.Name + ".kt";
  n.Line = 3;
  n.Bounds = b;
  return n;
}

model::UITree sampleTree() {
  model::UITree t;
  t.Schema = "tandrel.tree/1";
  t.Width = 1080;
  t.Height = kRows * 40;
  t.Root = node("Screen", {0, 0, 1080, static_cast<double>(t.Height)}, "");
  for (int r = 0; r < kRows; ++r) {
    model::TreeNode row = node("Row" + std::to_string(r), {0, r * 40.0, 1080, 40}, "row");
    for (int c = 0; c < kCells; ++c) {
      // Cells start 56 apart and are 54 wide, so Cell18 ends at 18 * 56 + 54 = 1062 of 1080.
      // Points in the gaps, or in the 2 units above and below a cell, lie in the row but in no
      // button.
      row.Children.push_back(node("Cell" + std::to_string(c), {c * 56.0, r * 40.0 + 2, 54, 36}, "button"));
    }
    t.Root->Children.push_back(std::move(row));
  }
  return t;
}

void BM_FrameElements(benchmark::State& state) {
  const model::UITree tree = sampleTree();
  std::vector<std::pair<double, double>> points;
  // 37 and 61 share no factor with 1000, so each thousandth from 0 to 0.999 comes up once per
  // axis. i = 1 gives (0.037, 0.061), which is (39.96, 610) in the tree: Cell0 of Row15.
  for (int i = 0; i < kPoints; ++i) points.emplace_back((i * 37 % 1000) / 1000.0, (i * 61 % 1000) / 1000.0);
  Clock::duration elements{0}, floor{0};
  size_t found = 0, floor_found = 0, names = 0;
  bool first = true;
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      // With first true, half 0 times the elements and half 1 the floor; with first false the
      // order swaps, so neither side keeps the gain of a warmed cache.
      if ((half == 0) == first) {
        // Copied before the clock starts, because the copy is moved from while tree must stay
        // whole for the floor and the next iteration.
        model::UITree copy = tree;  // the loader hands its parsed tree over
        auto t0 = Clock::now();
        auto fe = app::NewFrameElements("f", "s", std::move(copy), 540, static_cast<int64_t>(tree.Height / 2));
        for (auto [x, y] : points) {
          std::vector<int64_t> at = fe->At(x, y);
          found += at.size();
          // back() on an empty vector is undefined, so a point that hits nothing asks for no
          // ancestors.
          if (!at.empty()) names += fe->Ancestors(at.back()).size();
        }
        elements += Clock::now() - t0;
      } else {
        auto t0 = Clock::now();
        for (auto [x, y] : points) floor_found += tree.HitTest(x * 1080, y * static_cast<double>(tree.Height)).size();
        floor += Clock::now() - t0;
      }
    }
    first = !first;
  }
  // Both sums cover the same points and iterations; only the totals are compared, not each point's
  // hits.
  if (found != floor_found) state.SkipWithError("elements and hit tests disagree");
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["elements_ms"] = ms(elements);
  state.counters["floor_ms"] = ms(floor);
  state.counters["ratio"] = ms(elements) / ms(floor);
  state.counters["names"] = static_cast<double>(names) / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(model::Count(tree.Root ? &*tree.Root : nullptr));
}
BENCHMARK(BM_FrameElements)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
