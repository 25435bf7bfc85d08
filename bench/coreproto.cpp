// The core protocol connection's speed against floors measured in the same
// run: 1,000,000 notifications of about 300 bytes taken from a pipe into the
// fallback, against reading the same bytes and parsing each line once with
// nlohmann ("ratio", goal at least 0.5); and Call round trips to an echo peer
// over a pipe pair, against one raw line written and read back ("ratio",
// goal at least 0.3). A ratio is the floor's time over the connection's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "coreproto/conn.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

constexpr int kNotifications = 1000000;

// One notification line of about 300 bytes.
std::string notificationLine(int i) {
  std::string line = R"({"jsonrpc":"2.0","method":"job/progress","params":{"jobId":"job-)" + std::to_string(i) +
                     R"(","message":")";
  const size_t pad = 300 - 60 - line.size();
  line.append(pad, 'x');
  line += R"(","done":0.5,"phase":"capture","flows":3}})";
  line.push_back('\n');
  return line;
}

const std::string& allLines() {
  static const std::string all = [] {
    std::string s;
    s.reserve(static_cast<size_t>(kNotifications) * 300);
    for (int i = 0; i < kNotifications; ++i) s += notificationLine(i);
    return s;
  }();
  return all;
}

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), std::min<size_t>(s.size(), 1 << 16));
    if (n <= 0) std::abort();
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// The bytes through a pipe into a Conn whose fallback counts them.
Clock::duration throughConn() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
  int sink_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  coreproto::FdSource src(p[0]);
  coreproto::FdSink sink(sink_fd);
  coreproto::Conn conn(src, sink);
  int64_t seen = 0;
  conn.OnUnhandled([&](const coreproto::Wire& note) {
    seen += static_cast<int64_t>(note.Params.text.size() > 0);
  });
  auto start = Clock::now();
  std::thread writer([&] {
    writeAll(p[1], allLines());
    ::close(p[1]);
  });
  (void)conn.Serve(base::Background());
  auto took = Clock::now() - start;
  writer.join();
  ::close(p[0]);
  ::close(sink_fd);
  if (seen != kNotifications) std::abort();
  return took;
}

// The same bytes through a pipe, each line parsed once by nlohmann.
Clock::duration floorParse() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
  auto start = Clock::now();
  std::thread writer([&] {
    writeAll(p[1], allLines());
    ::close(p[1]);
  });
  std::string buf(1 << 16, '\0'), carry;
  int64_t parsed = 0;
  for (;;) {
    ssize_t n = ::read(p[0], buf.data(), buf.size());
    if (n <= 0) break;
    std::string_view chunk(buf.data(), static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        carry.append(chunk);
        break;
      }
      carry.append(chunk.substr(0, nl));
      nlohmann::json j = nlohmann::json::parse(carry);
      parsed += j.contains("method");
      carry.clear();
      chunk.remove_prefix(nl + 1);
    }
  }
  auto took = Clock::now() - start;
  writer.join();
  ::close(p[0]);
  if (parsed != kNotifications) std::abort();
  return took;
}

void BM_NotificationsIntoFallback(benchmark::State& state) {
  allLines();
  Clock::duration conn{0}, floor{0};
  for (auto _ : state) {
    conn += throughConn();
    floor += floorParse();
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["conn_lines_per_s"] = kNotifications * iters / std::chrono::duration<double>(conn).count();
  state.counters["floor_lines_per_s"] = kNotifications * iters / std::chrono::duration<double>(floor).count();
  state.counters["ratio"] = std::chrono::duration<double>(floor) / std::chrono::duration<double>(conn);
  state.counters["goal_ratio_min"] = 0.5;
}
BENCHMARK(BM_NotificationsIntoFallback)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// An echo peer on two pipes: answers every request line with its own id, or
// (raw) sends every line straight back.
class EchoPeer {
 public:
  explicit EchoPeer(bool raw) {
    if (::pipe2(to_peer_, O_CLOEXEC) != 0 || ::pipe2(from_peer_, O_CLOEXEC) != 0) std::abort();
    thread_ = std::thread([this, raw] { run(raw); });
  }
  ~EchoPeer() {
    EndInput();
    thread_.join();
    ::close(to_peer_[0]);
    ::close(from_peer_[0]);
  }
  int In() const { return from_peer_[0]; }
  int Out() const { return to_peer_[1]; }
  void EndInput() {
    if (to_peer_[1] >= 0) ::close(to_peer_[1]);
    to_peer_[1] = -1;
  }

 private:
  void run(bool raw) {
    std::string buf(1 << 16, '\0'), line;
    for (;;) {
      ssize_t n = ::read(to_peer_[0], buf.data(), buf.size());
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        line.push_back(buf[static_cast<size_t>(i)]);
        if (buf[static_cast<size_t>(i)] != '\n') continue;
        if (raw) {
          writeAll(from_peer_[1], line);
        } else {
          size_t at = line.find("\"id\":") + 5;
          size_t end = line.find_first_of(",}", at);
          writeAll(from_peer_[1], R"({"jsonrpc":"2.0","id":)" + line.substr(at, end - at) + R"(,"result":{"ok":true}})" "\n");
        }
        line.clear();
      }
    }
    ::close(from_peer_[1]);
  }
  int to_peer_[2];
  int from_peer_[2];
  std::thread thread_;
};

void BM_CallRoundTrip(benchmark::State& state) {
  EchoPeer peer(false);
  EchoPeer raw(true);
  coreproto::FdSource src(peer.In());
  coreproto::FdSink sink(peer.Out());
  coreproto::Conn conn(src, sink);
  std::thread serve([&] { (void)conn.Serve(base::Background()); });
  const std::string request_line = R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"jobId":"j"}})" "\n";
  std::string buf(4096, '\0');
  Clock::duration call{0}, floor{0};
  const base::RawJson params{R"({"jobId":"j"})"};
  for (auto _ : state) {
    auto t0 = Clock::now();
    base::RawJson result;
    if (!conn.CallRaw(base::Background(), "echo", params, &result)) std::abort();
    auto t1 = Clock::now();
    writeAll(raw.Out(), request_line);
    size_t got = 0;
    while (got < request_line.size()) {
      ssize_t n = ::read(raw.In(), buf.data(), buf.size());
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
    }
    auto t2 = Clock::now();
    call += t1 - t0;
    floor += t2 - t1;
  }
  peer.EndInput();  // ends the peer, whose end ends Serve
  serve.join();
  state.counters["call_us"] = std::chrono::duration<double, std::micro>(call).count() / static_cast<double>(state.iterations());
  state.counters["floor_us"] = std::chrono::duration<double, std::micro>(floor).count() / static_cast<double>(state.iterations());
  state.counters["ratio"] = std::chrono::duration<double>(floor) / std::chrono::duration<double>(call);
  state.counters["goal_ratio_min"] = 0.3;
}
BENCHMARK(BM_CallRoundTrip)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
