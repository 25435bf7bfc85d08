// What the canvas benchmarks share: a temporary folder for the fixture map's
// pictures, gone with the fixture, the shape that writes them there, and the
// timing helpers.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/canvas/testing/fixture.h"

namespace tandrel::bench {

// Milliseconds since t0.
inline double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The middle value of v; 0 for none.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct CanvasFiles {
  std::filesystem::path dir;
  explicit CanvasFiles(const std::string& name) {
    std::string tmpl = "/tmp/" + name + "-XXXXXX";
    dir = ::mkdtemp(tmpl.data());
  }
  ~CanvasFiles() { std::filesystem::remove_all(dir); }
  CanvasFiles(const CanvasFiles&) = delete;
  CanvasFiles& operator=(const CanvasFiles&) = delete;

  // frames of the fixture in rows of perRow, drawing from that many pictures.
  ui::canvas::testing::FixtureShape Shape(int frames, int pictures, int perRow = 0) const {
    ui::canvas::testing::FixtureShape shape;
    const char* data = std::getenv("TANDREL_TESTDATA");
    shape.testdata = data ? data : TANDREL_SOURCE_TESTDATA;
    shape.dir = dir.string();
    shape.frames = frames;
    shape.pictures = pictures;
    if (perRow > 0) {
      shape.perRow = perRow;
      shape.gapX = 40;
      shape.gapY = 60;
    }
    return shape;
  }
};

}  // namespace tandrel::bench
