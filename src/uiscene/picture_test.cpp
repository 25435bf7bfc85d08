/*
 * Checks header reading and the PNG, JPEG, GIF, WebP and BMP decoders against a table of small
 * fixture pictures and against headers built or damaged by hand. The table drives the header test,
 * the comparison with the stored raw pixels, and the row and pass tests, which take Decode's
 * result as their reference. Because of that, a fault in Decode can show up in several tests, and
 * the comparison with the raw pixels is the one to look at first. The other tests cover cut data,
 * size limits and scaled JPEG decoding.
 */
#include "uiscene/picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/testing/golden.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"

namespace tandrel::uiscene {
namespace {

using base::testing::ReadFile;

std::string fixturePath(std::string_view rel) {
  return base::testing::TestdataPath("uiscene/" + std::string(rel));
}

// The fixtures were made by ImageMagick and cwebp (make-fixtures.sh); each has
// ImageMagick's own decoding beside it as raw 8-bit RGBA.
struct Fixture {
  std::string_view file;
  PictureFormat format;
  ColorModel model;
  bool opaque;
  int tolerance;  // per channel, against ImageMagick's decoding: 16-bit and lossy ones may round apart
};

// Each picture is 7 by 5, which the tests below assume, and needs a raw decoding beside it named
// with ".rgba" added. The opaque column follows the colour model, so the gray PNG named for its
// transparency is still marked true.
const Fixture kFixtures[] = {
    {"png-gray.png", PictureFormat::kPNG, ColorModel::kGray, true, 0},
    {"png-gray16.png", PictureFormat::kPNG, ColorModel::kGray16, true, 1},
    {"png-gray-trns.png", PictureFormat::kPNG, ColorModel::kGray, true, 0},
    {"png-rgb.png", PictureFormat::kPNG, ColorModel::kRGBA, true, 0},
    {"png-rgb16.png", PictureFormat::kPNG, ColorModel::kRGBA64, true, 1},
    {"png-interlaced.png", PictureFormat::kPNG, ColorModel::kRGBA, true, 0},
    {"png-palette.png", PictureFormat::kPNG, ColorModel::kPaletted, false, 0},
    {"png-gray-alpha.png", PictureFormat::kPNG, ColorModel::kNRGBA, false, 0},
    {"png-rgba.png", PictureFormat::kPNG, ColorModel::kNRGBA, false, 0},
    {"png-rgba16.png", PictureFormat::kPNG, ColorModel::kNRGBA64, false, 1},
    {"jpeg-ycbcr.jpg", PictureFormat::kJPEG, ColorModel::kYCbCr, true, 1},
    {"jpeg-gray.jpg", PictureFormat::kJPEG, ColorModel::kGray, true, 1},
    {"jpeg-cmyk.jpg", PictureFormat::kJPEG, ColorModel::kCMYK, true, 1},
    {"jpeg-progressive.jpg", PictureFormat::kJPEG, ColorModel::kYCbCr, true, 1},
    {"gif.gif", PictureFormat::kGIF, ColorModel::kPaletted, false, 0},
    {"bmp-8.bmp", PictureFormat::kBMP, ColorModel::kPaletted, false, 0},
    {"bmp-24.bmp", PictureFormat::kBMP, ColorModel::kRGBA, true, 0},
    {"bmp-32.bmp", PictureFormat::kBMP, ColorModel::kRGBA, true, 0},
    {"webp-lossy.webp", PictureFormat::kWebP, ColorModel::kYCbCr, true, 1},
    {"webp-lossless.webp", PictureFormat::kWebP, ColorModel::kNRGBA, false, 0},
    {"webp-alpha.webp", PictureFormat::kWebP, ColorModel::kNYCbCrA, false, 1},
};

TEST(ReadConfig, EveryFormatAndColourModel) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    auto c = ReadConfig(ReadFile(fixturePath("pictures/" + std::string(f.file))));
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    EXPECT_EQ(c->Format, f.format);
    // Names are compared rather than enum values so that a failure prints something readable.
    EXPECT_EQ(ModelName(c->Model), ModelName(f.model));
    EXPECT_EQ(Opaque(c->Model), f.opaque);
    EXPECT_EQ(c->Width, 7);
    EXPECT_EQ(c->Height, 5);
  }
}

TEST(ReadConfig, FromAFileDescriptorReadsOnlyTheHead) {
  int fd = ::open(fixturePath("pictures/jpeg-progressive.jpg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto c = ReadConfigFd(fd);
  // The offset has to be asked for before the descriptor is closed.
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  ::close(fd);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(c->Width, 7);
  // Standing short of the file's end shows that the reader stopped at the headers and left the
  // rest of the scan data unread.
  EXPECT_LT(at, static_cast<off_t>(ReadFile(fixturePath("pictures/jpeg-progressive.jpg")).size()));
}

// A PNG IHDR chunk with its checksum made right.
std::string pngHead(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
  std::string s = "\x89PNG\r\n\x1a\n";
  // The explicit length is needed because the text starts with NUL bytes, at which a plain literal
  // would end.
  std::string chunk = std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {w, h}) {
    for (int sh = 24; sh >= 0; sh -= 8) chunk += static_cast<char>((v >> sh) & 0xff);
  }
  chunk += static_cast<char>(depth);
  chunk += static_cast<char>(type);
  // Compression, filter and interlace methods, all 0.
  chunk += std::string(3, '\0');
  // Skips the four length bytes: 4 of type and 13 of data make the 17.
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), 17);
  for (int sh = 24; sh >= 0; sh -= 8) chunk += static_cast<char>((crc >> sh) & 0xff);
  return s + chunk;
}

TEST(ReadConfig, BadHeaders) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string_view want;
  };
  std::string bad_crc = pngHead(7, 5, 8, 2);
  // Byte 20 is the first of the height, after signature, length, type and width. The height
  // becomes 5 + 16777216, still a legal one, so only the checksum can give the damage away.
  bad_crc[20] ^= 1;
  std::string bmp = ReadFile(fixturePath("pictures/bmp-24.bmp"));
  std::string os2 = bmp;
  // The low byte of the info header's length; 12 is the old core header, which readBMP does not
  // take.
  os2[14] = 12;
  std::string bmp4 = bmp;
  // The low byte of the bits per pixel, so everything else in the header stays valid.
  bmp4[28] = 4;
  std::string webp = ReadFile(fixturePath("pictures/webp-lossy.webp"));
  std::string webp_z = webp;
  // The last letter of the first chunk's name. ReadConfig matches only as far as "VP8" before it,
  // so the picture still reaches readWebP, which has to refuse the name itself.
  webp_z[15] = 'Z';
  // Literals holding NUL bytes carry their length, or they would be cut at the first one. The
  // damaged inputs reach different depths: the 24-byte WebP has its 20 bytes of container and
  // chunk header but only 4 of what follows, and the 8-byte PNG matches its signature and then
  // runs out.
  const Case cases[] = {
      {"empty", "", "image: unknown format"},
      {"text", "hello, world", "image: unknown format"},
      {"PNG signature only", "\x89PNG\r\n\x1a\n", "png: unexpected EOF"},
      {"PNG checksum", bad_crc, "png: invalid format: invalid checksum"},
      {"PNG without width", pngHead(0, 5, 8, 2), "png: invalid format: invalid dimensions"},
      {"PNG bit depth 3", pngHead(7, 5, 3, 2), "png: unsupported feature: bit depth 3, color type 2"},
      {"PNG colour type 5", pngHead(7, 5, 8, 5), "png: unsupported feature: bit depth 8, color type 5"},
      {"JPEG scan before frame", std::string("\xff\xd8\xff\xda\x00\x02", 6),
       "jpeg: invalid JPEG format: missing SOF marker"},
      {"JPEG lossless", std::string("\xff\xd8\xff\xc3\x00\x0b\x08\x00\x05\x00\x07\x01\x01\x11\x00", 15),
       "jpeg: unsupported JPEG feature: SOF type"},
      {"JPEG cut short", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10), "jpeg: unexpected EOF"},
      {"GIF cut short", "GIF89a\x07", "gif: unexpected EOF"},
      {"BMP core header", os2, "bmp: unsupported BMP image"},
      {"BMP 4 bits", bmp4, "bmp: unsupported BMP image"},
      {"WebP unknown chunk", webp_z, "webp: invalid format: unknown chunk"},
      {"WebP cut short", webp.substr(0, 24), "webp: unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ReadConfig(c.bytes);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
    // Decoding refuses what the header reader refuses.
    EXPECT_FALSE(Decode(c.bytes).has_value());
  }
}

TEST(Decode, MatchesImageMagick) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string path = fixturePath("pictures/" + std::string(f.file));
    auto m = Decode(ReadFile(path));
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    ASSERT_EQ(m->Width, 7);
    ASSERT_EQ(m->Height, 5);
    EXPECT_EQ(m->X, 0);
    EXPECT_EQ(m->Y, 0);
    const std::string want = ReadFile(path + ".rgba");
    ASSERT_EQ(want.size(), m->Pix.size());
    int worst = 0;
    for (size_t i = 0; i < want.size(); i += 4) {
      // The cast matters where char is signed: byte 255 would otherwise read as -1.
      const int alpha = static_cast<uint8_t>(want[i + 3]);
      // Alpha is compared before transparent pixels are passed over, so a pixel that is wrongly
      // clear or wrongly solid still counts.
      worst = std::max(worst, std::abs(alpha - m->Pix[i + 3]));
      if (alpha == 0) continue;  // the colour of a transparent pixel means nothing
      // Compare as stored: straight colour.
      for (int c = 0; c < 3; ++c) {
        int got = m->Pix[i + c];
        // Premultiplied colour is divided back out, rounding down: 100 at alpha 128 becomes 199.
        // Alpha 0 is left out to avoid dividing by it.
        if (m->Format == PixelFormat::kRGBA && m->Pix[i + 3] != 0) got = got * 255 / m->Pix[i + 3];
        worst = std::max(worst, std::abs(static_cast<uint8_t>(want[i + c]) - got));
      }
    }
    EXPECT_LE(worst, f.tolerance);
  }
}

TEST(Decode, PicturesThatLie) {
  const std::string png = ReadFile(fixturePath("pictures/png-rgb.png"));
  // The same pixel data under a header that claims ten times the size.
  std::string bigger = pngHead(70, 50, 8, 2) + png.substr(33);
  const std::string jpeg = ReadFile(fixturePath("pictures/jpeg-ycbcr.jpg"));
  const std::string gif = ReadFile(fixturePath("pictures/gif.gif"));
  const std::string webp = ReadFile(fixturePath("pictures/webp-lossless.webp"));
  const std::string bmp = ReadFile(fixturePath("pictures/bmp-24.bmp"));
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cases[] = {
      {"PNG larger than its data", bigger},
      {"PNG cut in its data", png.substr(0, png.size() - 30)},
      {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() - 40)},
      {"GIF cut in its image", gif.substr(0, gif.size() - 20)},
      {"WebP cut in its data", webp.substr(0, webp.size() - 10)},
      {"BMP cut in its pixels", bmp.substr(0, bmp.size() - 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is whole in each of these, so the header reader must accept them; only decoding
    // can find that the data falls short.
    EXPECT_TRUE(ReadConfig(c.bytes).has_value());
    auto got = Decode(c.bytes);
    EXPECT_FALSE(got.has_value());
  }
}

TEST(Decode, RefusesPicturesOverTheSizeLimit) {
  // Only the width breaks the limit of 6, the height being 5, so one side too long is enough to
  // refuse.
  auto got = Decode(ReadFile(fixturePath("pictures/png-rgb.png")), 6);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "png: 7 by 5 is larger than the 6 by 6 a picture may be");
  // A header asking for 100,000 by 100,000 pixels takes no memory for them.
  auto huge = Decode(pngHead(100000, 100000, 8, 6));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().Message(),
            "png: 100000 by 100000 is larger than the 16384 by 16384 a picture may be");
}

// A JPEG decodes at the smallest eighth of its size that is still at least
// the size asked for, its colours kept; other formats decode whole.
TEST(DecodeAtLeast, ScalesAJpegDownToTheSmallestSizeAskedFor) {
  // Sides one over a multiple of eight show that scaled sizes round up: 4001 / 4 is 1000.25 and
  // gives 1001, and 3001 / 8 is 375.125 and gives 376. A single colour keeps the check on the
  // middle pixel independent of how scaling samples.
  Image solid = Image::New(4001, 3001, PixelFormat::kRGBA);
  for (size_t i = 0; i < solid.Pix.size(); i += 4) {
    solid.Pix[i] = 200, solid.Pix[i + 1] = 100, solid.Pix[i + 2] = 50, solid.Pix[i + 3] = 255;
  }
  const std::string jpeg = EncodeJPEG(solid, 85).value();
  const std::string png = ReadFile(fixturePath("pictures/png-rgb.png"));
  struct Case {
    const char* name;
    // A reference, so the pictures are not copied for each row, and so that the loop below can
    // tell the JPEG rows by address.
    const std::string& bytes;
    int64_t minW, minH, wantW, wantH;
  };
  // For 540 by 405 an eighth is 501 wide and too small, so a quarter it is. For a height of 1800
  // four eighths give 1501, so five eighths are needed, 1876. Asking for more than there is gives
  // the whole picture, never an enlarged one.
  const Case cases[] = {
      {"a quarter holds the largest thumbnail", jpeg, 540, 405, 1001, 751},
      {"an eighth at the least", jpeg, 1, 1, 501, 376},
      {"five eighths for the height", jpeg, 1, 1800, 2501, 1876},
      {"whole when asked for all", jpeg, 4001, 3001, 4001, 3001},
      {"whole when more is asked for", jpeg, 5000, 10, 4001, 3001},
      {"a PNG whole", png, 1, 1, 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeAtLeast(c.bytes, c.minW, c.minH);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->Width, c.wantW);
    EXPECT_EQ(got->Height, c.wantH);
    // The PNG row has other colours, so only its size is checked.
    if (&c.bytes != &jpeg) continue;
    const uint8_t* mid = got->At(got->Width / 2, got->Height / 2);
    // JPEG is lossy, so the colour may drift a little.
    EXPECT_NEAR(mid[0], 200, 6);
    EXPECT_NEAR(mid[1], 100, 6);
    EXPECT_NEAR(mid[2], 50, 6);
  }
  // The limit holds for the size in the header: 4001 is refused although the picture would have
  // been decoded at 501 wide.
  auto big = DecodeAtLeast(jpeg, 1, 1, 4000);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "jpeg: 4001 by 3001 is larger than the 4000 by 4000 a picture may be");
}

// Row by row gives Decode's pixels, one row at a time from the top; an
// interlaced picture gives none (its caller reads it by passes), a cut or a
// stop is an error.
TEST(DecodePNGRows, GivesDecodesRowsInOrder) {
  for (const Fixture& f : kFixtures) {
    if (f.format != PictureFormat::kPNG) continue;
    SCOPED_TRACE(f.file);
    const std::string png = ReadFile(fixturePath("pictures/" + std::string(f.file)));
    auto whole = Decode(png);
    ASSERT_TRUE(whole.has_value());
    std::vector<uint8_t> got;
    int64_t next = 0;
    auto streamed = DecodePNGRows(png, [&](int64_t y, const uint8_t* row) {
      // Counting up here makes a skipped, repeated or misplaced row fail at once.
      EXPECT_EQ(y, next++);
      got.insert(got.end(), row, row + whole->Width * 4);
      return true;
    });
    ASSERT_TRUE(streamed.has_value()) << streamed.error().Message();
    if (f.file == "png-interlaced.png") {
      // Success holding false means "interlaced, no rows given", which is different from an error;
      // the callback must not have run at all.
      EXPECT_FALSE(*streamed);
      EXPECT_EQ(next, 0);
      continue;
    }
    EXPECT_TRUE(*streamed);
    EXPECT_EQ(got, whole->Pix);
  }
  const std::string png = ReadFile(fixturePath("pictures/png-rgb.png"));
  auto any = [](int64_t, const uint8_t*) { return true; };
  EXPECT_FALSE(DecodePNGRows(png.substr(0, png.size() - 30), any).has_value());
  EXPECT_FALSE(DecodePNGRows(ReadFile(fixturePath("pictures/gif.gif")), any).has_value());
  // Rows 0 and 1 are accepted and row 2 stops the decoding, which is reported as an error rather
  // than as a short success.
  auto stopped = DecodePNGRows(png, [](int64_t y, const uint8_t*) { return y < 2; });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "png: stopped");
  auto big = DecodePNGRows(png, any, 6);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "png: 7 by 5 is larger than the 6 by 6 a picture may be");
}

// Pass by pass gives every one of Decode's pixels once, at its place: an
// interlaced picture in its seven passes, any other in whole rows from the
// top; a cut or a stop is an error.
TEST(DecodePNGPasses, GivesEveryPixelOnceAtItsPlace) {
  for (const Fixture& f : kFixtures) {
    if (f.format != PictureFormat::kPNG) continue;
    SCOPED_TRACE(f.file);
    const std::string png = ReadFile(fixturePath("pictures/" + std::string(f.file)));
    auto whole = Decode(png);
    ASSERT_TRUE(whole.has_value());
    std::vector<uint8_t> got(whole->Pix.size(), 0);
    // One counter for each pixel. Comparing colours alone would miss a pixel delivered twice, or
    // one never delivered whose value happens to be zero.
    std::vector<int> seen(got.size() / 4, 0);
    int64_t rows = 0;
    auto read = DecodePNGPasses(png, [&](int64_t y, int64_t x0, int64_t dx, int64_t n, const uint8_t* row) {
      // For the 7 by 5 interlaced picture the seven passes hold 1, 1, 1, 2, 1, 3 and 2 rows, 11
      // against its height of 5.
      ++rows;
      for (int64_t k = 0; k < n; ++k) {
        // The row holds n pixels packed together, though they lie dx apart in the picture: the
        // sixth pass has x0 = 1 and dx = 2, so its three pixels go to columns 1, 3 and 5.
        const int64_t x = x0 + k * dx;
        EXPECT_LT(x, whole->Width);
        const size_t at = static_cast<size_t>(y * whole->Width + x);
        ++seen[at];
        std::memcpy(got.data() + at * 4, row + k * 4, 4);
      }
      return true;
    });
    ASSERT_TRUE(read.has_value()) << read.error().Message();
    EXPECT_EQ(got, whole->Pix);
    // As many ones as there are pixels: none missed and none given twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ssize(seen));
    // Seven passes of a picture at least 8 high hold about twice its rows.
    if (f.file == "png-interlaced.png") EXPECT_GT(rows, whole->Height);
    else EXPECT_EQ(rows, whole->Height);
  }
  const std::string png = ReadFile(fixturePath("pictures/png-interlaced.png"));
  auto any = [](int64_t, int64_t, int64_t, int64_t, const uint8_t*) { return true; };
  EXPECT_FALSE(DecodePNGPasses(png.substr(0, png.size() - 30), any).has_value());
  EXPECT_FALSE(DecodePNGPasses(ReadFile(fixturePath("pictures/gif.gif")), any).has_value());
  // Rows come in pass order here, not from the top: the first two passes have only row 0, and the
  // third starts at row 4, which is where this stops.
  auto stopped = DecodePNGPasses(png, [](int64_t y, int64_t, int64_t, int64_t, const uint8_t*) { return y < 2; });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "png: stopped");
}

}  // namespace
}  // namespace tandrel::uiscene
