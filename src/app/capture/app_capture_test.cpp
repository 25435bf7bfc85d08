// Opening a folder and the open project's store watch, as far as they read
// or wait on the capture state.
#include <gtest/gtest.h>

#include <string>

#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/testing/fixtures.h"
#include "app/testing/project_fixtures.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

using testing::MakeRepo;
using testing::OpenTest;
using testing::ProjectTest;

// The settings file is written before the app opens the folder, because opening is what reads it.
// A set-up stored at the step agent comes back at brief with a reason for the stop, and the
// partial map returns with its walk and step count but not as running.
TEST_F(OpenTest, AnInterruptedSetUpAndAPartialMapComeBackFromTheSettings) {
  std::string repo = tmp_ / "shop";
  std::string root = MakeRepo(repo);
  gitx::testing::WriteFile(settingsFile(root),
                           R"({"setup":{"step":"agent","agent":"Claude"},)"
                           R"("mapPartial":{"walk":"w1","commit":"c1","runs":2,"steps":9,"ended":"2026-01-02T03:04:05Z"}})");
  App& app = NewApp();
  OpenAndWait(repo);
  ASSERT_NE(app.Project(), nullptr) << app.Err;
  const Project& p = *app.Project();
  EXPECT_EQ(p.settings.SetupOf.Step, "brief");
  EXPECT_EQ(p.settings.SetupOf.Stopped, "Interrupted when Tandrel quit.");
  EXPECT_TRUE(p.capturing().Capture.Partial);
  EXPECT_EQ(p.capturing().Capture.Walk, "w1");
  EXPECT_EQ(p.capturing().Capture.Steps, 9);
  EXPECT_FALSE(p.capturing().Capture.Running);
}

TEST_F(ProjectTest, WhileACaptureRunsTheWatchWaitsAndTheNextTickAfterItReloads) {
  Project& p = Opened();
  // Set by hand, so no real capture has to run.
  p.capturing().Capture.Running = true;
  // Changes the database behind the model's back, which leaves the watch as the way for the new
  // name to arrive.
  sqlite("UPDATE projects SET doc = json_set(doc, '$.name', 'Renamed')");
  for (int i = 0; i < 3; ++i) Tick();  // posted every tick, never loaded
  // Drains what the ticks posted; without this the version could still be 1 merely because nothing
  // had run yet.
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Version, 1);
  p.capturing().Capture.Running = false;
  // One tick is enough: the change made during the capture was put off, not lost.
  Tick();
  ASSERT_TRUE(loop_.RunUntil([&] { return reloadedTo(p, 2); }, "the reload"));
  EXPECT_EQ(p.Snapshot().View->Project.Name, "Renamed");
}

}  // namespace
}  // namespace tandrel::app
