// What the canvas benchmarks share: a temporary folder for the fixture map's
// pictures, gone with the fixture, and the shape that writes them there.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/canvas/testing/fixture.h"

namespace tandrel::bench {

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
