// The demo bundle: found, copied once per version, opened as a project
// marked Demo that the recent projects never list.
#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/open/session.h"
#include "app/root/demo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/testing/background.h"
#include "base/testing/golden.h"
#include "paths/paths.h"
#include "store/actors.h"
#include "store/capture/runs.h"
#include "store/collab/epics.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using testing::ModelTest;

using base::testing::kBg;

// Each test calls withDemo or makeDemo first, as the bundle must lie on disk before an app or
// unpack can use it; openDemoAndWait then drives the open to its end on the test's loop.
class DemoTest : public ModelTest {
 protected:
  // A resources folder whose demo holds a bare repository and a store with
  // the project's record and one epic.
  std::string makeDemo(std::string_view manifest) {
    std::string res = tmp_ / "resources";
    std::string data = res + "/demo/data";
    fs::create_directories(data);
    gitx::testing::Sh(data, "git init -q --bare source.git");
    auto st = store::Store::OpenAt(kBg, data + "/project.db", data + "/blobs/sha256");
    EXPECT_TRUE(st) << st.error().Message();
    model::Project rec;
    // The same value as the id in the default manifest, so the record in the store and the folder
    // the copy goes to, ProjectDir("demo-1"), agree.
    rec.ID = rec.RootCommit = "demo-1";
    rec.Name = "Tandrel demo";
    EXPECT_TRUE(store::PutProject(kBg, **st, rec));
    EXPECT_TRUE(store::AddEpic(kBg, **st, "Pay", {std::string(store::kActorPerson), "Ann"}));
    // Closed here so that this store no longer holds the files when a test has the folder copied.
    EXPECT_TRUE((*st)->Close());
    gitx::testing::WriteFile(res + "/demo/demo.json", manifest);
    return res;
  }
  App& withDemo(std::string_view manifest = R"({"id":"demo-1","version":"1"})") {
    Options opts;
    opts.Resources = makeDemo(manifest);
    return NewApp(std::move(opts));
  }
  void openDemoAndWait() {
    app_->OpenDemo();
    // Opening empties on failure as well as on success, so a test that needs the demo open has to
    // check Err or the project itself.
    ASSERT_TRUE(loop_.RunUntil([&] { return app_->Opening.empty(); }, "the demo to open"));
  }
};

TEST_F(DemoTest, OpensACopyMarkedDemoThatTheRecentsNeverList) {
  std::string repo = tmp_ / "shop";
  testing::MakeRepo(repo);
  App& app = withDemo();
  ASSERT_TRUE(app.Demo());
  // A project of the person's own goes first: it gives the demo something to replace and the
  // recents one entry to keep.
  OpenAndWait(repo);
  auto mine = app.Project();
  ASSERT_NE(mine, nullptr);
  app.OpenDemo();
  // Set within the call, before the loop runs, which is what lets the two calls below be turned
  // away.
  EXPECT_EQ(app.Opening, "the Tandrel demo");
  app.Open(repo);  // ignored: an open is under way
  app.OpenDemo();
  EXPECT_EQ(app.Opening, "the Tandrel demo");
  ASSERT_TRUE(loop_.RunUntil([&] { return app.Opening.empty(); }, "the demo to open"));
  ASSERT_EQ(app.Err, "");
  auto demo = app.Project();
  ASSERT_NE(demo, nullptr);
  EXPECT_TRUE(demo->Demo);
  // The root lies in the data folder, not in the resources: the bundle itself is only read.
  EXPECT_EQ(demo->Root, paths::Join(paths::ProjectDir("demo-1"), "source.git"));
  EXPECT_EQ(demo->RootCommit, "demo-1");
  EXPECT_EQ(demo->Name, "Tandrel demo");
  // The small store is read whole at once, so no second snapshot has followed the first.
  EXPECT_EQ(demo->Version, 1);
  EXPECT_EQ(demo->Snapshot().Epics->size(), 1u);
  // No set-up agent worked on the person's project: it closed, nothing parked.
  EXPECT_TRUE(mine->Closed());
  EXPECT_EQ(app.Parked(), nullptr);
  ASSERT_EQ(app.Recents().size(), 1u);
  EXPECT_EQ(app.Recents()[0].Path, repo);
  // The demo starts no detection.
  EXPECT_FALSE(demo->Detecting);
  EXPECT_FALSE(demo->reading.has_value());
  const std::string version = paths::Join(paths::ProjectDir("demo-1"), "demo.version");
  EXPECT_EQ(base::testing::ReadFile(version), "1\n");
  struct stat st;
  ASSERT_EQ(::stat(version.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  app.OpenDemo();  // the demo is open already
  // Checked without running the loop: an open that had started would show its name here.
  EXPECT_EQ(app.Opening, "");
  EXPECT_EQ(app.Project(), demo);
}

TEST_F(DemoTest, ASetUpRunParksTheProjectBehindTheDemoUntilUnparked) {
  std::string repo = tmp_ / "shop";
  testing::MakeRepo(repo);
  App& app = withDemo();
  OpenAndWait(repo);
  auto mine = app.Project();
  ASSERT_NE(mine, nullptr);
  // A set-up run that waits in the queue keeps the project open behind the demo.
  auto setup_run = std::make_shared<app::Run>();
  // State alone is enough to count as work in progress; no agent is started.
  setup_run->RunView.State = "queued";
  mine->captureSetup().setup.run = setup_run;
  openDemoAndWait();
  auto demo = app.Project();
  ASSERT_NE(demo, nullptr);
  EXPECT_TRUE(demo->Demo);
  // Parked rather than closed: the same object waits here, where the test above, with no such run,
  // finds nullptr and a closed project.
  EXPECT_EQ(app.Parked(), mine);
  EXPECT_FALSE(mine->Closed());
  struct Case {
    std::string name;
    bool byOpen;
  };
  // The second case starts where the first ends, with the person's project back in front and its
  // run still queued, so opening the demo parks it again.
  for (const Case& c : {Case{"Unpark", false}, Case{"an open of its folder", true}}) {
    SCOPED_TRACE(c.name);
    if (c.byOpen) {
      openDemoAndWait();
      // Taken anew because the first case closed the earlier demo project.
      demo = app.Project();
      ASSERT_EQ(app.Parked(), mine);
      // The trailing slash makes the text differ from the path first opened, so the parked project
      // has to be found by its folder and not by the exact string.
      app.Open(repo + "/");
    } else {
      app.Unpark();
    }
    // No loop runs in between: both ways bring the parked project back within the call.
    EXPECT_EQ(app.Project(), mine);
    EXPECT_EQ(app.Parked(), nullptr);
    EXPECT_TRUE(demo->Closed());
  }
}

TEST_F(DemoTest, ShareWhyGivesTheFirstRefusalInOrder) {
  std::string repo = tmp_ / "shop";
  testing::MakeRepo(repo);
  App& app = withDemo();
  EXPECT_EQ(ShareWhy(app), "Open a project first");
  OpenAndWait(repo);
  auto mine = app.Project();
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(CanShareProject(app));
  EXPECT_EQ(LocalProjectOnly(*mine), "");
  EXPECT_FALSE(Joined(*mine));
  struct Case {
    bool capture, opening;
    std::string want;
  };
  // The first case sets both flags and expects the capture's reason, which shows that it outranks
  // an open under way; the second drops the capture and the open's reason appears.
  for (const Case& c : {Case{true, true, "Wait for the capture to finish"}, Case{false, true, "A session is opening"},
                        Case{false, false, ""}}) {
    SCOPED_TRACE(c.want);
    mine->capturing().Capture.Running = c.capture;
    // Set by hand with no open behind it. The last case clears it again, which the demo's open
    // below relies on, as OpenDemo is ignored while Opening holds a name.
    app.Opening = c.opening ? "the shared project from x" : "";
    EXPECT_EQ(ShareWhy(app), c.want);
    EXPECT_EQ(CanShareProject(app), c.want.empty());
  }
  openDemoAndWait();
  app.Project()->capturing().Capture.Running = true;  // the demo's refusal comes first
  EXPECT_EQ(ShareWhy(app), "The demo can't be shared");
  app.Project()->capturing().Capture.Running = false;
}

TEST_F(DemoTest, TheCopyKeepsLinksAsLinksAndItsRemovalNeverFollowsThem) {
  std::string outside = tmp_ / "outside";
  fs::create_directories(outside);
  gitx::testing::WriteFile(outside + "/keep.txt", "mine");
  App& app = withDemo();
  // Linked after withDemo, which creates the data folder. The target is an absolute path, so the
  // link points at the same folder from the copy as from the bundle.
  ASSERT_EQ(::symlink(outside.c_str(), (tmp_ / "resources/demo/data/out").c_str()), 0);
  openDemoAndWait();
  ASSERT_EQ(app.Err, "");
  const std::string copied = paths::Join(paths::ProjectDir("demo-1"), "out");
  // is_symlink looks at the entry itself, so a copy that had followed the link and made a real
  // folder would fail here.
  EXPECT_TRUE(fs::is_symlink(copied));
  // A new version removes the copy, link and all, and keeps what it pointed at.
  ASSERT_TRUE(unpack(DemoBundle{"demo-1", "2", tmp_ / "resources/demo/data"}));
  EXPECT_TRUE(fs::is_symlink(copied));
  // A removal that went through the link would have deleted this file along with the old copy.
  EXPECT_EQ(base::testing::ReadFile(outside + "/keep.txt"), "mine");
  // Shows that the second unpack did replace the copy; had it kept the old one, the check on
  // keep.txt would prove nothing about removal.
  EXPECT_EQ(base::testing::ReadFile(paths::Join(paths::ProjectDir("demo-1"), "demo.version")), "2\n");
}

TEST_F(DemoTest, TheSameVersionKeepsTheCopyAndANewOneReplacesIt) {
  makeDemo("{}");
  // Built by hand and passed straight to unpack, so the manifest written above plays no part.
  DemoBundle b{"demo-1", "1", tmp_ / "resources/demo/data"};
  const std::string target = paths::ProjectDir("demo-1");
  struct Case {
    std::string name, version, stamp;  // stamp: demo.version before, empty: as unpack wrote it
    bool kept;
  };
  const Case cases[] = {
      {"the first copy", "1", "", false},
      {"the same version", "1", "", true},
      {"the same version in white space", "1", " 1 \n\n", true},
      {"a new version", "2", "", false},
  };
  // The cases share one target and depend on their order: the first makes the copy, the next two
  // keep it, and the last, at version 2, finds the stamp " 1 \n\n" and replaces it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker that survives only if the copy is left alone. Before the first case there is no
    // target folder, so none is written.
    if (fs::exists(target)) gitx::testing::WriteFile(target + "/mine.txt", "a change in the demo");
    if (!c.stamp.empty()) gitx::testing::WriteFile(target + "/demo.version", c.stamp);
    b.Version = c.version;
    ASSERT_TRUE(unpack(b));
    EXPECT_EQ(fs::exists(target + "/mine.txt"), c.kept);
    EXPECT_TRUE(fs::exists(target + "/source.git/HEAD"));
    // A kept copy may hold the stamp this test wrote, white space included, so only a fresh copy
    // is compared with the exact text.
    if (!c.kept) {
      EXPECT_EQ(base::testing::ReadFile(target + "/demo.version"), c.version + "\n");
    }
  }
}

TEST_F(DemoTest, AFailedUnpackLeavesNoCopyAndKeepsTheOpenProject) {
  std::string repo = tmp_ / "shop";
  testing::MakeRepo(repo);
  App& app = withDemo();
  // Only the data goes; demo.json stays beside it, so the demo is still offered and the failure
  // comes from the copying.
  fs::remove_all(tmp_ / "resources/demo/data");
  OpenAndWait(repo);
  auto mine = app.Project();
  ::testing::internal::CaptureStderr();
  openDemoAndWait();
  std::string log = ::testing::internal::GetCapturedStderr();
  // Compared by its start, since the system's own reason follows the last colon.
  EXPECT_TRUE(app.Err.starts_with("Couldn't open the demo: unpack: copy " + (tmp_ / "resources/demo/data") + ": "))
      << app.Err;
  EXPECT_TRUE(log.starts_with("app: open the demo: unpack: ")) << log;
  EXPECT_FALSE(fs::exists(paths::ProjectDir("demo-1")));
  // The open project is given up only once the demo has loaded, so a failure leaves it in front
  // and usable.
  EXPECT_EQ(app.Project(), mine);
  EXPECT_FALSE(mine->Closed());
}

TEST_F(DemoTest, AnUnpackThatCantWriteNamesTheDataFolderNotTheBundle) {
  App& app = withDemo();
  // The data folder's projects folder can't be made: a file is in its way.
  fs::create_directories(fs::path(paths::ProjectsDir()).parent_path());
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // demo opens.
  std::ofstream(paths::ProjectsDir()) << "in the way";
  ::testing::internal::CaptureStderr();
  openDemoAndWait();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(app.Err.starts_with("Couldn't open the demo: unpack: ")) << app.Err;
  // The bundle is readable here and the destination is at fault, so the message has to point the
  // person at the data folder.
  EXPECT_NE(app.Err.find(paths::ProjectsDir()), std::string::npos) << app.Err;
  EXPECT_EQ(app.Err.find(tmp_ / "resources"), std::string::npos) << app.Err;
}

TEST_F(DemoTest, OnlyAManifestWithAnIdAndAVersionOffersTheDemo) {
  struct Case {
    std::string name, manifest;  // empty manifest: no demo.json at all
    std::string log;             // empty: nothing logged
    bool found;
  };
  const std::string bad = "app: the bundled demo's manifest can't be used: ";
  const Case cases[] = {
      {"a good manifest", R"({"id":"demo-1","version":"1"})", "", true},
      {"no manifest", "", "", false},
      {"not JSON", "{demo", bad, false},
      {"no version", R"({"id":"demo-1"})", bad + "\n", false},
      {"an empty id", R"({"id":"","version":"1"})", bad + "\n", false},
      {"an id that leaves the projects folder", R"({"id":"..","version":"1"})",
       bad + "the id \"..\" is not a plain folder name\n", false},
      {"an id with a slash", R"({"id":"a/b","version":"1"})", bad + "the id \"a/b\" is not a plain folder name\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case, so that no manifest of an earlier case is found by a later one.
    std::string res = tmp_ / c.name;
    if (!c.manifest.empty()) gitx::testing::WriteFile(res + "/demo/demo.json", c.manifest);
    ::testing::internal::CaptureStderr();
    auto got = findDemo(res);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.has_value(), c.found);
    // A full line, ending in a newline, is compared exactly; the text for broken JSON has none,
    // because the parser's own words follow it, and is compared as a prefix.
    if (c.log.empty() || c.log.back() == '\n') {
      EXPECT_EQ(log, c.log);
    } else {
      EXPECT_TRUE(log.starts_with(c.log)) << log;
    }
    if (got) {
      // No data folder was made in this test: findDemo works the path out from the resources
      // folder without asking that it exist, and a missing one shows up only in unpack.
      EXPECT_EQ(got->Data, res + "/demo/data");
    }
  }
  EXPECT_FALSE(findDemo(""));
}

}  // namespace
}  // namespace tandrel::app
