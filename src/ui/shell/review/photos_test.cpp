/*
 * These tests drive the composer's photo hooks through a real shell window and check what reaches
 * the screen. Most of the path is asynchronous: a hook stores the photos in the project, the
 * composer gains tiles, and the thumbnails follow, so the tests draw until the tiles carry
 * bitmaps. The helpers open a composer on a known frame, make image files and read the tiles back
 * from the UI tree. The cache's reader is also called directly, with no project open and with a
 * limit too small for the photo.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/testing/programs.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

constexpr std::string_view kStored = "and1/and1-l1/after";

// A composer open on the stored frame of the lead canvas.
canvas::Canvas* openComposer(ShellHarness& h, app::Project& p) {
  auto* cv = h.ws().canvasNamed("map");
  if (!cv) return nullptr;
  // The canvas knows a frame by its map ID, not by the stored FrameID, so the stored name is
  // translated first. Without a match the key stays empty.
  std::string key;
  for (const auto& f : p.Snapshot().Map->Frames)
    if (f.FrameID == kStored) key = f.ID;
  cv->FitFrames({key});
  // Thirty steps of 50 ms advance the clock by 1.5 seconds, so the fitted view can come to rest
  // before the frame's screen position is read.
  for (int i = 0; i < 30; ++i) h.Advance(std::chrono::milliseconds(50));
  auto [found, r] = cv->FrameOnScreen(key);
  if (!found) return nullptr;
  cv->SetCommentMode(true);
  // The middle of the frame is used so that the point lies well inside it.
  if (!cv->CommentAt(r.X + r.W / 2, r.Y + r.H / 2)) return nullptr;
  h.Frame();
  return cv;
}

// The composer's photo tiles in order: each one's label and, once its
// thumbnail is made, the picture's size in pixels.
struct tile {
  std::string label;
  // Both stay 0 until the tile has a bitmap, which is how thumbsMade tells a waiting tile from a
  // finished one.
  int w = 0, h = 0;
  bool operator==(const tile&) const = default;
};
std::ostream& operator<<(std::ostream& o, const tile& t) { return o << t.label << " " << t.w << "x" << t.h; }

std::vector<tile> tiles(ShellHarness& h) {
  std::vector<tile> out;
  h.ui().tree().ForEach([&](const fw::Node& n, int) {
    std::string_view k = n.key.text();
    // The photo's blob stands between this prefix and suffix, so matching both ends finds each
    // picture node whatever its hash.
    if (!k.starts_with("tandrel-composer-photo-") || !k.ends_with("-pic")) return;
    tile t{n.label};
    for (const fw::Node* c : n.children)
      if (c->bitmap) {
        t.w = c->bitmap->width();
        t.h = c->bitmap->height();
      }
    out.push_back(t);
  });
  return out;
}

// The count must match exactly and each tile must have a bitmap, so a tile that is present but
// still loading keeps the wait going.
bool thumbsMade(ShellHarness& h, size_t n) {
  auto got = tiles(h);
  if (got.size() != n) return false;
  for (const auto& t : got)
    if (t.w == 0) return false;
  return true;
}

// The echo runs only if convert succeeds, so "made" on the output proves that the image was
// written. A failure is recorded but does not stop the test, and the path is returned either way.
std::string png(const base::testing::TempDir& tmp, const std::string& name, const std::string& size) {
  std::string path = tmp / name;
  auto made = base::testing::Run("convert -size " + size + " xc:blue " + base::testing::ShellQuote(path) + " && echo made");
  EXPECT_EQ(made.Stdout, "made\n");
  return path;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make the default stream iterator, which marks the end of the file.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ShellTest, ChosenAndPastedPhotosShowAsThumbnailsInTheComposer) {
  // One picture is wide and the other tall, so a stretched thumbnail or swapped width and height
  // would show in the sizes.
  const std::string wide = png(tmp_, "wide.png", "40x20"), tall = png(tmp_, "tall.png", "9x30");
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  ASSERT_TRUE(openComposer(h, *p));
  auto photos = h.ws().reviewPanes().composerPhotos("map");
  ASSERT_TRUE(photos.Thumbs);
  ASSERT_TRUE(photos.Files && photos.Pasted);

  photos.Files({wide, tall});
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return thumbsMade(h, 2); }, "the chosen photos' thumbnails"));
  // Pasting waits until both chosen photos are shown, which fixes the order of the three tiles
  // compared below.
  photos.Pasted(bytesOf(wide));
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return thumbsMade(h, 3); }, "the pasted photo's thumbnail"));
  // Each thumbnail keeps its photo's shape; small photos are not enlarged.
  EXPECT_EQ(tiles(h), (std::vector<tile>{{"wide.png", 40, 20}, {"tall.png", 9, 30}, {"Pasted picture.png", 40, 20}}));
  EXPECT_TRUE(h.ws().notice.empty()) << h.ws().notice;
}

TEST_F(ShellTest, PhotoThumbnailsReadFromTheProjectOpenNow) {
  const std::string shot = png(tmp_, "shot.png", "24x16");
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"}, "", "first")));
  auto p = testing::WaitForMap(h);
  // Only the pointer is kept, to compare with the one handed out after the second project opens.
  theme::Thumbs* cache = h.ws().reviewPanes().composerPhotos("map").Thumbs;
  h.app().CloseProject();
  // The test's own reference is let go as well, so that it does not keep the closed project alive.
  p.reset();
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !h.app().ctl().Project(); }, "the close"));

  // With no project open the cache reads nothing.
  auto none = h.ws().reviewPanes().photoCache->Read("0000", 1 << 20);
  EXPECT_FALSE(none);

  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"}, "", "second")));
  p = testing::WaitForMap(h);
  ASSERT_TRUE(openComposer(h, *p));
  auto photos = h.ws().reviewPanes().composerPhotos("map");
  EXPECT_EQ(photos.Thumbs, cache);  // one cache for the window
  photos.Pasted(bytesOf(shot));
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return thumbsMade(h, 1); }, "the second project's thumbnail"));
  EXPECT_EQ(tiles(h), (std::vector<tile>{{"Pasted picture.png", 24, 16}}));
}

TEST_F(ShellTest, APhotoOverTheCachesLimitIsNotRead) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  ASSERT_TRUE(openComposer(h, *p));
  auto photos = h.ws().reviewPanes().composerPhotos("map");
  const std::string shot = png(tmp_, "shot.png", "24x16");
  photos.Files({shot});
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return thumbsMade(h, 1); }, "the thumbnail"));
  std::string blob;
  // The blob's name is cut out of the first tile's key: what remains between
  // "tandrel-composer-photo-0-" and "-pic". The reader takes that name.
  h.ui().tree().ForEach([&](const fw::Node& n, int) {
    std::string_view k = n.key.text();
    constexpr std::string_view kTile = "tandrel-composer-photo-0-", kPic = "-pic";
    if (k.starts_with(kTile) && k.ends_with(kPic))
      blob = std::string(k.substr(kTile.size(), k.size() - kTile.size() - kPic.size()));
  });
  ASSERT_FALSE(blob.empty());
  // The limit of 1 << 20 is 1,048,576 bytes, far above a plain 24x16 picture, so this read returns
  // the whole file.
  auto whole = h.ws().reviewPanes().photoCache->Read(blob, 1 << 20);
  ASSERT_TRUE(whole) << whole.error().Message();
  const std::vector<uint8_t> want = bytesOf(shot);
  EXPECT_EQ(*whole, std::string(want.begin(), want.end()));
  // One byte less than the photo's size is enough for the reader to refuse it.
  EXPECT_FALSE(h.ws().reviewPanes().photoCache->Read(blob, int64_t(whole->size()) - 1));
}

}  // namespace
}  // namespace tandrel::ui::shell
