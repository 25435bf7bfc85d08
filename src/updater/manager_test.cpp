// The manager's states and schedule through a fake engine and a fake clock.
#include "updater/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "base/testing/temp_dir.h"

namespace tandrel::updater {
namespace {

using namespace std::chrono_literals;

// Waits for something the manager's tasks do; a timeout fails the test.
template <class F>
bool eventually(F&& pred) {
  // 2500 rounds of 2 ms give a task about five seconds before the wait fails.
  for (int i = 0; i < 2500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One more look, for a change made during the last sleep.
  return pred();
}

// Stands in for the real engine. A test sets the outcome beforehand, then follows the manager's
// tasks through the counters, which are atomic because the engine's methods run on other threads.
class FakeEngine : public Engine {
 public:
  InstallMode mode = ModeOnRequest;
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;  // Check and Install wait until released or cancelled
  std::optional<Release> next;
  std::optional<std::string> checkError, installError, relaunchError;
  bool relaunchRejects = false;
  // Read in Install without mu, hence atomic. It holds an install after its last byte, where hold
  // stops it before.
  std::atomic<bool> verifyHold{false};
  std::atomic<int> checks{0}, installs{0}, relaunches{0}, cancelledChecks{0};

  void release() {
    std::lock_guard<std::mutex> lk(mu);
    hold = false;
    cv.notify_all();
  }

  bool waitHeld(const base::Context& ctx) {
    std::unique_lock<std::mutex> lk(mu);
    while (hold) {
      // A false Err() means the context was cancelled.
      if (!ctx.Err()) return false;
      // Cancelling the context doesn't signal cv, so the wait is timed and the loop looks at the
      // context again every 2 ms.
      cv.wait_for(lk, 2ms);
    }
    return true;
  }

  base::Result<std::optional<Release>> Check(const base::Context& ctx, const std::string&) override {
    // Counted before the wait, so a test can tell that a held check has begun.
    ++checks;
    if (!waitHeld(ctx)) {
      ++cancelledChecks;
      return base::Fail(base::Error("checking for updates: context canceled"));
    }
    std::lock_guard<std::mutex> lk(mu);
    if (checkError) return base::Fail(base::Error(*checkError));
    return next;
  }
  base::Status Install(const base::Context& ctx, const Release&, const Progress& progress) override {
    ++installs;
    // Sent before the hold, so a held install stands at 0 of 100 and counts as downloading.
    progress(0, 100);
    if (!waitHeld(ctx)) return base::Fail(base::Error("downloading update: context canceled"));
    progress(100, 100);
    while (verifyHold) std::this_thread::sleep_for(2ms);
    std::lock_guard<std::mutex> lk(mu);
    if (installError) return base::Fail(base::Error(*installError));
    return base::Ok();
  }
  std::string ManualReason() override { return mode == ModeManual ? "download it by hand" : ""; }
  InstallMode Mode() override { return mode; }
  base::Status Relaunch(const Release&) override {
    ++relaunches;
    // Comes before relaunchError, so a test that has set both gets the rejection.
    if (relaunchRejects) {
      // The sentinel is wrapped as a cause: the manager can recognise the rejection while the
      // message shown stays this text alone.
      return base::Fail(base::Error::Make("the update is not signed with Tandrel's key", {ErrStagedRejected}));
    }
    if (relaunchError) return base::Fail(base::Error(*relaunchError));
    return base::Ok();
  }
};

Release release(std::string version) {
  Release r;
  r.Version = std::move(version);
  // The zero-width space at the end must be gone from the snapshot's notes.
  r.Notes = "# New\u200b";
  return r;
}

class ManagerTest : public ::testing::Test {
 protected:
  // The three delays stay zero, so the manager runs on its defaults: 20 s to the first check, 24 h
  // between checks, 1 h after a failure.
  std::unique_ptr<Manager> make(bool disable_bg = false) {
    ManagerOptions o;
    o.Engine = engine;
    o.CurrentVersion = "1.0.0";
    o.DataDir = dir.Path();
    o.DisableBackground = disable_bg;
    // Called from the manager's own threads too, so the clock is atomic. The callbacks hold the
    // fixture's address; each manager is local to a test body and ends before the fixture does.
    o.Now = [this] { return Time(std::chrono::nanoseconds(clock.load())); };
    o.OnChange = [this](const Snapshot& s) {
      std::lock_guard<std::mutex> lk(seenMu);
      seen.push_back(s.Status);
    };
    return std::make_unique<Manager>(std::move(o));
  }
  // Moves only the time the manager reads through Now. The armed timer runs on the steady clock,
  // so advancing fires nothing; a negative step is allowed.
  void advance(std::chrono::nanoseconds d) { clock += d.count(); }
  Time now() const { return Time(std::chrono::nanoseconds(clock.load())); }
  std::string prefsText() {
    std::ifstream f(dir / "updater.json");
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // Fires the armed timer and waits for the background check it starts to end.
  void backgroundCheck(Manager& m) {
    // Read before firing, or a quick check could be counted already and the wait below would never
    // end.
    int before = engine->checks;
    m.FireTimerForTest();
    ASSERT_TRUE(eventually([&] { return engine->checks > before; }));
    // A finished check either arms the timer again or, in ModeAutomatic, goes on to a download,
    // which ends in a staged release with no timer armed.
    ASSERT_TRUE(eventually([&] { return m.ArmedDelayForTest().has_value() || m.Snapshot().Status == StatusDownloading ||
                                        m.Snapshot().Status == StatusReady; }));
  }

  base::testing::TempDir dir;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  // 55 times 365 days in nanoseconds, about 1.7e18, which fits in int64_t with room for the steps
  // the tests add.
  std::atomic<int64_t> clock{std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 55)).count()};
  std::mutex seenMu;
  std::vector<Status> seen;
};

TEST_F(ManagerTest, ScheduleFollowsSuccessesAndFailures) {
  Prefs recent;
  recent.LastCheck = now() - 1h;
  dir.Write("updater.json", EncodePrefs(recent));
  auto m = make();
  m->Start();
  // The saved check is one hour old, which by the interval alone would give 23 h.
  EXPECT_EQ(m->ArmedDelayForTest(), std::chrono::nanoseconds(20s));  // whatever the last check says

  backgroundCheck(*m);
  EXPECT_EQ(m->Snapshot().Prefs.LastCheck, now());
  // A background check that finds nothing ends in idle, not in StatusUpToDate.
  EXPECT_EQ(m->Snapshot().Status, StatusIdle);
  advance(2h);
  m->Wake();
  // Wake works the delay out again from the last success: 24 h less the 2 h that passed.
  EXPECT_EQ(m->ArmedDelayForTest(), std::chrono::nanoseconds(22h));

  // A failure half an hour after the success keeps the day's rhythm.
  advance(-90min);
  engine->checkError = "checking for updates: offline";
  backgroundCheck(*m);
  // The clock stands 2 h less 90 min, so 30 min, after the success. The day's remainder of 23 h 30
  // min is longer than the 1 h retry and wins.
  EXPECT_EQ(m->ArmedDelayForTest(), std::chrono::nanoseconds(23h + 30min));
  EXPECT_EQ(m->Snapshot().Status, StatusIdle);  // silent

  // Three days after the last success a failure retries an hour later.
  advance(72h);
  backgroundCheck(*m);
  // Now 72 h 30 min after the success, the daily check is long overdue, so the retry delay
  // decides.
  EXPECT_EQ(m->ArmedDelayForTest(), std::chrono::nanoseconds(1h));
  m->Stop();
  EXPECT_EQ(m->ArmedDelayForTest(), std::nullopt);
}

TEST_F(ManagerTest, LastCheckInTheFutureCountsAsNow) {
  Prefs future;
  future.LastCheck = now() + 48h;
  dir.Write("updater.json", EncodePrefs(future));
  // The check has to fail: a success would replace the future time with the present one.
  engine->checkError = "offline";
  auto m = make();
  m->Start();
  backgroundCheck(*m);
  // Taken as it stands, a last check 48 h ahead would put the next one 72 h away.
  EXPECT_EQ(m->ArmedDelayForTest(), std::chrono::nanoseconds(24h));
}

TEST_F(ManagerTest, SkippedVersionIsOfferedOnlyWhenAsked) {
  Prefs skipped;
  skipped.SkippedVersion = "2.0.0";
  dir.Write("updater.json", EncodePrefs(skipped));
  engine->next = release("2.0.0");
  auto m = make();
  m->Start();
  backgroundCheck(*m);
  EXPECT_EQ(m->Snapshot().Status, StatusIdle);
  m->CheckNow();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusAvailable; }));
  auto s = m->Snapshot();
  EXPECT_EQ(s.Version, "2.0.0");
  EXPECT_EQ(s.Notes, "# New");
  EXPECT_TRUE(s.HasAttention());
  // Skipping also drops the offered release, so its version leaves the snapshot.
  m->SkipVersion();
  EXPECT_EQ(m->Snapshot().Status, StatusIdle);
  EXPECT_EQ(m->Snapshot().Version, "");
}

TEST_F(ManagerTest, PersonsCheckSupersedesBackgroundCheckNotDownload) {
  engine->next = release("2.0.0");
  engine->hold = true;
  auto m = make();
  m->Start();
  m->FireTimerForTest();
  // The background check must be inside the engine before the person asks, or there would be
  // nothing to supersede.
  ASSERT_TRUE(eventually([&] { return engine->checks == 1; }));
  m->CheckNow();
  EXPECT_EQ(m->Snapshot().Status, StatusChecking);
  // The two counts come from different tasks and can change in either order, so both are awaited.
  ASSERT_TRUE(eventually([&] { return engine->checks == 2 && engine->cancelledChecks == 1; }));
  engine->release();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusAvailable; }));

  engine->hold = true;
  m->Install();
  ASSERT_TRUE(eventually([&] { return engine->installs == 1; }));
  EXPECT_EQ(m->Snapshot().Status, StatusDownloading);
  m->CheckNow();
  EXPECT_EQ(engine->checks, 2);
  EXPECT_EQ(m->Snapshot().Status, StatusDownloading);
  // The status changes at once, without waiting for the engine to return.
  m->Cancel();  // back to the offered release
  EXPECT_EQ(m->Snapshot().Status, StatusAvailable);
  // The cancelled install may notice this release before its cancellation and report success. Its
  // operation is superseded, so that result is dropped and the release stays merely offered.
  engine->release();

  m->Install();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusReady; }));
  EXPECT_EQ(m->ArmedDelayForTest(), std::nullopt);  // a staged release stops background checks
  m->CheckNow();
  EXPECT_EQ(m->Snapshot().Status, StatusReady);
  EXPECT_TRUE(m->Relaunch());
  EXPECT_EQ(engine->relaunches, 1);
}

TEST_F(ManagerTest, CancelCannotStopVerification) {
  engine->next = release("2.0.0");
  auto m = make();
  // A check the person asks for works without Start.
  m->CheckNow();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusAvailable; }));
  // The fake reports (100, 100) and then waits: the download is complete and verifying.
  engine->verifyHold = true;
  m->Install();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusVerifying; }));
  m->Cancel();
  // Once all bytes are in, Cancel changes nothing and the install runs to its end.
  EXPECT_EQ(m->Snapshot().Status, StatusVerifying);
  engine->verifyHold = false;
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusReady; }));
}

TEST_F(ManagerTest, InstallFailuresAndAutomaticDownloads) {
  engine->next = release("2.0.0");
  engine->installError = "downloaded 9 bytes, expected 10";
  auto m = make();
  m->CheckNow();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusAvailable; }));
  m->Install();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusFailed; }));
  EXPECT_EQ(m->Snapshot().Err, "downloaded 9 bytes, expected 10");

  // ModeOnRequest never downloads by itself, whatever the preference.
  m->SetAutomaticDownloads(true);
  m->Start();
  backgroundCheck(*m);
  EXPECT_EQ(m->Snapshot().Status, StatusAvailable);
  EXPECT_EQ(engine->installs, 1);

  // ModeAutomatic does, and a failure there is silent.
  engine->mode = ModeAutomatic;
  m->Wake();
  backgroundCheck(*m);
  // StatusAvailable alone would already be true before the download starts; the count shows that
  // the second install was tried.
  ASSERT_TRUE(eventually([&] { return engine->installs == 2 && m->Snapshot().Status == StatusAvailable; }));
  EXPECT_EQ(m->Snapshot().Err, "");
  engine->installError.reset();
  // The earlier failure doesn't rule the release out: the next background check downloads it
  // again.
  backgroundCheck(*m);
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusReady; }));
}

TEST_F(ManagerTest, ManualAndUnavailable) {
  engine->mode = ModeManual;
  engine->next = release("2.0.0");
  auto m = make();
  m->CheckNow();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusManual; }));
  auto s = m->Snapshot();
  EXPECT_EQ(s.ManualReason, "download it by hand");
  EXPECT_FALSE(s.CanInstall);
  m->Install();  // not in ModeManual
  EXPECT_EQ(engine->installs, 0);

  ManagerOptions none;
  none.CurrentVersion = "1.0.0";
  Manager bare(none);
  EXPECT_EQ(bare.Snapshot().Status, StatusUnavailable);
  bare.CheckNow();
  EXPECT_EQ(bare.Snapshot().Status, StatusUnavailable);
  auto r = bare.Relaunch();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no staged update to install");
}

TEST_F(ManagerTest, RejectedStagedFileOffersTheReleaseAgain) {
  engine->next = release("2.0.0");
  auto m = make();
  m->CheckNow();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusAvailable; }));
  m->Install();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusReady; }));
  // An ordinary relaunch error leaves the staged file in place, unlike the rejection further down.
  engine->relaunchError = "starting the Linux installer: declined";
  EXPECT_FALSE(m->Relaunch());
  EXPECT_EQ(m->Snapshot().Status, StatusFailed);
  EXPECT_EQ(m->Snapshot().Err, "starting the Linux installer: declined");
  EXPECT_EQ(m->Snapshot().Version, "2.0.0");
  m->Install();  // still staged: nothing to download
  EXPECT_EQ(m->Snapshot().Status, StatusFailed);
  EXPECT_EQ(engine->installs, 1);

  engine->relaunchRejects = true;
  EXPECT_FALSE(m->Relaunch());
  EXPECT_EQ(m->Snapshot().Err, "the update is not signed with Tandrel's key");
  // The rejected file is gone, so this install downloads again and the count reaches 2.
  m->Install();
  ASSERT_TRUE(eventually([&] { return m->Snapshot().Status == StatusReady; }));
  EXPECT_EQ(engine->installs, 2);
}

TEST_F(ManagerTest, PreferencesFile) {
  dir.Write("updater.json", "{\"lastCheck\": \"0001-01-01T00:00:00Z\"}");
  {
    auto m = make();
    EXPECT_TRUE(m->Snapshot().Prefs.ChecksAutomatically());
    m->Start();
    EXPECT_TRUE(m->ArmedDelayForTest());
    m->SetAutomaticChecks(false);
    // Turning automatic checks off disarms the timer at once.
    EXPECT_EQ(m->ArmedDelayForTest(), std::nullopt);
  }
  // Preferences at their defaults are left out, but the last check is written.
  EXPECT_EQ(prefsText(), "{\n  \"automaticChecks\": false,\n  \"lastCheck\": \"0001-01-01T00:00:00Z\"\n}\n");
  EXPECT_EQ(std::filesystem::status(dir / "updater.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  dir.Write("updater.json", "garbage");
  ::testing::internal::CaptureStderr();
  // The constructor reads the file, so stderr is captured around it.
  auto m = make();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("updater: reading preferences: "), std::string::npos);
  EXPECT_EQ(m->Snapshot().Prefs, Prefs{});
  m->SetAutomaticDownloads(true);
  // These preferences have no last check; its absence is written as the first moment of year one.
  EXPECT_EQ(prefsText(), "{\n  \"automaticDownloads\": true,\n  \"lastCheck\": \"0001-01-01T00:00:00Z\"\n}\n");

  // A folder in the file's place, or a data folder that is a file: defaults, and saving fails quietly.
  std::filesystem::remove(dir / "updater.json");
  std::filesystem::create_directory(dir / "updater.json");
  auto on_folder = make();
  EXPECT_EQ(on_folder->Snapshot().Prefs, Prefs{});
  on_folder->SetAutomaticChecks(false);
  // The choice holds in memory although it couldn't be saved.
  EXPECT_FALSE(*on_folder->Snapshot().Prefs.AutomaticChecks);
  ManagerOptions blocked;
  blocked.Engine = engine;
  blocked.DataDir = dir.Write("not-a-folder", "x");
  Manager on_file(blocked);
  on_file.SetAutomaticDownloads(true);
  EXPECT_TRUE(on_file.Snapshot().Prefs.AutomaticDownloads);

  Prefs p;
  p.LastCheck = ParseTime("2026-01-02T03:04:05.5Z");
  p.SkippedVersion = "2.0.0";
  EXPECT_EQ(*DecodePrefs(EncodePrefs(p)), p);
  // The fraction is written without padding zeros.
  EXPECT_NE(EncodePrefs(p).find("\"lastCheck\": \"2026-01-02T03:04:05.5Z\""), std::string::npos);
  // A value of the wrong type fails the decoding instead of falling back to the default.
  EXPECT_FALSE(DecodePrefs("{\"automaticChecks\": \"yes\"}"));
}

}  // namespace
}  // namespace tandrel::updater
