// What the benchmarks of the whole window share: a home of their own (data
// and cache folders in a temporary folder, git kept from the user's
// settings), a project landed from a synthetic run, and a frame built, laid
// out and painted on 8 band threads, timed as one.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/testing/fixtures.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "store/capture/derive.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::bench {

// A fixture that can't be made leaves no figures to report: say why and stop.
[[noreturn]] inline void Fail(const char* bench, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", bench, what.c_str());
  std::abort();
}

// The 95th percentile of v; 0 for none.
inline double P95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * 0.95))];
}

// A temporary folder holding the data and cache folders the app is pointed
// at, with git isolated from the user's settings. Made before the harness.
struct ShellHome {
  base::testing::TempDir tmp;
  ShellHome() {
    gitx::testing::IsolateGit();
    ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
  }
};

// A git repository "shop" in the home whose project store holds one landed
// and derived synthetic run of `steps` steps, turning journey every
// steps / journeys steps. Returns the repository's path.
inline std::string LandSynthetic(const char* bench, const ShellHome& home, int steps, int journeys) {
  std::string repo = home.tmp / "shop";
  const std::string key = app::testing::MakeRepo(repo);
  const base::Context bg = base::Background();
  auto s = store::Store::Open(bg, key);
  if (!s) Fail(bench, s.error().Message());
  auto st = store::storetest::landRun(bg, **s, store::storetest::makeRun("run1", "android", "native-tap"),
                                      store::storetest::syntheticRun("run1", steps, journeys));
  if (st) st = store::Derive(bg, **s);
  if (!st) Fail(bench, st.error().Message());
  (void)(*s)->Close();
  return repo;
}

// Paints a tree on 8 bands into a w x h picture; Frame times the step that
// builds and lays out the tree together with its paint.
struct FramePainter {
  int w, h;
  ui::fw::Renderer eight{8};
  ui::fw::LabelCache labels;
  std::vector<uint32_t> pixels;
  // When set, each frame's 8-band render alone (ms) and the display list's
  // ops are kept here too.
  std::vector<double>* renders = nullptr;
  size_t ops = 0;
  FramePainter(int width, int height)
      : w(width), h(height), pixels(static_cast<size_t>(width) * static_cast<size_t>(height)) {}

  double Frame(const std::function<void()>& step, ui::fw::Tree& tree) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    ui::fw::Painter p(&labels);
    p.scale = 1;
    ui::fw::PaintTree(tree, p);
    const auto t1 = std::chrono::steady_clock::now();
    eight.Render(p.list(), reinterpret_cast<uint8_t*>(pixels.data()), w, h, w * 4, 1, {1, 1, 1, 1});
    labels.NextFrame();
    const auto t2 = std::chrono::steady_clock::now();
    if (renders) renders->push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    ops = p.list().size();
    return std::chrono::duration<double, std::milli>(t2 - t0).count();
  }
};

}  // namespace tandrel::bench
