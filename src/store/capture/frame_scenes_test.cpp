// Frame scenes on a real store: the scene and its pictures land as evidence
// and blobs the way ingestion stores them, compose to the same screens as
// ImageMagick's composites, and every fault reads as its one sentence.
#include "store/capture/frame_scenes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "base/format.h"
#include "base/testing/golden.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/internal/frame_scenes.h"
#include "store/capture/testing/runs_fixture.h"
#include "uiscene/decode.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

using base::testing::ReadFile;

// The scene package's fixtures, which these scenes reuse.
std::string testdata(std::string_view rel) {
  return base::testing::TestdataPath("uiscene/" + std::string(rel));
}

// A one-layer scene of the given viewport with one tile per picture, each
// drawn at the given size.
struct Pic {
  // Goes into the document as given, so a case can name a hash that has no blob or whose blob is
  // no image.
  std::string sha;
  // The size the scene claims to draw, which a case may set apart from the file's real size, such
  // as 48 for a picture 50 high.
  double w, h;
};
std::string sceneDoc(int64_t w, int64_t h, const std::vector<Pic>& pics) {
  std::string tiles;
  // Tiles are stacked downwards from the top: four pictures of height 5 land at y 0, 5, 10 and 15.
  double y = 0;
  for (const Pic& p : pics) {
    if (!tiles.empty()) tiles += ",";
    tiles += base::Sprintf(R"({"sha256": %q, "x": 0, "y": %v, "w": %v, "h": %v})", p.sha, y, p.w,
                           p.h);
    y += p.h;
  }
  // The layer's box fills the viewport, and its content is as high as the stack or the viewport,
  // whichever is greater. One picture 50 high in a viewport of 51 gives content 51; four of height
  // 5 in a viewport of 50 give 50.
  return base::Sprintf(
      R"({"schema": "tandrel.ui-scene/1", "viewport": {"w": %d, "h": %d},
          "layers": [{"id": "page", "box": {"x": 0, "y": 0, "w": %d, "h": %d},
                      "content": {"w": %d, "h": %v}, "tiles": [%s]}]})",
      w, h, w, h, w, y > double(h) ? y : double(h), tiles);
}

// Each test starts with run r1 and a complete scene on frame f1 of step s1. Tests that need
// another frame add it to r1 under a step id of their own, so the tile records of s1 cannot
// satisfy their scenes.
class FrameScenesTest : public CaptureStore {
 protected:
  void SetUp() override {
    CaptureStore::SetUp();
    run("r1");
    // Five tile pictures and two whole screens. Only the five get scene-tile records below;
    // "captured" serves as the frame's image.
    for (std::string name : {"p0", "p1", "l0", "l1", "b0", "captured", "scrolled"}) {
      pics_[name] = put(ReadFile(testdata("compose/" + name + ".png")));
    }
    scene_ = ReadFile(testdata("compose/scene.json"));
    // The fixture's own scene on frame f1 of step s1, with its five pictures.
    addFrame("s1", "f1", pics_["captured"], 60, 40);
    // Here the recorded size is the document's real length. Other tests pass rough or extreme
    // numbers, since only the limit check in GetFrameScene reads it.
    addScene("s1", "f1", put(scene_), int64_t(scene_.size()));
    for (std::string name : {"p0", "p1", "l0", "l1", "b0"}) addTile("s1", pics_[name]);
  }

  // EXPECT is used because ASSERT cannot return from a function that gives back a value. After a
  // failure the hash is empty and the test runs on.
  std::string put(const std::string& bytes) {
    auto blob = PutBlob(kBg, store(), BytesReader(bytes));
    EXPECT_TRUE(blob) << blob.error().Message();
    return blob ? blob->Hash : "";
  }
  void addFrame(const std::string& step_id, const std::string& frame_id,
                const std::string& picture, int64_t w, int64_t h) {
    // Each step takes the next number, so no two steps added here to r1 share one.
    steps({step(step_id, "r1", ++seq_, "j", frame_id)});
    FrameInput f = frame(frame_id, "r1", step_id);
    // An empty picture hash leaves the frame without an image, and the width and height are then
    // unused.
    if (!picture.empty()) f.Frame.Image = model::ImageRef{picture, w, h, 2, false};
    frames({f});
  }
  void addEvidence(const std::string& step_id, const std::string& frame_id,
                   std::string_view kind, const std::string& blob, int64_t size) {
    model::Evidence e;
    // The counter keeps ids distinct across scenes and tiles: SetUp uses e1 for its scene and e2
    // to e6 for its five tiles.
    e.ID = "e" + std::to_string(++evidence_);
    e.RunID = "r1";
    e.StepID = step_id;
    e.FrameID = frame_id;
    e.Kind = kind;
    e.Blob = blob;
    // Taken from the caller and not measured, which lets a short document stand as one of 32 MiB.
    e.SizeBytes = size;
    auto st = AddEvidence(kBg, store(), {e});
    // ASSERT in a helper returns from the helper only; the test that called it goes on, marked as
    // failed.
    ASSERT_TRUE(st) << st.error().Message();
  }
  void addScene(const std::string& step_id, const std::string& frame_id, const std::string& blob,
                int64_t size) {
    addEvidence(step_id, frame_id, kEvidenceScene, blob, size);
  }
  void addTile(const std::string& step_id, const std::string& blob) {
    // No frame and a size of 0 are enough, because sceneTiles picks records by step and kind and
    // then uses only their blob hash.
    addEvidence(step_id, "", kEvidenceSceneTile, blob, 0);
  }

  std::map<std::string, std::string> pics_;  // fixture name to blob hash
  std::string scene_;
  int64_t seq_ = 0;
  int evidence_ = 0;
};

TEST_F(FrameScenesTest, LoadsTheSceneWithItsPictures) {
  auto got = GetFrameScene(kBg, store(), "f1");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->has_value());
  // Refers into got, which therefore has to stay in scope for the rest of the test.
  const FrameScene& fs = **got;
  EXPECT_EQ(fs.FrameID, "f1");
  EXPECT_EQ(fs.StepID, "s1");
  EXPECT_EQ(fs.Scene.Layers.size(), 3u);

  struct Want {
    std::string name;
    int64_t w, h;
    bool opaque;
  };
  // In order of first placement; the palette picture is not opaque.
  const Want want[] = {{"p0", 60, 50, true},  {"p1", 60, 50, true}, {"l0", 30, 60, false},
                       {"l1", 30, 60, false}, {"b0", 60, 8, false}};
  // Asserted before the loop, which indexes both lists with the same i.
  ASSERT_EQ(fs.Tiles.size(), std::size(want));
  for (size_t i = 0; i < fs.Tiles.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(fs.Tiles[i].SHA256, pics_[want[i].name]);
    EXPECT_EQ(fs.Tiles[i].W, want[i].w);
    EXPECT_EQ(fs.Tiles[i].H, want[i].h);
    EXPECT_EQ(fs.Tiles[i].Opaque, want[i].opaque);
    // Path must lead to the exact bytes that were stored, not just to an image of the right size.
    EXPECT_EQ(ReadFile(fs.Tiles[i].Path), ReadFile(testdata("compose/" + want[i].name + ".png")));
  }
}

TEST_F(FrameScenesTest, ComposesAtOffsetsLikeImageMagick) {
  struct Case {
    std::string_view reference;
    uiscene::State offsets;
  };
  // The first case passes no offsets and must give the captured screen. The second scrolls two
  // layers, one by a fractional 35.5, and adds an id that names no layer, which Hold has to drop
  // for the composition to succeed unchanged.
  const Case cases[] = {
      {"captured", {}},
      {"scrolled", {{"page", {0, 35.5}}, {"list", {0, 50}}, {"no-such-layer", {0, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    auto got = SceneAt(kBg, store(), "f1", c.offsets);
    ASSERT_TRUE(got) << got.error().Message();
    auto want = uiscene::Decode(ReadFile(testdata("compose/" + std::string(c.reference) + ".png")));
    ASSERT_TRUE(want);
    const uiscene::Image& pic = got->first;
    ASSERT_EQ(pic.Width, 60);
    ASSERT_EQ(pic.Height, 40);
    // Equal buffer sizes are required before the loop reads both at the same index.
    ASSERT_EQ(pic.Pix.size(), want->Pix.size());
    int worst = 0;
    for (size_t i = 0; i < pic.Pix.size(); ++i) {
      worst = std::max(worst, std::abs(int(pic.Pix[i]) - int(want->Pix[i])));
    }
    // The largest difference of any single sample counts, not an average, so one wrong pixel fails
    // the case. A difference of 1 leaves room for rounding.
    EXPECT_LE(worst, 1);
    EXPECT_EQ(got->second.Schema, "tandrel.tree/1");
  }
}

TEST_F(FrameScenesTest, HoldKeepsLayersOnlyAndInTheirReach) {
  auto got = GetFrameScene(kBg, store(), "f1");
  ASSERT_TRUE(got && got->has_value());
  const FrameScene& fs = **got;
  EXPECT_TRUE(fs.Hold({{"nothing", {0, 10}}, {"other", {5, 5}}}).empty());
  // The page shows 40 of its 100 high content: it scrolls 60 at most.
  uiscene::State held = fs.Hold({{"page", {0, 500}}, {"nothing", {0, 1}}});
  // Asserted before held["page"] is read, since operator[] would insert a zero entry for a missing
  // layer.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held["page"].Y, 60);
  EXPECT_EQ(held["page"].X, 0);
}

TEST_F(FrameScenesTest, ComposeUsesOnlyTheScenesPictures) {
  auto got = GetFrameScene(kBg, store(), "f1");
  ASSERT_TRUE(got && got->has_value());
  // A copy, because the test removes a tile from it.
  FrameScene fs = **got;
  fs.Tiles.erase(fs.Tiles.begin());  // p0, shown at the captured offsets
  // The removed picture's blob is still in the store, so the failure has to come from
  // ComposeScene's own name check and not from a failed read.
  auto pic = ComposeScene(kBg, store(), fs, {});
  ASSERT_FALSE(pic);
  EXPECT_NE(pic.error().Message().find("not one of the scene's pictures"), std::string::npos)
      << pic.error().Message();
}

TEST_F(FrameScenesTest, AFrameWithoutSceneHasNone) {
  addFrame("s2", "f2", pics_["captured"], 60, 40);
  auto got = GetFrameScene(kBg, store(), "f2");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->has_value());
  // The same absence that GetFrameScene reports as an empty success is an error here, since
  // SceneAt has no picture to return.
  auto at = SceneAt(kBg, store(), "f2", {});
  ASSERT_FALSE(at);
  EXPECT_EQ(at.error().Message(), "This screen has no saved scene now.");
  // A scene of another frame of the same step is not this frame's.
  addFrame("s3", "f3", pics_["captured"], 60, 40);
  // This frame joins step s3 directly, without a step of its own, so f3 and f3b share one step and
  // differ only in their ids.
  FrameInput other = frame("f3b", "r1", "s3");
  other.Frame.Image = model::ImageRef{pics_["captured"], 60, 40, 2, false};
  frames({other});
  addScene("s3", "f3b", put(scene_), int64_t(scene_.size()));
  for (std::string name : {"p0", "p1", "l0", "l1", "b0"}) addTile("s3", pics_[name]);
  // Both lookups list the same scene record of s3; the FrameID comparison in sceneRow tells them
  // apart.
  EXPECT_FALSE(GetFrameScene(kBg, store(), "f3")->has_value());
  EXPECT_TRUE(GetFrameScene(kBg, store(), "f3b")->has_value());

  // An unknown id is an error and not an empty result. GetFrameScene adds only the leading "read
  // scene: ".
  auto missing = GetFrameScene(kBg, store(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "read scene: frame nope: store: not found");
}

TEST_F(FrameScenesTest, TheFirstSceneRecordWins) {
  // A second record for f1 whose document cannot be parsed. Loading still succeeds, which shows
  // that SetUp's record was chosen and this one was passed over.
  addScene("s1", "f1", put("{ damaged"), 9);
  auto got = GetFrameScene(kBg, store(), "f1");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->has_value());
}

TEST_F(FrameScenesTest, FaultsAreSentences) {
  const std::string p0 = pics_["p0"];
  // A picture over 102,400 bytes is kept as a file; this one's file then goes.
  const std::string big = put(ReadFile(testdata("compose/p0.png")) + std::string(110000, 'x'));
  const std::string not_image = put("these bytes are no picture");
  // Has the length of a SHA-256 in hex, but nothing was stored under it.
  const std::string unstored(64, 'a');

  struct Case {
    std::string_view name;
    std::function<void(const std::string& step, const std::string& frame)> setup;
    // The exact message; empty means that the scene must load.
    std::string want;
    std::string logged = "";  // the picture sceneTiles writes its log line about
  };
  const Case cases[] = {
      {"size at the limit is read",
       [&](auto& s, auto& f) {
         // The document itself is short; only its recorded size sits at the limit. 33554432 passes
         // because the check refuses greater sizes only, and the next case, one byte more, is
         // refused.
         addScene(s, f, put(sceneDoc(60, 50, {{p0, 60, 50}})), 33554432);
         addTile(s, p0);
       },
       ""},
      {"size over the limit",
       [&](auto& s, auto& f) { addScene(s, f, put(sceneDoc(60, 50, {{p0, 60, 50}})), 33554433); },
       "This screen's scene is too large to show, so it stays a saved picture."},
      {"no blob",
       [&](auto& s, auto& f) { addScene(s, f, "", 10); },
       "This screen's scene is too large to show, so it stays a saved picture."},
      {"scene blob not stored",
       [&](auto& s, auto& f) { addScene(s, f, unstored, 10); },
       "This screen's scene is not in the project's records."},
      {"damaged document",
       [&](auto& s, auto& f) { addScene(s, f, put(R"({"schema": "tandrel.ui-scene/9"})"), 30); },
       "This screen's scene is damaged: unsupported schema \"tandrel.ui-scene/9\", want "
       "\"tandrel.ui-scene/1\"."},
      {"viewport is not the picture's size",
       [&](auto& s, auto& f) { addScene(s, f, put(sceneDoc(60, 51, {{p0, 60, 50}})), 100); },
       "This screen's scene is for a screen 60 by 51, which is not the size of its picture."},
      {"picture not saved with the capture",
       [&](auto& s, auto& f) { addScene(s, f, put(sceneDoc(60, 50, {{p0, 60, 50}})), 100); },
       "This screen's scene shows a picture that its capture did not save with it.", p0},
      {"picture's blob row missing",
       [&](auto& s, auto& f) {
         addScene(s, f, put(sceneDoc(60, 50, {{unstored, 60, 50}})), 100);
         // With this record the picture passes the saved check, so the fault comes from the blob
         // lookup that follows.
         addTile(s, unstored);
       },
       "A picture of this screen's scene is not in the project's records.", unstored},
      {"picture's file deleted",
       [&](auto& s, auto& f) {
         addScene(s, f, put(sceneDoc(60, 50, {{big, 60, 50}})), 100);
         // The evidence and the blob's row both stay and only the file goes, which makes this lost
         // content and not an unknown blob.
         addTile(s, big);
         ::unlink(paths::BlobPath(store().BlobDir(), big).c_str());
       },
       "A picture of this screen's scene is missing or damaged in the project's files.", big},
      {"picture that is no image",
       [&](auto& s, auto& f) {
         addScene(s, f, put(sceneDoc(60, 50, {{not_image, 60, 50}})), 100);
         addTile(s, not_image);
       },
       "A picture of this screen's scene is not an image the app can read.", not_image},
      {"picture drawn at another size",
       [&](auto& s, auto& f) {
         // The file is 50 high, so drawing it at 48 breaks the exact size match; the viewport
         // still fits the frame's picture.
         addScene(s, f, put(sceneDoc(60, 50, {{p0, 60, 48}})), 100);
         addTile(s, p0);
       },
       "A picture of this screen's scene is 60 by 50, and the scene draws it 60 by 48.", p0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh step and frame ids for each case keep the records of earlier cases out of its lookups.
    const std::string s = "case" + std::to_string(++n), f = "frame" + std::to_string(n);
    addFrame(s, f, p0, 60, 50);
    c.setup(s, f);
    // Capture starts after the setup, so only GetFrameScene's own output is compared. It ends
    // before the assertions, because an ASSERT that returns early would leave it running.
    testing::internal::CaptureStderr();
    auto got = GetFrameScene(kBg, store(), f);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.want.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_TRUE(got->has_value());
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
    // Faults found before the pictures are reached must log nothing. A picture's fault logs
    // exactly one line, with the hash cut to 12 characters and the same sentence the caller gets.
    const std::string want_log =
        c.logged.empty() ? ""
                         : base::Sprintf("store: the scene of step %s: picture %s: %s\n", s,
                                         c.logged.substr(0, 12), c.want);
    EXPECT_EQ(log, want_log);
  }
}

TEST_F(FrameScenesTest, OpaqueFollowsTheHeadersColourModel) {
  const std::string jpeg = put(ReadFile(testdata("pictures/jpeg-ycbcr.jpg")));
  const std::string palette = put(ReadFile(testdata("pictures/png-palette.png")));
  const std::string rgb = put(ReadFile(testdata("pictures/png-rgb.png")));
  const std::string gray_alpha = put(ReadFile(testdata("pictures/png-gray-alpha.png")));
  addFrame("s2", "f2", pics_["p0"], 60, 50);
  // Four 7 by 5 pictures stack to 20, well inside the viewport of 50; the viewport has to equal
  // the frame's 60 by 50 image.
  addScene("s2", "f2",
           put(sceneDoc(60, 50, {{jpeg, 7, 5}, {palette, 7, 5}, {rgb, 7, 5}, {gray_alpha, 7, 5}})),
           400);
  for (const auto& h : {jpeg, palette, rgb, gray_alpha}) addTile("s2", h);
  auto got = GetFrameScene(kBg, store(), "f2");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->has_value());
  std::vector<bool> opaque;
  for (const SceneTile& t : (*got)->Tiles) opaque.push_back(t.Opaque);
  // Follows the document's order: JPEG and plain RGB have no alpha, while a palette may hold
  // transparent entries and gray with alpha carries it directly.
  EXPECT_EQ(opaque, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace tandrel::store
