// The worker's side of landing mirror frames (makeMirrorFrame, which is
// landMirrorFrame before its post): 1,000 answers over 40 pictures of 1 MB,
// 25 answers a picture as an unchanged screen repeats, against the SHA-256 of
// the same bytes plus one utimensat each in the same loop ("ratio" = land /
// floor; the goal is at most 1.3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/live/mirror.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 40;
constexpr int kAnswers = 1000;
constexpr size_t kBytes = 1 << 20;

void BM_LandMirrorFrames(benchmark::State& state) {
  base::testing::TempDir dir;
  ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
  const std::string run = dir / "run";
  ::mkdir(run.c_str(), 0755);
  std::mt19937_64 rng(7);
  std::vector<std::string> pictures;
  for (int i = 0; i < kPictures; ++i) {
    std::string bytes(kBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::ofstream(run + "/f" + std::to_string(i) + ".png", std::ios::binary) << bytes;
    pictures.push_back(std::move(bytes));
  }
  const std::string touched = dir / "touched";
  std::ofstream(touched) << "x";
  Clock::duration landing{0}, floor{0};
  int64_t seq = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kAnswers; ++i) {
      coreproto::MirrorFrame f;
      f.Seq = ++seq;
      f.Ready = true;
      f.Image = "f" + std::to_string(i * kPictures / kAnswers) + ".png";
      auto frame = app::makeMirrorFrame(run, f);
      if (!frame) state.SkipWithError("a frame without its picture");
      benchmark::DoNotOptimize(frame);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kAnswers; ++i) {
      base::Sha256 sum;
      sum.Update(pictures[static_cast<size_t>(i * kPictures / kAnswers)]);
      std::string hex = sum.HexSum();
      benchmark::DoNotOptimize(hex);
      const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
      ::utimensat(AT_FDCWD, touched.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    auto t2 = Clock::now();
    landing += t1 - t0;
    floor += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(landing) / std::chrono::duration<double>(floor);
  state.counters["land_ms"] =
      std::chrono::duration<double, std::milli>(landing).count() / static_cast<double>(state.iterations());
  ::unsetenv("TANDREL_CACHE_DIR");
}
BENCHMARK(BM_LandMirrorFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
