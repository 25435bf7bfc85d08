#include "ui/canvas/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/format.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "uiscene/encode.h"

namespace tandrel::ui::canvas {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/canvas-store-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

std::string Png(int w, int h) {
  uiscene::Image img = uiscene::Image::New(w, h);
  for (auto& b : img.Pix) b = 200;
  auto png = uiscene::EncodePNG(img);
  return png ? *png : "";
}

uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint8_t(s[at + 3]);
}

// A PNG whose header claims another width (its CRC fixed so the header reads).
std::string WithWidth(std::string png, uint32_t w) {
  for (int k = 0; k < 4; k++) png[16 + k] = char((w >> (24 - 8 * k)) & 0xff);
  const uint32_t crc = ::crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int k = 0; k < 4; k++) png[29 + k] = char((crc >> (24 - 8 * k)) & 0xff);
  EXPECT_EQ(be32(png, 16), w);
  return png;
}

TEST(DecodeFile, RefusesWhatItCannotShow) {
  TempDir dir;
  const std::string good = Png(16, 8);
  ASSERT_FALSE(good.empty());
  const std::string fifo = (dir.path / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path / "folder");
  struct Case {
    std::string name, path, message;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", (dir.path / "nothing.png").string(), "No such file"},
           {"empty", dir.Write("empty.png", ""), ""},
           {"cut inside its header", dir.Write("cut.png", good.substr(0, 20)), ""},
           {"a folder", (dir.path / "folder").string(), "is not a picture file"},
           {"a FIFO never blocks", fifo, "is not a picture file"},
           {"wider than a texture", dir.Write("wide.png", WithWidth(good, 16385)),
            "canvas: picture is larger than a texture can be"},
       }) {
    SCOPED_TRACE(c.name);
    auto got = DecodeFile(c.path);
    ASSERT_FALSE(got.has_value());
    if (!c.message.empty()) {
      EXPECT_NE(got.error().Message().find(c.message), std::string::npos) << got.error().Message();
    }
  }
  auto ok = DecodeFile(dir.Write("good.png", good));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Width, 16);
  EXPECT_EQ(ok->Height, 8);
}

TEST(DecodeFile, TextureSideItselfIsTaken) {
  TempDir dir;
  auto ok = DecodeFile(dir.Write("side.png", Png(16384, 1)));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->Width, 16384);
}

Store::decoded Decoded(int32_t img, int w, int h, lod::Tier tier = 0) {
  Store::decoded d;
  d.img = img;
  d.tier = tier;
  d.pixels = std::make_shared<uiscene::Image>(uiscene::Image::New(w, h));
  d.bytes = int64_t{w} * h * 4;
  return d;
}

ImageRef Ref(const std::string& name) {
  ImageRef r;
  r.Hash = name;
  r.Paths = {"/t0/" + name, "/t1/" + name, "", "/full/" + name};
  return r;
}

TEST(Store, UploadGate) {
  Store st(TuningWithDefaults({}), 0);
  for (int i = 0; i < 200; i++) st.intern("f", Ref("p" + std::to_string(i)));
  for (int i = 0; i < 200; i++) st.deliver(Decoded(i, 135, 292));
  st.beginFrame();
  // 200 thumbnails needed at once: 64 in the first paint, 157,680 bytes each.
  int drawn = 0;
  for (int i = 0; i < 200; i++) drawn += st.pick(i, 0) != nullptr;
  EXPECT_EQ(drawn, 64);
  EXPECT_EQ(st.uploadBytes - st.uploadLeft, 10'091'520);
  EXPECT_EQ(st.deferredNow, 136);
  // The rest come over the next paints; pictures painted stay free.
  int paints = 1;
  while (drawn < 200 && paints < 10) {
    st.markPainted();
    st.beginFrame();
    drawn = 0;
    for (int i = 0; i < 200; i++) drawn += st.pick(i, 0) != nullptr;
    paints++;
  }
  EXPECT_EQ(drawn, 200);
  EXPECT_EQ(paints, 4);  // 64, 128, 192, 200

  // The first upload of a paint passes however large; the next waits.
  Store big(TuningWithDefaults({}), 0);
  big.intern("a", Ref("a"));
  big.intern("b", Ref("b"));
  big.deliver(Decoded(0, 3000, 2000, 3));
  big.deliver(Decoded(1, 10, 10, 3));
  big.beginFrame();
  EXPECT_TRUE(big.pick(0, 3));
  EXPECT_FALSE(big.pick(1, 3));
  EXPECT_EQ(big.deferredNow, 1);
}

// A paint marks what the build before it picked and nothing the builds
// before that picked: pictures left out of a build are let go at its paint,
// in whatever order the slots were taken again.
TEST(Store, APaintMarksOnlyWhatItsBuildPicked) {
  Store st(TuningWithDefaults({}), 0);
  for (const char* id : {"a", "b", "c"}) st.intern(id, Ref(id));
  for (int i = 0; i < 3; i++) st.deliver(Decoded(i, 10, 10));
  struct Case {
    std::string name;
    std::vector<int> picks;
  };
  const std::vector<Case> cases = {
      {"all three", {0, 1, 2}}, {"the first alone", {0}}, {"in another order", {2, 0}}, {"twice", {1, 1}}, {"none", {}}};
  std::array<uint64_t, 3> marked{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    st.beginFrame();
    std::array<entry*, 3> got{};
    for (int i : c.picks) got[i] = st.pick(i, 0);
    st.markPainted();
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      if (got[i]) marked[i] = st.paint;
      const std::shared_ptr<entry>* e = st.pool.Find(0, i);
      ASSERT_TRUE(e);
      EXPECT_EQ((*e)->lastPaint, marked[i]);
    }
    EXPECT_EQ(st.drawn.size(), c.picks.size());
  }
}

TEST(Store, RecentlyPaintedAndEpochs) {
  Tuning t = TuningWithDefaults({});
  t.UploadsPerFrame = 1;
  Store st(t, 0);
  st.intern("a", Ref("a"));
  st.intern("b", Ref("b"));
  st.deliver(Decoded(0, 10, 10));
  st.deliver(Decoded(1, 10, 10));
  st.beginFrame();
  ASSERT_TRUE(st.pick(0, 0));
  st.markPainted();  // a painted at paint 2
  st.drawn.clear();
  for (int k = 0; k < 200; k++) st.markPainted();
  // Painted 200 paints ago: still free, beside this paint's one upload.
  st.beginFrame();
  ASSERT_TRUE(st.pick(1, 0));
  EXPECT_TRUE(st.pick(0, 0));
  EXPECT_EQ(st.uploadCount, 1);
  // 201 paints ago: it counts against the budget again.
  st.drawn.clear();
  st.markPainted();
  st.beginFrame();
  EXPECT_TRUE(st.pick(0, 0));
  EXPECT_EQ(st.uploadCount, 1);
  // Nothing drawn for 1.8 s: a new epoch, and everything goes through the gate again.
  EXPECT_FALSE(st.noteDrawn(1000));
  EXPECT_FALSE(st.noteDrawn(2799));
  EXPECT_TRUE(st.noteDrawn(4599));
}

TEST(Store, FailuresGenerationsAndWishes) {
  Store st(TuningWithDefaults({}), 0);
  ImageRef noHash;
  noHash.Paths = {"/a0", "", "", "/afull"};
  const int32_t i = st.intern("a", noHash);
  EXPECT_EQ(st.intern("a", noHash), i);
  st.deliver(Decoded(i, 10, 10));
  st.beginFrame();
  EXPECT_TRUE(st.pool.Peek(0, i));
  // New paths without a hash drop the pictures and ignore decodes of old files.
  noHash.Paths[3] = "/afull2";
  EXPECT_EQ(st.intern("a", noHash), i);
  EXPECT_FALSE(st.pool.Peek(0, i));
  Store::decoded old = Decoded(i, 10, 10);
  old.gen = 0;
  st.deliver(old);
  st.beginFrame();
  EXPECT_FALSE(st.pool.Peek(0, i));
  // With a hash, new paths keep them.
  const int32_t h = st.intern("b", Ref("b"));
  st.deliver(Decoded(h, 10, 10));
  st.beginFrame();
  ImageRef moved = Ref("b");
  moved.Paths[0] = "/elsewhere";
  EXPECT_EQ(st.intern("b", moved), h);
  EXPECT_TRUE(st.pool.Peek(0, h));

  // A failed tier is skipped: the wish goes to the next existing one.
  Store::decoded bad;
  bad.img = h;
  bad.tier = 1;
  bad.err = base::Errorf("broken");
  st.deliver(bad);
  st.beginFrame();
  st.wishUnlessPooled(h, 1, 5);
  ASSERT_EQ(st.wishes.size(), 1u);
  EXPECT_EQ(st.wishes[0].tier, 3);
  st.clearFailed();
  st.wishes.clear();

  // Wishes are sorted by priority, largest first, and the queue keeps the
  // last of duplicates; a tier whose budget is 0 never queues.
  st.setBudget({500, 0, 48, 12});
  st.wishes = {{h, 3, 1}, {h, 3, 9}, {i, 3, 5}, {i, 1, 2}};
  st.flushWishes();
  auto q = st.queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].prio, 5);
  EXPECT_EQ(q[1].prio, 1);
}

// What exists answers from its byte a picture is what its paths and
// failures say, over seeded interns (new pictures, new paths with and without
// a hash), failed decodes of the current and of an older generation, and
// failures cleared.
TEST(Store, ExistsFollowsPathsAndFailures) {
  std::mt19937 rng(5021);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Store st(TuningWithDefaults({}), 0);
  auto ref = [&](int k) {
    ImageRef r;
    if (pick(2)) r.Hash = "h" + std::to_string(k);
    for (int t = 0; t < lod::kTierCount; t++)
      if (pick(3)) r.Paths[t] = "/t" + std::to_string(t) + "/" + std::to_string(pick(4));
    return r;
  };
  for (int step = 0; step < 300; step++) {
    SCOPED_TRACE(step);
    switch (pick(4)) {
      case 0: {
        const int k = pick(12);
        st.intern("f" + std::to_string(k), ref(k));
        break;
      }
      case 1: {
        if (st.images.empty()) break;
        Store::decoded bad;
        bad.img = pick(static_cast<int>(st.images.size()));
        bad.tier = static_cast<lod::Tier>(pick(lod::kTierCount));
        bad.gen = st.images[bad.img].gen - static_cast<uint32_t>(pick(2));
        bad.err = base::Errorf("broken");
        st.deliver(bad);
        st.beginFrame();
        break;
      }
      case 2:
        if (pick(4) == 0) st.clearFailed();
        break;
      default:
        st.beginFrame();
        break;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(st.images.size()); i++)
      for (int t = 0; t < lod::kTierCount; t++) {
        SCOPED_TRACE(::testing::Message() << i << " tier " << t);
        EXPECT_EQ(st.exists(i, t), !st.images[i].ref.Paths[t].empty() && !st.images[i].failed[t]);
      }
  }
}

TEST(Store, CloseWhileWorkersDecode) {
  TempDir dir;
  const std::string png = Png(400, 400);
  Tuning t = TuningWithDefaults({});
  auto st = std::make_unique<Store>(t, 6);
  EXPECT_EQ(st->workers(), 6);
  std::atomic<int> wakes{0};
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};
  st->SetWake([&] {
    wakes++;
    if (closed) late++;
  });
  for (int i = 0; i < 200; i++) {
    ImageRef r;
    r.Hash = "h" + std::to_string(i);
    r.Paths[0] = dir.Write(r.Hash + ".png", png);
    st->intern("f", r);
    st->wishes.push_back({i, 0, static_cast<float>(i)});
  }
  st->flushWishes();
  while (wakes < 3) std::this_thread::yield();
  st->Close();
  closed = true;
  st->beginFrame();
  const int64_t pooled = st->pool.Len(0);
  st.reset();  // joins the workers
  EXPECT_EQ(late, 0);
  EXPECT_LT(pooled, 200);
}

// A wish for a tier without a file of its own is decoded from the full
// picture and reduced to that tier's size, keeping its alpha
// (premultiplied), so it weighs what the tier's thumbnail would.
TEST(Store, ATierWithoutAFileIsMadeFromTheFullPicture) {
  TempDir dir;
  uiscene::Image full = uiscene::Image::New(540, 1080, uiscene::PixelFormat::kNRGBA);
  for (size_t k = 0; k < full.Pix.size(); k += 4) {
    full.Pix[k] = 200;
    full.Pix[k + 1] = 100;
    full.Pix[k + 2] = 50;
    full.Pix[k + 3] = 128;
  }
  auto png = uiscene::EncodePNG(full);
  ASSERT_TRUE(png.has_value());
  Store st(TuningWithDefaults({}), 1);
  ImageRef r;
  r.Hash = "h";
  r.Paths[3] = dir.Write("full.png", *png);
  const int32_t i = st.intern("a", r);
  st.wishes = {{i, 0, 0}, {i, 2, 0}, {i, 3, 0}};
  st.flushWishes();
  st.WaitIdle();
  st.beginFrame();
  struct Case {
    lod::Tier tier;
    int w, h;
    std::array<uint8_t, 4> pixel;
  };
  for (const Case& c : std::vector<Case>{{0, 135, 270, {100, 50, 25, 128}},
                                         {2, 540, 1080, {100, 50, 25, 128}},
                                         {3, 540, 1080, {200, 100, 50, 128}}}) {
    SCOPED_TRACE(static_cast<int>(c.tier));
    const std::shared_ptr<entry>* e = st.pool.Find(c.tier, i);
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)->width, c.w);
    EXPECT_EQ((*e)->height, c.h);
    EXPECT_EQ((*e)->bytes, int64_t{c.w} * c.h * 4);
    ASSERT_TRUE((*e)->pixels);
    const uint8_t* p = (*e)->pixels->Pix.data();
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.pixel);
  }
}

TEST(Store, DecodesThroughWorkers) {
  TempDir dir;
  Options o;
  o.Tuning.DecodeWorkers = 2;
  o.Tuning.NoHeartbeat = true;
  Canvas c(o);
  CanvasScene scene;
  for (int i = 0; i < 3; i++) {
    Frame f;
    f.ID = "f" + std::to_string(i);
    f.Rect = {i * 200.0, 0, 135, 292};
    f.Image.Hash = f.ID;
    f.Image.Paths[0] = dir.Write(f.ID + ".png", Png(135, 292));
    scene.Frames.push_back(f);
  }
  c.SetScene(scene);
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, {800, 600});
  h.Step(2);
  State& s = c.state();
  for (int k = 0; k < 50 && s.store->pool.Len(0) < 3; k++) {
    s.store->WaitIdle();
    h.Step(1);
  }
  EXPECT_EQ(s.store->pool.Len(0), 3);
  h.Step(1);
  EXPECT_EQ(s.picked.size(), 3u);
  for (const auto& b : s.picked) EXPECT_TRUE(b);
  EXPECT_NEAR(s.store->aspects[0], 135.0 / 292, 1e-9);
}

TEST(View, HeartbeatStopsAMinuteAfterTheLastBuild) {
  Options o;
  o.Tuning.DecodeWorkers = 1;
  Canvas c(o);
  CanvasScene scene;
  Frame f;
  f.ID = "a";
  f.Rect = {0, 0, 100, 100};
  scene.Frames = {f};
  c.SetScene(scene);
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, {400, 300});
  h.Step(2);
  State& s = c.state();
  double clock = s.now;
  s.paintClock = [&] { return clock; };
  auto paint = [&] {
    fw::Painter p;
    fw::PaintTree(h.tree(), p);
    return p.repaint_after();
  };
  EXPECT_EQ(paint(), 1200);
  clock += 59'000;
  EXPECT_EQ(paint(), 1200);
  clock += 1'001;
  EXPECT_FALSE(paint());
  h.Step(1);  // a rebuild starts it again
  clock = s.now;
  EXPECT_EQ(paint(), 1200);
}

}  // namespace
}  // namespace tandrel::ui::canvas
