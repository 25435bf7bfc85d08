/*
 * Exercises comment threads in the shell's workspace against a live project. Each test opens a
 * shop in a harness, writes comments and waits until the project shows them before it looks at the
 * workspace. The first follows reads of last moves from the waiting list to the cache, the second
 * selection by comment id.
 */
#include "ui/shell/threads.h"

#include <gtest/gtest.h>

#include "ui/shell/testing/shop.h"
#include "ui/shell/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

TEST_F(ShellTest, ClosingMovesAreReadFourAtATimeWithOneRefresh) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 7);
  for (const auto& id : ids)
    ASSERT_TRUE(p->writes()->SetCommentStatus(base::Background(), id, "resolved", testing::Person()));
  testing::WaitForComments(h, *p, 7);
  ASSERT_TRUE(h.loop().RunUntil([&] {
    auto s = p->Snapshot();
    for (const auto& c : s.View->Comments)
      if (c.Status != "resolved") return false;
    return true;
  }, "the comments resolved"));
  // The seventh is reopened while its read waits: its ask goes and no move is kept.
  auto& ws = h.ws();
  // Taken before threadItems starts any read, so the difference at the end counts only the
  // refreshes these reads cause.
  int64_t refreshed = ws.threadsRefreshed;
  auto items = ws.threadItems(*p);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(ws.movesReading, kMoveReads);
  EXPECT_EQ(ws.movesWaiting.size(), 3u);
  // The queue goes from 3 to 2 because the seventh was still waiting, not being read.
  ws.lastMove(*p, ids[6], "open");
  EXPECT_EQ(ws.movesWaiting.size(), 2u);
  int most = 0;
  ASSERT_TRUE(h.loop().RunUntil([&] {
    // Sampled at each check of the loop, so the peak is measured over the whole drain and not only
    // at its start.
    most = std::max(most, ws.movesReading);
    return ws.movesReading == 0 && ws.movesWaiting.empty();
  }, "the reads"));
  EXPECT_LE(most, kMoveReads);
  EXPECT_EQ(ws.threadsRefreshed, refreshed + 1);
  EXPECT_EQ(ws.lastMoves.size(), 6u);
  EXPECT_FALSE(ws.lastMoves.contains(ids[6]));
  // Known moves answer at once; nothing is read again.
  items = ws.threadItems(*p);
  for (const auto& it : items) {
    if (it.Comment.ID == ids[6]) continue;  // still resolved in the snapshot: asked anew
    EXPECT_EQ(it.LastMove.By, "Ann") << it.Comment.ID;
    EXPECT_FALSE(it.LastMove.At.empty());
  }
  // Six moves come from the cache; the one read under way is for the seventh.
  EXPECT_EQ(ws.movesReading, 1);
}

TEST_F(ShellTest, ACommentsThreadSelectsItsFrameOnTheLeadCanvas) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 1);
  testing::WaitForComments(h, *p, 1);
  std::string key = commentFrame(ids[0], p->Snapshot());
  ASSERT_FALSE(key.empty());
  EXPECT_TRUE(h.ws().showComment(ids[0]));
  EXPECT_EQ(h.ws().ticket, ids[0]);
  EXPECT_EQ(h.ws().selected, key);
  EXPECT_FALSE(h.ws().showComment("c_missing"));
  EXPECT_TRUE(commentFrame("c_missing", p->Snapshot()).empty());
}

}  // namespace
}  // namespace tandrel::ui::shell
