// Deleting comments with their task files and pictures, and whole journeys
// with their walks, runs and blobs, on a landed run in a real repository.
#include "app/capture/capturing.h"
#include "app/review/delete.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/live/mirror.h"
#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/root/project.h"
#include "app/testing/comments.h"
#include "base/testing/programs.h"
#include "store/capture/project_view.h"
#include "store/collab/comments.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first because a file stream doesn't create them. The stream is a
// temporary that closes at the end of its statement, so the file is complete on return.
void writeAt(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The id line ties a file to its comment; the file's name does not hold the comment's id.
std::string taskText(std::string_view id, std::string_view status) {
  return "---\nid: " + std::string(id) + "\nstatus: " + std::string(status) + "\n---\nThe task.\n";
}

class DeleteTest : public testing::CommentModelTest {
 protected:
  // Waits for the save, so the returned comment has the ID that the task files need.
  model::Comment SaveOn(std::string_view text) {
    CommentDraft d;
    d.FrameID = FrameOf("s1");
    d.Text = std::string(text);
    return AddAndWait(d);
  }
  // Moves the clock until the task watch's state satisfies pred.
  void WatchUntil(const std::function<bool()>& pred, std::string_view what) {
    // The clock moves two seconds per check, and only while something is waiting on it. A failed
    // ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(loop_.RunUntil(
        [&] {
          if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(2));
          return pred();
        },
        what));
  }
  // Turns the callback into a return value. The Ok that out starts with means nothing by itself:
  // Wait has to see done before the result is read.
  std::pair<CommentsDeleted, base::Status> Delete(const std::vector<std::string>& ids, removeFunc remove) {
    bool done = false;
    std::pair<CommentsDeleted, base::Status> out{{}, base::Ok()};
    app_->Project()->comments().DeleteComments(ids, std::move(remove), [&](CommentsDeleted d, base::Status st) {
      out = {d, st};
      done = true;
    });
    Wait(done, "the comments' deletion");
    return out;
  }
  std::pair<JourneysDeleted, base::Status> DeleteJourneys(const std::vector<std::string>& ids) {
    bool done = false;
    std::pair<JourneysDeleted, base::Status> out{{}, base::Ok()};
    app_->Project()->comments().DeleteJourneys(ids, [&](JourneysDeleted d, base::Status st) {
      out = {d, st};
      done = true;
    });
    Wait(done, "the journeys' deletion");
    return out;
  }
  std::set<std::string> CommentIDs() {
    auto rows = store::ListComments(base::Background(), *app_->Project()->Store(), {});
    EXPECT_TRUE(rows) << rows.error().Message();
    std::set<std::string> out;
    // A failed read has already been reported above and gives an empty set here, instead of
    // reading rows that aren't there.
    for (const auto& c : rows ? *rows : std::vector<model::Comment>{}) out.insert(c.ID);
    return out;
  }
};

// The third comment is the control: its task file and picture have to survive the deletion of the
// other two.
TEST_F(DeleteTest, CommentsTakeTheirTaskFilesAndPicturesToTheTrash) {
  Project& p = Landed();
  model::Comment a = SaveOn("Fix the total"), b = SaveOn("Second"), kept = SaveOn("Stays");
  const fs::path dir = repo_ + "/agents/tasks";
  // The earlier version of a task carries ".done-1" after the same stem, and pictures follow the
  // stem of their own file. So a has two task files with three pictures, and b one file without
  // any.
  writeAt(dir / "1-fix.md", taskText(a.ID, "open"));
  writeAt(dir / "1-fix.done-1.md", taskText(a.ID, "done"));
  writeAt(dir / "images/1-fix.png", "picture");
  writeAt(dir / "images/1-fix.photo-1.png", "photo");
  writeAt(dir / "images/1-fix.done-1.png", "earlier picture");
  writeAt(dir / "2-second.md", taskText(b.ID, "open"));
  writeAt(dir / "3-stays.md", taskText(kept.ID, "open"));
  writeAt(dir / "images/3-stays.png", "kept picture");
  // The watch has to know these tasks first. Otherwise the later checks that they are gone would
  // pass without the deletion having done anything.
  WatchUntil([&] { return p.tasks().TaskFor(a.ID) && !p.tasks().HistoryFor(a.ID).empty() && p.tasks().TaskFor(b.ID); }, "the tasks");
  // Two files for a, current and earlier, plus one for b.
  EXPECT_EQ(p.comments().TaskFiles({a.ID, b.ID}), 3);
  EXPECT_EQ(p.comments().TaskFiles({"c_unknown"}), 0);

  // The trash takes everything but one photo.
  std::vector<std::string> asked;
  // Notes each path before answering, so the refused photo is in the list too. The other files are
  // really removed, as a move to the trash would do.
  auto remove = [&](std::string_view path) -> base::Status {
    asked.emplace_back(path);
    if (path.ends_with("1-fix.photo-1.png")) return base::Fail(base::Error("the trash is read-only"));
    fs::remove(fs::path(path));
    return base::Ok();
  };
  auto [out, st] = Delete({a.ID, b.ID, "c_unknown"}, remove);
  ASSERT_TRUE(st) << st.error().Message();
  // Two comments, since the unknown id adds none and causes no error. All three task files moved,
  // even the one whose photo was refused, and that photo is named relative to the tasks folder.
  EXPECT_EQ(out, (CommentsDeleted{2, 3, {"images/1-fix.photo-1.png"}}));
  const std::string d = dir.string() + "/";
  // Pins the order: ids as given, the current file before the earlier one, and each file's
  // pictures before the file itself.
  EXPECT_EQ(asked, (std::vector<std::string>{d + "images/1-fix.photo-1.png", d + "images/1-fix.png", d + "1-fix.md",
                                             d + "images/1-fix.done-1.png", d + "1-fix.done-1.md",
                                             d + "2-second.md"}));
  EXPECT_EQ(CommentIDs(), std::set<std::string>{kept.ID});
  // The maps are already updated when the callback runs, so the clock need not move again.
  EXPECT_FALSE(p.tasks().TaskFor(a.ID));
  EXPECT_TRUE(p.tasks().HistoryFor(a.ID).empty());
  EXPECT_EQ(p.comments().TaskFiles({a.ID, b.ID}), 0);
  EXPECT_TRUE(p.tasks().TaskFor(kept.ID));
  EXPECT_TRUE(fs::exists(dir / "3-stays.md"));
  EXPECT_TRUE(fs::exists(dir / "images/3-stays.png"));
}

// In each case the comment goes, whatever stands where the tasks folder should be. An error
// concerns the files alone.
TEST_F(DeleteTest, ATasksFolderThatCannotBeReadLeavesOnlyItsFiles) {
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& agents)> make;
    std::string_view err;  // empty: none
  };
  const Case cases[] = {
      {"no tasks folder", [](const fs::path&) {}, ""},
      {"tasks is a file", [](const fs::path& agents) { writeAt(agents / "tasks", "x"); },
       "their task files stay in agents/tasks: agents/tasks in the project is a link or a file, not a folder, so no "
       "task is written there"},
      {"agents links outside",
       [this](const fs::path& agents) {
         writeAt(tmp_ / "outside/tasks/1-a.md", "x");
         fs::create_directory_symlink(tmp_ / "outside", agents);
       },
       "their task files stay in agents/tasks: agents in the project is a link or a file, not a folder, so no task is "
       "written there"},
  };
  Landed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, such as a plain file named tasks, so that make starts
    // without an agents folder.
    fs::remove_all(repo_ + "/agents");
    c.make(repo_ + "/agents");
    model::Comment gone = SaveOn("Gone");
    int asked = 0;
    auto [out, st] = Delete({gone.ID}, [&](std::string_view) {
      ++asked;
      return base::Ok();
    });
    // Comments is 1 even in the cases with an error, because the store deletes before the folder
    // is looked at.
    EXPECT_EQ(out, (CommentsDeleted{1, 0, {}}));
    EXPECT_EQ(st ? "" : st.error().Message(), c.err);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(CommentIDs().contains(gone.ID));
  }
  // The link was not followed: the file behind it is still there.
  EXPECT_TRUE(fs::exists(tmp_ / "outside/tasks/1-a.md"));
}

TEST_F(DeleteTest, JourneysGoWithTheirWalksRunsAndBlobs) {
  Project& p = Landed();
  auto snap = p.Snapshot();
  ASSERT_TRUE(snap.View);
  std::vector<std::string> ids;
  // The ids are copied out now, as the view will no longer list these journeys after the deletion.
  for (const auto& j : snap.View->Journeys) ids.push_back(j.ID);
  ASSERT_FALSE(ids.empty());
  ASSERT_FALSE(snap.View->Runs.empty());

  // Unknown ids remove nothing and sweep nothing.
  auto [none, none_st] = DeleteJourneys({"j_unknown"});
  ASSERT_TRUE(none_st) << none_st.error().Message();
  EXPECT_EQ(none, (JourneysDeleted{0, 0}));

  auto [out, st] = DeleteJourneys(ids);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(out.Journeys, std::ssize(ids));
  EXPECT_GT(out.Freed, 0);
  // The flag is cleared in the same posted callback that calls done, and before it, so it is
  // already false here.
  EXPECT_FALSE(p.comments().deleting);
  // Earlier reloads may still land first; the deletion's own one empties the map.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Snapshot().View && p.Snapshot().View->Journeys.empty(); }, "the reload"));
  auto after = p.Snapshot();
  EXPECT_TRUE(after.View->Runs.empty());
  EXPECT_TRUE(after.View->Frames.empty());
}

// The cases with two reasons at once pin which one is told: a capture or a walk comes before a
// deletion under way.
TEST_F(DeleteTest, JourneyDeletionsWaitForWhatUsesTheRuns) {
  Project& p = Landed();
  struct Case {
    std::string_view name;
    bool capture, deleting;
    std::string_view why;
    bool walking = false;
  };
  const Case cases[] = {
      {"nothing runs", false, false, ""},
      {"a capture runs", true, false, kCaptureRunning},
      {"a capture runs during a deletion", true, true, kCaptureRunning},
      {"a deletion runs", false, true, kDeletingJourneys},
      {"a walk by hand runs", false, false, kWalkRunning, true},
      {"a walk by hand runs during a deletion", false, true, kWalkRunning, true},
  };
  const size_t journeys = p.Snapshot().View->Journeys.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags are set by hand, so no real capture, walk or deletion has to run.
    p.capturing().Capture.Running = c.capture;
    p.comments().deleting = c.deleting;
    Mirror(p).Running = c.walking;
    EXPECT_EQ(p.comments().DeleteWaits(), c.why);
    // With nothing in the way the call below would really delete the journey, so this case ends
    // here.
    if (c.why.empty()) continue;
    // Refused at once, before any worker.
    bool called = false;
    p.comments().DeleteJourneys({p.Snapshot().View->Journeys[0].ID}, [&](JourneysDeleted d, base::Status st) {
      called = true;
      EXPECT_EQ(d, JourneysDeleted{});
      EXPECT_EQ(st ? "" : st.error().Message(), c.why);
    });
    // No loop runs between the call and this check, so the refusal has to reach the callback
    // before DeleteJourneys returns.
    EXPECT_TRUE(called);
  }
  p.capturing().Capture.Running = false;
  p.comments().deleting = false;
  Mirror(p).Running = false;
  // Lets work that is already queued run, so a deletion started in spite of a refusal has a chance
  // to show in the count.
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Snapshot().View->Journeys.size(), journeys);
}

TEST_F(DeleteTest, ClosingDuringAJourneyDeletionCallsNobodyBack) {
  Project& p = Landed();
  std::vector<std::string> ids;
  for (const auto& j : p.Snapshot().View->Journeys) ids.push_back(j.ID);
  bool called = false;
  p.comments().DeleteJourneys(ids, [&](JourneysDeleted, base::Status) { called = true; });
  // The flag is set before the worker starts, so a second deletion is refused from this moment on.
  EXPECT_TRUE(p.comments().deleting);
  EXPECT_EQ(p.comments().DeleteWaits(), kDeletingJourneys);
  app_->CloseProject();
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->Project() == nullptr; }, "the close"));
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(60));
  // The project is gone from the app before its work has ended, so the test waits for the closing
  // too, for at most 60 seconds.
  app_->waitClosing(ctx);
  cancel();
  // Runs whatever the worker posted. The posted callback finds the project closed or gone and
  // leaves before it reaches done.
  loop_.RunUntilIdle();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tandrel::app
