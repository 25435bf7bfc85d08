// 100,000 session/update lines of mixed kinds (about 300 bytes each), fed by
// `cat` into the client's pipe, through the connection's serve, the session's
// queue and a consumer that takes every update; against the floor of the same
// bytes read from a pipe in 64 KiB reads, split at newlines with memchr and
// each line decoded once into the envelope ("ratio" = lines/s read and
// queued or dropped, over the floor's; the goal is at least 0.5; also
// "delivered/s", "dropped" and "delivered_ratio", the updates the consumer
// took per second over the floor's lines per second). Also a call's round
// trip against an agent that answers at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "acp/client.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/testing/temp_dir.h"

using namespace tandrel;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 100000;

}  // namespace

// The envelope as the connection decodes it, for the floor.
struct envelopeFloor {
  base::RawJson id;
  std::string method;
  base::RawJson params, result;
  std::optional<acp::RPCError> error;
};
TANDREL_JSON_DEFINE(envelopeFloor, (id, "id"), (method, "method"), (params, "params"),
                    (result, "result"), (error, "error"))

namespace {

std::string updateLine(int i) {
  std::string pad(120, 'x');
  switch (i % 4) {
    case 0:
      return base::Sprintf(
          R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"chunk %d of the answer %s"}}}})",
          i, pad);
    case 1:
      return base::Sprintf(
          R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"tool_call","toolCallId":"call_%d","title":"Read file","kind":"read","status":"pending","locations":[{"path":"/repo/src/%s.go","line":12}]}}})",
          i, pad.substr(0, 90));
    case 2:
      return base::Sprintf(
          R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"plan","entries":[{"content":"step %d %s","priority":"high","status":"pending"}]}}})",
          i, pad.substr(0, 110));
    default:
      return base::Sprintf(
          R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":{"sessionUpdate":"usage_update","used":%d,"size":200000,"cost":{"amount":0.25,"currency":"USD"}},"note":"%s"}})",
          i, pad.substr(0, 100));
  }
}

struct Fixture {
  base::testing::TempDir dir;
  std::string updates, agent;
  size_t bytes = 0;
  Fixture() {
    updates = dir.Path() + "/updates.jsonl";
    std::ofstream f(updates);
    for (int i = 0; i < kLines; ++i) {
      std::string l = updateLine(i) + "\n";
      bytes += l.size();
      f << l;
    }
    // Answers initialize and session/new, then streams the updates with cat.
    agent = dir.Path() + "/agent.sh";
    std::ofstream a(agent);
    a << "read l\n"
         "echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":1}}'\n"
         "read l\n"
         "echo '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"sessionId\":\"s1\"}}'\n"
         "cat '" << updates << "'\n"
         "cat >/dev/null\n";
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_UpdateStream(benchmark::State& state) {
  Fixture& fx = fixture();
  double measured = 0, delivered = 0, floor = 0;
  for (auto _ : state) {
    // Measured: the client's whole path.
    auto c = acp::Client::Start(base::Background(), {"sh", fx.agent}, {}, fx.dir.Path(), {});
    if (!c) return state.SkipWithError(c.error().Message().c_str());
    if (!(*c)->Initialize(base::Background(), {"bench", "", "1"})) return state.SkipWithError("initialize");
    const auto t0 = Clock::now();
    auto s = (*c)->NewSession(base::Background(), "/repo", {});
    if (!s) return state.SkipWithError(s.error().Message().c_str());
    int got = 0;
    while (got + static_cast<int>((*s)->Dropped()) < kLines) {
      if (!(*s)->Updates().Recv()) break;
      ++got;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    measured = kLines / secs;
    // The hand-over to the consumer is a rendezvous per update; what it cannot
    // take in time the queue drops, so the reading thread never waits.
    delivered = got / secs;
    state.counters["delivered/s"] = delivered;
    state.counters["dropped"] = static_cast<double>((*s)->Dropped());
    (*c)->Close();

    // Floor: the same bytes through a pipe, split with memchr, decoded once.
    int fds[2];
    if (::pipe(fds) != 0) return state.SkipWithError("pipe");
    const auto t1 = Clock::now();
    std::jthread feeder([&] {
      std::ifstream in(fx.updates, std::ios::binary);
      std::vector<char> buf(65536);
      while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        const char* p = buf.data();
        size_t left = static_cast<size_t>(in.gcount());
        while (left > 0) {
          ssize_t w = ::write(fds[1], p, left);
          if (w <= 0) return;
          p += w;
          left -= static_cast<size_t>(w);
        }
      }
      ::close(fds[1]);
    });
    std::vector<char> buf(65536);
    std::string carry;
    int lines = 0;
    for (;;) {
      ssize_t n = ::read(fds[0], buf.data(), buf.size());
      if (n <= 0) break;
      const char* p = buf.data();
      const char* end = p + n;
      while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
        carry.append(p, nl);
        envelopeFloor e;
        benchmark::DoNotOptimize(base::FromJson(carry, e));
        carry.clear();
        ++lines;
        p = nl + 1;
      }
      carry.append(p, end);
    }
    ::close(fds[0]);
    floor = lines / std::chrono::duration<double>(Clock::now() - t1).count();
  }
  state.counters["lines/s"] = measured;
  state.counters["floor_lines/s"] = floor;
  state.counters["ratio"] = measured / floor;
  state.counters["delivered_ratio"] = delivered / floor;
  state.counters["MB"] = static_cast<double>(fx.bytes) / 1e6;
}

// An agent that answers every request at once with an empty result.
constexpr const char* kEcho =
    "import json, sys\n"
    "for line in sys.stdin:\n"
    "    m = json.loads(line)\n"
    "    if 'id' in m:\n"
    "        r = {'protocolVersion': 1} if m['method'] == 'initialize' else {'sessionId': 's1'}\n"
    "        sys.stdout.write(json.dumps({'jsonrpc': '2.0', 'id': m['id'], 'result': r}) + '\\n')\n"
    "        sys.stdout.flush()\n";

void BM_CallRoundTrip(benchmark::State& state) {
  Fixture& fx = fixture();
  auto c = acp::Client::Start(base::Background(), {"python3", "-c", kEcho}, {}, fx.dir.Path(), {});
  if (!c) return state.SkipWithError(c.error().Message().c_str());
  if (!(*c)->Initialize(base::Background(), {"bench", "", "1"})) return state.SkipWithError("initialize");
  auto s = (*c)->NewSession(base::Background(), "/repo", {});
  if (!s) return state.SkipWithError("new session");
  for (auto _ : state) {
    if (!(*s)->SetMode(base::Background(), "code")) return state.SkipWithError("set_mode");
  }
  (*c)->Close();
}

}  // namespace

BENCHMARK(BM_UpdateStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
