// list_components and get_screen_components (limit 400) through the
// in-process MCP server on a 5,000-frame look whose frames share 1,000 read
// pictures, with the kept look cached, against a floor measured in the same
// run: one DataVersion query plus encoding the same reply twice ("ratio" =
// call / floor; the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "components/seen.h"
#include "components_fixture.h"
#include "mcp_floor.h"
#include "mcpserver/server.h"
#include "store/capture/frame_parts.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kRuns = 5;
constexpr int kFrames = 5000;
constexpr int kParts = 1000;
constexpr int kElements = 400;

struct Fixture : bench::SyntheticPartsStore {
  Fixture() : bench::SyntheticPartsStore(kParts, kElements, kFrames, kRuns) {}
  std::unique_ptr<mcpserver::Server> server() {
    mcpserver::Options o;
    o.Project = {"", std::string(40, 'a'), s->DBPath()};
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return s;
    };
    return mcpserver::Server::newServer(std::move(o));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void warmCall(benchmark::State& state, std::string_view tool, const std::string& args) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  auto srv = f.server();
  bench::CallAgainstFloor(state, *srv, *f.s, tool, args);
}

void BM_ListComponentsWarm(benchmark::State& state) { warmCall(state, "list_components", R"({"limit":400})"); }
void BM_GetScreenComponentsWarm(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string frame = f.frames.empty() ? "" : f.frames[f.frames.size() / 2].FrameID;
  warmCall(state, "get_screen_components", R"({"limit":400,"frame_id":")" + frame + "\"}");
}

}  // namespace

BENCHMARK(BM_ListComponentsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetScreenComponentsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
