// The Tasks pane's board data for 2,000 comments in 40 epic lanes: a cold
// build against a plain copy of the same cards ("ratio", goal at most 3),
// and a memo hit (goal under 50 µs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "ui/shell/plan/tasks_pane.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
constexpr int kComments = 2000;
constexpr int kEpics = 40;

// Builds the same data on every call. The view and the epics are filled first and then handed over
// through shared pointers, so the snapshot refers to them without copying 2,000 comments.
ui::shell::boardInput input() {
  static const char* kStatuses[] = {"open", "open", "working", "blocked", "needs_review", "resolved", "failed"};
  auto view = std::make_shared<store::ProjectView>();
  for (int s = 0; s < 50; ++s) {
    store::ScreenView sv;
    sv.ID = "sc_" + std::to_string(s);
    sv.Name = "Screen " + std::to_string(s);
    sv.Journeys = {"j_" + std::to_string(s % 7)};
    view->Screens.push_back(sv);
  }
  auto epics = std::make_shared<std::vector<store::Epic>>();
  for (int e = 0; e < kEpics; ++e) {
    store::Epic ep;
    ep.ID = "ep_" + std::to_string(e);
    ep.Name = "Epic " + std::to_string(e);
    epics->push_back(ep);
  }
  // Screen, status and epic come from i by remainder. Comment 45 lands on screen 45, in status 3
  // ("blocked") and in epic 5. Each epic gets 2000 / 40 = 50 comments, and since 7 does not divide
  // 40, every lane holds all the statuses.
  for (int i = 0; i < kComments; ++i) {
    store::CommentView c;
    c.ID = "c_" + std::to_string(i);
    c.Number = i + 1;
    c.ScreenID = "sc_" + std::to_string(i % 50);
    c.Text = "The pay button on this screen is hard to find when the cart is long, comment " + std::to_string(i);
    c.Type = "bug";
    c.Status = kStatuses[i % 7];
    c.CreatedAt = "2026-12-01T10:00:00.000000000Z";
    c.Thread.push_back({"agent", "**Question**\nWhich colour should it be?", "2026-12-02T10:00:00.000000000Z", false, ""});
    (*epics)[i % kEpics].CommentIDs.push_back(c.ID);
    // The move has to come after the epic has copied c.ID, which it would otherwise read from a
    // moved-from comment.
    view->Comments.push_back(std::move(c));
  }
  ui::shell::boardInput in;
  in.snap.View = view;
  in.snap.Epics = epics;
  in.giveable = std::map<std::string, bool>{};
  // Only even numbers get an entry. The odd ones are absent from the map, not set to false.
  for (int i = 0; i < kComments; i += 2) (*in.giveable)["c_" + std::to_string(i)] = true;
  in.task = [](const std::string&) { return std::optional<app::Task>{}; };
  in.lastStop = [](const std::string&) { return std::string("The tests failed."); };
  in.cardColumn = [](const std::string&) { return std::string(); };
  in.runOf = [](const std::string&) { return std::shared_ptr<app::Run>(); };
  return in;
}

void BM_BoardCold(benchmark::State& state) {
  const auto in = input();
  const auto cards = ui::shell::tasksOf(in, nullptr).data.Cards;
  double built = 0, copied = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // m and plain live until the round ends, so freeing them falls outside both timed spans,
    // though inside the benchmark's own time.
    auto m = ui::shell::tasksOf(in, nullptr);
    built += std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(m);
    t0 = Clock::now();
    auto plain = cards;
    copied += std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(plain);
    ++rounds;
  }
  state.counters["cards"] = double(cards.size());
  state.counters["build_us"] = built / double(rounds) * 1e6;
  state.counters["copy_us"] = copied / double(rounds) * 1e6;
  // Both totals cover the same rounds, so the count cancels out.
  state.counters["ratio"] = built / copied;
}
BENCHMARK(BM_BoardCold)->Unit(benchmark::kMillisecond);

void BM_BoardHit(benchmark::State& state) {
  const auto in = input();
  ui::shell::tasksMemo memo;
  const ui::shell::boardKeys keys{&in, 7, 3, 2};
  auto build = [&] { return ui::shell::tasksOf(in, nullptr); };
  // Fills the memo before timing starts, with the same keys the loop passes.
  ui::shell::tasksShown(memo, keys, nullptr, build);
  for (auto _ : state) benchmark::DoNotOptimize(&ui::shell::tasksShown(memo, keys, nullptr, build));
  // The one build allowed is the filling call above. A higher count means that the loop timed
  // builds as well as hits.
  if (memo.builds != 1) state.SkipWithError("the memo was rebuilt");
}
BENCHMARK(BM_BoardHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
