// The journey index on 10,000 journeys: Search once per keystroke of a typed
// query against a bare std::string_view::find loop over the same prepared
// search texts in the same run ("ratio" = search / floor; the goal is at most
// 1.2), and the time buildIndex takes ("build_ms").
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/map/journey_index.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJourneys = 10000;
constexpr int kSteps = 12;

const char* const kWords[] = {"Checkout", "Pay", "Sign in", "Profile", "Search", "Cart", "Orders", "Settings"};

// Journeys of every kind, named, sectioned, with test references and walks
// whose steps reach routes.
store::ProjectView sampleView() {
  store::ProjectView v;
  v.Journeys.reserve(kJourneys);
  for (int i = 0; i < kJourneys; ++i) {
    store::JourneyView j;
    const char* kind = i % 3 == 0 ? "typed" : i % 3 == 1 ? "test" : "scenario";
    j.ID = std::string(kind) + "/j" + std::to_string(i) + "/" + std::to_string(i % 7);
    j.Name = std::string(kWords[i % 8]) + " \u2192 " + kWords[(i / 8) % 8] + " \u2192 Step " + std::to_string(i);
    j.Section = std::string("Area ") + std::to_string(i % 40) + " \u00b7 " + kWords[i % 8];
    j.SourceRefs.push_back({"test", "e2e/flow" + std::to_string(i) + ".spec.ts#testFlowNumber" + std::to_string(i), i % 90});
    store::Walk w;
    w.RunID = "run" + std::to_string(i % 500);
    w.Facets.Platform = "android";
    for (int s = 0; s < kSteps; ++s) {
      store::StepView st;
      st.ID = "s" + std::to_string(i) + "-" + std::to_string(s);
      st.Group = s < 2 ? "replay" : "";
      st.ParentStepID = s < 2 ? "s" + std::to_string(i / 2) + "-2" : "";
      st.NavAfter = "/" + std::string(kWords[(i + s) % 8]) + "/" + std::to_string(s) + " (#x)";
      w.Steps.push_back(std::move(st));
    }
    j.Walks.push_back(std::move(w));
    v.Journeys.push_back(std::move(j));
  }
  return v;
}

std::vector<std::string> keystrokes(std::string_view query) {
  std::vector<std::string> out;
  for (size_t n = 1; n <= query.size(); ++n) out.emplace_back(query.substr(0, n));
  return out;
}

// The floor: the query's terms (split at spaces, already lower case) found
// in every prepared text, nothing else.
size_t floorSearch(const std::vector<std::string_view>& texts, std::string_view query) {
  std::vector<std::string_view> terms;
  for (size_t start = 0; start < query.size();) {
    size_t sp = std::min(query.find(' ', start), query.size());
    if (sp > start) terms.push_back(query.substr(start, sp - start));
    start = sp + 1;
  }
  size_t hits = 0;
  for (std::string_view t : texts) {
    bool all = !terms.empty();
    for (std::string_view term : terms) {
      if (t.find(term) == std::string_view::npos) {
        all = false;
        break;
      }
    }
    hits += all;
  }
  return hits;
}

void BM_IndexSearchPerKeystroke(benchmark::State& state) {
  store::ProjectView view = sampleView();
  std::unordered_map<std::string, const store::Walk*> chosen;
  for (const auto& j : view.Journeys) chosen.emplace(j.ID, &j.Walks[0]);
  Clock::duration building{0};
  app::MapIndex idx;
  int builds = 0;
  for (int i = 0; i < 3; ++i, ++builds) {
    auto t0 = Clock::now();
    idx = app::buildIndex(view, chosen, "android");
    building += Clock::now() - t0;
  }
  std::vector<std::string_view> texts;
  for (const auto& j : idx.Journeys) texts.push_back(j.search);
  const std::vector<std::string> keys = keystrokes("checkout pay step 12");
  Clock::duration searching{0}, floor{0};
  size_t found = 0, floor_found = 0;
  bool search_first = true;
  for (auto _ : state) {
    // Both halves take turns going first, so neither warms the other's cache.
    for (int half = 0; half < 2; ++half) {
      auto t0 = Clock::now();
      if ((half == 0) == search_first) {
        for (const std::string& q : keys) found += idx.Search(q).size();
        searching += Clock::now() - t0;
      } else {
        for (const std::string& q : keys) floor_found += floorSearch(texts, q);
        floor += Clock::now() - t0;
      }
    }
    search_first = !search_first;
  }
  if (found != floor_found) state.SkipWithError("search and floor disagree");
  const double per_key = static_cast<double>(state.iterations()) * static_cast<double>(keys.size());
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / per_key; };
  state.counters["search_us"] = us(searching);
  state.counters["floor_us"] = us(floor);
  state.counters["ratio"] = us(searching) / us(floor);
  state.counters["build_ms"] = std::chrono::duration<double, std::milli>(building).count() / builds;
  state.counters["journeys"] = static_cast<double>(idx.Journeys.size());
}
BENCHMARK(BM_IndexSearchPerKeystroke)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
