// A map of 2,000 thumbnails (180 x 390 pictures with rounded borders and a
// label each, bezier arrows between neighbours) recorded and replayed at
// 1440x900 while panning and zooming for 300 frames, at about 50, 400 and
// 2,000 visible; the map is a tile layer, as the map view marks it. Reported beside it in the same run: the floor (the same
// replay with every cache warm, the renderer's tiles made ahead settled, and
// nothing changed between frames) and the
// single-thread replay without caches (labels shaped and pictures scaled
// anew each frame). Goals: 2,000 visible at most 8 ms p95 on 8 bands, and
// "vs_floor" (p95 over the floor's p95) at most 1.5.
// BM_Shadows: 600 cards whose sizes change every frame (a layout in
// motion), each under a glass shadow stack, recorded and painted on 8 bands,
// with shadows from the shared nine-slices (1) against a whole blurred box
// per size (0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/painter.h"

namespace fw = tandrel::ui::fw;

namespace {

constexpr int kCols = 80, kRows = 25, kW = 1440, kH = 900;
constexpr float kThumbW = 180, kThumbH = 390, kGapX = 60, kGapY = 80;

std::vector<std::shared_ptr<fw::Bitmap>> Pictures() {
  std::vector<std::shared_ptr<fw::Bitmap>> out;
  for (int k = 0; k < 20; ++k) {
    std::vector<uint8_t> px(static_cast<size_t>(kThumbW * kThumbH * 4));
    for (int y = 0; y < kThumbH; ++y)
      for (int x = 0; x < kThumbW; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kThumbW + x) * 4];
        p[0] = static_cast<uint8_t>((x * 7 + k * 40) & 0xff);
        p[1] = static_cast<uint8_t>((y * 3 + k * 10) & 0xff);
        p[2] = static_cast<uint8_t>(((x ^ y) + k * 25) & 0xff);
        p[3] = 255;
      }
    out.push_back(*fw::Bitmap::FromRgba(static_cast<int>(kThumbW), static_cast<int>(kThumbH), px, false));
  }
  return out;
}

struct Camera {
  float x = 0, y = 0, zoom = 1;
};

// How many thumbnails the camera sees.
void CountVisible(const Camera& cam, int* visible) {
  const float vx0 = cam.x, vy0 = cam.y, vx1 = cam.x + kW / cam.zoom, vy1 = cam.y + kH / cam.zoom;
  *visible = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const float x = c * (kThumbW + kGapX), y = r * (kThumbH + kGapY);
      if (!(x + kThumbW + kGapX < vx0 || x > vx1 || y + kThumbH + 24 < vy0 || y > vy1)) ++*visible;
    }
}

// Records the visible part of the map; cached = label cache and image tiers.
// Without the camera, in the map's own coordinates (a tile layer's content).
void Record(fw::Painter& p, const Camera& cam, const std::vector<std::shared_ptr<fw::Bitmap>>& pics,
            bool cached, int* visible, bool camera = true) {
  if (camera) p.PushTransform({cam.zoom, 0, 0, cam.zoom, -cam.x * cam.zoom, -cam.y * cam.zoom});
  const float vx0 = cam.x, vy0 = cam.y, vx1 = cam.x + kW / cam.zoom, vy1 = cam.y + kH / cam.zoom;
  fw::TextStyle label;
  label.size = 12;
  label.wrap = false;
  fw::StrokeStyle border;
  border.width = 2;
  fw::StrokeStyle arrow;
  arrow.width = 2;
  arrow.cap = fw::Cap::Round;
  *visible = 0;
  for (int r = 0; r < kRows; ++r) {
    // A row's borders and arrows go as one path each, as a map view draws them.
    fw::Path frames, arrows;
    for (int c = 0; c < kCols; ++c) {
      const float x = c * (kThumbW + kGapX), y = r * (kThumbH + kGapY);
      if (x + kThumbW + kGapX < vx0 || x > vx1 || y + kThumbH + 24 < vy0 || y > vy1) continue;
      ++*visible;
      const fw::Rect box{x, y, kThumbW, kThumbH};
      const auto& pic = *pics[(r * kCols + c) % pics.size()];
      if (cached) {
        p.Image(pic, box);
      } else {
        // Without tiers: the full picture, scaled on every replay.
        p.Surface(pic.ForWidth(kThumbW * 4), box);
      }
      frames.AddRoundedRect(box, 12);
      const std::string text = "Screen " + std::to_string(r * kCols + c);
      if (cached) {
        p.Label(text, label, {x, y + kThumbH + 4}, kThumbW);
      } else {
        auto layout = fw::TextSystem::ForThread().Layout(text, label, kThumbW);
        p.Text(*layout, {x, y + kThumbH + 4});
      }
      if (c + 1 < kCols) {
        arrows.MoveTo({x + kThumbW, y + 100})
            .CubicTo({x + kThumbW + 30, y + 60}, {x + kThumbW + kGapX - 30, y + 160}, {x + kThumbW + kGapX, y + 120});
      }
    }
    if (!frames.empty()) p.StrokePath(frames, fw::Color::Rgb(0x3a4150), border);
    if (!arrows.empty()) p.StrokePath(arrows, fw::Color::Rgb(0x8a94a6), arrow);
  }
  if (camera) p.Pop();
}

// The whole map at zoom 1 as a tile layer's content, and its bounds.
fw::Rect RecordMap(fw::Painter& p, const std::vector<std::shared_ptr<fw::Bitmap>>& pics) {
  Camera all;
  all.x = -kGapX;
  all.y = -kGapY;
  int visible = 0;
  // A camera wide enough for everything: the map is 19,200 x 11,750.
  all.zoom = kW / (kCols * (kThumbW + kGapX) + 2 * kGapX);
  fw::Painter q(p.labels());
  q.scale = p.scale;  // the zoom the layer is seen at, for its tiers
  Record(q, all, pics, true, &visible, false);
  p.list() = std::move(q.list());
  return {0, 0, kCols * (kThumbW + kGapX), kRows * (kThumbH + kGapY)};
}

// The zoom at which about `want` thumbnails are in view.
float ZoomFor(int want) {
  const double cell = (kThumbW + kGapX) * (kThumbH + kGapY);
  return static_cast<float>(std::sqrt(kW * kH / (want * cell)));
}

double P95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(std::ceil(0.95 * v.size())) - 1];
}

void BM_PanZoom(benchmark::State& state) {
  const int want = static_cast<int>(state.range(0));
  const auto pics = Pictures();
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  auto* px = reinterpret_cast<uint8_t*>(pixels.data());
  fw::Renderer eight(8), one(1);
  fw::LabelCache labels(120);
  const float z0 = ZoomFor(want);
  int visible = 0;
  // The map marked as a picture layer, its images tiered for the zoom it is seen at.
  fw::TileLayer map;
  {
    fw::Painter content(&labels);
    content.scale = z0;
    const fw::Rect bounds = RecordMap(content, pics);
    map.Set(std::move(content.list()), bounds);
  }
  auto record_layer = [&](fw::Painter& p, const Camera& cam) {
    int seen = 0;
    CountVisible(cam, &seen);
    visible = seen;
    p.Layer(map, cam.zoom, {-cam.x * cam.zoom, -cam.y * cam.zoom});
  };
  std::vector<double> moving, floor, bare;
  for (auto _ : state) {
    moving.clear();
    floor.clear();
    bare.clear();
    // Pan across and zoom by up to 10%, as a flight over the map does.
    for (int f = 0; f < 300; ++f) {
      Camera cam;
      cam.zoom = z0 * (1 + 0.1f * std::sin(f * 0.05f));
      cam.x = 40.0f * f / cam.zoom * 0.2f;
      cam.y = 25.0f * f / cam.zoom * 0.2f;
      auto t0 = std::chrono::steady_clock::now();
      fw::Painter p(&labels);
      record_layer(p, cam);
      eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
      labels.NextFrame();
      moving.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // The floor: one frame's list replayed again and again.
    Camera still;
    still.zoom = z0;
    fw::Painter p(&labels);
    record_layer(p, still);
    eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});  // its tiles made
    eight.WaitForTilesAhead();  // and those around it, so no tile is made while the floor runs
    eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
    eight.WaitForTilesAhead();
    for (int f = 0; f < 300; ++f) {
      auto t0 = std::chrono::steady_clock::now();
      eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
      floor.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // One thread, no caches; fewer frames, as each is slow.
    for (int f = 0; f < 20; ++f) {
      Camera cam;
      cam.zoom = z0 * (1 + 0.1f * std::sin(f * 0.05f));
      auto t0 = std::chrono::steady_clock::now();
      fw::Painter q;
      Record(q, cam, pics, false, &visible);
      one.Render(q.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
      bare.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  state.counters["visible"] = visible;
  state.counters["p95_ms"] = P95(moving);
  state.counters["floor_p95_ms"] = P95(floor);
  state.counters["vs_floor"] = P95(moving) / P95(floor);
  state.counters["one_thread_uncached_p95_ms"] = P95(bare);
}
BENCHMARK(BM_PanZoom)->Arg(50)->Arg(400)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Making tiles alone: one thread paints every tile of a frame anew (the
// camera jumps to unseen places each frame) at about `want` visible, so the
// figure is the cost of content per tile, without the bands' contention; in
// the thread's CPU time, as a shared machine stretches wall time.
void BM_TileMake(benchmark::State& state) {
  const int want = static_cast<int>(state.range(0));
  const auto pics = Pictures();
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  auto* px = reinterpret_cast<uint8_t*>(pixels.data());
  fw::Renderer one(1);
  fw::LabelCache labels(120);
  const float z0 = ZoomFor(want);
  fw::TileLayer map;
  {
    fw::Painter content(&labels);
    content.scale = z0;
    const fw::Rect bounds = RecordMap(content, pics);
    map.Set(std::move(content.list()), bounds);
  }
  std::vector<double> frames;
  size_t made = 0;
  for (auto _ : state) {
    for (int f = 0; f < 8; ++f) {
      Camera cam;
      cam.zoom = z0;
      // Far apart, so no tile of one frame serves another.
      cam.x = (f % 4) * 4000.0f;
      cam.y = (f / 4) * 4000.0f;
      fw::Painter p(&labels);
      p.Layer(map, cam.zoom, {-cam.x * cam.zoom, -cam.y * cam.zoom});
      const size_t before = map.tiles();
      timespec t0{}, t1{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
      one.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
      frames.push_back((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6);
      made += map.tiles() > before ? map.tiles() - before : 0;
    }
  }
  double total = 0;
  for (double ms : frames) total += ms;
  state.counters["frame_cpu_ms"] = total / frames.size();
  state.counters["tiles_per_frame"] = static_cast<double>(made) / frames.size();
}
BENCHMARK(BM_TileMake)->Arg(50)->Arg(400)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Shadows(benchmark::State& state) {
  const bool sliced = state.range(0) != 0;
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  auto* px = reinterpret_cast<uint8_t*>(pixels.data());
  fw::Renderer eight(8);
  const fw::Color black = fw::Color::Rgb(0);
  auto a = [&](int alpha) { return fw::Color{black.r, black.g, black.b, alpha / 255.0f}; };
  const fw::Shadow stack[] = {{0, 0, 0, 0.5f, a(128)}, {0, 1, 3, 0, a(64)}, {0, 6, 20, 0, a(102)}};
  std::vector<double> frames;
  double first = 0;
  for (auto _ : state) {
    frames.clear();
    for (int f = 0; f < 60; ++f) {
      auto t0 = std::chrono::steady_clock::now();
      fw::Painter p;
      for (int i = 0; i < 600; ++i) {
        const fw::Rect card{static_cast<float>((i % 30) * 48), static_cast<float>((i / 30) * 45),
                            100.0f + (i * 7 + f) % 60, 70.0f + (i * 13 + f) % 40};
        for (const fw::Shadow& s : stack)
          p.list().ops.push_back(sliced ? fw::ShadowFor(card, 12, s, 1) : fw::WholeShadowFor(card, 12, s, 1));
        p.FillRect(card, fw::Color::Rgb(0x212124, 0.9f), 12);
      }
      eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (f == 0) first = ms;
      frames.push_back(ms);
    }
  }
  state.counters["first_ms"] = first;
  state.counters["p95_ms"] = P95(frames);
}
BENCHMARK(BM_Shadows)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
