// Writing and reading a tiling of 20 panes with memory entries (the shell's
// stored "panes" value) against base's JSON encode and decode of a plain
// record of about the same size, in the same loop. Goal: at most 2 times
// ("ratio" = tiling / plain).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_codec.h"
#include "ui/shell/window/tiling.h"

namespace shell = tandrel::ui::shell;
namespace base = tandrel::base;

namespace plain {
// Times a round trip of one tiling, written by marshal and read by parseTiling, against a JSON
// round trip of plain structs holding nearly the same values. The tiling is built once by
// twenty(), and plainOf copies it into a Record, so both sides carry the same panes, splits and
// memory. Each iteration runs one after the other, which exposes both to the same machine load,
// and the counters come from the summed times.
struct Pane {
  std::string id, kind, subject;
  bool placed = false;
};
TANDREL_JSON_DECLARE(Pane);
TANDREL_JSON_DEFINE(Pane, (id, "id"), (kind, "kind"), (subject, "subject", base::kOmitEmpty),
                    (placed, "placed", base::kOmitEmpty))
struct Node {
  // One struct serves for leaves and splits alike; the tree's shape is kept only by the order in
  // which plainOf lists the nodes.
  std::string pane;
  bool across = false;
  double ratio = 0;
};
TANDREL_JSON_DECLARE(Node);
TANDREL_JSON_DEFINE(Node, (pane, "pane", base::kOmitEmpty), (across, "across", base::kOmitEmpty),
                    (ratio, "ratio", base::kOmitEmpty))
struct Spot {
  std::string anchor;
  std::vector<std::string> peers;
  std::string side;
  double share = 0;
};
TANDREL_JSON_DECLARE(Spot);
TANDREL_JSON_DEFINE(Spot, (anchor, "anchor", base::kOmitEmpty), (peers, "peers", base::kOmitEmpty),
                    (side, "side"), (share, "share", base::kOmitEmpty))
struct Record {
  std::vector<Node> nodes;
  std::vector<Pane> panes;
  std::string focus;
  int64_t next = 0;
  std::map<std::string, Spot> memory;
};
TANDREL_JSON_DECLARE(Record);
TANDREL_JSON_DEFINE(Record, (nodes, "nodes"), (panes, "panes"), (focus, "focus"), (next, "next"),
                    (memory, "memory", base::kOmitEmpty))
}  // namespace plain

namespace {

shell::tiling twenty() {
  shell::tiling t = shell::defaultTiling();
  std::string at = "map";
  for (int i = 0; i < 18; ++i) {
    shell::paneSpec s{"", i % 2 ? "journey" : "screen", "subject-" + std::to_string(i), i % 3 == 0};
    // Each split starts from what the previous one returned, so the tree grows deep instead of
    // even, and the flag alternates from one split to the next.
    at = t.split(at, i % 2 == 0, s);
    if (i % 4 == 0) t.leafOf(at);
  }
  for (const char* id : {"tasks", "plan", "capture", "components", "ticket"})
    t.Memory[id] = {"p3", {"p3", "p4", "p5"}, "right", 0.25, false, false};
  // Only splits get a ratio, set by depth: 0.3 at the root and 0.4 ten levels down. It is a
  // std::function because the lambda calls itself.
  std::function<void(shell::tile*, int)> ratios = [&](shell::tile* n, int d) {
    if (!n || n->leaf()) return;
    n->Ratio = 0.3 + 0.01 * d;
    ratios(n->A.get(), d + 1);
    ratios(n->B.get(), d + 1);
  };
  ratios(t.Root.get(), 0);
  return t;
}

plain::Record plainOf(const shell::tiling& t) {
  plain::Record r;
  // Lists a node before its A side, then its B side. A tree of 20 leaves, where each split has two
  // children, gives 39 entries.
  std::function<void(const shell::tile*)> walk = [&](const shell::tile* n) {
    if (!n) return;
    r.nodes.push_back({n->Pane, n->Across, n->Ratio});
    walk(n->A.get());
    walk(n->B.get());
  };
  walk(t.Root.get());
  for (const auto& p : t.Panes) r.panes.push_back({p.ID, p.Kind, p.Subject, p.Placed});
  r.focus = t.Focus;
  r.next = t.Next;
  // Four fields are copied; the two flags that twenty() leaves false have no place in Spot.
  for (const auto& [id, s] : t.Memory) r.memory[id] = {s.Anchor, s.Peers, s.Side, s.Share};
  return r;
}

void BM_TilingAgainstPlain(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const shell::tiling t = twenty();
  const plain::Record rec = plainOf(t);
  Clock::duration tiling{0}, plainTime{0};
  size_t tilingBytes = 0, plainBytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::string text = t.marshal();
    // The callback accepts every string it is asked about, so it turns nothing away.
    auto [back, ok] = shell::parseTiling(text, [](std::string_view) { return true; });
    benchmark::DoNotOptimize(ok);
    auto t1 = Clock::now();
    std::string ptext = *base::ToJson(rec);
    // Fresh in every iteration, so decoding fills empty containers. Both sides' results are
    // destroyed after t2, outside the timed spans.
    plain::Record pback;
    benchmark::DoNotOptimize(base::FromJson(ptext, pback));
    auto t2 = Clock::now();
    tiling += t1 - t0;
    plainTime += t2 - t1;
    tilingBytes = text.size();
    plainBytes = ptext.size();
  }
  const double n = double(state.iterations());
  state.counters["tiling_us"] = std::chrono::duration<double, std::micro>(tiling).count() / n;
  state.counters["plain_us"] = std::chrono::duration<double, std::micro>(plainTime).count() / n;
  // Taken from the totals, since the iteration count cancels out: 30 us against 20 us gives 1.5.
  state.counters["ratio"] = double(tiling.count()) / double(plainTime.count());
  state.counters["tiling_bytes"] = double(tilingBytes);
  state.counters["plain_bytes"] = double(plainBytes);
}
BENCHMARK(BM_TilingAgainstPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
