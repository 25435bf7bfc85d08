// 100 MB of 1 KiB lines with ten 5 MiB lines among them through the MCP
// server's frame filter, against 64 KiB reads plus memchr over the same bytes
// ("ratio" = filter MB/s / floor MB/s; the goal is at least 0.8). A 64 MiB
// line is refused while the heap in use is sampled at every read after its
// first 4 MiB ("growth_kb", goal under 1,024).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/slog.h"
#include "mcpserver/transport.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

// Hands out a text in pieces as a pipe would, calling sample on every read.
class memInput : public mcpserver::Input {
 public:
  // Keeps a reference, not a copy, so the text must outlive the input.
  explicit memInput(const std::string& text) : text_(text) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    // The argument is the number of bytes handed out before this read. Once the text is used up n
    // is 0, which the floor loop takes as the end.
    if (sample) sample(pos_);
    size_t n = std::min(buf.size(), text_.size() - pos_);
    std::memcpy(buf.data(), text_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::function<void(size_t)> sample;

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

class nullOutput : public mcpserver::Output {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

const std::string& stream() {
  static const std::string s = [] {
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    // The 4 counts the closing quote, two braces and newline, so this line is exactly 1024 bytes
    // with its newline, and the big one exactly 5 MiB.
    line += std::string(1024 - line.size() - 4, 'a') + "\"}}\n";
    std::string big = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"pad":")";
    big += std::string(5 * 1024 * 1024 - big.size() - 4, 'b') + "\"}}\n";
    std::string out;
    const size_t total = 100u * 1000 * 1000;
    const size_t every = total / 10;
    // A big line goes in at the first line end at or past 5, 15 and so on to 95 million bytes,
    // which makes ten. The last one carries the text to about 100.2 million and ends the loop.
    for (size_t next_big = every / 2; out.size() < total;) {
      if (out.size() >= next_big) {
        out += big;
        next_big += every;
      } else {
        out += line;
      }
    }
    return out;
  }();
  return s;
}

void BM_FrameFilter(benchmark::State& state) {
  const std::string& text = stream();
  Clock::duration filtered{0}, floor{0};
  int64_t messages = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // An input cannot rewind, so a pass builds its own; messages restarts too and reports the last
    // pass.
    memInput in(text);
    nullOutput out;
    mcpserver::lockedWriter writer(out);
    base::Logger quiet;
    mcpserver::frameFilter filter(in, mcpserver::kLineLimit, writer, quiet);
    messages = 0;
    for (;;) {
      auto m = filter.Next();
      if (!m || !*m) break;
      ++messages;
      benchmark::DoNotOptimize((*m)->data());
    }
    auto t1 = Clock::now();
    memInput raw(text);
    std::vector<char> buf(65536);
    size_t lines = 0;
    for (;;) {
      size_t n = *raw.Read(buf);
      if (n == 0) break;
      // The length stops at buf.data() + n, so bytes left over from a longer earlier read are not
      // scanned. After a newline in the last byte p reaches the end, the length is 0 and memchr
      // returns null.
      for (const char* p = buf.data(); (p = static_cast<const char*>(
                                             std::memchr(p, '\n', buf.data() + n - p))) != nullptr;
           ++p) {
        ++lines;
      }
    }
    benchmark::DoNotOptimize(lines);
    auto t2 = Clock::now();
    filtered += t1 - t0;
    floor += t2 - t1;
  }
  const double mb = static_cast<double>(text.size()) / 1e6 * static_cast<double>(state.iterations());
  const double f = mb / std::chrono::duration<double>(filtered).count();
  const double r = mb / std::chrono::duration<double>(floor).count();
  state.counters["filter_MB/s"] = f;
  state.counters["floor_MB/s"] = r;
  // The byte count cancels out: 50 ms in the filter against 40 ms in the floor gives 0.8.
  state.counters["ratio"] = f / r;
  state.counters["messages"] = static_cast<double>(messages);
}

void BM_OversizeLineMemory(benchmark::State& state) {
  std::string line = R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"pad":")";
  line += std::string(64 * 1024 * 1024 - line.size() - 4, 'c') + "\"}}\n";
  double growth_kb = 0;
  for (auto _ : state) {
    memInput in(line);
    // The first sample replaces both start values; the line must be longer than twice kLineLimit
    // for there to be one.
    size_t low = SIZE_MAX, high = 0;
    in.sample = [&](size_t pos) {
      // Leaves out the stretch where buffers may still grow toward the limit. The 64 MiB line was
      // allocated before the loop, so it cannot widen the spread.
      if (pos <= 2 * static_cast<size_t>(mcpserver::kLineLimit)) return;
      size_t used = mallinfo2().uordblks;
      low = std::min(low, used);
      high = std::max(high, used);
    };
    nullOutput out;
    mcpserver::lockedWriter writer(out);
    base::Logger quiet;
    mcpserver::frameFilter filter(in, mcpserver::kLineLimit, writer, quiet);
    benchmark::DoNotOptimize(filter.Next());
    growth_kb = static_cast<double>(high - low) / 1024;
  }
  state.counters["growth_kb"] = growth_kb;
}

}  // namespace

BENCHMARK(BM_FrameFilter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OversizeLineMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
