/*
 * Checks DrawOver on hand-computed pixels, then Compose on a stored scene. The fixture parses the
 * scene and indexes the files beside it by the SHA-256 of their bytes; its loader answers
 * Compose's requests from that index through Decode. The composed result is compared with
 * reference pictures, and loaders that fail, return a wrong size or count their calls test the
 * contract between Compose and a PictureLoader.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "base/testing/golden.h"
#include "uiscene/decode.h"
#include "uiscene/image.h"
#include "uiscene/scene.h"

namespace tandrel::uiscene {
namespace {

using base::testing::ReadFile;

std::string testdata(std::string_view rel) {
  return base::testing::TestdataPath("uiscene/" + std::string(rel));
}

// Two lowercase digits per byte, high half first, so 0xa7 gives "a7" and a digest gives 64
// characters. Lookups in files_ compare this text exactly, so the scene must spell its hashes the
// same way.
std::string sha256Hex(std::string_view bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

TEST(DrawOver, SourceOverWithOneRounding) {
  struct Case {
    std::string_view name;
    std::array<uint8_t, 4> dst, src;
    PixelFormat format;
    std::array<uint8_t, 4> want;
  };
  // The wanted values are premultiplied. Over half grey, 200 at alpha 51 adds 40 and the 64
  // beneath keeps 204/255 of itself, 51.2; the sum 91.2 becomes 91, and alpha is 51 + 102.4, so
  // 153.
  const Case cases[] = {
      {"straight half red over nothing", {0, 0, 0, 0}, {255, 0, 0, 128}, PixelFormat::kNRGBA, {128, 0, 0, 128}},
      {"straight half black over white", {255, 255, 255, 255}, {0, 0, 0, 128}, PixelFormat::kNRGBA,
       {127, 127, 127, 255}},
      {"premultiplied over white", {255, 255, 255, 255}, {100, 0, 0, 200}, PixelFormat::kRGBA,
       {155, 55, 55, 255}},
      {"straight over half grey", {64, 64, 64, 128}, {200, 100, 0, 51}, PixelFormat::kNRGBA,
       {91, 71, 51, 153}},
      {"transparent leaves it", {10, 20, 30, 40}, {255, 255, 255, 0}, PixelFormat::kNRGBA, {10, 20, 30, 40}},
      {"opaque replaces it", {10, 20, 30, 40}, {1, 2, 3, 255}, PixelFormat::kRGBA, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image dst = Image::New(1, 1);
    std::copy(c.dst.begin(), c.dst.end(), dst.Pix.begin());
    Image src = Image::New(1, 1, c.format);
    std::copy(c.src.begin(), c.src.end(), src.Pix.begin());
    DrawOver(dst, PixelRect{0, 0, 1, 1}, src, 0, 0);
    EXPECT_EQ((std::array<uint8_t, 4>{dst.Pix[0], dst.Pix[1], dst.Pix[2], dst.Pix[3]}), c.want);
  }
}

TEST(DrawOver, SourcePointInThePicturesOwnBounds) {
  // A 3 by 2 picture whose bounds start at (10, 20); its pixel (11, 21) lands on (0, 0).
  Image src = Image::New(3, 2, PixelFormat::kRGBA);
  src.X = 10;
  src.Y = 20;
  for (int64_t y = 20; y < 22; ++y) {
    for (int64_t x = 10; x < 13; ++x) {
      uint8_t* p = src.At(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[3] = 255;
    }
  }
  Image dst = Image::New(4, 4);
  // From (11, 21) only two columns and one row of the source remain, so just (0, 0) and (1, 0) may
  // change although the target rectangle is 4 by 4.
  DrawOver(dst, PixelRect{0, 0, 4, 4}, src, 11, 21);
  EXPECT_EQ(dst.At(0, 0)[0], 11);
  EXPECT_EQ(dst.At(0, 0)[1], 21);
  EXPECT_EQ(dst.At(1, 0)[0], 12);
  EXPECT_EQ(dst.At(2, 0)[3], 0);  // beyond the picture: untouched
  EXPECT_EQ(dst.At(0, 1)[3], 0);
}

class ComposeFixture : public testing::Test {
 protected:
  // A scene that fails to parse ends the set-up with a fatal failure, and the test body does not
  // run.
  void SetUp() override {
    auto s = Parse(ReadFile(testdata("compose/scene.json")));
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    scene_ = *s;
    for (const auto& e : std::filesystem::directory_iterator(testdata("compose"))) {
      const std::string bytes = ReadFile(e.path());
      files_[sha256Hex(bytes)] = bytes;
    }
  }

  // The returned function holds this fixture's pointer and must not outlive it. Each call decodes
  // the stored bytes again, and an unknown hash is an error instead of an empty picture.
  PictureLoader loader() {
    return [this](std::string_view sha) -> base::Result<Image> {
      auto it = files_.find(std::string(sha));
      if (it == files_.end()) return base::Fail(base::Error("no such picture"));
      return Decode(it->second);
    };
  }

  Scene scene_;
  std::map<std::string, std::string> files_;
};

// The tiles composed at two scroll positions match ImageMagick's composites of
// them (make-fixtures.sh), within one step per channel.
TEST_F(ComposeFixture, MatchesImageMagickAtTwoScrollPositions) {
  struct Case {
    std::string_view reference;
    State state;
  };
  const Case cases[] = {
      {"compose/captured.png", {}},
      {"compose/scrolled.png", {{"page", {0, 35.5}}, {"list", {0, 50}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    auto got = scene_.Compose(c.state, loader());
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    auto want = Decode(ReadFile(testdata(std::string(c.reference))));
    ASSERT_TRUE(want.has_value()) << want.error().Message();
    ASSERT_EQ(got->Width, 60);
    ASSERT_EQ(got->Height, 40);
    // Equal sizes are required before the loop, which indexes both buffers with one counter.
    ASSERT_EQ(want->Pix.size(), got->Pix.size());
    int worst = 0;
    for (size_t i = 0; i < got->Pix.size(); ++i) {
      worst = std::max(worst, std::abs(int(got->Pix[i]) - int(want->Pix[i])));
    }
    // The page is opaque, so premultiplied and straight values agree.
    EXPECT_LE(worst, 1);
  }
}

TEST_F(ComposeFixture, Failures) {
  // Both messages must name the first tile of the first layer, so they also fix which picture
  // Compose asks for first.
  const std::string p0 = scene_.Layers[0].Tiles[0].SHA256;
  struct Case {
    std::string_view name;
    PictureLoader load;
    std::string want;
  };
  const Case cases[] = {
      {"loader error",
       [](std::string_view) -> base::Result<Image> { return base::Fail(base::Error("blob gone")); },
       "picture " + p0.substr(0, 12) + " of layer \"page\": blob gone"},
      {"one pixel narrower",
       [](std::string_view) -> base::Result<Image> { return Image::New(59, 50); },
       "picture " + p0.substr(0, 12) + " of layer \"page\" is 59 by 50, and the scene says 60 by 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = scene_.Compose({}, c.load);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

// The count must equal the number of draws: a picture drawn twice has to be requested twice, so
// any caching belongs in the loader.
TEST_F(ComposeFixture, AsksOncePerDraw) {
  int calls = 0;
  PictureLoader counting = [&](std::string_view sha) {
    ++calls;
    return loader()(sha);
  };
  ASSERT_TRUE(scene_.Compose({}, counting).has_value());
  EXPECT_EQ(calls, static_cast<int>(scene_.Draws({}).size()));
}

}  // namespace
}  // namespace tandrel::uiscene
