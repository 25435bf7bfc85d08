// The pinned screenshot decoded back: sizes after scaling, the disc, ring and
// leader where the pin puts them, areas and box, the digits' size, the
// pictures refused on their header, and every format read.
#include "agents/pinned_screen.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>

#include "base/format.h"
#include "base/testing/golden.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"

namespace tandrel::agents {
namespace {

constexpr uint8_t kGrey = 128;

// An opaque picture, grey or with a pattern every pixel of which differs from its neighbours.
std::string picture(int64_t w, int64_t h, bool pattern = false) {
  uiscene::Image img = uiscene::Image::New(w, h, uiscene::PixelFormat::kNRGBA);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = pattern ? static_cast<uint8_t>(x * 7 + y) : kGrey;
      p[1] = pattern ? static_cast<uint8_t>(y * 3) : kGrey;
      p[2] = pattern ? static_cast<uint8_t>(x ^ y) : kGrey;
      p[3] = 255;
    }
  }
  return uiscene::EncodePNG(img).value();
}

uiscene::Image decoded(const base::Result<std::string>& png) {
  EXPECT_TRUE(png) << png.error().Message();
  auto img = uiscene::Decode(png.value_or(""));
  EXPECT_TRUE(img) << img.error().Message();
  return img.value_or(uiscene::Image{});
}

std::vector<int> rgb(const uiscene::Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.At(x, y);
  return {p[0], p[1], p[2]};
}
const std::vector<int> kRedRGB{229, 72, 77};
const std::vector<int> kWhiteRGB{255, 255, 255};
const std::vector<int> kGreyRGB{kGrey, kGrey, kGrey};

// A PNG signature and IHDR chunk claiming the size, with nothing after.
std::string pngHeader(uint32_t w, uint32_t h) {
  std::string ihdr = "IHDR";
  for (uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xff);
  }
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
  std::string out = "\x89PNG\r\n\x1a\n";
  out += std::string("\x00\x00\x00\x0d", 4) + ihdr;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((crc >> s) & 0xff);
  return out + std::string(7, '\0');
}

TEST(PinnedScreen, ScalesTheLongerSideTo1568) {
  struct Case {
    int64_t w, h, want_w, want_h;
  };
  for (const Case& c : {Case{3000, 1500, 1568, 784}, Case{1200, 800, 1200, 800}, Case{1000, 4000, 392, 1568}}) {
    SCOPED_TRACE(base::Sprintf("%dx%d", c.w, c.h));
    uiscene::Image out = decoded(PinnedScreen(picture(c.w, c.h), 1, model::Comment{}));
    EXPECT_EQ(out.Width, c.want_w);
    EXPECT_EQ(out.Height, c.want_h);
  }
  // Unscaled, the picture is copied pixel for pixel.
  const std::string src = picture(1568, 1000, true);
  uiscene::Image plain = decoded(PlainScreen(src));
  EXPECT_EQ(plain.Pix, uiscene::Decode(src)->Pix);
}

TEST(PinnedScreen, DiscRingAndLeaderOffTheMiddlePin) {
  model::Comment c;
  c.Pin = {0.5, 0.5};
  uiscene::Image out = decoded(PinnedScreen(picture(3000, 1500), 1, c));
  // R = 22.4, the hang 89.6: the pin pixel (784, 392), the disc at (874.1, 302.9).
  EXPECT_EQ(rgb(out, 856, 302), kRedRGB) << "disc";
  EXPECT_EQ(rgb(out, 896, 302), kWhiteRGB) << "ring";
  EXPECT_EQ(rgb(out, 829, 347), kRedRGB) << "leader";
  EXPECT_EQ(rgb(out, 784, 392), kGreyRGB) << "the pinned pixel stays uncovered";
  EXPECT_EQ(rgb(out, 10, 10), kGreyRGB);

  // A pin in the top-right corner: the disc goes left and below it.
  c.Pin = {1, 0};
  uiscene::Image corner = decoded(PinnedScreen(picture(3000, 1500), 1, c));
  EXPECT_EQ(rgb(corner, 1567 - 90 - 18, 90), kRedRGB);
  // A picture too small for the hang: the disc sits on the pin, with no leader.
  c.Pin = {0.5, 0.5};
  uiscene::Image small = decoded(PinnedScreen(picture(60, 60), 1, c));
  EXPECT_EQ(rgb(small, 30 - 10, 30), kRedRGB);
}

TEST(PinnedScreen, AreasAreTintedAndOutlinedWithTheDiscBesideTheFirst) {
  model::Comment c;
  c.Pin = {0.9, 0.9};
  c.Areas = {{0.25, 0.25, 0.25, 0.25}, {0.6, 0.6, 0.2, 0.2}, {0.1, 0.9, 0.00001, 0.05}};
  c.Box = model::Rect{-500, -500, 100, 100};  // wholly outside: not drawn
  uiscene::Image out = decoded(PinnedScreen(picture(1000, 1000), 3, c));
  const std::vector<int> tinted{140, 121, 122};  // grey under red at 0.12
  EXPECT_EQ(rgb(out, 375, 375), tinted);
  EXPECT_EQ(rgb(out, 700, 700), tinted);
  EXPECT_EQ(rgb(out, 250, 300), kRedRGB) << "first area's border";
  EXPECT_EQ(rgb(out, 600, 700), kRedRGB) << "second area's border";
  EXPECT_EQ(rgb(out, 100, 925), kRedRGB) << "a thin area is a pixel wide";
  EXPECT_EQ(rgb(out, 0, 0), kGreyRGB);
  // The disc sits outside the first area's top-right corner (d = 12.73).
  EXPECT_EQ(rgb(out, 500 + 12 - 10, 250 - 12), kRedRGB);
  // No leader towards the pin at (900, 900).
  EXPECT_EQ(rgb(out, 880, 880), kGreyRGB);

  // A box inside the picture is outlined 2 pixels wide, in picture pixels.
  model::Comment boxed;
  boxed.Pin = {0.9, 0.9};
  boxed.Box = model::Rect{100, 100, 200, 100};
  uiscene::Image framed = decoded(PinnedScreen(picture(1000, 1000), 1, boxed));
  EXPECT_EQ(rgb(framed, 101, 150), kRedRGB);
  EXPECT_EQ(rgb(framed, 102, 150), kGreyRGB);
  EXPECT_EQ(rgb(framed, 200, 198), kRedRGB);
}

TEST(PinnedScreen, DigitsAreSevenByThirteenTimesK) {
  struct Case {
    int64_t side, number, want_w;
  };
  // "7" fills its cell's width on its top row; "12" spans two cells.
  for (const Case& c : {Case{1568, 7, 14}, Case{900, 7, 7}, Case{1568, 12, 26}}) {
    SCOPED_TRACE(base::Sprintf("%d on %d", c.number, c.side));
    model::Comment cm;
    cm.Pin = {0.5, 0.5};
    uiscene::Image out = decoded(PinnedScreen(picture(c.side, c.side), c.number, cm));
    // The disc of a pin in the middle sits a hang up and to the right of it;
    // the number is the white inside its red.
    const double side = static_cast<double>(c.side);
    const double radius = std::max(14.0, side / 70);
    const double hang = std::min(4 * radius, std::max(1.5 * radius, radius + 2 + 0.06 * side));
    const double cx = side / 2 + 0.5 + hang, cy = side / 2 + 0.5 - hang;
    int64_t x0 = out.Width, x1 = -1, y0 = out.Height, y1 = -1;
    for (int64_t y = 0; y < out.Height; ++y) {
      for (int64_t x = 0; x < out.Width; ++x) {
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius - 2 || rgb(out, x, y) != kWhiteRGB) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    ASSERT_GE(x1, x0);
    EXPECT_EQ(x1 - x0 + 1, c.want_w);
    EXPECT_LE(y1 - y0 + 1, c.side == 900 ? 13 : 26);
  }
}

TEST(PinnedScreen, RefusesWhatItCannotRead) {
  const std::string png = picture(20, 20);
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string want;  // a prefix of the error
  };
  const Case cases[] = {
      {"too wide", pngHeader(16385, 10),
       "agents: screenshot is 16385x10 pixels, more than Tandrel reads (16384 a side, 50000000 in all)"},
      {"too many pixels", pngHeader(10000, 6000),
       "agents: screenshot is 10000x6000 pixels, more than Tandrel reads (16384 a side, 50000000 in all)"},
      {"truncated", png.substr(0, png.size() / 2), "agents: decode screenshot: "},
      {"not a picture", "these bytes are no picture", "agents: decode screenshot: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = PinnedScreen(c.bytes, 1, model::Comment{});
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Message().starts_with(c.want)) << got.error().Message();
    EXPECT_FALSE(PlainScreen(c.bytes));
  }
  for (std::string_view name : {"jpeg-ycbcr.jpg", "gif.gif", "webp-lossless.webp", "bmp-24.bmp", "png-rgba16.png"}) {
    SCOPED_TRACE(name);
    const std::string bytes =
        base::testing::ReadFile(base::testing::TestdataPath("uiscene/pictures/" + std::string(name)));
    EXPECT_TRUE(PinnedScreen(bytes, 2, model::Comment{})) << name;
  }
}

}  // namespace
}  // namespace tandrel::agents
