/*
 * These tests follow a comment from its drop on the canvas to the notice that it was saved, and
 * check the words and popover content shown around it. The window tests call dropPin directly,
 * look at the provisional pins before the loop runs, then draw until the save and reload have come
 * through. Plain tests cover the functions that need no window: the saved words and the popover's
 * content by status. The last test offers a composer too many photos and then a file that is not a
 * photo.
 */
#include "ui/shell/review/pin_drop.h"

#include <gtest/gtest.h>

#include "ui/shell/review/pin_box.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

constexpr std::string_view kFrame = "and1/and1-l1/after";

// Translates a stored frame's name into the map key that a drop carries. If none matches, the test
// is marked as failed and the key is empty.
std::string mapFrameOf(app::Project& p, std::string_view stored) {
  auto s = p.Snapshot();
  for (const auto& f : s.Map->Frames)
    if (f.FrameID == stored) return f.ID;
  ADD_FAILURE() << "no map frame for " << stored;
  return {};
}

// Returns copies, so a list taken now still shows the pins as they were after the canvas changes.
std::vector<canvas::Pin> drafts(workspace& ws) {
  std::vector<canvas::Pin> out;
  for (auto& pin : ws.canvasNamed("map")->Pins())
    if (pin.ID == kDraftPin) out.push_back(pin);
  return out;
}

TEST_F(ShellTest, ADroppedCommentGetsTheNextNumberAfterTheHighestAndIsAnnounced) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  // Numbers 1, 2 and 7 are left: 3 to 6 were deleted.
  auto ids = testing::WriteComments(*p, std::string(kFrame), 7);
  // The IDs are indexed from 0, so entries 2 to 5 are comments 3 to 6.
  ASSERT_TRUE(p->writes()->DeleteComments(base::Background(), {ids[2], ids[3], ids[4], ids[5]}, testing::Person()));
  // dropPin takes its number from the snapshot, so the deletions must have arrived there first.
  testing::WaitForComments(h, *p, 3);
  ASSERT_NE(h.ws().canvasNamed("map"), nullptr);

  canvas::PinDrop d;
  d.Frame = mapFrameOf(*p, kFrame);
  d.X = 0.3;
  d.Y = 0.4;
  d.Text = "The total is wrong";
  d.Type = "bug";
  h.ws().reviewPanes().dropPin("map", d);
  // The loop has not run since the drop, so this shows that the pin appears at once and does not
  // wait for the save.
  auto pins = drafts(h.ws());
  ASSERT_EQ(pins.size(), 1u);
  // The highest number left is 7, so the next is 8. Counting the three remaining comments would
  // have given 4.
  EXPECT_EQ(pins[0].Number, 8);
  EXPECT_EQ(pins[0].Type, "bug");
  EXPECT_EQ(pins[0].Frame, d.Frame);

  ASSERT_TRUE(testing::DrawUntil(h, [&] { return h.ws().notice.starts_with("Comment "); }, "the saved notice"))
      << h.ws().notice << " saved waiting " << bool(h.ws().reviewPanes().saved);
  // The pending notice must be gone once it has been said, or the next reload would announce the
  // comment again.
  EXPECT_FALSE(h.ws().reviewPanes().saved);
  auto snap = p->Snapshot();
  const store::CommentView* made = nullptr;
  for (const auto& c : snap.View->Comments)
    if (c.Text == d.Text) made = &c;
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Type, "bug");
  // The number is taken from the stored comment, not from the provisional pin, because the notice
  // does the same.
  EXPECT_TRUE(h.ws().notice.starts_with("Comment " + std::to_string(made->Number) + " saved")) << h.ws().notice;
  // Announcing the comment also makes it the chosen ticket.
  EXPECT_EQ(h.ws().ticket, made->ID);
}

TEST_F(ShellTest, AFailingSecondSaveRemovesBothProvisionalPins) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  ASSERT_NE(h.ws().canvasNamed("map"), nullptr);
  canvas::PinDrop first;
  first.Frame = mapFrameOf(*p, kFrame);
  first.X = first.Y = 0.5;
  first.Text = "First";
  // The second drop shares the frame and position, so only the text and type tell the two apart.
  canvas::PinDrop second = first;
  second.Text = "Second";
  second.Type = "question";  // handed on unchanged; the model refuses it
  h.ws().reviewPanes().dropPin("map", first);
  // Both drops are made before the loop runs, so the two provisional pins stand together when the
  // second save fails.
  h.ws().reviewPanes().dropPin("map", second);
  auto both = drafts(h.ws());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].Type, "");  // only bug, task and feature mark a pin
  // The failure clears all provisional pins of the canvas, including that of the first comment,
  // whose save succeeds.
  ASSERT_TRUE(h.loop().RunUntil([&] { return drafts(h.ws()).empty(); }, "the provisional pins to go"));
  // The first comment has to come back through the snapshot, since its provisional pin may already
  // be gone.
  ASSERT_TRUE(testing::DrawUntil(h, [&] {
    auto s = p->Snapshot();
    for (const auto& c : s.View->Comments)
      if (c.Text == "First") return true;
    return false;
  }, "the first comment"));
  // Exactly one comment remains, so the refused one left nothing in the store.
  EXPECT_EQ(p->Snapshot().View->Comments.size(), 1u);
}

TEST_F(ShellTest, ADropOnAKeyThatNamesNoFrameDoesNothing) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  canvas::PinDrop d;
  d.Frame = "no-such-frame";
  d.Text = "Lost";
  h.ws().reviewPanes().dropPin("map", d);
  // The unknown key ends the drop before a pin is added.
  EXPECT_TRUE(drafts(h.ws()).empty());
  // Any work that had been queued gets its chance to run, so an empty notice really means that no
  // save was started or reported.
  h.loop().RunUntilIdle();
  EXPECT_TRUE(h.ws().notice.empty());
}

TEST(SavedWords, SayTheLinksToCode) {
  // Only the number of anchors affects the words, so default ones are enough.
  std::vector<model::Anchor> two(2), one(1);
  struct wordsCase {
    std::vector<model::Anchor> anchors;
    bool tree;
    std::string want;
  };
  // The second case has an anchor but no tree, which shows that the tree is ignored as soon as
  // there is a link.
  std::vector<wordsCase> cases = {
      {two, true, "Comment 4 saved with 2 links to code"},
      {one, false, "Comment 4 saved with 1 link to code"},
      {{}, true, "Comment 4 saved with no links to code"},
      {{}, false, "Comment 4 saved. This screen has no element tree, so no code is linked."},
  };
  for (const auto& c : cases) EXPECT_EQ(savedWords(4, c.anchors, c.tree), c.want);
  EXPECT_EQ(joinedSavedWords(4), "Comment 4 saved. Joined sessions link no comments to code.");
}

TEST(PinBox, StatusDecidesEditingAndReplies) {
  struct boxCase {
    std::string status;
    bool editable, reply;
    std::string held;
  };
  // "handed" is not among the statuses pinBoxOf names, so that row covers its fallback branch.
  std::vector<boxCase> cases = {
      {"open", true, true, ""},
      {"failed", true, true, ""},
      {"working", false, true, "Locked while an agent is working on it. Add a reply instead."},
      {"needs_review", false, true, "Locked after agent review. Add a reply instead."},
      {"resolved", false, false, "Closed comments can't be edited."},
      {"dismissed", false, false, "Closed comments can't be edited."},
      {"handed", false, true, "Locked after handoff. Add a reply instead."},
  };
  // A fixed time makes the ages of the replies independent of when the test runs.
  auto now = *theme::ParseTime("2026-03-07T10:00:00Z");
  for (const auto& c : cases) {
    model::Comment m;
    m.Status = c.status;
    m.Text = "Words";
    // The first reply has no author and is 30 seconds old, so it gets "Unknown" and a time. The
    // second has a time that can't be parsed, so its When must stay empty.
    m.Thread = {{"", "**Bold** reply", "2026-03-07T09:59:30Z"}, {"Bo", "Later", "not a time"}};
    auto b = pinBoxOf(now, m);
    EXPECT_EQ(b.Editable, c.editable) << c.status;
    EXPECT_EQ(b.CanReply, c.reply) << c.status;
    EXPECT_EQ(b.Held, c.held) << c.status;
    ASSERT_EQ(b.Replies.size(), 2u);
    EXPECT_EQ(b.Replies[0].Author, "Unknown");
    EXPECT_FALSE(b.Replies[0].When.empty());
    EXPECT_EQ(b.Replies[1].When, "");
  }
}

// A reply the shared session has not taken yet follows the thread, as in the
// comments panel: its writer and "Waiting to be sent" in place of its time.
TEST(PinBox, RepliesThatWaitToBeSentFollowTheThread) {
  model::Comment m;
  m.Status = "open";
  m.Thread = {{"Ann", "First", "2026-03-07T09:59:30Z"}};
  // The waiting reply has a valid time of its own, which shows that the waiting words replace it.
  // Its bold marks must be gone from the text.
  const std::vector<model::ThreadEntry> waiting = {{"Bo", "**Still** here", "2026-03-07T09:59:50Z"}};
  auto b = pinBoxOf(*theme::ParseTime("2026-03-07T10:00:00Z"), m, waiting);
  ASSERT_EQ(b.Replies.size(), 2u);
  EXPECT_EQ(b.Replies[0].Text, "First");
  EXPECT_EQ(b.Replies[1].Author, "Bo");
  EXPECT_EQ(b.Replies[1].When, "Waiting to be sent");
  EXPECT_EQ(b.Replies[1].Text, "Still here");
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

TEST_F(ShellTest, TwelvePhotosForAnEmptyComposerKeepTenAndSayTheLimit) {
  auto q = base::testing::ShellQuote;
  std::string dir = tmp_ / "photos";
  // A failed convert exits the subshell, so "made" is printed only when all twelve pictures exist.
  auto made = base::testing::Run("mkdir -p " + q(dir) + " && cd " + q(dir) +
                                 " && for i in $(seq 1 12); do convert -size 12x7 xc:red p$i.png || exit 1; done"
                                 " && echo made");
  ASSERT_EQ(made.Stdout, "made\n");
  std::vector<std::string> paths;
  for (int i = 1; i <= 12; ++i) paths.push_back(dir + "/p" + std::to_string(i) + ".png");

  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto* cv = h.ws().canvasNamed("map");
  ASSERT_NE(cv, nullptr);
  std::string key = mapFrameOf(*p, kFrame);
  cv->FitFrames({key});
  // The clock moves on by 30 times 50 ms, or 1.5 seconds, before the frame's place on the screen
  // is read.
  for (int i = 0; i < 30; ++i) h.Advance(std::chrono::milliseconds(50));
  auto [found, r] = cv->FrameOnScreen(key);
  ASSERT_TRUE(found);
  cv->SetCommentMode(true);
  ASSERT_TRUE(cv->CommentAt(r.X + r.W / 2, r.Y + r.H / 2));
  auto photos = h.ws().reviewPanes().composerPhotos("map");
  EXPECT_EQ(photos.Most, 10);
  ASSERT_TRUE(photos.Files);
  EXPECT_FALSE(photos.Choose);  // no chooser from this host
  // All twelve go in one call to a composer that holds none, so ten fit and two are left over.
  photos.Files(paths);
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !h.ws().notice.empty(); }, "the photo words"));
  EXPECT_EQ(h.ws().notice, "A comment holds at most 10 photos.");
  EXPECT_EQ(h.ws().noticeIn, "map") << "said in the pane whose composer refused";
  // A FIFO is no photo: the model's refusal is said as a sentence of its own.
  std::string fifo = dir + "/pipe.png";
  // The name ends in .png, so the refusal must come from the kind of file and not from its
  // extension.
  ASSERT_EQ(base::testing::Run("mkfifo " + q(fifo) + " && echo made").Stdout, "made\n");
  // The earlier notice is cleared first, or the wait below would end at once on the old words.
  h.ws().say("");
  photos.Files({fifo});
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !h.ws().notice.empty(); }, "the refusal"));
  // The file is named pipe.png, but the notice begins with a capital because it is shown as a
  // sentence.
  EXPECT_EQ(h.ws().notice, "Pipe.png couldn't be read: it isn't a file");
  EXPECT_EQ(h.ws().noticeIn, "map");
}

}  // namespace
}  // namespace tandrel::ui::shell
