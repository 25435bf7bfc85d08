/*
 * Drives comment threads on a test project, from the reads of closing moves to the docked ticket.
 * Where a case needs comments, it writes them through the store and then waits for the snapshot to
 * hold them, because the panels, menus and lookups read the snapshot and not the store. Some cases
 * call ReviewPanes directly or set its state by hand to fix the timing; others draw frames and
 * click, since panes are laid out and followed only when a frame is drawn.
 */
#include "ui/shell/review/threads.h"

#include <gtest/gtest.h>

#include "app/review/comments_ops.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Seven closed comments give seven asks: four read at once and three wait. One waiting ask is
// dropped, so six moves are kept, and the panels are told once.
TEST_F(ShellTest, ClosingMovesAreReadFourAtATimeWithOneRefresh) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 7);
  for (const auto& id : ids)
    ASSERT_TRUE(p->writes()->SetCommentStatus(base::Background(), id, "resolved", testing::Person()));
  testing::WaitForComments(h, *p, 7);
  // The wait above counts comments only. The statuses are waited for separately, since lastMove
  // would ask nothing for a comment still seen as open.
  ASSERT_TRUE(h.loop().RunUntil([&] {
    auto s = p->Snapshot();
    for (const auto& c : s.View->Comments)
      if (c.Status != "resolved") return false;
    return true;
  }, "the comments resolved"));
  // The seventh is reopened while its read waits: its ask goes and no move is kept.
  auto& ws = h.ws();
  // Taken before the reads, as the count may have moved while the project opened; the test checks
  // the difference.
  int64_t refreshed = ws.reviewPanes().threadsRefreshed;
  // Building the items is what starts the reads.
  auto items = ws.reviewPanes().threadItems(*p);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(ws.reviewPanes().movesReading, kMoveReads);
  EXPECT_EQ(ws.reviewPanes().movesWaiting.size(), 3u);
  // Passing the open status by hand plays the reopening, while the snapshot goes on saying
  // resolved. The seventh ask is still in the queue, so it is removed without a read.
  ws.reviewPanes().lastMove(*p, ids[6], "open");
  EXPECT_EQ(ws.reviewPanes().movesWaiting.size(), 2u);
  int most = 0;
  ASSERT_TRUE(h.loop().RunUntil([&] {
    // Sampled each time the loop tests its condition, so the largest count seen while the queue
    // drains is checked against the limit.
    most = std::max(most, ws.reviewPanes().movesReading);
    return ws.reviewPanes().movesReading == 0 && ws.reviewPanes().movesWaiting.empty();
  }, "the reads"));
  EXPECT_LE(most, kMoveReads);
  // Six answers came back, but the refresh waits until nothing is being read or waiting, so the
  // count moves by one.
  EXPECT_EQ(ws.reviewPanes().threadsRefreshed, refreshed + 1);
  EXPECT_EQ(ws.reviewPanes().lastMoves.size(), 6u);
  EXPECT_FALSE(ws.reviewPanes().lastMoves.contains(ids[6]));
  // Known moves answer at once; nothing is read again.
  items = ws.reviewPanes().threadItems(*p);
  for (const auto& it : items) {
    if (it.Comment.ID == ids[6]) continue;  // still resolved in the snapshot: asked anew
    EXPECT_EQ(it.LastMove.By, "Ann") << it.Comment.ID;
    EXPECT_FALSE(it.LastMove.At.empty());
  }
  // Six comments are answered from the kept moves. The seventh has none and is still resolved in
  // the snapshot, so it alone starts a read.
  EXPECT_EQ(ws.reviewPanes().movesReading, 1);
}

// Opening a comment's thread must set the ticket and select its frame together; an unknown id is
// refused and has no frame.
TEST_F(ShellTest, ACommentsThreadSelectsItsFrameOnTheLeadCanvas) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 1);
  testing::WaitForComments(h, *p, 1);
  // Worked out from the snapshot alone, so the selection made through the canvas is compared with
  // a separately found frame.
  std::string key = commentFrame(ids[0], p->Snapshot());
  ASSERT_FALSE(key.empty());
  EXPECT_TRUE(h.ws().reviewPanes().showComment(ids[0]));
  EXPECT_EQ(h.ws().ticket, ids[0]);
  EXPECT_EQ(h.ws().selected, key);
  EXPECT_FALSE(h.ws().reviewPanes().showComment("c_missing"));
  EXPECT_TRUE(commentFrame("c_missing", p->Snapshot()).empty());
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

// The check's state is written by hand and followCheck is called directly, so no real check has to
// run. No thread is on show; with one, followCheck would clear the flag and say nothing.
TEST_F(ShellTest, AnAskedLinkCheckIsSaidOnceItEnds) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto& ws = h.ws();
  ws.reviewPanes().checkAsked = true;
  p->comments().LinkCheck = {};
  p->comments().LinkCheck.Running = true;
  ws.reviewPanes().followCheck(*p);
  EXPECT_TRUE(ws.reviewPanes().checkAsked);  // still running
  p->comments().LinkCheck.Running = false;
  p->comments().LinkCheck.Commit = "HEAD";
  p->comments().LinkCheck.Ended = "2026-03-07T09:30:00Z";
  p->comments().LinkCheck.Comments = {"a"};
  ws.reviewPanes().followCheck(*p);
  EXPECT_FALSE(ws.reviewPanes().checkAsked);
  EXPECT_EQ(ws.notice, "No open comments have code links to check.");
  // Replacing the notice makes a second report visible: if followCheck spoke again, these words
  // would be gone.
  ws.say("Other words");
  ws.reviewPanes().followCheck(*p);  // reported once only
  EXPECT_EQ(ws.notice, "Other words");
}

// Separators become dashes, so one comparison covers the rows, their order and their grouping.
std::vector<std::string> titles(const fw::Menu& m) {
  std::vector<std::string> out;
  for (const auto& it : m.items()) out.push_back(it.kind == fw::MenuItem::Kind::Separator ? "-" : it.title);
  return out;
}

// The rows depend on the comment's status: an open one can be replied to, edited and resolved, a
// resolved one can be reopened. The draft pin and an unknown id must leave the menu empty.
TEST_F(ShellTest, APinsMenuOffersWhatItsCommentsStatusAllows) {
  Options opts;
  // The stub moves nothing; it is there so that the shell has a Trash.
  opts.Trash = [](std::string_view) -> base::Status { return {}; };
  ShellHarness h(tmp_, opts);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 3);
  ASSERT_TRUE(p->writes()->SetCommentStatus(base::Background(), ids[1], "resolved", testing::Person()));
  testing::WaitForComments(h, *p, 3);
  // Waits for this one comment's status, as the count of three says nothing about it.
  ASSERT_TRUE(h.loop().RunUntil([&] {
    for (const auto& c : p->Snapshot().View->Comments)
      if (c.ID == ids[1]) return c.Status == "resolved";
    return false;
  }, "the resolve"));
  auto* cv = h.ws().canvasNamed("map");
  ASSERT_NE(cv, nullptr);
  struct menuCase {
    std::string id;
    std::vector<std::string> want;
  };
  std::vector<menuCase> cases = {
      {ids[0], {"Reply", "Edit Comment", "Write Task", "Resolve Comment", "-", "Delete Comment…", "-"}},
      {ids[1], {"Reopen Comment", "-", "Delete Comment…", "-"}},
      {"draft", {}},
      {"c_missing", {}},
  };
  for (const auto& c : cases) {
    // A new menu for each case, so that rows from the one before are not counted.
    fw::Menu m;
    h.ws().reviewPanes().pinMenu(*p, m, "map", *cv, c.id);
    EXPECT_EQ(titles(m), c.want) << c.id;
  }
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

// A comment opened in a pane of its own: the pane draws its thread under its
// number, keeps the comment the person opens last, and offers what the
// thread's own actions do (Delete only with a Trash).
TEST_F(ShellTest, ACommentOpenedInANewPaneShowsItsThread) {
  std::vector<std::string> trashed;
  Options opts;
  opts.Trash = [&](std::string_view path) -> base::Status {
    trashed.emplace_back(path);
    return {};
  };
  ShellHarness h(tmp_, opts);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 2);
  testing::WaitForComments(h, *p, 2);
  // The pane id is left empty for the workspace to choose, which is why the pane is looked up by
  // its subject below.
  h.ws().openInPane({"", "thread", ids[1], false});
  h.Frame();
  h.Frame();
  const std::string pane = h.ws().reviewPanes().threadShownIn(ids[1]);
  ASSERT_FALSE(pane.empty());
  ASSERT_TRUE(h.ui().Find("thread-" + ids[1])) << "the pane draws the comment's thread";
  const fw::Node* title = h.ui().tree().Find("pane-title");
  ASSERT_TRUE(title);
  EXPECT_TRUE(h.ui().FindText("Comment 2"));
  EXPECT_TRUE(h.ui().FindText("Open")) << "the comment's state";
  // Its more menu offers Delete, which asks to confirm.
  ASSERT_TRUE(h.ui().Click("thread-more"));
  h.Frame();
  ASSERT_TRUE(h.ui().Click("Delete…"));
  h.Frame();
  ASSERT_TRUE(h.ws().reviewPanes().deleting);
  EXPECT_EQ(h.ws().reviewPanes().deleting->ids, std::vector<std::string>{ids[1]});
  // Only the question is checked. Dropping it leaves both comments in place for the steps that
  // follow.
  h.ws().reviewPanes().deleting.reset();
  // The pane keeps the comment opened in it last, and its title follows.
  auto it = h.ws().panes.find(pane);
  ASSERT_TRUE(it != h.ws().panes.end() && it->second.thread && it->second.thread->panel);
  // Changes the open comment inside the panel, past the workspace. The next drawn frame runs
  // followThreadPane, which writes it back as the pane's subject.
  it->second.thread->panel->Open(ids[0]);
  h.Frame();
  h.Frame();
  EXPECT_EQ(h.ws().tiles.spec(pane).first.Subject, ids[0]);
  EXPECT_TRUE(h.ui().FindText("Comment 1"));
}

// This harness is given no Trash, so Delete stays an empty function. Close is empty because null
// was passed for it, as a thread pane does.
TEST_F(ShellTest, ThreadPanelsOfferDeleteOnlyWithATrash) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 1);
  testing::WaitForComments(h, *p, 1);
  comments::Actions acts = h.ws().reviewPanes().threadActions(nullptr);
  EXPECT_FALSE(acts.Delete);
  EXPECT_FALSE(acts.Close);
  ASSERT_TRUE(acts.AddAgent && acts.OpenAnchor && acts.CheckLinks);
  acts.CheckLinks();
  // The commit and the reason are set before CheckLinks returns, so they can be read without
  // running the loop.
  EXPECT_EQ(p->comments().LinkCheck.Commit, "HEAD");
  EXPECT_EQ(p->comments().LinkCheck.Why, "person") << "the check at HEAD, asked by the person";
  // Lets the check end before the harness goes.
  ASSERT_TRUE(h.loop().RunUntil([&] { return !p->comments().LinkCheck.Running; }, "the check"));
}

// The ticket docks beside the map in the side column: at the column's kept
// width, not a share of the window, and its divider drags that width.
TEST_F(ShellTest, TheTicketStandsInTheSideColumn) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 1);
  testing::WaitForComments(h, *p, 1);
  struct Case {
    std::string name;
    float kept;
    float width;
  };
  // A kept width of 0 stands for none and gives the default of 400; a kept 360 is used as it is.
  const Case cases[] = {{"the default", 0, 400}, {"a kept width", 360, 360}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the second case the ticket is already docked, so openTicket places nothing and the new
    // width takes effect when the next frames are laid out.
    h.ws().a.panels.ticket = c.kept;
    h.reviewPanes().openTicket(*p, ids[0]);
    h.Frame();
    h.Frame();
    ASSERT_TRUE(h.ws().geo.panes.contains("ticket"));
    EXPECT_EQ(h.ws().geo.panes["ticket"].W, c.width);
    EXPECT_TRUE(h.ui().Find("inspector-divider"));
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
