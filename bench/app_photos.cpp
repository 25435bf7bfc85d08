// Storing a 20 MiB PNG as a comment photo: Project::StorePhotos from the call
// to its done on the test loop (a worker reads the file, reads the picture's
// header and puts the blob) against store::PutBlob of the same bytes in the
// same run ("ratio" = PutBlob / StorePhotos; the goal is at least 0.9). Each
// iteration's picture is new, so both halves write their blob; the picture
// file is written and synced before the timed halves.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>

#include "app/review/comments_ops.h"
#include "app/review/photos.h"
#include "app/root/project.h"
#include "app_open.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "store/blobs.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

// A 12 x 7 PNG grown to 20 MiB by a private chunk of the mark before its end.
std::string picture(const std::string& png, char mark) {
  const size_t extra = static_cast<size_t>(app::kPhotoBytes) - png.size() - 12;
  std::string chunk;
  for (int shift : {24, 16, 8, 0}) chunk += static_cast<char>((extra >> shift) & 0xff);
  std::string body = "tnDr" + std::string(extra, mark);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  chunk += body;
  for (int shift : {24, 16, 8, 0}) chunk += static_cast<char>((crc >> shift) & 0xff);
  std::string out = png;
  out.insert(out.size() - 12, chunk);
  return out;
}

void BM_StorePhotos(benchmark::State& state) {
  base::testing::TempDir dir;
  ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
  auto q = base::testing::ShellQuote;
  auto made = base::testing::Run("mkdir -p " + q(dir / "repo") + " && cd " + q(dir / "repo") +
                                 " && git init -q . && git -c user.name=b -c user.email=b@b commit -q --allow-empty"
                                 " -m one && convert -size 12x7 xc:red " + q(dir / "small.png") + " && echo made");
  std::string fixture_err = made.Stdout == "made\n" ? "" : "no repository or picture for the fixture";
  auto opened = bench::OpenFixture(state, fixture_err, dir / "repo");
  if (!opened) return;
  app::Project& p = *opened->project;
  std::string small = base::testing::Run("cat " + q(dir / "small.png")).Stdout;
  const std::string path = dir / "photo.png";
  Clock::duration stored{}, floor{};
  char mark = 'a';
  for (auto _ : state) {
    state.PauseTiming();
    // Written and synced first, so its write-back never lands in a timed half.
    std::ofstream(path, std::ios::binary) << picture(small, mark++);
    ::sync();
    const std::string bytes = picture(small, mark++);
    state.ResumeTiming();
    bool done = false;
    auto t0 = Clock::now();
    p.comments().StorePhotos({path}, [&](std::vector<model::Photo> photos, base::Status st) {
      if (!st || photos.size() != 1) state.SkipWithError("the photo wasn't stored");
      done = true;
    });
    (void)opened->loop.RunUntil([&] { return done; }, "the photo", std::chrono::minutes(1));
    auto t1 = Clock::now();
    auto blob = store::PutBlob(base::Background(), *p.Store(), store::BytesReader(bytes),
                               {"", "image/png", 12, 7});
    auto t2 = Clock::now();
    if (!blob) state.SkipWithError(blob.error().Message().c_str());
    stored += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = std::chrono::duration<double>(floor) / std::chrono::duration<double>(stored);
  state.counters["store_photos_ms"] = std::chrono::duration<double, std::milli>(stored).count() / n;
  state.counters["put_blob_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
}
BENCHMARK(BM_StorePhotos)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
