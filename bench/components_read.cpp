// Read of 200 screenshots of 1170 × 2532 pixels with trees of 150 elements,
// at 1, 2, 4 and 6 workers, against uiscene::Decode of the same PNGs on as
// many threads ("ratio" = Read / Decode; the goal is at most 2).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "components/kept/read.h"
#include "components_fixture.h"
#include "ingest/testing/png.h"
#include "uiscene/decode.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kShots = 200;
constexpr uint32_t kW = 1170, kH = 2532;  // pixels, three to a point
constexpr int kElements = 150;

struct box {
  int x, y, w, h;  // points
};

// Three columns 125 apart and rows 16 apart, in points. The last box, j = 149, is at x = 260, y =
// 794 and ends at 380 by 808, inside the 390 by 844 screen. Gaps of 5 and 2 points keep boxes from
// touching.
box boxOf(int j) { return {10 + (j % 3) * 125, 10 + (j / 3) * 16, 120, 14}; }

// Writes the tree as JSON text, with the bounds taken from boxOf. picture() fills the same boxes,
// so each element lies exactly on its coloured area; a change to the layout belongs in boxOf.
std::string tree() {
  std::string children;
  for (int j = 0; j < kElements; ++j) {
    const box b = boxOf(j);
    // A comma goes before every child but the first.
    if (j) children += ",";
    children += R"({"name":"Item)" + std::to_string(j % 12) + R"(Button","file":"src/item.kt","line":)" +
                std::to_string(10 + j % 12) + R"(,"role":"button","label":"Item )" + std::to_string(j) +
                R"(","bounds":{"x":)" + std::to_string(b.x) + R"(,"y":)" + std::to_string(b.y) + R"(,"w":)" +
                std::to_string(b.w) + R"(,"h":)" + std::to_string(b.h) + "}}";
  }
  return R"({"schema":"tandrel.tree/1","w":390,"h":844,"root":{"name":"Screen","file":"src/screen.kt","line":1,)"
         R"("bounds":{"x":0,"y":0,"w":390,"h":844},"children":[)" +
         children + "]}}";
}

// A white page with the elements' boxes filled in a colour of picture n.
std::string picture(int n) {
  // Three bytes to a pixel, 8,887,320 in all, with 0xff in each for white.
  std::vector<uint8_t> px(size_t{kW} * kH * 3, 0xff);
  for (int j = 0; j < kElements; ++j) {
    const box b = boxOf(j);
    // Points become pixels by a factor of 3: box 0 spans y 10 to 24, so pixel rows 30 to 71. The
    // second bound keeps the writes inside px should a box reach past the edge.
    for (int y = b.y * 3; y < (b.y + b.h) * 3 && y < static_cast<int>(kH); ++y) {
      for (int x = b.x * 3; x < (b.x + b.w) * 3 && x < static_cast<int>(kW); ++x) {
        uint8_t* p = &px[(size_t(y) * kW + x) * 3];
        // Red tells the pictures apart and green the elements. Neither wraps: n stays below 200,
        // and 0x40 + j reaches 213 at most.
        p[0] = static_cast<uint8_t>(n);
        p[1] = static_cast<uint8_t>(0x40 + j);
        p[2] = 0xcc;
      }
    }
  }
  std::string rows;
  rows.reserve(px.size() + kH);
  for (uint32_t y = 0; y < kH; ++y) {
    // PNG puts a filter byte before each row, and 0 means the row's bytes stand as they are. The
    // reserve above counts this extra byte per row.
    rows += '\0';
    rows.append(reinterpret_cast<const char*>(&px[size_t(y) * kW * 3]), size_t{kW} * 3);
  }
  return ingest::ingesttest::EncodePNG(kW, kH, rows, Z_BEST_SPEED);
}

// Encoded once and shared: the fixture stores these same bytes that decodeAll later decodes, so
// both sides of the ratio work on identical pictures.
const std::vector<std::string>& pngs() {
  static const std::vector<std::string> made = [] {
    std::vector<std::string> out;
    for (int n = 0; n < kShots; ++n) out.push_back(picture(n));
    return out;
  }();
  return made;
}

struct Fixture : bench::ComponentsStore {
  // As many frames as pairs, in a single run, so each frame has a picture of its own.
  Fixture() : bench::ComponentsStore(pairs(), kShots, 1, kW, kH) {}
  static std::vector<std::pair<std::string, std::string>> pairs() {
    // All pairs carry the same tree text; only their pictures differ.
    const std::string t = tree();
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& png : pngs()) out.emplace_back(t, png);
    return out;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

using Clock = std::chrono::steady_clock;

// Workers draw the next index from a shared counter, so each picture is decoded once and a quick
// worker takes more of them. Needs at least one thread, or nothing is decoded.
void decodeAll(const std::vector<std::string>& pngs, int threads, std::atomic<int>& failed) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < pngs.size(); i = next++) {
        auto img = uiscene::Decode(pngs[i]);
        if (!img) ++failed;
        benchmark::DoNotOptimize(img);
      }
    });
  }
  // Must finish before returning, because the workers use next, a local of this function, by
  // reference.
  for (std::thread& t : pool) t.join();
}

void BM_Read(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  const int workers = static_cast<int>(state.range(0));
  Clock::duration read{0}, decoded{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto [rows, status] = components::kept::Read(kBg, *f.s, f.frames, {}, nullptr, workers);
    auto t1 = Clock::now();
    std::atomic<int> failed{0};
    // Runs on as many threads as Read was given workers. The time includes starting and joining
    // them.
    decodeAll(pngs(), workers, failed);
    auto t2 = Clock::now();
    if (!status || rows.size() != kShots || failed > 0) {
      state.SkipWithError(!status ? status.error().Message().c_str() : "not every picture was read");
      break;
    }
    read += t1 - t0;
    decoded += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double r = std::chrono::duration<double, std::milli>(read).count() / n;
  const double d = std::chrono::duration<double, std::milli>(decoded).count() / n;
  state.counters["read_ms"] = r;
  state.counters["decode_ms"] = d;
  // Read may cost up to twice the bare decoding: 900 ms against 600 ms gives 1.5.
  state.counters["ratio"] = r / d;
}

}  // namespace

// Wall time matters here, since the decoding runs on other threads and the calling thread's CPU
// time would miss it.
BENCHMARK(BM_Read)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
