// Pictures per second through Generate on 1170 × 2532 screenshots (headless
// Chromium at 390 × 844, device scale 3; a generated picture when Chromium is
// missing) and 4032 × 3024 JPEGs, against a floor measured in the same run:
// the same uiscene::Decode, stb_image_resize to the three sizes and
// libjpeg-turbo encoding into memory ("of_floor" = floor time over Generate
// time, goal at least 0.8). BM_Workers runs the Generator with 1 and 8
// workers ("speedup", goal at least 5). "peak_rss_mb" is the process's peak.
// BM_GenerateLargeJpegPeak: Generate on an 8192 × 8192 JPEG in a child of its
// own, "peak_rss_mb" being the child's peak and "start_rss_mb" what it
// shares of this process when it starts; BM_GenerateLargePngPeak the same for
// an 8192 × 8192 PNG with straight alpha.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include "base/testing/temp_dir.h"
#include "lod/generator.h"
#include "lod/testing/png.h"
#include "lod/thumbs.h"
#include "lod/tier.h"
#include "paths/files.h"
#include "uiscene/decode.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string encodeJPEG(const uint8_t* rgba, int w, int h, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgba + size_t(c.next_scanline) * w * 4);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

struct Fixtures {
  base::testing::TempDir dir;
  std::string screenshot, photo;

  Fixtures() {
    std::string page = dir.Write(
        "page.html",
        "<html><body style='font-family:sans-serif;background:linear-gradient(#fafafa,#dde)'>"
        "<h1>Sign in</h1><p>Welcome back. Enter your e-mail address and password.</p>"
        "<input placeholder='E-mail'><br><input type='password'><br>"
        "<button style='background:#36c;color:white;padding:12px'>Continue</button>"
        "<ul><li>Forgot password?</li><li>Create an account</li></ul></body></html>");
    screenshot = dir / "shot.png";
    std::string cmd = "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                      "--screenshot=" + screenshot +
                      " --window-size=390,844 --force-device-scale-factor=3 file://" + page +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(screenshot)) {
      std::fprintf(stderr, "thumbs: no Chromium screenshot; a generated picture stands in\n");
      dir.Write("shot.png", lod::testing::PNG(1170, 2532, lod::testing::Pattern(1170, 2532)));
    }
    // A photo-like picture: a smooth pattern with noise, as a camera gives.
    std::vector<uint8_t> px = lod::testing::Pattern(4032, 3024);
    std::mt19937 rng(7);
    for (size_t i = 0; i < px.size(); i++)
      if (i % 4 != 3) px[i] = static_cast<uint8_t>(px[i] + rng() % 24);
    photo = dir.Write("photo.jpg", encodeJPEG(px.data(), 4032, 3024, 90));
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// The floor: decode, the library resizer to the three sizes (each from the
// one above, as Generate does), encode into memory.
size_t floorPass(const std::string& bytes) {
  auto img = uiscene::Decode(bytes, lod::kMaxThumbPixels).value();
  size_t out = 0;
  std::vector<uint8_t> cur = img.Pix;
  int cw = static_cast<int>(img.Width), ch = static_cast<int>(img.Height);
  for (int t = 2; t >= 0; t--) {
    auto [w, h] = lod::TierSize(t, img.Width, img.Height);
    if (w != cw || h != ch) {
      std::vector<uint8_t> next(size_t(w) * h * 4);
      stbir_resize_uint8(cur.data(), cw, ch, 0, next.data(), int(w), int(h), 0, 4);
      cur = std::move(next);
      cw = int(w);
      ch = int(h);
    }
    out += encodeJPEG(cur.data(), cw, ch, 85).size();
  }
  return out;
}

std::string hashOf(uint64_t n) {
  char buf[65];
  std::snprintf(buf, sizeof buf, "%064llx", static_cast<unsigned long long>(n));
  return buf;
}

std::atomic<uint64_t> next_hash{1};

double peakMB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void generate(benchmark::State& state, const std::string& source) {
  base::testing::TempDir cache;
  ::setenv("TANDREL_CACHE_DIR", cache.Path().c_str(), 1);
  std::string bytes = paths::ReadRegularFile(source, lod::kMaxThumbSourceBytes).value();
  Clock::duration ours{0}, floor{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(floorPass(bytes));
    auto t1 = Clock::now();
    std::string hash = hashOf(next_hash++);
    if (!lod::Generate(hash, source)) state.SkipWithError("Generate failed");
    auto t2 = Clock::now();
    floor += t1 - t0;
    ours += t2 - t1;
    fs::remove_all(fs::path(cache.Path()) / "thumbs" / hash);
  }
  state.counters["of_floor"] = static_cast<double>(floor.count()) / static_cast<double>(ours.count());
  state.counters["pictures_per_s"] =
      static_cast<double>(state.iterations()) / std::chrono::duration<double>(ours).count();
  state.counters["peak_rss_mb"] = peakMB();
}

void BM_GenerateScreenshot(benchmark::State& state) { generate(state, fixtures().screenshot); }
void BM_GeneratePhoto(benchmark::State& state) { generate(state, fixtures().photo); }
BENCHMARK(BM_GenerateScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeneratePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds for the Generator to make jobs pictures with the given workers.
double throughGenerator(int workers, int jobs, const std::string& source) {
  std::atomic<int> done = 0;
  auto t0 = Clock::now();
  {
    auto gen = lod::NewGenerator(workers, [&](const lod::Result& r) {
      if (r.Err) std::abort();
      done++;
    });
    for (int i = 0; i < jobs; i++)
      if (!gen->Enqueue({hashOf(next_hash++), source})) std::abort();
    gen->Close();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_Workers(benchmark::State& state) {
  base::testing::TempDir cache;
  ::setenv("TANDREL_CACHE_DIR", cache.Path().c_str(), 1);
  const int jobs = 48;
  double one = 0, eight = 0;
  for (auto _ : state) {
    one += throughGenerator(1, jobs / 4, fixtures().screenshot) * 4;
    eight += throughGenerator(8, jobs, fixtures().screenshot);
    fs::remove_all(fs::path(cache.Path()) / "thumbs");
  }
  double n = static_cast<double>(state.iterations());
  state.counters["one_worker_per_s"] = jobs * n / one;
  state.counters["eight_workers_per_s"] = jobs * n / eight;
  state.counters["speedup"] = one / eight;
  state.counters["peak_rss_mb"] = peakMB();
}
BENCHMARK(BM_Workers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Runs f in a child and answers the child's peak resident megabytes, or -1
// when it failed.
template <class F>
double childPeakMB(F f) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(f() ? 0 : 1);
  int status = 0;
  rusage u{};
  if (pid < 0 || ::wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_GenerateLargeJpegPeak(benchmark::State& state) {
  base::testing::TempDir cache;
  ::setenv("TANDREL_CACHE_DIR", cache.Path().c_str(), 1);
  const std::string source = cache / "large.jpg";
  // Made in a child, so its pixels never count in this process.
  if (childPeakMB([&] {
        std::vector<uint8_t> px = lod::testing::Pattern(8192, 8192);
        std::ofstream(source, std::ios::binary) << encodeJPEG(px.data(), 8192, 8192, 90);
        return true;
      }) < 0) {
    state.SkipWithError("could not write the picture");
    return;
  }
  double peak = 0, start = 0;
  for (auto _ : state) {
    start = residentMB();
    peak = childPeakMB([&] { return lod::Generate(hashOf(next_hash++), source).has_value(); });
    if (peak < 0) state.SkipWithError("Generate failed");
  }
  state.counters["peak_rss_mb"] = peak;
  state.counters["start_rss_mb"] = start;
}
BENCHMARK(BM_GenerateLargeJpegPeak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same for an 8192 × 8192 PNG with straight alpha, reduced as its rows come.
void BM_GenerateLargePngPeak(benchmark::State& state) {
  base::testing::TempDir cache;
  ::setenv("TANDREL_CACHE_DIR", cache.Path().c_str(), 1);
  const std::string source = cache / "large.png";
  if (childPeakMB([&] {
        // Blocks of 32 pixels and alpha by row, so the file stays under the 64 MiB a source may be.
        std::vector<uint8_t> px(size_t{8192} * 8192 * 4);
        for (size_t y = 0; y < 8192; y++) {
          for (size_t x = 0; x < 8192; x++) {
            uint8_t* p = px.data() + (y * 8192 + x) * 4;
            p[0] = static_cast<uint8_t>(x / 32), p[1] = static_cast<uint8_t>(y / 32), p[2] = 128;
            p[3] = static_cast<uint8_t>(255 - y % 128);
          }
        }
        std::ofstream(source, std::ios::binary) << lod::testing::PNG(8192, 8192, px);
        return true;
      }) < 0) {
    state.SkipWithError("could not write the picture");
    return;
  }
  double peak = 0, start = 0;
  for (auto _ : state) {
    start = residentMB();
    peak = childPeakMB([&] {
      auto made = lod::Generate(hashOf(next_hash++), source);
      if (!made) std::fprintf(stderr, "%s\n", made.error().Message().c_str());
      return made.has_value();
    });
    if (peak < 0) state.SkipWithError("Generate failed");
  }
  state.counters["peak_rss_mb"] = peak;
  state.counters["start_rss_mb"] = start;
  state.counters["file_mb"] = static_cast<double>(fs::file_size(source)) / 1048576.0;
}
BENCHMARK(BM_GenerateLargePngPeak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
