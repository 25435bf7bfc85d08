// A local project's picture files and thumbnails: every framed picture of a
// load gets the store's file once, and each picture's thumbnails are asked
// once and counted when made.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/map/map_ops.h"
#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

class ScreenshotsTest : public testing::ModelTest {
 protected:
  Project& Landed() {
    std::string repo = tmp_ / "shop";
    testing::MakeRepo(repo);
    std::string head = gitx::testing::ShOut(repo, "git rev-parse HEAD");
    auto q = base::testing::ShellQuote;
    std::string folders;
    for (const char* r : {"and1", "web1"}) folders += " " + q(tmp_ / ("runs/" + std::string(r)));
    auto made = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp_ / "runs") + " " + head + " && " +
                                   TANDREL_PROGRAM " ingest --project " + q(repo) + folders +
                                   " >/dev/null 2>&1 && echo landed");
    EXPECT_EQ(made.Stdout, "landed\n");
    NewApp();
    OpenAndWait(repo);
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }
};

TEST_F(ScreenshotsTest, EveryShownPictureHasItsFileAndItsThumbnailsOnce) {
  Project& p = Landed();
  Snapshot s = p.Snapshot();
  ASSERT_TRUE(s.Map);
  std::set<std::string> pictures;
  for (const MapFrame& f : s.Map->Frames) {
    if (f.Image.empty()) continue;
    SCOPED_TRACE(f.ID);
    pictures.insert(f.Image);
    ASSERT_FALSE(f.Path.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(f.Path));
    EXPECT_EQ(s.ScreenshotPath(f.Image), f.Path);
  }
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(s.ScreenshotPath(""), "");
  EXPECT_EQ(s.ScreenshotPath(std::string(64, '0')), "");
  // Each picture once, however many frames show it.
  EXPECT_EQ(p.map().thumbsAsked, std::unordered_set<std::string>(pictures.begin(), pictures.end()));
  ASSERT_TRUE(loop_.RunUntil([&] { return p.map().ThumbsReady >= static_cast<int64_t>(pictures.size()); },
                             "the thumbnails"));
  // A reload asks for none again.
  askThumbnails(p);
  EXPECT_EQ(p.map().thumbsAsked.size(), pictures.size());
}

TEST_F(ScreenshotsTest, ThumbnailsAreMadeByTheGeneratorWithoutAThreadPerPicture) {
  Project& p = Landed();
  const std::string source = p.Snapshot().Map->Frames.front().Path;
  ASSERT_FALSE(source.empty());
  ASSERT_TRUE(loop_.RunUntil([&] { return p.map().ThumbsReady >= int64_t(p.map().thumbsAsked.size()); },
                             "the first thumbnails"));
  const int64_t ready = p.map().ThumbsReady;
  const size_t started = p.mapWorkersStarted();
  // More pictures than the generator's queue holds, asked at once on the UI thread.
  constexpr int kPictures = 150;
  for (int i = 0; i < kPictures; i++) {
    std::string hash = std::to_string(i);
    askThumbs(p, std::string(64 - hash.size(), 'a') + hash, source);
  }
  EXPECT_EQ(p.mapWorkersStarted(), started);
  EXPECT_TRUE(loop_.RunUntil([&] { return p.map().ThumbsReady == ready + kPictures; }, "every asked thumbnail"));
}

}  // namespace
}  // namespace tandrel::app
