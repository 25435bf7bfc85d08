// Cut boxes and keys, cut files, and shots that cut nothing.
#include "app/code/component_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/testing/fixtures.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

store::PartFrame frame(int64_t w, int64_t h, double scale, std::string blob = std::string(64, 'a')) {
  store::PartFrame f;
  f.FrameID = "f1";
  f.Image = std::move(blob);
  f.W = w;
  f.H = h;
  f.Scale = scale;
  return f;
}

TEST(ComponentPictures, BoxesTakeFourPointsOfMarginInsideTheirPicture) {
  struct Case {
    std::string what;
    double x, y, w, h;
    store::PartFrame f;
    CutRect want;
  } cases[] = {
      {"inside", 10, 20, 30, 40, frame(100, 100, 2), {2, 12, 48, 68}},
      {"near the right edge", 90, 20, 30, 40, frame(100, 100, 2), {82, 12, 100, 68}},
      {"a frame of unknown size", -10, 20, 30, 40, frame(0, 0, 2), {-18, 12, 28, 68}},
      {"outside the picture", 200, 200, 10, 10, frame(100, 100, 2), {0, 0, 0, 0}},
      {"zero size", 10, 20, 0, 0, frame(100, 100, 1), {6, 16, 14, 24}},
      {"fractions", 10.5, 20.5, 1, 1, frame(100, 100, 1), {6, 16, 16, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cutBox(c.x, c.y, c.w, c.h, c.f), c.want);
  }
  EXPECT_EQ(cutKey("ab", {2, 12, 48, 68}), "ab-2-12-46-56");
}

class PicturesTest : public testing::ModelTest {};

TEST_F(PicturesTest, CutsLieUnderTheirBlobAndOnlyRealBlobIdsAreCut) {
  const std::string blob(64, 'c');
  auto path = cutPath(blob, cutKey(blob, {2, 12, 48, 68}));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, paths::Join(paths::CacheDir(), "components", "cc", blob + "-2-12-46-56.png"));
  for (std::string bad : std::vector<std::string>{"../../x", "c", std::string(64, 'C'), std::string(63, 'c') + "/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cutPath(bad, "k"));
  }

  // A 100 x 100 picture: the cut is written whole, mode 0600; a box beside
  // it is refused.
  uiscene::Image img = uiscene::Image::New(100, 100);
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
  ASSERT_TRUE(writeCut(*path, img, {2, 12, 48, 68}));
  EXPECT_EQ(std::filesystem::status(*path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto outside = writeCut(*path + ".2", img, {100, 0, 120, 10});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(), "the element is outside its picture");

  // Pictures of shots: one whose cut is on disk takes it without decoding,
  // one with a blob id from elsewhere stays empty and writes nothing, one of
  // a frame not in the table stays empty.
  NewApp();
  std::string repo = tmp_ / "shop";
  testing::MakeRepo(repo);
  OpenAndWait(repo);
  ASSERT_NE(app_->Project(), nullptr);
  std::map<std::string, store::PartFrame> frames = {{"f1", frame(100, 100, 2, blob)},
                                                    {"f2", frame(100, 100, 2, "../../x")}};
  Picture kept, refused, missing;
  cutPictures(base::Background(), *app_->Project()->Store(),
              {{{"f1", {10, 20, 30, 40}}, &kept}, {{"f2", {10, 20, 30, 40}}, &refused},
               {{"f3", {10, 20, 30, 40}}, &missing}},
              frames);
  EXPECT_EQ(kept, (Picture{blob + "-2-12-46-56", *path, 23, 28}));
  EXPECT_EQ(refused, Picture{});
  EXPECT_EQ(missing, Picture{});
  EXPECT_FALSE(std::filesystem::exists(paths::Join(paths::CacheDir(), "x-2-12-46-56.png")));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "x-2-12-46-56.png"));
}

}  // namespace
}  // namespace tandrel::app
