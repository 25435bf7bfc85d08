// RemoveTree removes links, never their targets, and empties locked folders.
#include "platform/confined/remove_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/testing/temp_dir.h"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

TEST(RemoveTree, RemovesLinksNotWhatTheyReach) {
  TempDir dir;
  std::string outside = dir.Write("outside/keep.txt", "kept");
  dir.Write("tree/a/b/file", "x");
  dir.Mkdir("tree/locked/inner");
  dir.Write("tree/locked/inner/f", "y");
  // The link sits inside the tree and leads to a folder outside it, so a walk that followed it
  // would delete keep.txt.
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/a/link").c_str()), 0);
  // With mode 0 the folder cannot be listed by an ordinary owner until the removal restores the
  // owner bits.
  ASSERT_EQ(::chmod((dir / "tree/locked").c_str(), 0), 0);
  // 600 entries take the walk past its pauses at counts 256 and 512.
  for (int i = 0; i < 600; i++) dir.Write("tree/many/" + std::to_string(i), "");

  ASSERT_TRUE(RemoveTree(base::Context(), dir / "tree").has_value());
  // symlink_status does not follow links, so even a dangling link left at this name would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_TRUE(fs::exists(outside));
  // A missing path is nothing to do.
  EXPECT_TRUE(RemoveTree(base::Context(), dir / "tree").has_value());
  // A link at the top goes, its target stays.
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "top").c_str()), 0);
  EXPECT_TRUE(RemoveTree(base::Context(), dir / "top").has_value());
  EXPECT_TRUE(fs::exists(outside));
}

TEST(RemoveTree, StopsWithItsContext) {
  TempDir dir;
  // The context is looked at only at every 256th entry, so a smaller tree would be removed without
  // an error. Here the folder is entry 1, 254 files go, and the next one reaches 256 and stops the
  // walk.
  for (int i = 0; i < 600; i++) dir.Write("tree/" + std::to_string(i), "");
  auto [ctx, cancel] = base::WithCancel(base::Context());
  cancel();
  auto st = RemoveTree(ctx, dir / "tree");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled));
  EXPECT_TRUE(fs::exists(dir / "tree"));
}

}  // namespace
}  // namespace tandrel::platform
