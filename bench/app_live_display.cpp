// 540 × 1170 RGBA display frames over loopback TCP through the live display's
// reader (the pool of pictures, the latest slot exchanged atomically) with a
// second thread taking and giving back every frame it finds, against plain
// read() of the same bytes into one buffer in the same run ("of_read": bytes
// per second as a share of the plain reads'; the goal is at least 0.8).
// "allocs_per_frame" counts allocations once the pool is warm: 0.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "count_allocs.h"
#include "app/live/live_display.h"

using namespace tandrel;


namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 540, kH = 1170;
constexpr size_t kPix = size_t{kW} * kH * 4;
constexpr int kFrames = 120;
constexpr int kWarm = 10;

std::vector<char> frameBytes(uint64_t seq) {
  std::vector<char> f(32 + kPix, 0x40);
  std::memcpy(f.data(), "QZD1", 4);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
  put32(4, static_cast<uint32_t>(kPix));
  put32(8, kW);
  put32(12, kH);
  put32(16, 1080);
  put32(20, 2340);
  std::memcpy(f.data() + 24, &seq, 8);
  return f;
}

// A loopback connection whose far end writes n frames, then closes.
struct loopback {
  int client = -1;
  std::thread writer;

  explicit loopback(int n) {
    int lst = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(lst, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(lst, 1);
    ::getsockname(lst, reinterpret_cast<sockaddr*>(&a), &len);
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), len);
    int server = ::accept(lst, nullptr, nullptr);
    ::close(lst);
    std::vector<char> bytes = frameBytes(1);
    writer = std::thread([server, n, bytes = std::move(bytes)]() mutable {
      for (int i = 1; i <= n; ++i) {
        std::memcpy(bytes.data() + 24, &i, sizeof i);
        size_t off = 0;
        while (off < bytes.size()) {
          ssize_t w = ::write(server, bytes.data() + off, bytes.size() - off);
          if (w <= 0) break;
          off += static_cast<size_t>(w);
        }
      }
      ::close(server);
    });
  }
  ~loopback() {
    writer.join();
    ::close(client);
  }
};

void BM_LiveDisplayRead(benchmark::State& state) {
  Clock::duration through{}, plain{};
  uint64_t steady_allocs = 0, steady_frames = 0, taken = 0;
  int turn = 0;
  // Through the display's reader, a second thread taking and releasing.
  auto throughReader = [&] {
    loopback link(kFrames);
    app::displayClient c;
    c.conn = link.client;
    std::atomic<uint64_t> seen{0};
    std::atomic<uint64_t> allocs_at_warm{0}, allocs_at_last{0};
    // Counted from the warm-up's end to the last frame, so the end of the
    // stream's error is left out.
    c.shows = [&] {
      const uint64_t now = tandrel::bench::Allocations();
      if (seen.fetch_add(1) + 1 == kWarm) allocs_at_warm = now;
      allocs_at_last = now;
    };
    std::atomic<bool> done{false};
    std::thread taker([&] {
      while (!done.load(std::memory_order_acquire)) {
        coreproto::DisplayFrame* f = c.latest.exchange(nullptr);
        if (!f) {
          std::this_thread::yield();
          continue;
        }
        benchmark::DoNotOptimize(f->Image.Pix[kPix / 2]);
        ++taken;
        c.free.offer(app::LiveFrame(f));
      }
    });
    auto t0 = Clock::now();
    (void)c.read(base::Background());  // ends at the stream's end
    auto t1 = Clock::now();
    done = true;
    taker.join();
    through += t1 - t0;
    steady_allocs += allocs_at_last.load() - allocs_at_warm.load();
    steady_frames += seen.load() - kWarm;
    c.conn = -1;
  };
  // The same bytes read into one buffer.
  auto plainReads = [&] {
    loopback link(kFrames);
    std::vector<char> buf(32 + kPix);
    auto t0 = Clock::now();
    for (;;) {
      ssize_t r = ::read(link.client, buf.data(), buf.size());
      if (r <= 0) break;
    }
    plain += Clock::now() - t0;
  };
  for (auto _ : state) {
    // Taking turns going first, so neither always meets a warmer machine.
    if (turn++ % 2 == 0) {
      throughReader();
      plainReads();
    } else {
      plainReads();
      throughReader();
    }
  }
  const double bytes = static_cast<double>(state.iterations()) * kFrames * (32 + kPix);
  const double through_s = std::chrono::duration<double>(through).count();
  const double plain_s = std::chrono::duration<double>(plain).count();
  state.counters["MB_per_s"] = bytes / through_s / 1e6;
  state.counters["read_MB_per_s"] = bytes / plain_s / 1e6;
  state.counters["of_read"] = plain_s / through_s;
  state.counters["allocs_per_frame"] = static_cast<double>(steady_allocs) / static_cast<double>(steady_frames);
  state.counters["taken"] = static_cast<double>(taken) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LiveDisplayRead)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
