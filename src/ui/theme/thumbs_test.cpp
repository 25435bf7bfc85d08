/*
 * Checks the steps of making a thumbnail on their own, then the cache and the tile built on them.
 * Small builders assemble TIFF blocks, EXIF segments and JPEG files byte by byte and can write
 * false lengths, counts and offsets, which gives the orientation reader malformed input with a
 * known defect. Pictures for the later tests are encoded on the spot or made by ImageMagick, so no
 * sample files are needed. The cache tests call WaitIdle between two builds, because the first
 * build only asks and the second sees the result.
 */
#include "ui/theme/thumbs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "ui/fw/testing/harness.h"
#include "uiscene/encode.h"

namespace tandrel::ui::theme {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v, bool little) {
  if (little) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  } else {
    b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
}
// Writes the half that comes first in the chosen order, then the other: 8 is 08 00 00 00 in
// little-endian and 00 00 00 08 in big-endian.
void Put32(Bytes& b, uint32_t v, bool little) {
  Put16(b, little ? v & 0xffff : v >> 16, little);
  Put16(b, little ? v >> 16 : v & 0xffff, little);
}

// A TIFF block with one directory at `dir` holding `count` (as written) and
// the entries given as (tag, value); the next-directory link points at `next`.
Bytes Tiff(bool little, std::vector<std::pair<uint16_t, uint16_t>> entries, uint32_t dir = 8, int count = -1,
           uint32_t next = 0) {
  Bytes b = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
  Put16(b, 42, little);
  Put32(b, dir, little);
  // A negative count means the true number of entries; any other value is written as given, even
  // if it doesn't match the entries that follow.
  Put16(b, count < 0 ? entries.size() : count, little);
  for (auto [tag, value] : entries) {
    Put16(b, tag, little);
    // Type 3 is TIFF's 16-bit integer. One such value fills the first two bytes of the 4-byte
    // value field, and the zero written last pads it to a 12-byte entry.
    Put16(b, 3, little);
    Put32(b, 1, little);
    Put16(b, value, little);
    Put16(b, 0, little);
  }
  Put32(b, next, little);
  return b;
}

// A JPEG segment's length counts its own two bytes but not the marker, hence the + 2. Passing
// `length` writes a false one while the content stays whole.
Bytes Segment(uint8_t marker, const Bytes& content, int length = -1) {
  Bytes b = {0xFF, marker};
  Put16(b, length < 0 ? content.size() + 2 : length, false);
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

Bytes Exif(const Bytes& tiff) {
  Bytes c = {'E', 'x', 'i', 'f', 0, 0};
  c.insert(c.end(), tiff.begin(), tiff.end());
  return c;
}

// Ends with an empty start-of-scan segment, where exifOrientation gives up, so a file without a
// usable orientation still has a proper end to its headers.
Bytes Jpeg(std::vector<Bytes> segments) {
  Bytes b = {0xFF, 0xD8};
  for (const auto& s : segments) b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02});
  return b;
}

TEST(Exif, Orientation) {
  Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', 0};
  // The claimed length of 34 leaves 32 bytes of content: 6 of prefix, 8 of header, 2 of count, 12
  // for the first entry and 4 of the second. The orientation entry is therefore cut short, though
  // its remaining bytes do follow in the file.
  Bytes cut = Segment(0xE1, Exif(Tiff(true, {{0x0100, 1}, {0x0112, 6}})), 6 + 2 + 8 + 2 + 12 + 4);
  struct Case {
    std::string_view name;
    Bytes bytes;
    int want;
  };
  // The malformed cases mostly hold a valid orientation other than 1, so a reader that ignored the
  // defect would return that number and fail. The huge count expects 7, because its entries are
  // really there and only the count is false. The self-linking directory has no orientation tag,
  // so following the link would never end.
  for (const Case& c : std::vector<Case>{
           {"little-endian 6", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0112, 6}})))}), 6},
           {"big-endian 8", Jpeg({Segment(0xE1, Exif(Tiff(false, {{0x0100, 5}, {0x0112, 8}})))}), 8},
           {"after another segment", Jpeg({Segment(0xE0, Bytes(20, 1)), Segment(0xE1, Exif(Tiff(true, {{0x0112, 3}})))}), 3},
           {"later APP1 is EXIF", Jpeg({Segment(0xE1, xmp), Segment(0xE1, Exif(Tiff(true, {{0x0112, 5}})))}), 5},
           {"orientation 9", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0112, 9}})))}), 1},
           {"orientation 0", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0112, 0}})))}), 1},
           {"PNG", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, 1},
           {"segment past the data", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0112, 6}})), 4000)}), 1},
           {"segment length under 2", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0112, 6}})), 1)}), 1},
           {"entry past the segment", [&] { Bytes j = Jpeg({cut}); return j; }(), 1},
           {"directory past the block", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0112, 6}}, 0xFFFF0000u)))}), 1},
           {"directory under 8", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0112, 6}}, 4)))}), 1},
           {"huge entry count", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0100, 1}, {0x0112, 7}}, 8, 0xFFFF)))}), 7},
           {"directory linking to itself", Jpeg({Segment(0xE1, Exif(Tiff(true, {{0x0100, 1}}, 8, -1, 8)))}), 1},
           {"bad byte order", Jpeg({Segment(0xE1, [] { Bytes t = Exif(Tiff(true, {{0x0112, 6}})); t[6] = 'X'; return t; }())}), 1},
           {"scan before EXIF", Jpeg({Segment(0xDA, Bytes(4, 0)), Segment(0xE1, Exif(Tiff(true, {{0x0112, 6}})))}), 1},
           {"too short", Bytes{0xFF, 0xD8, 0xFF}, 1},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exifOrientation(c.bytes), c.want);
  }
}

// The picture isn't square and its six bytes differ, so a wrong mirror, turn or exchange of sides
// shows up in the rows.
TEST(Upright, EveryOrientation) {
  // A 3 x 2 picture whose pixel (x, y) holds the byte 10 y + x.
  uiscene::Image src = uiscene::Image::New(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.At(x, y)[0] = static_cast<uint8_t>(10 * y + x);
  struct Case {
    int o;
    std::vector<std::vector<int>> rows;  // the result, row by row
  };
  // 0 and 9 lie outside the EXIF range and must return the picture unchanged.
  for (const Case& c : std::vector<Case>{
           {0, {{0, 1, 2}, {10, 11, 12}}},
           {1, {{0, 1, 2}, {10, 11, 12}}},
           {2, {{2, 1, 0}, {12, 11, 10}}},
           {3, {{12, 11, 10}, {2, 1, 0}}},
           {4, {{10, 11, 12}, {0, 1, 2}}},
           {5, {{0, 10}, {1, 11}, {2, 12}}},
           {6, {{10, 0}, {11, 1}, {12, 2}}},
           {7, {{12, 2}, {11, 1}, {10, 0}}},
           {8, {{2, 12}, {1, 11}, {0, 10}}},
           {9, {{0, 1, 2}, {10, 11, 12}}},
       }) {
    SCOPED_TRACE(c.o);
    uiscene::Image out = upright(src, c.o);
    // Sized from the result, so the comparison checks the exchanged width and height as well as
    // the pixels.
    std::vector<std::vector<int>> rows(out.Height, std::vector<int>(out.Width));
    for (int y = 0; y < out.Height; ++y)
      for (int x = 0; x < out.Width; ++x) rows[y][x] = out.At(x, y)[0];
    EXPECT_EQ(rows, c.rows);
  }
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Sets red and alpha in each pixel; full alpha keeps the colour the same whether or not it is
// premultiplied.
uiscene::Image Filled(int64_t w, int64_t h) {
  uiscene::Image img = uiscene::Image::New(w, h);
  for (size_t i = 0; i < img.Pix.size(); i += 4) img.Pix[i] = 200, img.Pix[i + 3] = 255;
  return img;
}

// The JPEG with an EXIF orientation segment right after its start.
std::string WithOrientation(std::string jpeg, int o) {
  // Big-endian here; the ImageMagick test covers both byte orders.
  Bytes seg = Segment(0xE1, Exif(Tiff(false, {{0x0112, uint16_t(o)}})));
  jpeg.insert(2, Str(seg));
  return jpeg;
}

// Covers the size arithmetic and the refusals. The turned photo expects 160 x 214, the upright
// size with its sides exchanged, because scaling comes before turning.
TEST(ThumbOf, SizesAndRefusals) {
  auto big = uiscene::EncodeJPEG(Filled(4000, 3000), 80);
  ASSERT_TRUE(big.has_value());
  auto small = uiscene::EncodePNG(Filled(50, 40));
  ASSERT_TRUE(small.has_value());

  // A PNG whose header claims 100,000 x 100,000 (its checksum right).
  std::string huge = *small;
  // In a PNG the width is at byte 16 and the height at byte 20, both big-endian, so 100000 is
  // written as 00 01 86 A0.
  for (int i = 0; i < 2; ++i) {
    uint32_t v = 100000;
    for (int k = 0; k < 4; ++k) huge[16 + i * 4 + k] = static_cast<char>(v >> (24 - 8 * k));
  }
  // The checksum covers the chunk's 4-byte type and its 13 bytes of data, 17 bytes from offset 12,
  // and is stored right after them at 29. With it correct, the picture can't be turned down merely
  // for a bad checksum.
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<char>(crc >> (24 - 8 * k));

  struct Case {
    std::string_view name;
    std::string bytes;
    int pixels;
    std::optional<std::pair<int, int>> size;
  };
  for (const Case& c : std::vector<Case>{
           {"4000 x 3000 turned a quarter", WithOrientation(*big, 6), 160, std::pair{160, 214}},
           {"4000 x 3000 upright", *big, 160, std::pair{214, 160}},
           {"smaller than Pixels is not enlarged", *small, 0, std::pair{50, 40}},
           {"PNG header claiming 100,000 x 100,000", huge, 160, std::nullopt},
           {"truncated JPEG", big->substr(0, big->size() / 3), 160, std::nullopt},
           {"only a JPEG start", big->substr(0, 40), 160, std::nullopt},
           {"no picture", "hello", 160, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    auto img = thumbOf(c.bytes, c.pixels);
    // An assertion, so that the size is compared only when both the result and the expected size
    // exist or both are absent.
    ASSERT_EQ(img.has_value(), c.size.has_value());
    if (img) {
      EXPECT_EQ(std::pair(int(img->Width), int(img->Height)), *c.size);
    }
  }
}

// Photos written by ImageMagick: an upright picture (red top left, green top
// right, blue bottom left, white bottom right) stored turned or mirrored, with
// the EXIF orientation that undoes it, comes out upright for all eight. This
// ImageMagick writes no EXIF block of its own from -orient, so the block is
// put in after the JPEG's start, in both byte orders.
TEST(ThumbOf, ImageMagickOrientations) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  // The process id in the name keeps test runs at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("thumbs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string up = (dir / "up.png").string();
  // Four 32 x 16 blocks make a 64 x 32 picture. Lime is used because ImageMagick's plain green is
  // not full 255 green, which the probes expect.
  ASSERT_EQ(std::system(("convert -size 32x16 xc:red -size 32x16 xc:lime +append \\( -size 32x16 xc:blue -size "
                         "32x16 xc:white +append \\) -append " + up).c_str()),
            0);
  // Indexed by orientation, so entry 0 only fills the place before 1. Each option is the inverse
  // of what upright() does: 6 is stored a quarter turn anticlockwise because upright() turns it
  // clockwise.
  const char* kStore[] = {"", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate -90", "-transverse", "-rotate 90"};
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    std::string out = (dir / ("o" + std::to_string(o) + ".jpg")).string();
    ASSERT_EQ(std::system(("convert " + up + " " + kStore[o] + " -quality 95 " + out).c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string bytes = ss.str();
    // Even orientations get a little-endian block and odd ones a big-endian block. The unrelated
    // entry in front makes the reader step past one to reach the orientation.
    Bytes seg = Segment(0xE1, Exif(Tiff(o % 2 == 0, {{0x0100, 64}, {0x0112, uint16_t(o)}})));
    bytes.insert(2, Str(seg));
    ASSERT_EQ(exifOrientation(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())), o);
    // 1000 is more than the shorter side, so nothing is scaled and the result should be exactly 64
    // x 32.
    auto img = thumbOf(bytes, 1000);
    ASSERT_TRUE(img);
    ASSERT_EQ(std::pair(img->Width, img->Height), std::pair(int64_t{64}, int64_t{32}));
    struct Probe {
      int x, y, r, g, b;
    };
    // The probes are the centres of the four blocks, well away from the edges where JPEG
    // compression mixes colours; the tolerance of 40 allows for the loss that remains.
    for (Probe p : {Probe{16, 8, 255, 0, 0}, Probe{48, 8, 0, 255, 0}, Probe{16, 24, 0, 0, 255}, Probe{48, 24, 255, 255, 255}}) {
      const uint8_t* px = img->At(p.x, p.y);
      EXPECT_NEAR(px[0], p.r, 40) << p.x << "," << p.y;
      EXPECT_NEAR(px[1], p.g, 40) << p.x << "," << p.y;
      EXPECT_NEAR(px[2], p.b, 40) << p.x << "," << p.y;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Thumbs, KeepsTheLatestAndRetriesDropped) {
  auto png = uiscene::EncodePNG(Filled(300, 200));
  ASSERT_TRUE(png.has_value());
  // Atomic because the callbacks run on worker threads. They are declared before the cache, so
  // they outlive it: its destructor joins the workers that use them.
  std::atomic<int> reads{0}, redraws{0};
  Thumbs cache;
  cache.Keep = 2;
  cache.Redraw = [&] { ++redraws; };
  cache.Read = [&](std::string_view name, int64_t) -> base::Result<std::string> {
    ++reads;
    if (name == "broken") return base::Fail(base::Errorf("no such blob %s", name));
    return *png;
  };
  std::vector<std::string> ask;
  std::vector<bool> ready;
  fw::Tree tree([&](fw::Ui& ui) {
    ready.clear();
    for (const auto& n : ask) ready.push_back(cache.Thumb(ui, n) != nullptr);
  });
  // Builds once to ask, waits for the workers, then builds again to collect. `ready` is cleared on
  // each build, so the vector returned belongs to the second one.
  auto frame = [&](std::vector<std::string> names) {
    ask = std::move(names);
    tree.Build({});
    cache.WaitIdle();
    tree.Build({});
    return ready;
  };
  EXPECT_EQ(frame({"A"}), std::vector<bool>{true});
  EXPECT_EQ(frame({"B", "A"}), (std::vector<bool>{true, true}));
  // A was still held when it was asked again, so only B added a read.
  EXPECT_EQ(reads, 2);
  // C is the third entry with Keep = 2, so A, the oldest ask, is dropped and B and C remain.
  EXPECT_EQ(frame({"C"}), std::vector<bool>{true});
  EXPECT_EQ(reads, 3);
  // A went first, though it was asked again after B; asking again reads again.
  EXPECT_EQ(frame({"A"}), std::vector<bool>{true});
  EXPECT_EQ(reads, 4);
  // A failure stays failed while its entry lasts.
  EXPECT_EQ(frame({"broken"}), std::vector<bool>{false});
  // The null entry from the failed read is found again, so the count below rises by one for the
  // two frames, not by two.
  EXPECT_EQ(frame({"broken"}), std::vector<bool>{false});
  EXPECT_EQ(reads, 5);
  // Redraw runs after the idle signal, so an exact count could differ from run to run. Five photos
  // on two workers mean one worker took at least three, so at least two redraws have returned by
  // now.
  EXPECT_GT(redraws, 0);
}

// Follows a tile from its plain fill to the finished photo. The cache keeps its default of 160
// pixels, so a 400 x 300 picture gives a 214 x 160 thumbnail.
TEST(PhotoThumb, CoversTheSquare) {
  auto png = uiscene::EncodePNG(Filled(400, 300));
  ASSERT_TRUE(png.has_value());
  Thumbs cache;
  cache.Read = [&](std::string_view, int64_t) -> base::Result<std::string> { return *png; };
  Photo photo{"blob1", "image/png", 400, 300, "shot\u200b.png"};
  fw::testing::Harness h([&](fw::Ui& ui) { PhotoThumb(ui, "tile", cache, 40, photo); });
  // Holds however fast the worker is, because the ask that queues a photo itself returns null.
  EXPECT_FALSE(h.Find("photo"));
  cache.WaitIdle();
  // The tile doesn't change by itself when the bitmap is ready; another build has to ask the cache
  // again.
  h.Step();
  auto tile = h.Find("tile");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->label, "shot\u200b.png");
  EXPECT_NE(tile->tooltip, tile->label);  // the zero-width space is made visible
  auto img = h.Find("photo");
  ASSERT_TRUE(img);
  // The shorter side matches the tile exactly, while the width comes to 53.5 and overhangs it.
  // Using 214 rather than the unrounded 213.3 follows the rounding up in thumbOf.
  EXPECT_FLOAT_EQ(img->bounds.h, 40);
  EXPECT_NEAR(img->bounds.w, 40 * 214.0 / 160.0, 0.5);
}

}  // namespace
}  // namespace tandrel::ui::theme
