// The pure board and plan functions a paint waits for (goal: each under
// 5 ms). Arrange in flow mode on a 400-item board of chains, remarks, cycles,
// sections and strays, against measuring the same items once with Around
// ("around_ms"); and the plan table plus the Inbox for 200 areas, 1,000 epics
// of 40 planned screens and a full Inbox of 500 signals, against a bare walk
// that touches every planned screen and looks every comment up once
// ("walk_ms"), the least any reading of the plan costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/arrange.h"
#include "board/sizes.h"
#include "plan/inbox.h"
#include "plan/table.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d, benchmark::IterationCount n) {
  return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(n);
}

store::BoardItem item(std::string id, std::string kind) {
  store::BoardItem it;
  it.ID = std::move(id);
  it.Kind = std::move(kind);
  return it;
}

store::BoardItem arrow(int n, const std::string& from, const std::string& to, std::string label) {
  store::BoardItem it = item("a" + std::to_string(n), "arrow");
  it.From = from;
  it.To = to;
  it.Label = std::move(label);
  return it;
}

// 40 groups of ten items: a chain of screens, each with a draft, a note
// remarking on it and a second screen whose arrow back closes a cycle; every
// third group a section, the others a stray note.
std::vector<store::BoardItem> board() {
  std::vector<store::BoardItem> items;
  auto id = [](int i) { return "i" + std::to_string(i); };
  int arrows = 0;
  for (int k = 0; k < 40; ++k) {
    const int b = 10 * k;
    store::BoardItem screen = item(id(b), "screen");
    screen.X = b * 7.0, screen.Y = b * 3.0, screen.W = 270, screen.H = 480;
    items.push_back(screen);
    items.push_back(item(id(b + 1), "draft"));
    store::BoardItem remark = item(id(b + 2), "note");
    remark.Text = "Why is the total shown twice here? People miss the button below it.";
    items.push_back(remark);
    store::BoardItem other = item(id(b + 3), "screen");
    other.W = 180, other.H = 320;
    items.push_back(other);
    items.push_back(arrow(arrows++, id(b), id(b + 1), ""));
    items.push_back(arrow(arrows++, id(b + 2), id(b), "why?"));
    items.push_back(arrow(arrows++, id(b), id(b + 3), "Continue"));
    items.push_back(arrow(arrows++, id(b + 3), id(b - 10), "back"));
    if (k % 3 == 0) {
      store::BoardItem section = item(id(b + 8), "section");
      section.Title = "Part " + std::to_string(k);
      section.Members = {id(b), id(b + 1), id(b + 2)};
      items.push_back(section);
    } else {
      store::BoardItem stray = item(id(b + 8), "note");
      stray.Text = "Later";
      items.push_back(stray);
    }
    items.push_back(arrow(arrows++, id(b), id(b + 10), ""));
  }
  return items;
}

void BM_ArrangeFlow(benchmark::State& state) {
  const std::vector<store::BoardItem> items = board();
  Clock::duration arranged{0}, measured{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto moves = board::Arrange(items, {}, board::kLayoutFlow);
    auto t1 = Clock::now();
    auto box = board::Around(items, true);
    auto t2 = Clock::now();
    if (!moves || moves->empty() || !box) {
      state.SkipWithError("arrange failed");
      return;
    }
    benchmark::DoNotOptimize(moves->data());
    benchmark::DoNotOptimize(box);
    arranged += t1 - t0;
    measured += t2 - t1;
  }
  state.counters["items"] = static_cast<double>(items.size());
  state.counters["arrange_ms"] = ms(arranged, state.iterations());
  state.counters["around_ms"] = ms(measured, state.iterations());
}

// 200 areas, 1,000 epics of 40 planned screens and ten task comments each,
// 4,000 captured screens, 100 journeys, and 500 signals waiting in the Inbox.
plan::Input input() {
  plan::Input in;
  in.Plan.Aspiration = "Every order in two taps";
  for (int a = 0; a < 200; ++a) {
    store::Area area;
    area.Name = "Area " + std::to_string(a);
    area.Objective = std::to_string(a % 9 + 1) + " taps to the goal";
    area.Band = "Band " + std::to_string(a / 20);
    in.Plan.Areas.push_back(area);
  }
  for (int m = 0; m < 220; m += 2) in.Mapped.push_back("Area " + std::to_string(m));
  for (int s = 0; s < 4000; ++s) {
    in.Captured.push_back({"k:" + std::to_string(s), "Screen " + std::to_string(s),
                           "Area " + std::to_string(s % 200)});
  }
  for (int j = 0; j < 100; ++j) {
    plan::Journey journey{"j" + std::to_string(j), "Journey " + std::to_string(j), "J", 12, {}, {}};
    for (int s = 0; s < 12; ++s)
      journey.Screens.push_back("k:" + std::to_string((j * 37 + s) % 4000));
    in.Journeys.push_back(journey);
  }
  static constexpr std::string_view kStatuses[] = {
      "open",   "sent",     "working",   "blocked",  "needs_review",
      "failed", "resolved", "dismissed", "resolved", "open"};
  static constexpr std::string_view kKinds[] = {"new", "changed", "kept"};
  static constexpr std::string_view kHorizons[] = {"now", "next", "later", ""};
  for (int e = 0; e < 1000; ++e) {
    store::Epic epic;
    epic.ID = "ep_" + std::to_string(e);
    epic.Name = "Epic " + std::to_string(e);
    epic.Area = e % 40 == 0 ? "" : "Area " + std::to_string(e % 230);
    epic.Horizon = std::string(kHorizons[e % 4]);
    epic.Journey = "j" + std::to_string(e % 130);
    for (int s = 0; s < 40; ++s) {
      store::EpicScreen screen;
      screen.Kind = std::string(kKinds[(e + s) % 3]);
      // Keys from 0 to 2,999: the Inbox's signals on screens 3,000 to 3,999
      // are near no epic's planned screen, so its search walks every epic.
      const int key = (e * 40 + s) % 3000;
      if (screen.Kind == "new") {
        screen.Name = "Screen " + std::to_string(key);
      } else {
        screen.Name = "Screen " + std::to_string(key);
        screen.Screen = "k:" + std::to_string(key);
      }
      epic.Screens.push_back(screen);
    }
    for (int c = 0; c < 10; ++c) {
      std::string id = "c_" + std::to_string(e) + "_" + std::to_string(c);
      epic.CommentIDs.push_back(id);
      in.Statuses[id] = std::string(kStatuses[(e + c) % 10]);
      in.On[id] = "k:" + std::to_string((e * 40 + c * 4) % 3000);
    }
    in.Epics.push_back(epic);
  }
  for (int s = 0; s < 600; ++s) {
    store::Signal signal;
    signal.ID = "sg_" + std::to_string(s);
    signal.Author = {s % 2 ? "agent" : "person", "Ann"};
    signal.Source = s % 3 ? "support mail" : "";
    signal.Text = "The cart total is hard to read";
    signal.Screen = "k:" + std::to_string((s * 97) % 4500);    // some not captured
    signal.EpicID = s < 100 ? "ep_" + std::to_string(s) : "";  // 500 wait in the Inbox
    in.Signals.push_back(signal);
  }
  return in;
}

// The least any reading of the plan does: every planned screen's kind, name
// and key touched, and every comment's status and screen looked up once.
size_t walk(const plan::Input& in) {
  size_t sum = 0;
  for (const store::Epic& e : in.Epics) {
    for (const store::EpicScreen& s : e.Screens)
      sum += s.Kind.size() + s.Name.size() + s.Screen.size();
    for (const std::string& id : e.CommentIDs) {
      if (auto st = in.Statuses.find(id); st != in.Statuses.end()) sum += st->second.size();
      if (auto on = in.On.find(id); on != in.On.end()) sum += on->second.size();
    }
  }
  return sum;
}

void BM_PlanBuildAndInbox(benchmark::State& state) {
  const plan::Input in = input();
  Clock::duration built{0}, listed{0}, walked{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    plan::Table table = plan::Build(in);
    auto t1 = Clock::now();
    std::vector<plan::Signal> inbox = plan::Inbox(in);
    auto t2 = Clock::now();
    size_t touched = walk(in);
    auto t3 = Clock::now();
    if (table.Rows.size() < 200 || inbox.size() != 500) {
      state.SkipWithError("wrong plan");
      return;
    }
    benchmark::DoNotOptimize(table.Rows.data());
    benchmark::DoNotOptimize(inbox.data());
    benchmark::DoNotOptimize(touched);
    built += t1 - t0;
    listed += t2 - t1;
    walked += t3 - t2;
  }
  const auto n = state.iterations();
  state.counters["build_ms"] = ms(built, n);
  state.counters["inbox_ms"] = ms(listed, n);
  state.counters["total_ms"] = ms(built + listed, n);
  state.counters["walk_ms"] = ms(walked, n);
}

}  // namespace

BENCHMARK(BM_ArrangeFlow)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanBuildAndInbox)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
