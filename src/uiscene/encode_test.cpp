/*
 * Sends flat pictures through the encoders and back through Decode, then compares one pixel with a
 * worked value. ReadConfig first checks the format and size in the encoded bytes, so a wrong
 * header shows up apart from wrong pixels. PNG pixels must match exactly, while JPEG ones may
 * differ a little.
 */
#include "uiscene/encode.h"

#include <gtest/gtest.h>

#include "uiscene/decode.h"
#include "uiscene/picture.h"

namespace tandrel::uiscene {
namespace {

TEST(EncodePNG, DecodesBackToTheSamePixels) {
  struct Case {
    std::string_view name;
    PixelFormat format;
    uint8_t in[4];
    uint8_t want[4];
  };
  // Dividing the alpha out rounds to nearest: 50 * 255 / 128 is 99.6 and gives 100, 100 * 255 /
  // 128 is 199.2 and gives 199. Straight colour must come back unchanged.
  const Case cases[] = {
      {"opaque premultiplied", PixelFormat::kRGBA, {10, 200, 30, 255}, {10, 200, 30, 255}},
      {"half alpha premultiplied", PixelFormat::kRGBA, {50, 100, 0, 128}, {100, 199, 0, 128}},
      {"transparent premultiplied", PixelFormat::kRGBA, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"half alpha straight", PixelFormat::kNRGBA, {50, 100, 0, 128}, {50, 100, 0, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = Image::New(3, 2, c.format);
    for (size_t i = 0; i < img.Pix.size(); i += 4) std::copy(c.in, c.in + 4, img.Pix.begin() + i);
    auto png = EncodePNG(img);
    ASSERT_TRUE(png) << png.error().Message();
    auto cfg = ReadConfig(*png);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->Format, PictureFormat::kPNG);
    EXPECT_EQ(cfg->Width, 3);
    EXPECT_EQ(cfg->Height, 2);
    auto back = Decode(*png);
    ASSERT_TRUE(back) << back.error().Message();
    ASSERT_EQ(back->Format, PixelFormat::kNRGBA);
    const uint8_t* p = back->At(2, 1);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
              (std::vector<int>{c.want[0], c.want[1], c.want[2], c.want[3]}));
  }
}

TEST(EncodePNG, RefusesAnEmptyPicture) {
  EXPECT_FALSE(EncodePNG(Image{}));
  Image short_pix = Image::New(4, 4);
  // Two pixels of data for a picture that claims 16: the encoder must refuse it.
  short_pix.Pix.resize(8);
  EXPECT_FALSE(EncodePNG(short_pix));
}

TEST(EncodeJPEG, DrawsOverWhiteAndKeepsOpaquePixels) {
  struct Case {
    std::string_view name;
    PixelFormat format;
    uint8_t in[4];
    uint8_t want[3];
  };
  // Over white a channel becomes c * a + 255 * (1 - a): at alpha 128, 0 gives 127 and 255 stays
  // 255.
  const Case cases[] = {
      {"opaque", PixelFormat::kRGBA, {200, 40, 40, 255}, {200, 40, 40}},
      {"transparent premultiplied", PixelFormat::kRGBA, {0, 0, 0, 0}, {255, 255, 255}},
      {"half alpha straight", PixelFormat::kNRGBA, {0, 0, 255, 128}, {127, 127, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = Image::New(16, 16, c.format);
    for (size_t i = 0; i < img.Pix.size(); i += 4) std::copy(c.in, c.in + 4, img.Pix.begin() + i);
    auto jpeg = EncodeJPEG(img, 95);
    ASSERT_TRUE(jpeg) << jpeg.error().Message();
    auto cfg = ReadConfig(*jpeg);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->Format, PictureFormat::kJPEG);
    EXPECT_EQ(cfg->Width, 16);
    auto back = Decode(*jpeg);
    ASSERT_TRUE(back) << back.error().Message();
    const uint8_t* p = back->At(8, 8);
    // JPEG is lossy even at quality 95, so a difference of up to 4 passes.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.want[k], 4) << k;
  }
}

}  // namespace
}  // namespace tandrel::uiscene
