// Looks read from pages that Chromium rendered (testdata/components/render.sh),
// at device scales 1 and 2, and from ImageMagick's re-encodings of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "components/look.h"
#include "components/scale.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"

namespace tandrel::components {
namespace {

// The fixtures' boxes in CSS pixels, as looks.html places them.
const std::map<std::string, model::Rect> kBoxes = {
    {"box", {20, 20, 100, 40}},   {"pill", {140, 20, 120, 40}}, {"card", {20, 80, 160, 80}},
    {"near", {200, 80, 80, 40}},  {"far", {300, 80, 80, 40}},   {"text", {20, 180, 200, 40}},
    {"photo", {240, 180, 120, 120}}};

uiscene::Image picture(const std::string& path) {
  auto decoded = uiscene::Decode(base::testing::ReadFile(path));
  EXPECT_TRUE(decoded) << path << ": " << decoded.error().Message();
  return decoded ? Pixels(std::move(*decoded)) : uiscene::Image{};
}

std::string testdata(const std::string& name) { return base::testing::TestdataPath("components/" + name); }

struct read {
  Look look;
  int64_t lines = 0;
  bool ok = false;
};

read lookOf(const uiscene::Image& p, const std::string& name, double scale) {
  const model::Rect& b = kBoxes.at(name);
  Reader reader;
  auto [look, ok] = reader.Look(p, b.X * scale, b.Y * scale, b.W * scale, b.H * scale, scale);
  return {look, LinesAt(p, b.X * scale, b.Y * scale, b.W * scale, b.H * scale, scale, look), ok};
}

// The table every rendering must read.
void expectTheTable(const uiscene::Image& p, double scale) {
  SCOPED_TRACE(testing::Message() << "scale " << scale);
  const read box = lookOf(p, "box", scale);
  ASSERT_TRUE(box.ok);
  EXPECT_TRUE(box.look.Filled);
  EXPECT_EQ(ColourText(box.look.Fill), "#3366cc");
  EXPECT_EQ(box.look.W, 100);
  EXPECT_EQ(box.look.H, 40);
  EXPECT_EQ(CornerOf(lookOf(p, "pill", scale).look), "pill");
  const read card = lookOf(p, "card", scale);
  EXPECT_FALSE(card.look.Filled);
  EXPECT_TRUE(card.look.Outlined);
  EXPECT_EQ(ColourText(card.look.Edge), "#cccccc");
  // At scale 1 the diagonal crosses the card's anti-aliased 1 px edge on a
  // pixel of #ebebeb, more than 24 from the edge colour, so no corner is met
  // there; at scale 2 the edge is two pixels wide.
  if (scale >= 2) {
    EXPECT_GE(card.look.Radius, 6);
    EXPECT_LE(card.look.Radius, 10) << "for its 8 px radius";
  }
  EXPECT_FALSE(lookOf(p, "near", scale).look.Filled) << "a fill 10 away from the page";
  EXPECT_TRUE(lookOf(p, "far", scale).look.Filled) << "a fill 11 away from the page";
  EXPECT_EQ(lookOf(p, "text", scale).lines, 2);
  EXPECT_TRUE(lookOf(p, "photo", scale).look.Picture);
  EXPECT_FALSE(box.look.Picture);
}

TEST(LookFixtures, ChromiumRenderings) {
  expectTheTable(picture(testdata("looks@1.png")), 1);
  expectTheTable(picture(testdata("looks@2.png")), 2);
}

TEST(LookFixtures, ReencodingsThatKeepThePixelsKeepTheLooks) {
  const uiscene::Image page = picture(testdata("looks@1.png"));
  const uiscene::Image deep = picture(testdata("looks@1-16bit.png"));
  const uiscene::Image palette = picture(testdata("looks@1-top-palette.png"));
  const uiscene::Image grey_rgb = picture(testdata("looks@1-top-grey-rgb.png"));
  const uiscene::Image grey = picture(testdata("looks@1-top-grey.png"));
  for (const auto& [name, box] : kBoxes) {
    SCOPED_TRACE(name);
    const read want = lookOf(page, name, 1);
    EXPECT_EQ(lookOf(deep, name, 1).look, want.look);
    if (box.Y + box.H > 170) continue;  // below the top the other copies keep
    EXPECT_EQ(lookOf(palette, name, 1).look, want.look);
    EXPECT_EQ(lookOf(grey, name, 1).look, lookOf(grey_rgb, name, 1).look);
  }
  // A JPEG under a .png name is told by its content.
  const std::string jpeg = base::testing::ReadFile(testdata("looks@1-jpeg.png"));
  auto cfg = uiscene::ReadConfig(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Format, uiscene::PictureFormat::kJPEG);
  const read box = lookOf(picture(testdata("looks@1-jpeg.png")), "box", 1);
  EXPECT_TRUE(box.look.Filled);
  EXPECT_LT(Distance(box.look.Fill, Rgba{0x33, 0x66, 0xcc, 255}), 8);
}

// Rendering the page again gives the same looks, so the kept renderings
// have not drifted from what this Chromium draws.
TEST(LookFixtures, RenderingAgainGivesTheSameLooks) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chromium";
  base::testing::TempDir tmp;
  ASSERT_EQ(std::system((testdata("render.sh") + " " + tmp.Path()).c_str()), 0);
  for (double scale : {1.0, 2.0}) {
    const std::string name = scale == 1 ? "looks@1.png" : "looks@2.png";
    const uiscene::Image kept = picture(testdata(name)), fresh = picture(tmp / name);
    for (const auto& [fixture, box] : kBoxes) {
      EXPECT_EQ(lookOf(fresh, fixture, scale).look, lookOf(kept, fixture, scale).look) << fixture << " " << name;
    }
  }
}

}  // namespace
}  // namespace tandrel::components
