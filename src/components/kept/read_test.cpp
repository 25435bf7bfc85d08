/*
 * Runs the reading of frames against a test store and checks the rows that come out. The fixture
 * stores tree texts and pictures as blobs and adds frames that refer to them by hash; the reading
 * functions work on those, and the stored documents are decoded to see what was found. Work is
 * counted per (tree, screenshot) pair, so the tests vary the tree and share a picture to make n
 * frames count as n pairs.
 */
#include "components/kept/read.h"

#include <gtest/gtest.h>

#include "components/kept/kept.h"
#include "components/seen.h"
#include "ingest/testing/png.h"
#include "store/blobs.h"
#include "store/capture/testing/runs_fixture.h"
#include "uiscene/decode.h"
#include "uiscene/encode.h"

namespace tandrel::components::kept {
namespace {

using store::storetest::kBg;

// A white picture with a blue 100 × 40 box at (20, 20).
std::string screenshot(uint32_t w = 200, uint32_t h = 200) {
  // Raw PNG rows: a filter byte of zero, then three bytes a pixel, so a row of 200 pixels takes
  // 601 bytes.
  std::string rows;
  for (uint32_t y = 0; y < h; ++y) {
    rows += '\0';
    for (uint32_t x = 0; x < w; ++x) {
      const bool box = x >= 20 && x < 120 && y >= 20 && y < 60;
      rows += box ? std::string("\x33\x66\xcc", 3) : std::string("\xff\xff\xff", 3);
    }
  }
  return ingest::ingesttest::EncodePNG(w, h, rows);
}

// Only the line number changes with n, which gives each frame its own tree blob and so its own
// pair. The bounds cover exactly the blue box of the screenshot.
std::string treeText(int n) {
  return R"({"schema":"tandrel.tree/1","w":200,"h":200,"root":{"bounds":{"x":0,"y":0,"w":200,"h":200},"children":[)"
         R"({"name":"SaveButton","file":"a.kt","line":)" +
         std::to_string(n + 1) + R"(,"bounds":{"x":20,"y":20,"w":100,"h":40}}]}})";
}

class ReadTest : public store::storetest::CaptureStore {
 protected:
  std::string blob(const std::string& content) {
    auto b = store::PutBlob(kBg, store(), store::BytesReader(content));
    EXPECT_TRUE(b) << b.error().Message();
    return b ? b->Hash : "";
  }
  // n frames with distinct trees over one screenshot (or the given image blob).
  void add(int n, const std::string& image, int from = 0, const std::string& tree = "") {
    // The run and step are made only by a call that starts at 0, so a test's first add must do so;
    // later calls pass a higher from to keep the frame ids unique.
    if (from == 0) {
      run("r1");
      steps({step("s1", "r1", 1, "j")});
    }
    std::vector<store::FrameInput> list;
    for (int i = from; i < from + n; ++i) {
      store::FrameInput f = frame("f" + std::to_string(i), "r1", "s1", "home");
      // A tree passed in is shared by all n frames, which then form a single pair with the image.
      f.Frame.Tree = model::TreeRef{tree.empty() ? blob(treeText(i)) : tree, "tandrel.tree/1", 0};
      f.Frame.Image = model::ImageRef{image, 200, 200, 1, false};
      list.push_back(std::move(f));
    }
    frames(list);
  }
  std::vector<store::Parts> parts() { return *store::ListParts(kBg, store(), kSeenVersion); }
};

TEST_F(ReadTest, SeventyFramesInBatchesWithProgress) {
  add(70, blob(screenshot()));
  EXPECT_EQ(*Left(kBg, store()), 70);
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto n = ReadLeft(kBg, store(), [&](int64_t d, int64_t t) { seen.emplace_back(d, t); });
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 70);
  // Progress is told 0 first and then follows the batches of 32: 32, 64, and the last 6 make 70.
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{0, 70}, {32, 70}, {64, 70}, {70, 70}}));
  EXPECT_EQ(count("SELECT count(*) FROM frame_parts WHERE version = 3"), 70);
  EXPECT_EQ(*Left(kBg, store()), 0);
  seen.clear();
  // With nothing left to read, progress is not called at all, not even with (0, 0).
  EXPECT_EQ(*ReadLeft(kBg, store(), [&](int64_t d, int64_t t) { seen.emplace_back(d, t); }), 0);
  EXPECT_TRUE(seen.empty());

  auto doc = Decode(parts()[0].Doc);
  ASSERT_TRUE(doc);
  // The root has no name or file and yields no element, so the button is the only one.
  ASSERT_EQ(doc->Elements.size(), 1u);
  ASSERT_TRUE(doc->Elements[0].Look);
  EXPECT_EQ(doc->Elements[0].Look->Fill, (Rgba{0x33, 0x66, 0xcc, 255}));

  auto loaded = LoadAt(kBg, store(), "", "", Stored(store()), "");
  ASSERT_TRUE(loaded) << loaded.error().Message();
  ASSERT_EQ(loaded->Index.Components.size(), 1u);
  // The trees give 70 different lines of a.kt, yet they make one component with a place for each
  // frame.
  EXPECT_EQ(loaded->Index.Components[0].Places.size(), 70u);
  EXPECT_TRUE(LoadAt(kBg, store(), "", "", nullptr, "no-such-commit")->Index.Components.empty());
  // An unknown frame is not an error: the result succeeds and holds nothing.
  auto none = LoadOf(kBg, store(), "nope", nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto one = LoadOf(kBg, store(), "f3", nullptr);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->Shown.size(), 70u);
}

TEST_F(ReadTest, CancelledReadsStoreNothingForUnfinishedFrames) {
  add(70, blob(screenshot()));
  auto [ctx, cancel] = base::WithCancel(kBg);
  auto [frames, rows] = std::make_pair(*store::PartFrames(kBg, store()), parts());
  // The cancel comes from progress, after the first batch, while workers may still be reading. How
  // many frames finish depends on timing, hence the bounds below instead of exact counts.
  auto [read, st] = Read(ctx, store(), frames, rows, [&](int64_t d, int64_t) {
    if (d >= 32) cancel();
  }, 6);
  EXPECT_FALSE(st);
  const int64_t stored = count("SELECT count(*) FROM frame_parts WHERE version = 3");
  // The last batch is offered to a store that refuses the ended context.
  EXPECT_LE(stored, static_cast<int64_t>(read.size()));
  EXPECT_LT(stored, 70);
  // The trees are all well formed, so an empty document here would mean that a frame cut short was
  // stored as if it had been read.
  for (const store::Parts& p : parts()) EXPECT_NE(p.Doc, kEmptyDocument);
  // Pairs without a row are counted again, so the next read takes exactly the ones the cancel
  // left.
  EXPECT_EQ(*Left(kBg, store()), 70 - stored);
  EXPECT_EQ(*ReadLeft(kBg, store(), nullptr), 70 - stored);
  EXPECT_EQ(*Left(kBg, store()), 0);
}

// Screenshot files past the thumbnails' 64 MiB are refused before they are
// read, whatever their header says; one at the cap is read.
TEST_F(ReadTest, PicturesOverTheFileCapAreRefused) {
  const auto cap = static_cast<size_t>(uiscene::kMaxPictureFileBytes);
  // Zero bytes after a picture's end leave its header as it was, so only the file size separates
  // the refused PNG from the accepted one.
  auto padded = [&](std::string head, size_t size) {
    head.resize(size, '\0');
    return head;
  };
  const std::string png = screenshot();
  uiscene::Image grey = uiscene::Image::New(64, 64, uiscene::PixelFormat::kRGBA);
  for (auto& v : grey.Pix) v = 128;
  const std::string jpeg = uiscene::EncodeJPEG(grey, 85).value();
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
  };
  const Case cases[] = {
      {"a PNG with a long tail", padded(png, cap + 1), false},
      {"a JPEG with a long tail", padded(jpeg, cap + 4096), false},
      {"no picture at all", std::string(cap + 1, 'x'), false},
      {"a PNG at the cap", padded(png, cap), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hash = blob(c.bytes);
    auto got = Picture(kBg, store(), hash);
    if (c.read) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Width, 200);
      continue;
    }
    ASSERT_FALSE(got);
    // The limit is 64 × 1024 × 1024 = 67108864. Bytes that are no picture get this message too,
    // which shows that size is checked before decoding.
    EXPECT_NE(got.error().Message().find("is larger than the limit of 67108864 bytes"), std::string::npos)
        << got.error().Message();
  }
}

TEST_F(ReadTest, BrokenFramesNeverStopARead) {
  const std::string good = blob(screenshot());
  add(1, good);                                           // f0: read whole
  add(1, blob("no picture"), 1);                          // f1: elements without looks
  add(1, good, 2, blob("not a tree"));                    // f2: the empty document
  // Sixty bytes hold the 8-byte signature and the 25-byte header chunk, so the size can be read
  // but the pixels cannot.
  add(1, blob(screenshot().substr(0, 60)), 3);            // f3: cut short
  // The row is 1 + 20000 × 3 = 60001 bytes. Its 20000 pixels are far below the pixel limit, but
  // the width passes the side limit of 16384.
  add(6, blob(ingest::ingesttest::EncodePNG(20000, 1, std::string(60001, '\0'))), 4);  // too wide
  auto n = ReadLeft(kBg, store(), nullptr);
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 10);
  // Keyed by frame id; rows are matched to frames by their tree and image together.
  std::map<std::string, std::string> byTree;
  const std::vector<store::PartFrame> all = *store::PartFrames(kBg, store());
  const std::vector<store::Parts> rows = parts();
  for (const store::PartFrame& f : all) {
    for (const store::Parts& p : rows) {
      if (p.Tree == f.Tree && p.Image == f.Image) byTree[f.FrameID] = p.Doc;
    }
  }
  // Answers 1 for a single element with a look, 0 for one without, and -1 for any other document,
  // so 0 proves that the element outlived its broken picture.
  auto looks = [&](const std::string& id) {
    auto d = Decode(byTree.at(id));
    EXPECT_TRUE(d);
    return d && d->Elements.size() == 1 ? static_cast<int>(d->Elements[0].Look.has_value()) : -1;
  };
  EXPECT_EQ(looks("f0"), 1);
  EXPECT_EQ(looks("f1"), 0);
  EXPECT_EQ(byTree.at("f2"), kEmptyDocument);
  EXPECT_EQ(looks("f3"), 0);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(looks("f" + std::to_string(i)), 0);
}

TEST(PointScale, Cases) {
  store::PartFrame f;
  f.Scale = 2;
  EXPECT_EQ(PointScale(f), 2);
  f.Scale = 0;
  // Without a scale the device text decides: the suffix says 3, and 1170 / 390 is 3 as well. A
  // text of another form gives 1.
  f.Device = "viewport-390x844@3";
  f.W = 1170;
  EXPECT_EQ(PointScale(f), 3);
  f.Device = "somewhere";
  EXPECT_EQ(PointScale(f), 1);
  EXPECT_GE(Workers(), 1);
  EXPECT_LE(Workers(), 6);
}

}  // namespace
}  // namespace tandrel::components::kept
