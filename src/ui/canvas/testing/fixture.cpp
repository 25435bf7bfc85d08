/*
 * Turns four screenshots into tier files on disk and lays out a grid of frames that refer to them.
 * The shots are decoded and reduced in memory first, then written under one name per picture, and
 * last the rows, frames and edges are generated by index. The first failure to read, decode,
 * encode or write ends the work and is returned.
 */
#include "ui/canvas/testing/fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "lod/tier.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"

namespace tandrel::ui::canvas::testing {

namespace fs = std::filesystem;

namespace {

// The two lists run in parallel: a shot and its title share an index.
constexpr const char* kShots[] = {"sign-in", "home", "cart", "settings"};
constexpr const char* kTitles[] = {"Sign in", "Home", "Cart", "Settings"};

// A box-filtered copy w pixels wide.
uiscene::Image shrink(const uiscene::Image& src, int64_t w) {
  const int64_t h = std::max<int64_t>(1, src.Height * w / src.Width);
  uiscene::Image out = uiscene::Image::New(w, h, src.Format);
  for (int64_t y = 0; y < h; y++)
    for (int64_t x = 0; x < w; x++) {
      // Each output pixel averages the source columns from x0 up to x1. From 390 wide to 135, x =
      // 1 covers columns 2 to 4. The max keeps a box at least one pixel wide, so n is never zero.
      const int64_t x0 = x * src.Width / w, x1 = std::max(x0 + 1, (x + 1) * src.Width / w);
      const int64_t y0 = y * src.Height / h, y1 = std::max(y0 + 1, (y + 1) * src.Height / h);
      uint64_t sum[4] = {};
      for (int64_t sy = y0; sy < y1; sy++)
        for (int64_t sx = x0; sx < x1; sx++)
          for (int k = 0; k < 4; k++) sum[k] += src.At(sx, sy)[k];
      const uint64_t n = uint64_t((x1 - x0) * (y1 - y0));
      for (int k = 0; k < 4; k++) out.At(x, y)[k] = uint8_t(sum[k] / n);
    }
  return out;
}

base::Result<std::string> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(base::Errorf("fixture: cannot read %s", path));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

base::Status writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) return base::Fail(base::Errorf("fixture: cannot write %s", path));
  return {};
}

}  // namespace

base::Result<CanvasScene> FixtureMap(const FixtureShape& shape) {
  std::error_code ec;
  // A failure here is not reported at once; it shows when writeAll cannot open its file.
  fs::create_directories(shape.dir, ec);
  // The four shots' tier files, made once.
  std::vector<std::array<std::string, 4>> bytes;
  for (const char* shot : kShots) {
    const std::string src = shape.testdata + "/canvas/" + shot + ".png";
    auto png = readAll(src);
    if (!png) return base::Fail(png.error());
    auto img = uiscene::Decode(*png);
    if (!img) return base::Fail(img.error());
    std::array<std::string, 4> tiers;
    for (int t = 0; t < 3; t++) {
      auto jpg = uiscene::EncodeJPEG(shrink(*img, lod::Tier(t).Width()), 85);
      if (!jpg) return base::Fail(jpg.error());
      tiers[t] = *jpg;
    }
    tiers[3] = *png;
    bytes.push_back(std::move(tiers));
  }
  std::vector<ImageRef> refs;
  for (int p = 0; p < std::max(shape.pictures, 1); p++) {
    ImageRef r;
    r.Hash = base::Sprintf("fixture%04d", p);
    // Pictures past the fourth reuse a shot's bytes under their own hash and paths, so picture 5
    // holds the same bytes as picture 1.
    const auto& b = bytes[p % 4];
    for (int t = 0; t < 4; t++) {
      r.Paths[t] = shape.dir + "/" + r.Hash + (t < 3 ? "-" + std::to_string(lod::Tier(t).Width()) + ".jpg" : ".png");
      // A file already there is kept, so a changed shot or quality needs an empty folder to show.
      if (!fs::exists(r.Paths[t]))
        if (auto st = writeAll(r.Paths[t], b[t]); !st) return base::Fail(st.error());
    }
    refs.push_back(r);
  }
  CanvasScene scene;
  constexpr double kW = 390, kH = 844;
  const double kGapX = shape.gapX, kGapY = shape.gapY;
  // Rounds up: 17 frames at 4 per row make 5 rows, the last with one frame.
  const int rows = (shape.frames + shape.perRow - 1) / std::max(shape.perRow, 1);
  for (int row = 0; row < rows; row++) {
    Journey j;
    j.ID = base::Sprintf("journey-%d", row);
    j.Title = base::Sprintf("Journey %d", row + 1);
    for (int k = 0; k < shape.perRow; k++) {
      const int n = row * shape.perRow + k;
      if (n >= shape.frames) break;
      Frame f;
      f.ID = base::Sprintf("f%d", n);
      f.Rect = {k * (kW + kGapX), row * (kH + kGapY), kW, kH};
      f.Title = kTitles[n % 4];
      // Titles repeat every four frames and pictures every refs.size(), so they match throughout
      // only when the picture count is a multiple of four.
      f.Image = refs[n % refs.size()];
      scene.Frames.push_back(f);
      j.Frames.push_back(f.ID);
      // Edges join neighbours within a row; the first frame of a row has none leading to it.
      if (k > 0) {
        Edge e;
        e.From = base::Sprintf("f%d", n - 1);
        e.To = f.ID;
        scene.Edges.push_back(e);
      }
    }
    scene.Journeys.push_back(j);
  }
  return scene;
}

}  // namespace tandrel::ui::canvas::testing
