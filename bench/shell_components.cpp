// The Components pane's canvas scene and filter veil for a page of 2,000
// cards of 500 components in 60 kinds, against a plain copy of the cards in
// the same run (goal: the scene and veil at most 3 times the copy). The
// found set alone, as each draw computes it, against a scene build (goal:
// at most 0.1 times).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/shell/map/components_pane.h"

namespace {

namespace app = tandrel::app;
namespace components = tandrel::components;
namespace shell = tandrel::ui::shell;

std::shared_ptr<const app::Components> bigPage() {
  auto ix = std::make_shared<components::Index>();
  auto page = std::make_shared<app::Components>();
  constexpr int kComponents = 500, kKinds = 60, kCards = 2000;
  for (int k = 0; k < kKinds; ++k) ix->Kinds.push_back({"kind" + std::to_string(k), {}});
  for (int c = 0; c < kComponents; ++c) {
    components::Component comp;
    comp.Name = "Component" + std::to_string(c) + (c % 7 == 0 ? "Btn" : "");
    comp.Kind = "kind" + std::to_string(c % kKinds);
    comp.States.resize(kCards / kComponents);
    ix->Kinds[c % kKinds].Components.push_back(c);
    ix->Names.push_back({comp.Name, {c}});
    ix->Components.push_back(std::move(comp));
    page->operations.push_back({tandrel::behavior::ComponentOp{.Key = "POST /api/thing" + std::to_string(c)}});
  }
  for (int k = 0; k < kKinds; ++k)
    page->Page.Sections.push_back({"kind" + std::to_string(k), "Kind " + std::to_string(k), {0, k * 400.0, 1200, 380}, 1200});
  for (int c = 0; c < kComponents; ++c) {
    app::PageRow row;
    row.ID = "cmp:" + ix->Components[c].Kind + "/" + ix->Components[c].Name;
    row.Title = ix->Components[c].Name;
    row.Detail = "4 states";
    row.Component = c;
    for (int s = 0; s < kCards / kComponents; ++s) {
      app::PageCard card;
      card.ID = "cmp:frame" + std::to_string(c) + "@" + std::to_string(s * 10) + ",0,100,40";
      card.Component = c;
      card.State = s;
      card.Rect = {s * 110.0, c * 50.0, 100, 40};
      card.Title = "State " + std::to_string(s + 1);
      card.Picture = {"blob" + std::to_string(c) + "-" + std::to_string(s), "/cache/components/" + card.ID + ".png", 100,
                      40};
      if (s == 1) card.Off = {{"gap", "5"}};
      row.Cards.push_back(card.ID);
      page->Page.Cards.push_back(std::move(card));
    }
    page->Page.Rows.push_back(std::move(row));
  }
  page->Index = ix;
  return page;
}

const std::shared_ptr<const app::Components>& thePage() {
  static const auto page = bigPage();
  return page;
}

void BM_PlainCopyOfCards(benchmark::State& state) {
  const auto& page = thePage();
  for (auto _ : state) {
    std::vector<app::PageCard> cards = page->Page.Cards;
    benchmark::DoNotOptimize(cards.data());
  }
}
BENCHMARK(BM_PlainCopyOfCards);

void BM_SceneAndVeil(benchmark::State& state) {
  shell::componentsSide s;
  s.data = thePage();
  s.query = " Btn ";
  for (auto _ : state) {
    auto scene = shell::componentsScene(s.data.get());
    auto found = shell::componentsFound(s);
    benchmark::DoNotOptimize(scene.Frames.data());
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SceneAndVeil);

void BM_SceneBuild(benchmark::State& state) {
  const auto& page = thePage();
  for (auto _ : state) {
    auto scene = shell::componentsScene(page.get());
    benchmark::DoNotOptimize(scene.Frames.data());
  }
}
BENCHMARK(BM_SceneBuild);

// The found set a draw computes: a query, an outlier filter and a find together.
void BM_FoundPerDraw(benchmark::State& state) {
  shell::componentsSide s;
  s.data = thePage();
  s.query = " Btn ";
  s.off = "gap";
  for (auto _ : state) {
    auto found = shell::componentsFound(s);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FoundPerDraw);

}  // namespace

BENCHMARK_MAIN();
