/*
 * Drives the application model the way the window does, with loop_ taking the part of the UI
 * thread. A typical test makes a git repository in a temporary folder, opens it, and runs the loop
 * until work done on other threads has been posted back and shows in the model. Project tests then
 * follow the Version counter, which starts at 1 and goes up with each load shown. Tests that
 * change or delete a closed project's store from outside wait for its close first, and those that
 * read saved files wait for the saves. A few tests at the start and near the end need no running
 * model and check plain functions on made-up data.
 */
#include "app/root/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/user/user.h"
#include "store/actors.h"

#include "app/root/saves.h"
#include "app/testing/fixtures.h"
#include "app/testing/held_write.h"
#include "app/testing/project_fixtures.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
using testing::MakeRepo;
using testing::ModelTest;
using testing::OpenTest;
using testing::ProjectTest;
namespace fs = std::filesystem;

// The quoted path may itself hold a quote, so the first one after the opening quote can't be taken
// as its end, and quotes on a later line of the message must not count. An empty path and a
// message of another kind both fall back to the folder given.
TEST(DubiousPath, TakesThePathGitPrinted) {
  struct Case {
    std::string_view message, want;
  };
  const Case cases[] = {
      {"fatal: detected dubious ownership in repository at '/r/a b'\nTo add an exception", "/r/a b"},
      {"fatal: detected dubious ownership in repository at '/r/it's'\nmore 'quoted'", "/r/it's"},
      {"fatal: detected dubious ownership in repository at ''", "/given"},
      {"fatal: something else", "/given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(dubiousPath(c.message, "/given"), c.want);
  }
  // An exit status means git did start, so this is not a missing git. The next error is recognised
  // although it is wrapped in another one.
  EXPECT_FALSE(gitMissing(base::Error("git rev-parse: exit status 128")));
  auto missing = gitMissing(base::Errorf("git rev-parse: %w", base::Error("exec: \"git\": executable file not found in $PATH")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Words, "Git can't run on this computer.");
}

// Folders are compared by what they are on disk, not by their spelling: a link and a path through
// ".." both lead to the same object. A path that doesn't exist is not even the same as itself,
// since both sides have to exist.
TEST(SameFolder, ComparesTheFileSystemObject) {
  base::testing::TempDir tmp;
  fs::create_directories(tmp / "a/b");
  fs::create_directory_symlink(tmp / "a", tmp / "link");
  struct Case {
    std::string x, y;
    bool same;
  };
  const Case cases[] = {
      {tmp / "a", tmp / "a", true},        {tmp / "a", tmp / "link", true},
      {tmp / "a", tmp / "a/b/..", true},   {tmp / "a", tmp / "a/b", false},
      {tmp / "missing", tmp / "missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x + " " + c.y);
    EXPECT_EQ(sameFolder(c.x, c.y), c.same);
  }
}

// The sub-folder comes first and the top folder second, and both must lead to the same root, store
// and recents entry.
TEST_F(OpenTest, OpensTheRepositoryOfAFolderOrItsSubFolder) {
  std::string repo = tmp_ / "shop";
  std::string root = MakeRepo(repo);
  App& app = NewApp();
  for (std::string path : {repo + "/src", repo}) {
    SCOPED_TRACE(path);
    // Holding the earlier project keeps it alive after the model lets go of it, so it can still be
    // asked whether it closed. It is null on the first turn.
    auto before = app.Project();
    // The spaces around the path must be trimmed, or no such folder would be found.
    OpenAndWait("  " + path + " ");
    // The same repository opens afresh; the project before closes.
    if (before) {
      EXPECT_NE(app.Project(), before);
      EXPECT_TRUE(before->Closed());
    }
    ASSERT_EQ(app.Err, "");
    ASSERT_NE(app.Project(), nullptr);
    const Project& p = *app.Project();
    EXPECT_EQ(p.RootCommit, root);
    EXPECT_EQ(p.Root, repo);
    EXPECT_EQ(p.Name, "shop");
    // The first load counts as version 1, also for a repository that was opened before: the count
    // belongs to the project object, not to the store.
    EXPECT_EQ(p.Version, 1);
    ASSERT_TRUE(p.Snapshot().View);
    EXPECT_EQ(p.Snapshot().View->Project.Path, repo);
    // The store itself is asked for its count of runs, so the view is checked against the file.
    // The program ends its answer with a line break, hence the one added in the comparison.
    std::string count = base::testing::Run("sqlite3 " + base::testing::ShellQuote(paths::ProjectDB(root)) +
                                           " 'SELECT count(*) FROM runs'").Stdout;
    EXPECT_EQ(std::to_string(p.Snapshot().View->Runs.size()) + "\n", count);
  }
  EXPECT_EQ(app.Recents().size(), 1u);  // the same top folder both times
  EXPECT_EQ(app.Recents()[0].RootCommit, root);
}

// Three cases in which Open must leave things as they are or end cleanly: an open that fails, one
// asked for while another runs, and one of a blank path.
TEST_F(OpenTest, ASecondOpenWhileOneRunsIsIgnored) {
  std::string repo = tmp_ / "shop";
  MakeRepo(repo);
  App& app = NewApp();
  app.Open(tmp_ / "missing");
  ASSERT_TRUE(loop_.RunUntil([&] { return app.Opening.empty(); }, "the failed open"));
  std::string err = app.Err;
  ASSERT_NE(err, "");
  app.Open(repo);
  // Set by hand while the open of the repository is under way. If the next call cleared the error
  // before noticing the running open, this text would be gone.
  app.Err = "shown meanwhile";
  app.Open(tmp_ / "other");  // ignored: it neither starts nor clears the error
  EXPECT_EQ(app.Opening, repo);
  EXPECT_EQ(app.Err, "shown meanwhile");
  ASSERT_TRUE(loop_.RunUntil([&] { return app.Opening.empty(); }, "the open"));
  ASSERT_NE(app.Project(), nullptr);
  EXPECT_EQ(app.Project()->Root, repo);
  // Only spaces: after trimming nothing is left to open, so Opening stays empty and no open
  // starts.
  app.Open("   ");
  EXPECT_EQ(app.Opening, "");
}

// Every failed open must leave the project that is already open in place and running, and say in
// plain words what was wrong. The full reason goes to the error stream, which is captured and
// checked too.
TEST_F(OpenTest, FailuresAreWordedAndKeepTheOpenProject) {
  std::string repo = tmp_ / "shop";
  MakeRepo(repo);
  gitx::testing::WriteFile(tmp_ / "file.txt", "x");
  fs::create_directories(tmp_ / "fresh");
  // A repository without a commit has no root commit, and projects are known by theirs, so it gets
  // words of its own rather than git's.
  gitx::testing::Sh(tmp_ / "fresh", "git init -q .");
  fs::create_directories(tmp_ / "plain");
  App& app = NewApp();
  OpenAndWait(repo);
  auto open = app.Project();
  ASSERT_NE(open, nullptr);
  struct Case {
    std::string path, err, fix;
  };
  const Case cases[] = {
      {tmp_ / "file.txt", "Couldn't open file.txt: " + (tmp_ / "file.txt") + " is not a folder", ""},
      {tmp_ / "missing", "Couldn't open missing: stat " + (tmp_ / "missing") + ": No such file or directory", ""},
      {tmp_ / "fresh", "fresh has no commits yet. Commit once, then open it.", ""},
      {tmp_ / "plain", "plain isn't a git repository. Open the folder of a git checkout.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    OpenAndWait(c.path);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.Err, c.err);
    EXPECT_EQ(app.ErrFix, c.fix);
    EXPECT_TRUE(log.starts_with("app: open " + c.path + ": ")) << log;
    // The same object as before the failures, not the same repository opened again.
    EXPECT_EQ(app.Project(), open);
    EXPECT_FALSE(open->Closed());
  }
}

// The file's bytes unchanged, read in binary. A file that can't be opened gives an empty string,
// not an error.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each case damages the store in another way, opens the folder, checks that the failure is
// explained and the file left alone, then starts afresh and finds the damaged file kept. The cases
// share one store path, so each one clears what the one before left.
TEST_F(OpenTest, ADamagedStoreIsKeptUntilThePersonStartsAfresh) {
  std::string repo = tmp_ / "shop";
  std::string db;
  // A store that opened once, for a page of it to be overwritten.
  ASSERT_NO_FATAL_FAILURE(OpenedOnceAndClosed(repo, &db));
  App& app = *app_;
  // The bytes of a sound store, which three of the cases below write back before damaging them in
  // their own way.
  const std::string good = fileText(db);
  // The malformed case overwrites bytes up to 4095, so the file has to be longer than that.
  ASSERT_GT(good.size(), 4096u);
  struct Case {
    std::string name;
    std::function<void()> damage;
    std::string detail;  // the sqlite words of the detail
  };
  const Case cases[] = {
      {"not a database", [&] { gitx::testing::WriteFile(db, "this is no database"); },
       "file is not a database (code 26)"},
      {"malformed",
       [&] {
         std::string bytes = good;
         // The first 100 bytes are SQLite's file header and stay as they are, so the file is still
         // taken for a database. What follows on the first page is ruined, which gives code 11
         // (malformed) and not code 26 (not a database).
         for (size_t i = 100; i < 4096; ++i) bytes[i] = '\xff';
         gitx::testing::WriteFile(db, bytes);
       },
       "(code 11)"},
      {"a folder in its place", [&] { fs::create_directories(db + "/x"); }, "unable to open database file (code 14)"},
      // Files that SQLite reads, whose tables are not what their migration log says.
      {"a dropped table",
       [&] {
         gitx::testing::WriteFile(db, good);
         base::testing::Run("sqlite3 " + base::testing::ShellQuote(db) + " 'DROP TABLE comments'");
       },
       "no such table: comments (code 1)"},
      {"a migration log out of step",
       [&] {
         gitx::testing::WriteFile(db, good);
         // With these rows gone, the migrations from 20 on count as not yet run. The next open
         // runs them again on tables that already have their columns, and SQLite refuses the
         // second "band".
         base::testing::Run("sqlite3 " + base::testing::ShellQuote(db) +
                            " 'DELETE FROM schema_migrations WHERE version >= 20'");
       },
       "duplicate column name: band (code 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the store together with files named after it, such as a write-ahead log. A log left
    // from the case before could otherwise be applied to the file written next.
    for (const auto& e : fs::directory_iterator(paths::Dir(db))) {
      if (e.path().filename().string().starts_with("project.db")) fs::remove_all(e.path());
    }
    c.damage();
    // A folder has no bytes to compare, so the empty string stands for it and both comparisons
    // further down are skipped.
    const std::string damaged = fs::is_directory(db) ? "" : fileText(db);
    ::testing::internal::CaptureStderr();
    OpenAndWait(repo);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.Project(), nullptr);
    EXPECT_EQ(app.Err, "Tandrel's data for shop is damaged.");
    // The detail names the file first and then gives SQLite's own words, which tell the cases
    // apart; the error above is the same for all of them.
    EXPECT_TRUE(app.ErrDetail.starts_with(db + ": ")) << app.ErrDetail;
    EXPECT_NE(app.ErrDetail.find(c.detail), std::string::npos) << app.ErrDetail;
    EXPECT_EQ(app.ErrFix, "Move the damaged file aside and start afresh. It is kept beside the new one.");
    EXPECT_EQ(app.ErrAside, db);
    // Nothing is touched until the person chooses.
    if (!damaged.empty()) {
      EXPECT_EQ(fileText(db), damaged);
    }
    ::testing::internal::CaptureStderr();
    // Takes no path: it works from what the failed open left in the model, the damaged file and
    // the folder it was found for.
    app.StartAfresh();
    ASSERT_TRUE(loop_.RunUntil([&] { return app.Opening.empty(); }, "the fresh open"));
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(app.Project(), nullptr) << app.Err;
    EXPECT_EQ(app.ErrAside, "");
    // Exactly one file must have been moved aside: none would mean the damaged data was lost.
    int kept = 0;
    for (const auto& e : fs::directory_iterator(paths::Dir(db))) {
      std::string name = e.path().filename().string();
      if (!name.starts_with("project.db.damaged-")) continue;
      ++kept;
      // The person is told where it was kept.
      EXPECT_EQ(app.AsideKept, e.path().string());
      if (!damaged.empty()) {
        EXPECT_EQ(fileText(e.path().string()), damaged);
      }
      fs::remove_all(e.path());
    }
    EXPECT_EQ(kept, 1);
    app.CloseProject();
    // The close runs on a worker and still has the store open. The next case deletes these files,
    // so it must not begin before the close has ended.
    app.waitClosing(base::Background());
    loop_.RunUntilIdle();
  }
  // Without a damaged store to set aside, starting afresh does nothing.
  app.StartAfresh();
  EXPECT_EQ(app.Opening, "");
}

// Each close gets a worker of its own, and finished ones are dropped when another close starts.
// Without that, these six rounds would leave six of them.
TEST_F(OpenTest, ClosedProjectsLeaveNoFinishedCloseWorkersBehind) {
  std::string repo = tmp_ / "shop";
  MakeRepo(repo);
  App& app = NewApp();
  for (int i = 0; i < 6; ++i) {
    OpenAndWait(repo);
    ASSERT_NE(app.Project(), nullptr) << app.Err;
    app.CloseProject();
    app.waitClosing(base::Background());
  }
  // The last close's worker, and at most one ending as it began.
  EXPECT_LE(app.closers(), 2u);
}

// A name with a quote in it must reach git whole, a link opens as the folder it leads to, and a
// bare repository, which has no working files, is refused.
TEST_F(OpenTest, OddlyNamedLinkedAndBareFoldersGetWhatGitSaysOfThem) {
  std::string odd = tmp_ / "it's a shop";
  std::string odd_root = MakeRepo(odd);
  std::string real = tmp_ / "real";
  std::string real_root = MakeRepo(real);
  fs::create_directory_symlink(real, tmp_ / "link");
  gitx::testing::Sh(tmp_.Path(), "git init -q --bare bare.git");
  App& app = NewApp();
  struct Case {
    std::string path, root, root_commit, err;  // err empty: it opens at root
  };
  const Case cases[] = {
      {odd, odd, odd_root, ""},
      {tmp_ / "link", real, real_root, ""},
      {tmp_ / "bare.git", "", "", "Git couldn't read bare.git."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    OpenAndWait(c.path);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.Err, c.err);
    // A refused folder has no project of its own to check; the one still open belongs to the case
    // before.
    if (!c.err.empty()) continue;
    ASSERT_NE(app.Project(), nullptr);
    EXPECT_EQ(app.Project()->Root, c.root);
    EXPECT_EQ(app.Project()->RootCommit, c.root_commit);
    // The recents hold the real folder, so opening it later by its own path gives no second entry
    // beside the link's.
    EXPECT_EQ(app.Recents()[0].Path, c.root);
  }
}

// A project is known by its root commit, which git normally reads. When git can't run, the commit
// remembered from an earlier open takes its place, so the folder has to have been opened once
// while git worked.
TEST_F(OpenTest, WithoutGitAKnownFolderOpensByItsRememberedRootCommit) {
  std::string repo = tmp_ / "shop";
  std::string root = MakeRepo(repo);
  App& app = NewApp();
  OpenAndWait(repo);
  ASSERT_NE(app.Project(), nullptr);
  app.CloseProject();
  loop_.RunUntilIdle();
  // Saves run in the background; this lets them finish before the folder is opened again.
  waitSaves(base::Background());

  // For the rest of the test git is a path where no program lies, so every git call fails.
  gitx::testing::ProgramScope scope("/nonexistent/no-developer-tools/git");
  ::testing::internal::CaptureStderr();
  OpenAndWait(repo);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(app.Project(), nullptr) << app.Err;
  EXPECT_EQ(app.Project()->RootCommit, root);
  EXPECT_NE(log.find("app: git couldn't read " + repo + " ("), std::string::npos) << log;
  EXPECT_NE(log.find("); opening it by its known root commit"), std::string::npos) << log;

  std::string other = tmp_ / "other";
  // This repository was never opened, so there is no remembered commit to fall back on, and the
  // missing git is now told to the person.
  MakeRepo(other);
  ::testing::internal::CaptureStderr();
  OpenAndWait(other);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app.Err, "Git can't run on this computer.");
  EXPECT_EQ(app.ErrFix, "sudo apt-get install git");
  EXPECT_NE(app.ErrDetail, "");
}

// The store is found by the root commit, which a move doesn't change. The project's name comes
// from the store and wins over the new folder's name, while the stored path follows the move.
TEST_F(OpenTest, AMovedRepositoryKeepsItsProjectAndItsStoredName) {
  std::string repo = tmp_ / "shop";
  std::string root = MakeRepo(repo);
  App& app = NewApp();
  OpenAndWait(repo);
  ASSERT_NE(app.Project(), nullptr);
  app.CloseProject();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  // The store is changed from outside next, so the project's own close has to be over first.
  app.waitClosing(ctx);
  cancel();
  // A name that is neither the old folder's nor the new one's, so the check below can tell where
  // the name came from.
  base::testing::Run("sqlite3 " + base::testing::ShellQuote(paths::ProjectDB(root)) +
                     " \"UPDATE projects SET doc = json_set(doc, '$.name', 'Storefront')\"");
  std::string moved = tmp_ / "moved/shop2";
  fs::create_directories(tmp_ / "moved");
  fs::rename(repo, moved);
  OpenAndWait(moved);
  ASSERT_NE(app.Project(), nullptr) << app.Err;
  EXPECT_EQ(app.Project()->RootCommit, root);
  EXPECT_EQ(app.Project()->Root, moved);
  EXPECT_EQ(app.Project()->Name, "Storefront");
  std::string path = base::testing::Run("sqlite3 " + base::testing::ShellQuote(paths::ProjectDB(root)) +
                                        " \"SELECT json_extract(doc, '$.path') FROM projects\"").Stdout;
  // Opening the moved folder also writes its new path into the store.
  EXPECT_EQ(path, moved + "\n");
}

TEST_F(OpenTest, AFolderOfAnotherOwnerNamesTheSafeDirectoryFix) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to nobody";
  std::string repo = tmp_ / "it's a shop";
  MakeRepo(repo);
  gitx::testing::Sh(tmp_.Path(), "chown -R nobody " + base::testing::ShellQuote(repo));
  App& app = NewApp();
  OpenAndWait(repo);
  EXPECT_EQ(app.Err, "Git won't open it's a shop: the folder belongs to another user.");
  // The command is meant to be pasted into a shell. Inside single quotes a quote can't be escaped,
  // so each one becomes '\'' (close, an escaped quote, open again): it's turns into it'\''s.
  EXPECT_EQ(app.ErrFix, "git config --global --add safe.directory '" + tmp_.Path() + "/it'\\''s a shop'");
  EXPECT_EQ(app.Project(), nullptr);
}

// A tick looks whether the store has changed. A write from outside costs one reload, and the
// reload must take over the new state, or every later tick would load again.
TEST_F(ProjectTest, AnOutsideWriteIsSeenAfterOneTickWithOneReload) {
  Project& p = Opened();
  Tick();  // nothing changed: no reload
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Version, 1);
  sqlite("UPDATE projects SET doc = json_set(doc, '$.name', 'Renamed')");
  Tick();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version == 2; }, "the reload"));
  EXPECT_EQ(p.Snapshot().View->Project.Name, "Renamed");
  for (int i = 0; i < 3; ++i) Tick();  // the load read the new version: no more reloads
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Version, 2);
}

// Letting go of a replaced view on the UI thread would hold up a frame as
// long as freeing it takes (tens of ms in a large project).
TEST_F(ProjectTest, AReplacedViewIsFreedOffTheUIThread) {
  Project& p = Opened();
  // A weak pointer watches the view without keeping it alive; a shared one would prevent the very
  // freeing this test waits for.
  std::weak_ptr<const store::ProjectView> old = p.Snapshot().View;
  const size_t before = app_->freer().freed();
  p.reload();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version == 2; }, "the reload"));
  // That the view is gone is not enough, as it would also be gone if the UI thread had freed it.
  // The freer's count has to rise as well.
  ASSERT_TRUE(loop_.RunUntil([&] { return old.expired() && app_->freer().freed() > before; },
                             "the old view freed on the freeing thread"));
}

// The first call starts a load; the nine that come while it runs are folded into a single further
// load. That one is needed, since the running load may have read the store before the last change.
// Version goes from 1 to 3.
TEST_F(ProjectTest, TenReloadsInOneFlightGiveOneMoreLoad) {
  Project& p = Opened();
  for (int i = 0; i < 10; ++i) p.reload();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version == 3; }, "two loads"));
  // Lets anything still waiting run, so a third load would show as version 4.
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Version, 3);
  EXPECT_EQ(p.Err, "");
}

// The load is started before the close and ends after it. Its result must be dropped, leaving
// version and error as they were.
TEST_F(ProjectTest, ALoadEndingAfterTheCloseChangesNothing) {
  Project& p = Opened();
  // The model lets go of the project on closing; this keeps p valid for the checks after it.
  auto keep = app_->Project();
  p.reload();
  app_->CloseProject();
  EXPECT_TRUE(p.Closed());
  p.reload();  // ignored
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  app_->waitClosing(ctx);
  cancel();
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Version, 1);
  EXPECT_EQ(p.Err, "");
}

TEST_F(ProjectTest, ShutdownRunsOnceAndLeavesNothingClosing) {
  Project& p = Opened();
  auto keep = app_->Project();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  app_->Shutdown(ctx);
  EXPECT_TRUE(p.Closed());
  EXPECT_EQ(app_->Project(), keep);  // Shutdown closes; it does not empty the slots
  app_->Shutdown(ctx);
  cancel();
  auto [done, c2] = base::WithTimeout(base::Background(), 1ms);
  app_->waitClosing(done);  // returns at once: nothing is closing
  c2();
}

// The handle for writing is fetched on the UI thread and then used on the worker. The write shows
// in the model only after a reload.
TEST_F(ProjectTest, AWriteOnAWorkerThenAReloadShowsIt) {
  Project& p = Opened();
  auto writes = p.writes();
  store::Actor person{std::string(store::kActorPerson), app_->Person()};
  std::jthread worker([&] {
    auto epic = writes->AddEpic(base::Background(), "Checkout", person);
    EXPECT_TRUE(epic.has_value()) << epic.error().Message();
  });
  // Joined here and not at the end of the test, so the write is finished before the reload reads
  // the store.
  worker.join();
  p.reload();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version == 2; }, "the reload"));
  ASSERT_EQ(p.Snapshot().Epics->size(), 1u);
  EXPECT_EQ((*p.Snapshot().Epics)[0].Name, "Checkout");
  EXPECT_EQ(sqlite("SELECT count(*) FROM epics"), "1\n");
}

// A store cut short or moved away while the project is open: every write is
// refused in plain words, so none is said as kept. A move is the watch's to
// see (SQLite's data version still reads on a cut file): it logs it once and
// tells the person once, in words that stay.
TEST_F(ProjectTest, AStoreDamagedOrMovedWhileOpenIsToldOnceAndRefusesWrites) {
  // The member watched says whether the regular look at the store finds the change by itself.
  // Where it is false, the person learns of it only from a refused write.
  struct Case {
    std::string name;
    std::function<void(const std::string& db)> change;
    std::string words;
    bool watched;
  };
  const Case cases[] = {
      {"cut short",
       [](const std::string& db) {
         // Everything written moved into the file, which is then cut to its first page.
         base::testing::Run("sqlite3 " + base::testing::ShellQuote(db) + " 'PRAGMA wal_checkpoint(TRUNCATE)'");
         // The file keeps its first page, so it still looks like a database while the pages behind
         // it are gone. The checkpoint before it matters: pages still in the log would be read
         // from there.
         fs::resize_file(db, 4096);
       },
       "Tandrel's data for shop is damaged and can't be written. Open shop again to move the damaged file "
       "aside and start afresh.",
       false},
      {"moved away", [](const std::string& db) { fs::rename(db, db + ".away"); },
       "Tandrel's data for shop was moved or deleted while the project was open, so nothing more can be saved "
       "in the project. Put project.db back, then open shop again.",
       true},
  };
  repo_ = tmp_ / "shop";
  root_ = MakeRepo(repo_);
  NewApp();
  const std::string db = paths::ProjectDB(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenAndWait(repo_);
    ASSERT_NE(app_->Project(), nullptr) << app_->Err;
    Project& p = *app_->Project();
    store::Actor person{std::string(store::kActorPerson), app_->Person()};
    c.change(db);
    // Refused in plain words, so none is said as kept.
    for (int turn = 0; turn < 2; ++turn) {
      auto board = p.writes()->AddBoard(base::Background(), "Kept?", person);
      ASSERT_FALSE(board);
      // The second try must fail in the same words: the first refusal doesn't wear off.
      EXPECT_EQ(PlainError(board.error()), c.words);
    }
    // Told once: cleared as the window shows it, it is not told again.
    ::testing::internal::CaptureStderr();
    // Stops at the first tick that reports something. For the store that is cut short none does,
    // so all five ticks pass with the error still empty.
    for (int i = 0; i < 5 && app_->Err.empty(); ++i) {
      Tick();
      loop_.RunUntilIdle();
    }
    EXPECT_EQ(app_->Err, c.watched ? c.words : "");
    EXPECT_EQ(app_->ErrStays, c.watched);
    EXPECT_EQ(app_->ErrDetail.empty(), !c.watched);
    // Plays the part of the window, which clears the error once shown. The ticks after it would
    // bring it back if the watch reported the same loss again.
    app_->Err.clear();
    for (int i = 0; i < 3; ++i) {
      Tick();
      loop_.RunUntilIdle();
      EXPECT_EQ(app_->Err, "");
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Counts how often the line was logged, since a watch that logged on every tick would fill the
    // log while telling the person once.
    for (size_t at = log.find("app: watch the store: "); at != std::string::npos;
         at = log.find("app: watch the store: ", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.watched ? 1u : 0u) << log;
    ::testing::internal::CaptureStderr();
    app_->CloseProject();
    app_->waitClosing(base::Background());
    loop_.RunUntilIdle();
    ::testing::internal::GetCapturedStderr();
    // The next case opens the same repository and needs a new store, not the one ruined here.
    fs::remove_all(paths::Dir(db));
  }
}

// A start that finds the project's store gone while its write-ahead log is
// still there says so, makes nothing, and starts afresh only when asked,
// keeping the log.
TEST_F(OpenTest, AStoreGoneBesideItsLogIsSaidAndNoEmptyStoreIsMade) {
  std::string repo = tmp_ / "shop";
  std::string db;
  ASSERT_NO_FATAL_FAILURE(OpenedOnceAndClosed(repo, &db));
  App& app = *app_;
  fs::rename(db, tmp_ / "away.db");
  // The log's content doesn't matter, only that the file is there without its store. The plain
  // text makes it easy to see later that nobody changed it.
  gitx::testing::WriteFile(db + "-wal", "the last changes");
  // Opened twice, because a first try that quietly made an empty store would let the second one
  // succeed.
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    ::testing::internal::CaptureStderr();
    OpenAndWait(repo);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.Project(), nullptr);
    EXPECT_EQ(app.Err,
              "Tandrel's data for shop is missing: its store is gone, but the log of its last changes is still "
              "there.");
    EXPECT_EQ(app.ErrAside, db);
    EXPECT_FALSE(fs::exists(db));
    EXPECT_EQ(fileText(db + "-wal"), "the last changes");
  }
  ::testing::internal::CaptureStderr();
  app.StartAfresh();
  ASSERT_TRUE(loop_.RunUntil([&] { return app.Opening.empty(); }, "the fresh open"));
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(app.Project(), nullptr) << app.Err;
  // With the store itself gone, the log is the first file moved, so the path reported is the
  // log's: the store's path, ".damaged-", the stamp and "-wal".
  EXPECT_TRUE(app.AsideKept.starts_with(db + ".damaged-") && app.AsideKept.ends_with("-wal")) << app.AsideKept;
  EXPECT_EQ(fileText(app.AsideKept), "the last changes");
}

// The project opens before its folder has been examined: first it is there with Detecting set,
// then the detection's result arrives through the loop and brings the core and the reading.
TEST_F(ProjectTest, DetectionFindsTheCoreAndReadsTheFolder) {
  repo_ = tmp_ / "android";
  std::filesystem::create_directories(repo_);
  gitx::testing::Sh(repo_, "git init -q . && touch build.gradle settings.gradle && git add -A && git commit -qm one");
  Options opts;
  opts.Resources = testing::MakeResources(tmp_);
  App& app = NewApp(std::move(opts));
  ASSERT_EQ(app.cores().Cores.size(), 1u);
  app.Open(repo_);
  // Waits for the project alone. Waiting any longer could let the detection finish, and the check
  // of Detecting below would come too late.
  ASSERT_TRUE(loop_.RunUntil([&] { return app.Project() != nullptr; }, "the open"));
  Project& p = *app.Project();
  EXPECT_TRUE(p.Detecting);
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.Detecting; }, "the detection"));
  ASSERT_NE(p.Core, nullptr);
  EXPECT_EQ(p.Core->Manifest->ID, "fake");
  ASSERT_EQ(p.Detections.size(), 1u);
  EXPECT_TRUE(p.Detections[0].Result.Matched);
  ASSERT_TRUE(p.reading.has_value());
  EXPECT_EQ(p.reading->Stack, "Gradle");
  EXPECT_EQ(p.reading->Branch, "main");
}

// With no core there is nothing to detect, so Detecting is never seen set, but the reading of the
// folder still arrives.
TEST_F(ProjectTest, WithoutCoresTheFolderIsStillRead) {
  Project& p = Opened();
  EXPECT_FALSE(p.Detecting);
  ASSERT_TRUE(loop_.RunUntil([&] { return p.reading.has_value(); }, "the reading"));
  EXPECT_FALSE(p.Detecting);
  EXPECT_EQ(p.Core, nullptr);
  EXPECT_EQ(p.reading->Path, repo_);
}

// The hook is counted through every change of the list: once for the open, not for a path that
// isn't listed, once for the entry forgotten, and once more for clearing, though the list is
// already empty by then.
TEST_F(ProjectTest, RecentsAreRememberedGlancedAndForgotten) {
  int hooks = 0;
  Options opts;
  opts.OnRecents = [&] { ++hooks; };
  repo_ = tmp_ / "shop";
  root_ = MakeRepo(repo_);
  App& app = NewApp(std::move(opts));
  OpenAndWait(repo_);
  ASSERT_EQ(app.Recents().size(), 1u);
  EXPECT_EQ(hooks, 1);
  auto glance = GlanceOf(app.Recents()[0]);
  ASSERT_TRUE(glance.has_value());
  // A project just opened has no runs, so its glance is there but holds empty values. That differs
  // from having no glance at all.
  EXPECT_EQ(glance->Commit, "");
  EXPECT_EQ(glance->At, std::chrono::system_clock::time_point{});
  EXPECT_EQ(glance->Comments, 0);
  EXPECT_FALSE(Missing(app.Recents()[0]));
  app.ForgetRecent("/not/listed");
  EXPECT_EQ(hooks, 1);
  app.ForgetRecent(repo_);
  EXPECT_EQ(hooks, 2);
  EXPECT_TRUE(app.Recents().empty());
  app.ClearRecents();
  EXPECT_EQ(hooks, 3);
  waitSaves(base::Background());
  // An empty list is written out as such, so forgotten projects don't come back from an older
  // file.
  EXPECT_EQ(base::testing::ReadFile(app.dataFile("recents.json")), "[]");
}

TEST_F(ProjectTest, ThePersonIsTheOptionElseTheAccount) {
  Options opts;
  opts.Person = "Ann";
  EXPECT_EQ(NewApp(std::move(opts)).Person(), "Ann");
  auto user = platform::CurrentUser();
  ASSERT_TRUE(user.has_value());
  // The account's full name, or its login name where the full name is empty.
  EXPECT_EQ(NewApp().Person(), user->FullName.empty() ? user->Login : user->FullName);
}

// The count is moved by hand here, so no real store has to be slow: first the wait ends because
// the count reaches zero, then because its limit is used up.
TEST_F(ProjectTest, QuittingWaitsForWhatIsStillClosingOnlyWithinItsLimit) {
  App& app = NewApp();
  app.closingAdd(1);  // a project whose store is slow to close
  {
    // The inner block ends by joining this thread, so its change of the count is over before the
    // next one is added.
    std::jthread closer([&] { app.closingAdd(-1); });
    app.waitClosing(base::Background());  // returns once the count is back to zero
  }
  app.closingAdd(1);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  app.Shutdown(ctx);  // the limit is used up: every step still runs, none waits
  // Takes back the count added above, which no project's close would ever do.
  app.closingAdd(-1);
}

// Text that isn't JSON is refused and the panes held before stay, while an empty text is accepted
// and clears them.
TEST_F(ProjectTest, SettingsPanesSaveOnlyWhenChanged) {
  Project& p = Opened();
  p.SetPanes(R"({"a":1})");
  p.SetPanes(R"({"a":1})");
  p.SetPanes("not json");
  EXPECT_EQ(p.Panes(), R"({"a":1})");
  waitSaves(base::Background());
  // Read back from disk by the project's root commit, so this checks what was saved and not what
  // the project holds in memory.
  EXPECT_EQ(loadSettings(root_).Panes.text, R"({"a":1})");
  p.SetPanes("");
  waitSaves(base::Background());
  EXPECT_EQ(loadSettings(root_).Panes.text, "");
  ASSERT_TRUE(p.SetRepoFolder("api", "/src/api"));
  EXPECT_EQ(p.RepoFolder("api"), "/src/api");
  // A repository without a folder set for it gives its own name back.
  EXPECT_EQ(p.RepoFolder("web"), "web");
}

}  // namespace
}  // namespace tandrel::app

namespace tandrel::app {
namespace {

// The walks of one journey at one commit come in the order of the view's runs, not of the
// journey's list. Here r2 is listed first in the journey, yet the forty walks of r1 come before
// it.
TEST(RunsAt, KeepsRunOrderAndTheJourneysOrderWithinARun) {
  auto view = std::make_shared<store::ProjectView>();
  for (auto [id, commit] : {std::pair{"r1", "c"}, {"r2", "c"}, {"r3", "other"}, {"r4", "c"}}) {
    model::Run r;
    r.ID = id;
    r.Commit = commit;
    view->Runs.push_back(r);
  }
  store::JourneyView j;
  j.ID = "j";
  // The status serves as a label, so the result shows exactly which walk stands where.
  auto walk = [](std::string run, std::string status) {
    store::Walk w;
    w.RunID = std::move(run);
    w.Status = std::move(status);
    return w;
  };
  // Many walks of one run, so an unstable sort would be free to reorder them.
  j.Walks.push_back(walk("r2", "r2"));
  for (int i = 0; i < 40; ++i) j.Walks.push_back(walk("r1", "r1-" + std::to_string(i)));
  j.Walks.push_back(walk("r3", "r3"));
  j.Walks.push_back(walk("r4", "r4"));
  view->Journeys.push_back(j);
  // A second journey with the very same walks: if journeys were mixed up, the result would hold 82
  // walks instead of 41.
  store::JourneyView other = j;
  other.ID = "k";
  view->Journeys.push_back(other);
  Snapshot snap;
  snap.View = view;
  // Run r4 has the right commit but is hidden, so its walk must be left out, as that of r3 is for
  // its other commit.
  snap.Hidden = std::make_shared<std::unordered_set<std::string>>(std::unordered_set<std::string>{"r4"});

  std::vector<std::string> got;
  for (const store::Walk* w : RunsAt(snap, "j", "c")) got.push_back(w->Status);
  std::vector<std::string> want;
  for (int i = 0; i < 40; ++i) want.push_back("r1-" + std::to_string(i));
  want.push_back("r2");
  EXPECT_EQ(got, want);
  // A snapshot without a view gives no walks; it must not be looked into.
  EXPECT_TRUE(RunsAt(Snapshot{}, "j", "c").empty());
  EXPECT_EQ(snap.Run("r3")->Commit, "other");
  EXPECT_EQ(snap.Run("none"), nullptr);
  // An empty id finds nothing, like an unknown one.
  EXPECT_EQ(snap.Journey(""), nullptr);
  EXPECT_EQ(snap.Journey("k")->ID, "k");
}

}  // namespace
}  // namespace tandrel::app

namespace tandrel::app {
namespace {

// Made without options, the model brings its own program finder and login environment, and it
// refuses a secret to an empty request. Given options, the same members must lead to the functions
// and the client passed in.
TEST_F(ProjectTest, TheAgentHooksAreTheOptionsElseTheBuiltIns) {
  App& built_in = NewApp();
  ASSERT_EQ(built_in.agentSettings.Passes.size(), 1u);
  EXPECT_EQ(built_in.agentSettings.Passes[0].Name, "Cleanup");
  EXPECT_TRUE(built_in.agentSettings.Passes[0].On);
  // The first call only starts the read of the catalog, so what it returns is still empty.
  EXPECT_TRUE(built_in.Agents().Agents.empty());
  EXPECT_FALSE(built_in.agentClient.has_value());
  auto sh = built_in.lookPath("sh");
  ASSERT_TRUE(sh) << sh.error().Message();
  EXPECT_TRUE(sh->ends_with("/sh")) << *sh;
  auto none = built_in.lookPath("no-such-agent-program");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no-such-agent-program isn't on the PATH");
  std::vector<std::string> env = built_in.loginEnv();
  EXPECT_TRUE(std::ranges::any_of(env, [](const std::string& e) { return e.starts_with("PATH="); }));
  auto secret = built_in.Secret(base::Background(), corehost::SecretRequest{});
  ASSERT_FALSE(secret);
  EXPECT_TRUE(base::Is(secret.error(), corehost::ErrSecretDenied)) << secret.error().Message();

  int fetched = 0;
  Options opts;
  opts.FetchRegistry = [&](const base::Context&) {
    ++fetched;
    return base::Status(base::Ok());
  };
  opts.LookPath = [](std::string_view program) -> base::Result<std::string> { return "/opt/" + std::string(program); };
  opts.DownloadClient = httpget::Client{"/etc/ca.pem"};
  App& given = NewApp(std::move(opts));
  EXPECT_TRUE(given.fetchAgents(base::Background()));
  // Exactly one, from the call just made: making the model must not fetch the registry on its own.
  EXPECT_EQ(fetched, 1);
  EXPECT_EQ(given.lookPath("claude").value_or(""), "/opt/claude");
  ASSERT_TRUE(given.agentClient.has_value());
  EXPECT_EQ(given.agentClient->CAFile, "/etc/ca.pem");
}

}  // namespace
}  // namespace tandrel::app

namespace tandrel::app {
namespace {

// A write is held open so the store can't finish closing, and quitting must still end once its
// limit is over. The write itself must neither be lost nor refused.
TEST_F(ProjectTest, QuittingEndsWithItsLimitWhileAStoreIsSlowToCloseAndRunsOnce) {
  Project& p = Opened();
  auto keep = app_->Project();
  auto st = p.Store();
  testing::HeldWrite held(*st);
  ASSERT_FALSE(held.done) << held.err;
  // The limit runs out while the store closes: the store's close has begun
  // and waits for the held write.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  // Cancels only after the store's close has begun, so the limit runs out during the close and not
  // before it, whatever the speed of the machine. The 8 seconds are just a bound in case that
  // never happens.
  std::jthread limit([st, cancel] {
    st->closing().Wait();
    cancel();
  });
  app_->Shutdown(ctx);
  EXPECT_TRUE(p.Closed());
  EXPECT_FALSE(held.done);  // the close is still under way
  // Runs once: a second call has nothing to wait for, though a close is
  // still under way.
  app_->Shutdown(base::Background());
  // Has to come before the wait below, which has no limit: the close waits for this write, and the
  // write for this signal.
  held.release.Raise();
  app_->waitClosing(base::Background());  // the close ends once the write has
  // The writer marks its end just after its write returns, which may come
  // after the close it held up: the write landed whole, not refused.
  held.writer.join();
  EXPECT_TRUE(held.done);
  EXPECT_EQ(held.err, "");
}

}  // namespace
}  // namespace tandrel::app
