/*
 * Checks the words for deletions first as pure functions on hand-made data, then through a running
 * shell. The DeleteWords tests feed counts, names and statuses to the functions of delete.h and
 * compare titles, bodies and notices. The ShellTest tests land a small shop project, write
 * comments or use the sidebar's actions, and follow the path askDelete, the pending `deleting`,
 * deleteNow, run and the notice. Comments are written and deletions run over several frames, so
 * those tests wait for each result before they go on.
 */
#include "ui/shell/review/delete.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Builds a snapshot from pairs of id and number. The view is filled through its own pointer before
// the snapshot takes it; every other field keeps its default.
app::Snapshot withComments(std::vector<std::pair<std::string, int64_t>> list) {
  auto v = std::make_shared<store::ProjectView>();
  for (auto& [id, n] : list) {
    store::CommentView c;
    c.ID = id;
    c.Number = n;
    v->Comments.push_back(c);
  }
  app::Snapshot s;
  s.View = v;
  return s;
}

TEST(DeleteWords, CountTheCommentsAndTheirTaskFiles) {
  auto snap = withComments({{"c1", 12}, {"c2", 0}, {"c3", 3}});
  struct wordsCase {
    std::vector<std::string> ids;
    int64_t files;
    std::string title, body;
  };
  // A lone comment is named by its number, and one numbered 0 becomes "this comment". A single
  // file is "its" only when a single comment goes: c1 with 1 file says "Its task file", while c1
  // and c3 with 1 file say "1 task file". No files leaves the body empty.
  std::vector<wordsCase> cases = {
      {{"c1"}, 3, "Delete comment 12?", "3 task files move to the Trash."},
      {{"c1"}, 1, "Delete comment 12?", "Its task file moves to the Trash."},
      {{"c1"}, 0, "Delete comment 12?", ""},
      {{"c2"}, 0, "Delete this comment?", ""},
      {{"c1", "c3"}, 1, "Delete 2 comments?", "1 task file moves to the Trash."},
      {{"c1", "c2", "c3"}, 2, "Delete 3 comments?", "2 task files move to the Trash."},
  };
  for (const auto& c : cases) {
    auto [title, body] = deleteWords(c.ids, c.files, snap);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(body, c.body) << c.title;
  }
}

// What the confirmation says it takes, as the pick the sidebar hands over
// is turned into it.
TEST(DeleteWords, WhatPickedJourneysTake) {
  app::MapIndex index;
  app::IndexJourney j;
  j.ID = "j1";
  j.Name = "Shop → Pay";
  // The arrow at the front must go, and the curly quotes inside must turn straight, because the
  // sentence puts its own curly quotes around the name.
  j.Short = "→ Pay “now”";
  index.Journeys.push_back(j);
  // The map holds a position in Journeys, so both must be filled together; 0 is the journey just
  // pushed.
  index.byID["j1"] = 0;
  struct Case {
    std::vector<std::string> sections, journeys;
    size_t ids;
    std::string want;
  };
  // `ids` counts the picked journey too, so 3 speaks of 2 others and 1201 of 1,200. A total of 1
  // leaves nothing to add, even for a whole section. An unknown journey or two sections also give
  // an empty string, which leaves the question to its own words.
  const Case cases[] = {
      {{}, {"j1"}, 3, "“Pay \"now\"” and the 2 journeys going on from it."},
      {{}, {"j1"}, 2, "“Pay \"now\"” and the 1 journey going on from it."},
      {{}, {"j1"}, 1201, "“Pay \"now\"” and the 1,200 journeys going on from it."},
      {{"Checkout"}, {}, 4, "Every journey in Checkout."},
      {{"Checkout"}, {}, 1, ""},
      {{}, {"j1"}, 1, ""},
      {{}, {"unknown"}, 3, ""},
      {{"A", "B"}, {}, 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(journeysWhat(index, sidebar::JourneyPick{c.sections, c.journeys}, c.ids), c.want);
  }
  // The index holds a copy of `j`, so this change reaches only the call below. The limit is in
  // bytes, as size() counts them: 60 letters must come down to 51 or fewer.
  j.Short = std::string(60, 'a');
  EXPECT_LE(journeyName(j).size(), 48u + 3);
}

TEST(DeleteWords, NameJourneysAndTheCommentsThatStay) {
  app::MapIndex index;
  app::IndexJourney j;
  j.ID = "j1";
  j.Name = "Shop → Checkout";
  // The spaces before the arrow are dropped along with it, and the name comes from Short, not from
  // the longer Name.
  j.Short = "  → Checkout";
  index.Journeys.push_back(j);
  index.byID["j1"] = 0;
  EXPECT_EQ(journeyName(j), "Checkout");
  EXPECT_EQ(sectionWhat("Shop"), "Every journey in Shop.");
  EXPECT_EQ(sectionWhat(" "), "Every journey in the section with no title.");
  EXPECT_EQ(sectionWhat(""), "Every journey in the section with no title.");
  struct wordsCase {
    std::vector<std::string> ids;
    std::string what;
    int64_t comments;
    std::string title, body;
  };
  // One id is quoted by name; j2 isn't in the index, which does no harm since two ids are only
  // counted. Text given as `what` comes first in the body, and the sentence about comments follows
  // after a space, or is left out when there are none.
  std::vector<wordsCase> cases = {
      {{"j1"}, "", 0, "Delete “Checkout”?", ""},
      {{"j1", "j2"}, "", 1, "Delete 2 journeys?", "The comment on them stays."},
      {{"j1"}, "", 1200, "Delete “Checkout”?", "The 1,200 comments on it stay."},
      {{"j1", "j2"}, "Every journey of Shop goes.", 2, "Delete 2 journeys?",
       "Every journey of Shop goes. The 2 comments on them stay."},
  };
  for (const auto& c : cases) {
    auto [title, body] = journeysWords(index, c.ids, c.what, c.comments);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(body, c.body);
  }
}

TEST(DeleteWords, SayWhatTheDeletionDid) {
  base::Status ok;
  base::Status failed = base::Fail(base::Error("disk full"));
  // The braces hold the comments deleted, the files moved and the names of the files that stayed.
  // A notice of one sentence has no full stop at its end, while one of several closes each of
  // them.
  EXPECT_EQ(deletedWords({3, 2, {"c3.md"}}, ok),
            "Deleted 3 comments. 2 task files moved to the Trash. 1 file couldn't move to the Trash, and stays in "
            "agents/tasks.");
  EXPECT_EQ(deletedWords({1, 0, {}}, ok), "Deleted 1 comment");
  // With no comments deleted, the notice opens with the files that stayed instead of a count of
  // zero.
  EXPECT_EQ(deletedWords({0, 0, {"a.md", "b.md"}}, ok),
            "2 files couldn't move to the Trash, and stay in agents/tasks");
  // Only the start is compared where a deletion failed.
  EXPECT_TRUE(deletedWords({}, failed).starts_with("Couldn't delete it all: "));
  EXPECT_EQ(journeysDeletedWords({0, 0}, ok), "Those journeys were gone already");
  EXPECT_EQ(journeysDeletedWords({2, 0}, ok), "Deleted 2 journeys");
  EXPECT_TRUE(journeysDeletedWords({0, 0}, failed).starts_with("Couldn't delete the journeys: "));
  // A deletion that stopped halfway first tells what went, then that the rest failed.
  EXPECT_TRUE(journeysDeletedWords({1, 0}, failed).starts_with("Deleted 1 journey. Couldn't delete them all: "));
  EXPECT_EQ(boardsDeletedWords(0, ok), "Deleted 0 boards");
  EXPECT_EQ(boardsDeletedWords(1, ok), "Deleted the board");
  EXPECT_EQ(boardsDeletedWords(2400, ok), "Deleted 2,400 boards");
}

TEST_F(ShellTest, DeletingCommentsCountsTheTaskFilesTheTrashRefused) {
  std::vector<std::string> trashed;
  std::string refuse;
  std::vector<std::string> revealed;
  Options opts;
  // Takes the place of the Trash: it records the path and removes the file, or fails for the file
  // named in `refuse`. It holds references to locals, which are declared before the harness and so
  // outlive it.
  opts.Trash = [&](std::string_view path) -> base::Status {
    // Every string ends with the empty one, so without the first check each file would be refused
    // while `refuse` is still unset.
    if (!refuse.empty() && std::string_view(path).ends_with(refuse)) return base::Fail(base::Error("trash is full"));
    trashed.emplace_back(path);
    std::filesystem::remove(std::filesystem::path(path));
    return {};
  };
  opts.RevealFolder = [&](std::string_view dir) { revealed.emplace_back(dir); };
  ShellHarness h(tmp_, opts);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 3);
  testing::WaitForComments(h, *p, 3);
  bool written = false;
  // Only two of the three comments get task files, so the counts of comments and files differ
  // further on. A true Status means success, and the message is read only when the check fails.
  p->tasks().WriteTasks({ids[0], ids[1]}, [&](app::TasksWritten, base::Status err) {
    EXPECT_TRUE(err) << err.error().Message();
    written = true;
  });
  // Waits for the callback as well as for the count of 2, since the question below states that
  // count.
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return written && p->comments().TaskFiles(ids) == 2; }, "the task files"));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(p->tasks().TasksDir()))
    if (e.path().extension() == ".md") files.push_back(e.path().filename().string());
  ASSERT_EQ(files.size(), 2u);
  // Directory order is unspecified, so either file may be the one refused; the counts come out the
  // same. It can be set only now, as the names aren't known earlier.
  refuse = files[0];

  // "c_gone" belongs to no comment: it is dropped here, and the others keep their order.
  h.ws().reviewPanes().askDelete({ids[0], "c_gone", ids[1], ids[2]});
  ASSERT_TRUE(h.ws().reviewPanes().deleting);
  EXPECT_EQ(h.ws().reviewPanes().deleting->ids, (std::vector<std::string>{ids[0], ids[1], ids[2]}));
  auto q = h.ws().reviewPanes().deleteNow(*p);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->title, "Delete 3 comments?");
  EXPECT_EQ(q->body, "2 task files move to the Trash.");
  h.ws().reviewPanes().deleting.reset();  // Delete drops the confirmation before the deletion runs
  q->run();
  // The outcome arrives after run() returns, so frames are drawn until the notice shows it. Of the
  // 2 files one was refused, which leaves 1 moved and 1 staying.
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return h.ws().notice.starts_with("Deleted"); }, "the outcome"));
  EXPECT_EQ(h.ws().notice,
            "Deleted 3 comments. 1 task file moved to the Trash. 1 file couldn't move to the Trash, and stays in "
            "agents/tasks.");
  ASSERT_TRUE(h.ws().noticeAct);
  EXPECT_EQ(h.ws().noticeAct->label, "Show in Folder");
  h.ws().noticeAct->act();
  EXPECT_EQ(revealed, std::vector<std::string>{p->tasks().TasksDir()});
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(p->tasks().TasksDir()) / refuse));  // never removed another way
}

TEST_F(ShellTest, AConfirmationShrinksAsItsCommentsGoAndDropsWithTheProject) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 2);
  testing::WaitForComments(h, *p, 2);
  h.ws().reviewPanes().askDelete(ids);
  // Deletes the first comment behind the open confirmation's back, through the project's writes
  // and not the question.
  ASSERT_TRUE(p->writes()->DeleteComments(base::Background(), {ids[0]}, testing::Person()));
  testing::WaitForComments(h, *p, 1);
  // deleteNow compares the pending ids with the comments that remain, so two ids shrink to one and
  // the title turns to the singular.
  auto q = h.ws().reviewPanes().deleteNow(*p);
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->title.starts_with("Delete comment ")) << q->title;
  EXPECT_EQ(h.ws().reviewPanes().deleting->ids, std::vector<std::string>{ids[1]});
  // A confirmation belongs to one project. When the paths differ, deleteNow gives no question and
  // also clears the pending one.
  h.ws().reviewPanes().deleting->project = "/elsewhere";
  EXPECT_FALSE(h.ws().reviewPanes().deleteNow(*p));
  EXPECT_FALSE(h.ws().reviewPanes().deleting);
}

TEST_F(ShellTest, TheSidebarsPicksAskToDeleteTheirJourneysAndThoseGoingOnFromThem) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  sidebar::Actions act = h.ws().mapPanes().sidebar.sideActions(*p);
  ASSERT_TRUE(act.OnDeleteJourneys) << "a project of one's own offers deletion";
  struct Case {
    std::string name;
    sidebar::JourneyPick pick;
    size_t ids;
    std::string what, title;
  };
  // `ids` is the full number of journeys that go, with those going on from the picked one. A
  // section picked together with a journey has no single phrase, so `what` stays empty and the
  // title only counts.
  const std::vector<Case> cases = {
      {"a journey with the two going on from it", {{}, {"scenario/home"}}, 3,
       "“Home” and the 2 journeys going on from it.", "Delete 3 journeys?"},
      {"a whole section", {{"Shop"}, {}}, 3, "Every journey in Shop.", "Delete 3 journeys?"},
      {"the last of a way", {{}, {"typed/home/cart/pay"}}, 1, "", "Delete “Pay”?"},
      {"a section and a journey", {{"Account"}, {"typed/home/cart/pay"}}, 2, "", "Delete 2 journeys?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared each time, so that a question left by the previous case can't pass for this one.
    h.ws().reviewPanes().deleting.reset();
    act.OnDeleteJourneys(c.pick);
    ASSERT_TRUE(h.ws().reviewPanes().deleting);
    EXPECT_EQ(h.ws().reviewPanes().deleting->journeys.size(), c.ids);
    EXPECT_EQ(h.ws().reviewPanes().deleting->what, c.what);
    auto q = h.ws().reviewPanes().deleteNow(*p);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->title, c.title);
    // The body may go on after `what`, so only its beginning is compared.
    EXPECT_TRUE(q->body.starts_with(c.what)) << q->body;
  }
  // Nothing known picked: no question.
  h.ws().reviewPanes().deleting.reset();
  act.OnDeleteJourneys({{}, {"gone/journey"}});
  EXPECT_FALSE(h.ws().reviewPanes().deleting);
}

TEST_F(ShellTest, TheDemoOffersNoDeletionsNorBoardChanges) {
  Options o;
  o.Resources = testing::DemoResources(tmp_);
  ShellHarness h(tmp_, o);
  h.app().OpenDemo();
  // The demo opens through the loop, so the project is read only once the app says it is in it.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().inDemo(); }, "the demo"));
  auto p = h.app().ctl().Project();
  sidebar::Actions act = h.ws().mapPanes().sidebar.sideActions(*p);
  // An action that isn't offered is an empty callback, which tests as false.
  EXPECT_FALSE(act.OnDeleteJourneys);
  EXPECT_FALSE(act.OnNewBoard);
  EXPECT_FALSE(act.OnRenameBoard);
  EXPECT_FALSE(act.OnDeleteBoard);
  EXPECT_TRUE(act.OnBoard) << "its boards still open";
}

// Delete takes the keyboard when the question first shows, and only then:
// a person who moves on is not pulled back on the next frame.
TEST_F(ShellTest, DeleteTakesTheKeyboardOnceWhenTheQuestionShows) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  auto ids = testing::WriteComments(*p, "and1/and1-l1/after", 1);
  testing::WaitForComments(h, *p, 1);
  // Looks the focus up afresh on each call, and gives an empty label when nothing has it.
  auto focusedLabel = [&] {
    const fw::Node* n = h.ui().tree().FocusedNode();
    return n ? fw::testing::Describe(*n).label : std::string();
  };
  h.ws().reviewPanes().askDelete(ids);
  h.Frame();
  ASSERT_TRUE(h.ui().Find("delete-ask"));
  EXPECT_EQ(focusedLabel(), "Delete");
  // The person moves to Cancel; the next frames leave the keyboard there.
  const fw::Node* cancel = h.ui().tree().Find("delete-ask-cancel");
  // The focus goes to the first child of the named node, so there must be one before front() is
  // called.
  ASSERT_TRUE(cancel && !cancel->children.empty());
  h.ui().tree().Focus({cancel->children.front()->id});
  h.Frame();
  h.Frame();
  EXPECT_EQ(focusedLabel(), "Cancel");
  // The question must still be open, or the focus staying on Cancel would prove nothing about
  // later frames.
  ASSERT_TRUE(h.ws().reviewPanes().deleting);
}

}  // namespace
}  // namespace tandrel::ui::shell
