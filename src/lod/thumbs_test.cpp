// Thumbnail files: the reduction's exact arithmetic, the three files a
// picture gives, bad pictures, the memory of complete folders and pruning.
#include "lod/thumbs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "lod/internal/reduce.h"
#include "uiscene/encode.h"
#include "lod/testing/heap_peak.h"
#include "lod/testing/png.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "paths/testing/env_var.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"

namespace tandrel::lod {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using internal::areaSpan;
using uiscene::Image;
using uiscene::PixelFormat;

// Both hashes are 64 lower-case hex digits, the only form checkHash takes, so a test that uses
// them gets past the hash check.
const std::string kHash(64, 'a');
const std::string kOther = std::string(63, 'b') + "c";

// A cache folder of the test's own, so the process-wide memory of complete
// folders never carries over between tests.
struct Cache {
  // dir has to stay declared before env: members are initialised in declaration order, and env is
  // built from dir.Path().
  TempDir dir;
  paths::testing::EnvVar env{"TANDREL_CACHE_DIR", dir.Path()};
};

std::string readFile(const std::string& path) {
  return paths::ReadRegularFile(path, 1 << 30).value();
}

// Reads the size from the picture's header. An unreadable header is recorded as a failure and
// gives 0 × 0, which no expected size equals.
std::pair<int64_t, int64_t> sizeOf(const std::string& path) {
  auto c = uiscene::ReadConfig(readFile(path));
  EXPECT_TRUE(c.has_value()) << path;
  return c ? std::make_pair(c->Width, c->Height) : std::make_pair<int64_t, int64_t>(0, 0);
}

// Pix is replaced whole, so Pattern has to give w·h·4 bytes, four to a pixel, to match the Image's
// size.
Image opaque(int64_t w, int64_t h) {
  Image img = Image::New(w, h, PixelFormat::kRGBA);
  img.Pix = testing::Pattern(w, h);
  return img;
}

TEST(AreaSpans, CoveredShares) {
  // Each output covers 1.5 source pixels, or 384 in 256ths. Output 0 takes pixel 0 whole (256) and
  // half of pixel 1 (128); output 1 takes the other half (128) and pixel 2 whole (256).
  EXPECT_EQ(internal::areaSpans(3, 2),
            (std::vector<areaSpan>{{0, 1, 256, 128, 256}, {1, 2, 128, 256, 256}}));
  auto halves = internal::areaSpans(1080, 540);
  ASSERT_EQ(halves.size(), 540u);
  for (size_t i = 0; i < halves.size(); i++) {
    SCOPED_TRACE(i);
    // At exactly two to one no source pixel is shared: output i takes 2i and 2i + 1 in full, up to
    // 1078 and 1079 for i = 539.
    EXPECT_EQ(halves[i], (areaSpan{int64_t(2 * i), int64_t(2 * i + 1), 256, 256, 256}));
  }
  // A share that rounds to nothing still counts a little.
  for (const areaSpan& s : internal::areaSpans(1000, 3)) {
    EXPECT_GE(s.firstW, 1u);
    EXPECT_GE(s.lastW, 1u);
  }
}

TEST(Reduce, WeighsByCoveredArea) {
  Image src = Image::New(3, 1, PixelFormat::kRGBA);
  // Second blue value: 20·128 + 21·256 = 7936, and 7936 / 384 is about 20.67. The added 192, half
  // of 384, makes that 21 where plain integer division would give 20.
  src.Pix = {0, 10, 20, 255, 128, 10, 20, 255, 255, 10, 21, 255};
  Image out = internal::reduce(src, 2, 1);
  // (0·256 + 128·128 + 192) / 384 = 43; (128·128 + 255·256 + 192) / 384 = 213;
  // blue: (20·384·... ) halves up: (20·256 + 20·128 + 192)/384 = 20, (20·128 + 21·256 + 192)/384 = 21.
  EXPECT_EQ(out.Pix, (std::vector<uint8_t>{43, 10, 20, 255, 213, 10, 21, 255}));
  // A source without columns has nothing to average, yet the result keeps the size asked for:
  // 2·2·4 = 16 bytes, all zero.
  EXPECT_EQ(internal::reduce(Image::New(0, 5), 2, 2).Pix, std::vector<uint8_t>(16, 0));
}

TEST(Flatten, TransparencyBecomesWhite) {
  Image in = Image::New(2, 1, PixelFormat::kNRGBA);
  // The first pixel hides a red of 200 under alpha 0, and none of it may show in the white that
  // comes out.
  in.Pix = {200, 0, 0, 0, 200, 100, 0, 128};
  Image out = internal::flatten(in);
  EXPECT_EQ(out.Format, PixelFormat::kRGBA);
  // Straight colour c at alpha a over white: c·a/255 + 255·(1 − a/255).
  std::vector<int> want = {255, 255, 255, 255, 227, 177, 127, 255};
  // One step of difference is allowed for rounding: red 200 at alpha 128 gives 200·128/255 + 127,
  // about 227.4, against the 227 wanted.
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(out.Pix[i], want[i], 1) << i;
  // Opaque RGBA is copied as it is.
  Image solid = opaque(4, 3);
  EXPECT_EQ(internal::flatten(solid).Pix, solid.Pix);
}

// In memory a tier keeps its alpha: the picture premultiplied, reduced to the
// tier's size by the thumbnails' own averaging, never enlarged.
TEST(ReducedTo, ATiersSizeWithItsAlphaKept) {
  // One colour fills the picture, so averaging can't change it and the first pixel speaks for all.
  // Premultiplied, red 200 at alpha 128 is 200·128/255, about 100.
  Image in = Image::New(540, 1080, PixelFormat::kNRGBA);
  for (size_t i = 0; i < in.Pix.size(); i += 4) {
    in.Pix[i] = 200;
    in.Pix[i + 3] = 128;
  }
  struct Case {
    Tier tier;
    int64_t w, h;
  };
  // Tier 0 gives 1080·135/540 = 270 rows. Tier 2 is as wide as the picture and kFullTier has no
  // width of its own, so both keep 540 × 1080.
  for (const Case& c : std::vector<Case>{{0, 135, 270}, {1, 270, 540}, {2, 540, 1080}, {kFullTier, 540, 1080}}) {
    SCOPED_TRACE(c.tier.String());
    // ReducedTo takes its picture by value and premultiplies that copy, so in keeps its straight
    // alpha for the next case.
    Image out = ReducedTo(in, c.tier);
    EXPECT_EQ(out.Format, PixelFormat::kRGBA);
    EXPECT_EQ(out.Width, c.w);
    EXPECT_EQ(out.Height, c.h);
    EXPECT_EQ((std::vector<uint8_t>(out.Pix.begin(), out.Pix.begin() + 4)), (std::vector<uint8_t>{100, 0, 0, 128}));
  }
  // At 90 pixels the picture is narrower than tier 0's 135, so TierSize leaves it alone.
  Image small = Image::New(90, 20, PixelFormat::kNRGBA);
  EXPECT_EQ(ReducedTo(small, 0).Width, 90);
}

// Straight alpha that varies across and down, so flattening matters everywhere.
std::vector<uint8_t> translucent(int64_t w, int64_t h) {
  std::vector<uint8_t> px = testing::Pattern(w, h);
  // 7 and 256 share no factor, so any 256 pixels in a row go through all 256 alphas: pixel 36 has
  // 252, and pixel 37 wraps from 259 to 3.
  for (int64_t i = 0; i < w * h; i++) px[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(i * 7 % 256);
  return px;
}

// Generate feeds a PNG's rows to rowReducer, while GenerateFrom flattens and reduces a whole
// picture. Both must give the same bytes, or a thumbnail would depend on which of them made it.
TEST(RowReducer, GivesTheBytesOfFlattenThenReduce) {
  struct Case {
    int64_t w, h, tw, th;
    PixelFormat format;
  };
  // The sizes include one that isn't reduced at all (7 × 5), one that ends a single column wide
  // and one that ends a single row high.
  for (const Case& c : {Case{1170, 700, 540, 323, PixelFormat::kNRGBA},
                        Case{7, 5, 3, 2, PixelFormat::kNRGBA}, Case{7, 5, 7, 5, PixelFormat::kNRGBA},
                        Case{9, 31, 1, 4, PixelFormat::kRGBA}, Case{640, 3, 135, 1, PixelFormat::kRGBA}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.tw));
    Image pic = Image::New(c.w, c.h, c.format);
    pic.Pix = c.format == PixelFormat::kNRGBA ? translucent(c.w, c.h) : testing::Pattern(c.w, c.h);
    internal::rowReducer r(c.w, c.h, c.format, c.tw, c.th);
    // Rows go in from the top, each once, packed at w·4 bytes with no padding between them. take()
    // follows the last one.
    for (int64_t y = 0; y < c.h; y++) r.add(pic.Pix.data() + y * c.w * 4);
    Image got = r.take();
    Image want = internal::reduce(internal::flatten(pic), c.tw, c.th);
    EXPECT_EQ(got.Width, want.Width);
    EXPECT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.Pix, want.Pix);
  }
}

TEST(Flatten, InPlaceGivesTheCopysBytes) {
  Image pic = Image::New(33, 17, PixelFormat::kNRGBA);
  pic.Pix = translucent(33, 17);
  // The cast asks for the overload that leaves its argument alone. It has to run before the move
  // below, which may flatten in pic's own pixels.
  Image copy = internal::flatten(static_cast<const Image&>(pic));
  Image moved = internal::flatten(std::move(pic));
  EXPECT_EQ(moved.Format, PixelFormat::kRGBA);
  EXPECT_EQ(moved.Pix, copy.Pix);
}

// The pixels of a picture made in memory, for StreamedPNG.
auto pixelsOf(const std::vector<uint8_t>& rgba, int64_t w) {
  return [&rgba, w](int64_t x, int64_t y, uint8_t* px) {
    std::memcpy(px, rgba.data() + (y * w + x) * 4, 4);
  };
}

// A PNG is reduced as its rows come, an interlaced one as its passes come:
// the thumbnails are those of the whole decoded picture.
TEST(Generate, APngGivesTheThumbnailsOfItsWholePicture) {
  // This hash must differ from kHash. GenerateFrom writes without asking Cached, so under a shared
  // hash it would replace Generate's files and each would be compared with itself.
  const std::string kWhole = std::string(63, 'd') + "e";
  struct Case {
    std::string name;
    std::string png;
  };
  // Neither width divides evenly by 540, so output pixels share source pixels at their edges. The
  // largest thumbnails are 540 × 323 and 540 × 1081.
  const std::vector<uint8_t> wide = translucent(1170, 700), tall = testing::Pattern(601, 1203);
  std::vector<Case> cases = {
      {"translucent", testing::PNG(1170, 700, wide)},
      {"opaque", testing::PNG(601, 1203, tall)},
      {"interlaced", readFile(base::testing::TestdataPath("uiscene/pictures/png-interlaced.png"))},
      {"interlaced translucent", testing::StreamedPNG(1170, 700, true, pixelsOf(wide, 1170))},
      {"interlaced opaque", testing::StreamedPNG(601, 1203, true, pixelsOf(tall, 601))},
      {"palette", readFile(base::testing::TestdataPath("uiscene/pictures/png-palette.png"))},
      {"rgba16", readFile(base::testing::TestdataPath("uiscene/pictures/png-rgba16.png"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a cache folder of its own: with kHash already remembered as complete,
    // Generate would return the earlier case's files without reading the new picture.
    Cache cache;
    std::string src = cache.dir.Write("p.png", c.png);
    auto set = Generate(kHash, src);
    ASSERT_TRUE(set.has_value()) << set.error().Message();
    auto whole = uiscene::Decode(c.png);
    ASSERT_TRUE(whole.has_value());
    // The reference takes the other route: the picture is decoded whole, then flattened and
    // reduced from memory. Equal JPEG bytes show that streaming changed nothing.
    auto want = GenerateFrom(kWhole, "mem", *whole);
    ASSERT_TRUE(want.has_value());
    for (Tier t : kThumbTiers) EXPECT_EQ(readFile(set->Files[t]), readFile(want->Files[t])) << int(t);
  }
}

// An interlaced picture is spread into its largest thumbnail pass by pass:
// what the thumbnails hold stays a small share of the picture's pixels.
TEST(Generate, AnInterlacedPngIsNeverHeldWhole) {
  // 8192 · 8192 is 1 << 26, exactly kMaxThumbPixels, so this is the largest square that Generate
  // accepts.
  constexpr int64_t kSide = 8192;  // 256 MiB of pixels decoded whole
  constexpr int64_t kMost = int64_t{64} << 20;
  struct Case {
    std::string name;
    bool interlaced;
  };
  for (const Case& c : {Case{"interlaced", true}, Case{"not interlaced", false}}) {
    SCOPED_TRACE(c.name);
    Cache cache;
    std::string src = cache.dir.Write(
        "big.png", testing::StreamedPNG(kSide, kSide, c.interlaced, [](int64_t x, int64_t y, uint8_t* px) {
          // The shifts keep each colour within a byte: 8191 >> 5 is 255, and so is (8191 + 8191)
          // >> 6.
          px[0] = static_cast<uint8_t>(x >> 5);
          px[1] = static_cast<uint8_t>(y >> 5);
          px[2] = static_cast<uint8_t>((x + y) >> 6);
          px[3] = static_cast<uint8_t>(x < kSide / 2 ? 255 : 128);
        }));
    // The peak is reset only after the file is written, so the memory used to build the PNG isn't
    // counted against Generate.
    testing::ResetHeapPeak();
    const int64_t before = testing::HeapLive();
    auto set = Generate(kHash, src);
    // Taken before the checks below, since sizeOf reads a file into memory and could raise the
    // peak itself.
    const int64_t held = testing::HeapPeak() - before;
    ASSERT_TRUE(set.has_value()) << set.error().Message();
    EXPECT_EQ(sizeOf(set->Files[2]), std::make_pair(int64_t{540}, int64_t{540}));
    EXPECT_LT(held, kMost) << held / (1 << 20) << " MiB";
  }
}

TEST(Thumbs, PathsAreFixedByHashAndTier) {
  Cache cache;
  EXPECT_EQ(ThumbPath(kHash, 1), cache.dir / ("thumbs/" + kHash + "/270.jpg"));
  ThumbSet set = SetFor(kHash, "/pics/p.png");
  EXPECT_EQ(set.Source, "/pics/p.png");
  EXPECT_EQ(set.Files[0], cache.dir / ("thumbs/" + kHash + "/135.jpg"));
  EXPECT_EQ(set.Files[2], cache.dir / ("thumbs/" + kHash + "/540.jpg"));
  // ThumbPath and SetFor only build strings. The folder first appears when writeThumbs runs.
  EXPECT_FALSE(fs::exists(cache.dir / "thumbs"));
}

// A large JPEG is decoded at a reduced scale (a quarter, an eighth), its
// thumbnails still the whole picture's tier sizes.
TEST(Generate, ThreeFilesAtTheTierSizes) {
  struct Case {
    int64_t w, h;
    std::array<std::pair<int64_t, int64_t>, 3> want;  // tiers 0, 1, 2
    bool jpeg = false;
  };
  // Heights are rounded from the full picture: 3001·270/4001 is about 202.5 and gives 203. The
  // 300-wide picture is narrower than tier 2 and stays 300 × 200 there. As for the JPEGs, an
  // eighth of 4320 is just 540, an eighth of 4001 falls short so a quarter is used, and 600 can't
  // even be halved.
  for (const Case& c : {Case{1170, 2532, {{{135, 292}, {270, 584}, {540, 1169}}}},
                        Case{300, 200, {{{135, 90}, {270, 180}, {300, 200}}}},
                        Case{4001, 3001, {{{135, 101}, {270, 203}, {540, 405}}}, true},
                        Case{4320, 2400, {{{135, 75}, {270, 150}, {540, 300}}}, true},
                        Case{600, 2000, {{{135, 450}, {270, 900}, {540, 1800}}}, true}}) {
    SCOPED_TRACE(c.w);
    Cache cache;
    std::string src =
        c.jpeg ? cache.dir.Write("p.jpg", uiscene::EncodeJPEG(opaque(c.w, c.h), 85).value())
               : cache.dir.Write("p.png", testing::PNG(c.w, c.h, testing::Pattern(c.w, c.h)));
    auto set = Generate(kHash, src);
    ASSERT_TRUE(set.has_value()) << set.error().Message();
    for (Tier t : kThumbTiers) {
      EXPECT_EQ(sizeOf(set->Files[t]), c.want[t]) << int(t);
      struct stat st {};
      ASSERT_EQ(::stat(set->Files[t].c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(paths::ThumbDir(kHash).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // writeThumbs adds the folder to memory after the last file is written, so this yes needs no
    // look at the disk.
    EXPECT_TRUE(Cached(kHash));
  }
}

TEST(Generate, EachTierIsReducedFromTheOneAbove) {
  Cache cache;
  Image pic = opaque(1170, 700);
  auto set = GenerateFrom(kHash, "mem", pic);
  ASSERT_TRUE(set.has_value());
  // The sizes come from the 1170 × 700 picture, but the pixels come from the tier above:
  // 700·270/1170 is about 161.5, so t1 has 162 rows averaged from t2. Reducing pic directly could
  // round differently and change the JPEG bytes.
  Image t2 = internal::reduce(pic, 540, 323);
  Image t1 = internal::reduce(t2, 270, 162);
  Image t0 = internal::reduce(t1, 135, 81);
  // The quality of 85 here and below has to match kThumbQuality, or the bytes differ.
  EXPECT_EQ(readFile(set->Files[2]), uiscene::EncodeJPEG(t2, 85).value());
  EXPECT_EQ(readFile(set->Files[1]), uiscene::EncodeJPEG(t1, 85).value());
  EXPECT_EQ(readFile(set->Files[0]), uiscene::EncodeJPEG(t0, 85).value());
}

TEST(Generate, TransparentIconPixelsComeOutWhite) {
  const char* icon = "/usr/share/icons/Adwaita/512x512/places/folder-pictures.png";
  if (!fs::exists(icon)) GTEST_SKIP() << "no Adwaita icons";
  Cache cache;
  auto pic = uiscene::Decode(readFile(icon));
  ASSERT_TRUE(pic.has_value());
  // Without a fully transparent corner, the white looked for below would prove nothing about
  // flattening.
  ASSERT_EQ(pic->At(0, 0)[3], 0) << "the icon's corner is transparent";
  auto set = Generate(kHash, icon);
  ASSERT_TRUE(set.has_value()) << set.error().Message();
  for (Tier t : kThumbTiers) {
    auto thumb = uiscene::Decode(readFile(set->Files[t]));
    ASSERT_TRUE(thumb.has_value());
    // JPEG is lossy, so white may come back slightly darker; 250 leaves room for that.
    for (int c = 0; c < 3; c++) EXPECT_GE(thumb->At(0, 0)[c], 250) << int(t);
  }
}

TEST(Generate, BadPicturesFailAndWriteNothing) {
  Cache cache;
  std::string png = testing::PNG(4, 4, testing::Pattern(4, 4));
  // The header declares w × h, but pixel data is given for one pixel only, so even a huge picture
  // makes a tiny file.
  auto headerOnly = [](int64_t w, int64_t h) {
    return testing::PNG(w, h, testing::Pattern(1, 1), true);
  };
  std::string folder = cache.dir.Mkdir("folder");
  std::string fifo = cache.dir / "fifo";
  // Nothing writes to this fifo, so an ordinary blocking open for reading would hang the test
  // instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big = cache.dir / "big.png";
  cache.dir.Write("big.png", png);
  // Growing the file to one byte over the limit keeps its valid PNG start, so its size is the only
  // reason to refuse it.
  ASSERT_EQ(::truncate(big.c_str(), kMaxThumbSourceBytes + 1), 0);
  std::string dangling = cache.dir / "dangling";
  ASSERT_EQ(::symlink((cache.dir / "gone").c_str(), dangling.c_str()), 0);
  struct Case {
    const char* name;
    std::string hash, source, want;
  };
  // Only errors from reading the header or the pixels get this prefix from Generate. Those of
  // ReadRegularFile, as for the folder and the fifo, pass through with their own text.
  const std::string d = "decode " + cache.dir.Path() + "/";
  // For the picture with too many pixels, the limit divided by the height is 67108864 / 8192 =
  // 8192, and a width of 8193 is one more. Dividing instead of multiplying w by h keeps huge
  // header values from overflowing.
  for (const Case& c : {
           Case{"climbing hash", "../../x", cache.dir.Write("ok.png", png),
                "lod: \"../../x\" is not a picture hash"},
           {"upper-case hash", std::string(64, 'A'), cache.dir / "ok.png", "is not a picture hash"},
           {"truncated", kHash, cache.dir.Write("cut.png", png.substr(0, png.size() - 20)),
            d + "cut.png: "},
           {"unknown bytes", kHash, cache.dir.Write("junk.png", "not a picture at all"),
            d + "junk.png: image: unknown format"},
           {"no width", kHash, cache.dir.Write("zero.png", headerOnly(0, 9)), d + "zero.png: "},
           {"too many pixels", kHash, cache.dir.Write("huge.png", headerOnly(8193, 8192)),
            d + "huge.png: picture exceeds the thumbnail limits"},
           {"folder", kHash, folder, "not a regular file"},
           {"fifo", kHash, fifo, "not a regular file"},
           {"dangling link", kHash, dangling, "dangling: No such file"},
           {"over 64 MiB", kHash, big, "larger than the limit of 67108864 bytes"},
       }) {
    SCOPED_TRACE(c.name);
    // The cases can share one cache because none succeeds: kHash is never remembered as complete,
    // so each source is really read.
    auto set = Generate(c.hash, c.source);
    ASSERT_FALSE(set.has_value());
    EXPECT_NE(set.error().Message().find(c.want), std::string::npos) << set.error().Message();
    // The set is filled in before the first check, so even a refused hash carries its source back
    // in the error.
    const ThumbSet* carried = base::As<ThumbSet>(set.error());
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->Source, c.source);
    EXPECT_FALSE(fs::exists(cache.dir / "thumbs")) << "nothing written";
    EXPECT_FALSE(fs::exists(cache.dir / "x"));
  }
  // 8192 × 8192 is within the limits: the header passes, the missing pixels fail.
  auto fits = Generate(kHash, cache.dir.Write("fits.png", headerOnly(8192, 8192)));
  ASSERT_FALSE(fits.has_value());
  EXPECT_EQ(fits.error().Message().find("exceeds"), std::string::npos);
  // GenerateFrom doesn't go through Generate, so its own hash check is tested separately.
  EXPECT_FALSE(GenerateFrom("../../x", "mem", opaque(2, 2)).has_value());
}

TEST(Cached, RemembersOnlyCompleteFolders) {
  Cache cache;
  EXPECT_FALSE(Cached(kHash));
  ThumbSet set = SetFor(kHash, "");
  ASSERT_TRUE(paths::WriteFileAtomic(set.Files[0], "x", 0600).has_value());
  ASSERT_TRUE(paths::WriteFileAtomic(set.Files[1], "", 0600).has_value());
  ASSERT_TRUE(paths::WriteFileAtomic(set.Files[2], "x", 0600).has_value());
  // The empty file is the middle one, so the files on either side can't stand in for it. A no
  // isn't remembered, which is why filling the file turns the answer to yes.
  EXPECT_FALSE(Cached(kHash)) << "an empty file";
  ASSERT_TRUE(paths::WriteFileAtomic(set.Files[1], "x", 0600).has_value());
  EXPECT_TRUE(Cached(kHash));
  fs::remove(set.Files[0]);
  // Memory is asked before any stat, so the missing file goes unnoticed.
  EXPECT_TRUE(Cached(kHash)) << "remembered for the process";
  EXPECT_FALSE(Cached("../../x"));
  // A cached folder needs no source at all.
  EXPECT_TRUE(Generate(kHash, "/nowhere").has_value());
}

TEST(Made, KnowsOnlyWhatThisProcessFoundOrMadeWithoutLookingAgain) {
  Cache cache;
  const std::string found(64, 'e'), made(64, 'f');
  ThumbSet set = SetFor(found, "");
  for (const std::string& f : set.Files) ASSERT_TRUE(paths::WriteFileAtomic(f, "x", 0600).has_value());
  // Made never looks at the disk, so files written without Cached or a generation stay unknown to
  // it.
  EXPECT_FALSE(Made(found)) << "on disk, but not looked at yet";
  ASSERT_TRUE(Cached(found));
  EXPECT_TRUE(Made(found));
  EXPECT_FALSE(Made(made));
  // A 10 × 10 picture is narrower than all three tiers. It still gets three files, each 10 × 10.
  ASSERT_TRUE(GenerateFrom(made, "mem", opaque(10, 10)).has_value());
  EXPECT_TRUE(Made(made)) << "a generation that succeeded";
  fs::remove_all(paths::ThumbDir(made));
  EXPECT_TRUE(Made(made)) << "memory only: the disk is not read";
  EXPECT_FALSE(Made("../../x"));
}

TEST(PruneThumbs, RemovesOnlyOldUnkeptHashFolders) {
  // A root that doesn't exist counts as nothing to prune and gives zero counts, not an error.
  EXPECT_EQ(PruneThumbs("/nonexistent/thumbs", {}, false).value().folders, 0);
  TempDir root;
  // Each folder adds 5 + 10 = 15 bytes to the count. Only regular files directly inside it are
  // summed, so sub/deep adds nothing, although it is removed along with the rest.
  auto folder = [&](const std::string& name, bool old) {
    root.Write(name + "/135.jpg", "12345");
    root.Write(name + "/270.jpg", "1234567890");
    root.Mkdir(name + "/sub");
    root.Write(name + "/sub/deep", "not counted");
    if (old) {
      // The time is set last because creating entries updates the folder's own time. 7200 seconds
      // is twice the hour for which a folder counts as young.
      struct timespec t[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
      ::utimensat(AT_FDCWD, (root / name).c_str(), t, 0);
    }
  };
  const std::string gone1 = std::string(64, '1'), gone2 = std::string(64, '2');
  folder(gone1, true);
  folder(gone2, true);
  folder(kHash, true);                       // kept
  folder(std::string(64, 'A'), true);        // upper case
  folder(std::string(63, '3'), true);        // 63 digits
  folder(std::string(64, '4'), false);       // young
  TempDir elsewhere;
  elsewhere.Write("precious", "x");
  // The name is a valid hash, so only the file type keeps this link out: it is examined without
  // being followed and isn't a directory.
  ASSERT_EQ(::symlink(elsewhere.Path().c_str(), (root / std::string(64, '5')).c_str()), 0);
  root.Write(std::string(64, '6'), "a file");

  // The dry run goes first, while both folders still exist: 2 folders and 2·15 = 30 bytes. The
  // real run must then report the same numbers.
  auto dry = PruneThumbs(root.Path(), {kHash}, true);
  ASSERT_TRUE(dry.has_value());
  EXPECT_EQ(dry->folders, 2);
  EXPECT_EQ(dry->bytes, 30);
  EXPECT_TRUE(fs::exists(root / gone1));

  auto real = PruneThumbs(root.Path(), {kHash}, false);
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->folders, dry->folders);
  EXPECT_EQ(real->bytes, dry->bytes);
  EXPECT_FALSE(fs::exists(root / gone1));
  EXPECT_FALSE(fs::exists(root / gone2));
  // symlink_status looks at the link itself, so the check holds whatever the link leads to.
  for (std::string stays : {kHash, std::string(64, 'A'), std::string(63, '3'),
                            std::string(64, '4'), std::string(64, '5'), std::string(64, '6')})
    EXPECT_TRUE(fs::exists(fs::symlink_status(root / stays))) << stays;
  EXPECT_TRUE(fs::exists(elsewhere / "precious"));
}

TEST(PruneThumbs, ForgetsWhatItRemoved) {
  Cache cache;
  ASSERT_TRUE(GenerateFrom(kOther, "mem", opaque(10, 10)).has_value());
  ASSERT_TRUE(Cached(kOther));
  std::string dir = paths::ThumbDir(kOther);
  // A folder just made is young and would be skipped, so it is dated two hours back.
  struct timespec t[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ::utimensat(AT_FDCWD, dir.c_str(), t, 0);
  ASSERT_EQ(PruneThumbs(cache.dir / "thumbs", {}, false).value().folders, 1);
  // Had the folder stayed in memory, Cached would still say yes and Generate would return paths to
  // files that are gone.
  EXPECT_FALSE(Cached(kOther));
}

}  // namespace
}  // namespace tandrel::lod
