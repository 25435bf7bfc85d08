// PinnedScreen of 3000 by 6000 PNG and JPEG pictures against the floor of the
// same run: decoding the picture plus PNG encoding of a 784 by 1568 buffer
// ("ratio", goal at most 2). The buffer is the picture as PlainScreen scales
// it, made before the timing, so that it compresses as the marked result
// does: deflate's speed depends on the content, and a downscaled JPEG's
// noise encodes several times slower than a smooth gradient.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <chrono>
#include <vector>

#include "agents/pinned_screen.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kW = 3000, kH = 6000;

uiscene::Image pattern(int64_t w, int64_t h) {
  uiscene::Image img = uiscene::Image::New(w, h, uiscene::PixelFormat::kNRGBA);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(x / 4);
      p[1] = static_cast<uint8_t>(y / 8);
      p[2] = static_cast<uint8_t>((x + y) / 16);
      p[3] = 255;
    }
  }
  return img;
}

std::string jpeg(const uiscene::Image& img) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(img.Width);
  c.image_height = static_cast<JDIMENSION>(img.Height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(img.Width) * 3);
  while (c.next_scanline < c.image_height) {
    const uint8_t* src = img.At(0, c.next_scanline);
    for (int64_t x = 0; x < img.Width; ++x) std::copy(src + x * 4, src + x * 4 + 3, row.begin() + x * 3);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  free(out);
  return bytes;
}

void pinned(benchmark::State& state, const std::string& bytes) {
  model::Comment c;
  c.Pin = {0.5, 0.5};
  auto plain = agents::PlainScreen(bytes);
  auto scaled = plain ? uiscene::Decode(*plain) : base::Result<uiscene::Image>(base::Fail(plain.error()));
  if (!scaled) {
    state.SkipWithError(scaled.error().Message().c_str());
    return;
  }
  const uiscene::Image& small = *scaled;
  Clock::duration called{0}, floor{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto png = agents::PinnedScreen(bytes, 7, c);
    if (!png) {
      state.SkipWithError(png.error().Message().c_str());
      return;
    }
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(uiscene::Decode(bytes));
    benchmark::DoNotOptimize(uiscene::EncodePNG(small));
    auto t2 = Clock::now();
    called += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pinned_ms"] = std::chrono::duration<double, std::milli>(called).count() / n;
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
  state.counters["ratio"] = static_cast<double>(called.count()) / static_cast<double>(floor.count());
}

void BM_PinnedPNG(benchmark::State& state) {
  static const std::string png = uiscene::EncodePNG(pattern(kW, kH)).value();
  pinned(state, png);
}
void BM_PinnedJPEG(benchmark::State& state) {
  static const std::string jpg = jpeg(pattern(kW, kH));
  pinned(state, jpg);
}

}  // namespace

BENCHMARK(BM_PinnedPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinnedJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
