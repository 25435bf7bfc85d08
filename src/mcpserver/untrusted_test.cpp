// Captured values on their way to the agent: unsafe ids withheld and listed
// (20 at most), long words clipped on a character boundary, and blob files
// given only when they lie inside the store's blob folder.
#include "mcpserver/untrusted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "store/blobs.h"
#include "store/store.h"

namespace tandrel::mcpserver {
namespace {

TEST(FromApp, WithholdsUnsafeIdsAndListsTwentyAtMost) {
  fromApp app;
  EXPECT_EQ(app.id("screenId", "scr_1"), "scr_1");
  EXPECT_EQ(app.id("screenId", ""), "");
  for (int i = 0; i < 25; ++i) EXPECT_EQ(app.id("frameId", base::Sprintf("../f%d", i)), "");
  EXPECT_EQ(app.codePath("file", "/etc/passwd"), "");
  ASSERT_EQ(app.list().size(), 20u);
  EXPECT_EQ(app.list()[0].field, "frameId");
  EXPECT_EQ(app.list()[0].value, "../f0");
  EXPECT_EQ(app.symbol("symbol", "Cart.add"), "Cart.add");
  EXPECT_EQ(app.symbol("symbol", "a\u202eb"), "");
}

TEST(Clip, CutsOnACharacterBoundary) {
  std::string two_byte;
  for (int i = 0; i < 300; ++i) two_byte += "Ü";
  std::string want;
  for (int i = 0; i < 250; ++i) want += "Ü";
  EXPECT_EQ(clip(two_byte), want + "…");
  EXPECT_EQ(clip(std::string(500, 'a')), std::string(500, 'a'));
  EXPECT_EQ(clip("a" + two_byte.substr(0, 500)), "a" + want.substr(0, 498) + "…");
}

TEST(BlobPath, GivesOnlyFilesInsideTheBlobFolder) {
  base::testing::TempDir tmp;
  const base::Context ctx = base::Background();
  auto st = store::Store::OpenAt(ctx, tmp / "project.db", tmp / "blobs");
  ASSERT_TRUE(st) << st.error().Message();
  const std::string content(200000, 'x');
  auto blob = store::PutBlob(ctx, **st, store::BytesReader(content));
  ASSERT_TRUE(blob) << blob.error().Message();
  auto path = blobPath(ctx, **st, blob->Hash);
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->starts_with((*st)->BlobDir())) << *path;
  EXPECT_EQ(*blobPath(ctx, **st, "ABC"), "");
  EXPECT_EQ(*blobPath(ctx, **st, std::string(64, 'a')), "");

  // The same bytes outside the folder, put in the blob's place as a link.
  const std::string outside = tmp / "outside";
  std::ofstream(outside) << content;
  std::filesystem::remove(*path);
  std::filesystem::create_symlink(outside, *path);
  EXPECT_EQ(*blobPath(ctx, **st, blob->Hash), "");
  EXPECT_TRUE((*st)->Close());
}

}  // namespace
}  // namespace tandrel::mcpserver
