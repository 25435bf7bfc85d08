// What the MCP read-tool benchmarks share: a tools/call line answered by the
// in-process server, timed against the floor of the same run (one DataVersion
// query plus encoding the same reply twice), as "call_ms", "floor_ms",
// "ratio" and "reply_bytes".
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_codec.h"
#include "mcpserver/server.h"
#include "store/store.h"

namespace tandrel::bench {

// A tools/call line's result as the session writes it.
inline std::string Answer(mcpserver::Server& srv, std::string_view tool, const base::JsonValue& args) {
  auto r = srv.callTool(base::Background(), tool, args);
  return "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":" + mcpserver::EncodeToolResult(*r) + "}\n";
}

// Calls the tool once to warm the server's caches, then times it against the floor.
inline void CallAgainstFloor(benchmark::State& state, mcpserver::Server& srv, store::Store& st,
                             std::string_view tool, std::string_view args_text) {
  using Clock = std::chrono::steady_clock;
  const base::Context bg = base::Background();
  const base::JsonValue args = base::JsonValue::parse(args_text);
  auto first = srv.callTool(bg, tool, args);
  if (!first || first->isError) {
    state.SkipWithError(first ? first->text.c_str() : "no such tool");
    return;
  }
  const std::string structured = first->structured;
  Clock::duration called{0}, floor{0};
  size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::string line = Answer(srv, tool, args);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(st.DataVersion(bg));
    mcpserver::ToolResult again{false, structured, structured};
    benchmark::DoNotOptimize(mcpserver::EncodeToolResult(again));
    benchmark::DoNotOptimize(mcpserver::EncodeToolResult(again));
    auto t2 = Clock::now();
    bytes = line.size();
    called += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["call_ms"] = std::chrono::duration<double, std::milli>(called).count() / n;
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
  state.counters["ratio"] = static_cast<double>(called.count()) / static_cast<double>(floor.count());
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

}  // namespace tandrel::bench
