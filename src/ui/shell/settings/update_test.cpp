// The update words for every state of the update manager, and the update
// sheet over a real manager with a fake engine: what opening it starts, the
// restart blocker while a capture runs, the help button's mark, and which
// release links open.
#include "app/capture/capturing.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/settings/update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/testing/fixtures.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"

namespace tandrel::ui::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellHarness;
using testing::ShellTest;
using wall = std::chrono::system_clock::time_point;

// An engine whose check answers the release set (or fails) at once, whose
// install succeeds and whose relaunch does nothing.
class fakeEngine : public updater::Engine {
 public:
  std::mutex mu;
  // Empty means the check finds nothing newer, which the manager reports as up to date.
  std::optional<updater::Release> next;
  // When set, it wins over next: Check fails and never looks at the release.
  std::optional<std::string> checkError;
  updater::InstallMode mode = updater::ModeOnRequest;
  std::atomic<int> checks{0};

  base::Result<std::optional<updater::Release>> Check(const base::Context&, const std::string&) override {
    // Counted on entry, before the answer is made, so a raised count shows that a check began, not
    // that the manager has taken its result.
    ++checks;
    std::lock_guard lk(mu);
    if (checkError) return base::Fail(base::Error(*checkError));
    return next;
  }
  base::Status Install(const base::Context&, const updater::Release&, const updater::Progress& progress) override {
    progress(100, 100);
    return base::Ok();
  }
  std::string ManualReason() override { return ""; }
  updater::InstallMode Mode() override { return mode; }
  base::Status Relaunch(const updater::Release&) override { return base::Ok(); }
};

// The current version is fixed at 2.0.0 and the preferences stay unset. Passing an empty version
// gives the state before a release is known.
updater::Snapshot snap(updater::Status status, std::string version = "2.1.0") {
  updater::Snapshot s;
  s.Status = status;
  s.CurrentVersion = "2.0.0";
  s.Version = std::move(version);
  return s;
}

TEST(UpdateWords, EachStateInTheMenuTheSettingsAndTheStatusLine) {
  // A fixed instant 490,560 hours after the epoch. The words depend on the distance from LastCheck
  // to now, so the test doesn't read the real clock.
  const wall now = wall(std::chrono::hours(24 * 365 * 56));
  struct Case {
    std::string name;
    updater::Snapshot s;
    std::string title, line, action;
    bool attention, accent, disabled;
  };
  updater::Snapshot checked = snap(updater::StatusIdle);
  checked.Prefs.LastCheck = std::chrono::time_point_cast<std::chrono::nanoseconds>(now - 3h);
  updater::Snapshot upToDate = snap(updater::StatusUpToDate);
  // Twenty seconds is short enough to read as "just now", where the three hours above give "3h
  // ago".
  upToDate.Prefs.LastCheck = std::chrono::time_point_cast<std::chrono::nanoseconds>(now - 20s);
  // Attention and accent agree in every row; only checking and the development build disable the
  // action. Without a version the titles change their wording, while the status line keeps its
  // pattern and so shows two spaces.
  const std::vector<Case> cases = {
      {"idle, never checked", snap(updater::StatusIdle, ""), "Check for Updates…", "", "Check for Updates…", false,
       false, false},
      {"idle, checked", checked, "Check for Updates…", "Last checked 3h ago.", "Check for Updates…", false, false,
       false},
      {"checking", snap(updater::StatusChecking, ""), "Check for Updates…", "Checking for updates…", "Checking…",
       false, false, true},
      {"up to date", upToDate, "Check for Updates…", "Last checked just now.", "Check for Updates…", false, false,
       false},
      {"available", snap(updater::StatusAvailable), "Update to 2.1.0…", "Version 2.1.0 is available.",
       "Update to 2.1.0…", true, true, false},
      {"available, no version", snap(updater::StatusAvailable, ""), "Update Available…", "Version  is available.",
       "View Update…", true, true, false},
      {"downloading", snap(updater::StatusDownloading), "Updating Tandrel…", "Downloading version 2.1.0…",
       "View Progress…", false, false, false},
      {"preparing", snap(updater::StatusVerifying), "Updating Tandrel…", "Preparing version 2.1.0…",
       "View Progress…", false, false, false},
      {"ready", snap(updater::StatusReady), "Restart to Update…", "Version 2.1.0 is ready to install.",
       "Restart to Update…", true, true, false},
      {"by hand", snap(updater::StatusManual), "Update to 2.1.0…", "Version 2.1.0 is available.", "Update to 2.1.0…",
       true, true, false},
      {"by hand, no version", snap(updater::StatusManual, ""), "Update Available…", "Version  is available.",
       "View Update…", true, true, false},
      {"failed", snap(updater::StatusFailed), "Check for Updates…", "Last check failed.", "Check for Updates…", false,
       false, false},
      {"development build", snap(updater::StatusUnavailable, ""), "Check for Updates…",
       "Development build — updates are disabled.", "Check for Updates…", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updateMenuTitleOf(&c.s), c.title);
    EXPECT_EQ(c.s.HasAttention(), c.attention);
    // The host version differs from the snapshot's 2.0.0, so the Version check below also shows
    // that the fallback is not used while the snapshot has a version.
    sheets::UpdatesSection u = updatesSectionOf(now, c.s, "host 9");
    EXPECT_EQ(u.Version, "2.0.0");
    EXPECT_EQ(u.StatusLine, c.line);
    EXPECT_EQ(u.ActionLabel, c.action);
    EXPECT_EQ(u.ActionAccent, c.accent);
    EXPECT_EQ(u.ActionDisabled, c.disabled);
  }
  // A null snapshot is allowed and gives the same title as the idle state.
  EXPECT_EQ(updateMenuTitleOf(nullptr), "Check for Updates…");
}

TEST(UpdateWords, SettingsFallBackToTheHostVersionAndDefaultPreferences) {
  updater::Snapshot s = snap(updater::StatusIdle);
  // With the snapshot's own version gone, the host's string has to show in its place.
  s.CurrentVersion.clear();
  sheets::UpdatesSection u = updatesSectionOf(wall{}, s, "host 9");
  EXPECT_EQ(u.Version, "host 9");
  EXPECT_TRUE(u.AutomaticChecks);  // not set reads as on
  EXPECT_FALSE(u.AutomaticDownloads);
  // An explicit false must stay apart from a preference that was not set, which read as on above.
  s.Prefs.AutomaticChecks = false;
  s.Prefs.AutomaticDownloads = true;
  s.CanAutoDownload = true;
  u = updatesSectionOf(wall{}, s, "host 9");
  EXPECT_FALSE(u.AutomaticChecks);
  EXPECT_TRUE(u.AutomaticDownloads);
  EXPECT_TRUE(u.CanAutoDownload);
}

class UpdateSheetTest : public ShellTest {
 protected:
  // Takes the engine the fixture holds at this moment, so a test that needs another engine or mode
  // must set it before the call. OnChange writes into the fixture, which is why the tests stop the
  // manager before they end.
  std::shared_ptr<updater::Manager> makeManager() {
    updater::ManagerOptions o;
    o.Engine = engine;
    o.CurrentVersion = "1.0.0";
    // Keeps the engine's count at zero until something asks for a check; the tests that compare
    // counts rely on this.
    o.DisableBackground = true;
    o.OnChange = [this](const updater::Snapshot& s) {
      // Raised before told is set, so once reach sees the wanted state in told, the change that
      // brought it is already in the count.
      ++changes;
      told = s.Status;
    };
    auto m = std::make_shared<updater::Manager>(std::move(o));
    m->Start();
    return m;
  }
  // Asks the manager and waits in the loop until it has told the state, so
  // no change from that work is still on its way.
  void reach(ShellHarness& h, updater::Manager& m, updater::Status want) {
    // The snapshot alone is not enough: it can hold the new state before OnChange has run, and a
    // late call would then raise changes after a test has saved its value.
    auto is = [&] { return m.Snapshot().Status == want && told == want; };
    switch (want) {
      case updater::StatusFailed:
        engine->checkError = "checking for updates: offline";
        m.CheckNow();
        break;
      case updater::StatusUpToDate:
        m.CheckNow();
        break;
      case updater::StatusAvailable:
        // Version 1.1.0 is above the manager's 1.0.0, so the check ends with an update available.
        engine->next = updater::Release{};
        engine->next->Version = "1.1.0";
        m.CheckNow();
        break;
      case updater::StatusReady:
        // An install needs a known release, so this first goes through the available state, at the
        // cost of one engine check, and then installs.
        reach(h, m, updater::StatusAvailable);
        m.Install();
        break;
      default:
        // FAIL and ASSERT_TRUE return from the function they stand in, so reach has to stay void,
        // and a failure here does not by itself end the calling test.
        FAIL() << "no way to state " << want;
    }
    ASSERT_TRUE(h.loop().RunUntil(is, "the update state"));
  }

  std::shared_ptr<fakeEngine> engine = std::make_shared<fakeEngine>();
  // Neither this nor told is reset when a test makes a second manager, so compare against a value
  // saved after reach, not against zero.
  std::atomic<int> changes{0};
  std::atomic<int> told{-1};
};

// Opening the sheet asks again after an up-to-date or failed result, but keeps an available or
// ready update as it is. Each case gets its own engine, manager and shell.
TEST_F(UpdateSheetTest, OpeningChecksUnlessAnUpdateIsKnown) {
  struct Case {
    updater::Status state;
    bool checks;
    std::string shown;  // a key the sheet shows once settled
  };
  for (const Case& c : {Case{updater::StatusUpToDate, true, "update-done"},
                        Case{updater::StatusFailed, true, "update-retry"},
                        Case{updater::StatusAvailable, false, "update-install"},
                        Case{updater::StatusReady, false, "update-relaunch"}}) {
    SCOPED_TRACE(c.state);
    // A fresh engine drops the last case's answers. The failed case leaves checkError set, and
    // with it the available case could never find its release.
    engine = std::make_shared<fakeEngine>();
    auto m = makeManager();
    Options opts;
    opts.Updater = m;
    int focused = 0;
    opts.FocusMain = [&] { ++focused; };
    ShellHarness h(tmp_, std::move(opts));
    reach(h, *m, c.state);
    // Saved after reach, which ran a check of its own: in the up-to-date case before is 1 and the
    // sheet's check makes it 2.
    int before = engine->checks;
    int changed = changes;
    h.app().settings().OpenUpdateSheet();
    EXPECT_TRUE(h.app().ws().settingsSheets().updateSheet.Open);
    EXPECT_TRUE(h.app().SheetShowing());
    EXPECT_EQ(focused, 1);
    if (c.checks) {
      // The count rises as the check starts, so a second wait lets the manager come back to the
      // state before the sheet is drawn and searched.
      ASSERT_TRUE(h.loop().RunUntil([&] { return engine->checks == before + 1; }, "the check"));
      ASSERT_TRUE(h.loop().RunUntil([&] { return m->Snapshot().Status == c.state; }, "the check's end"));
    } else {
      EXPECT_EQ(engine->checks, before);
      EXPECT_EQ(changes, changed);  // the manager was not asked at all
      EXPECT_EQ(m->Snapshot().Status, c.state);
    }
    h.Frame();
    EXPECT_TRUE(h.ui().Find(c.shown)) << c.shown;
    m->Stop();
  }
}

TEST_F(UpdateSheetTest, WithoutAManagerOrOverAnotherSheetNothingOpens) {
  {
    // This harness ends with its block, so the second shell over the same tmp_ starts after the
    // first has shut down.
    ShellHarness h(tmp_);
    h.app().settings().OpenUpdateSheet();
    EXPECT_FALSE(h.app().ws().settingsSheets().updateSheet.Open);
    EXPECT_FALSE(h.app().ws().settingsSheets().updatesSettings());
    EXPECT_FALSE(h.app().settings().hasUpdateAttention());
    EXPECT_EQ(h.app().Menus().UpdateTitle, "Check for Updates…");
  }
  auto m = makeManager();
  Options opts;
  opts.Updater = m;
  ShellHarness h(tmp_, std::move(opts));
  // Setting the flag is enough to count as another sheet showing. The update sheet must then stay
  // closed and start no check either, hence the count of zero below.
  h.app().about.Open = true;
  h.app().settings().OpenUpdateSheet();
  EXPECT_FALSE(h.app().ws().settingsSheets().updateSheet.Open);
  EXPECT_EQ(engine->checks, 0);
  m->Stop();
}

TEST_F(UpdateSheetTest, ACaptureBlocksTheRestartUntilTheNextFrameAfterItEnds) {
  auto m = makeManager();
  Options opts;
  opts.Updater = m;
  ShellHarness h(tmp_, std::move(opts));
  std::string repo = tmp_ / "repo";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  reach(h, *m, updater::StatusReady);
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p);
  EXPECT_EQ(h.app().ws().settingsSheets().busyForRestart(), "");

  // The flag stands in for a running capture; no capture is started.
  p->capturing().Capture.Running = true;
  h.app().settings().OpenUpdateSheet();
  // Checked before any frame is drawn: the reason is already filled in when the sheet opens.
  EXPECT_EQ(h.app().ws().settingsSheets().updateSheet.BusyReason, kRestartStopsCapture);
  h.Frame();
  EXPECT_TRUE(h.ui().FindText(kRestartStopsCapture));
  EXPECT_TRUE(h.ui().FindText("Stop Work and Restart"));

  p->capturing().Capture.Running = false;
  // The open sheet takes up the end of the capture when a frame is drawn, so the reason is read
  // only after this one.
  h.Frame();
  EXPECT_EQ(h.app().ws().settingsSheets().updateSheet.BusyReason, "");
  EXPECT_FALSE(h.ui().FindText(kRestartStopsCapture));
  EXPECT_TRUE(h.ui().FindText("Restart and Update"));
  m->Stop();
}

TEST_F(UpdateSheetTest, TheHelpButtonAndMenuFollowTheManager) {
  auto m = makeManager();
  Options opts;
  opts.Updater = m;
  ShellHarness h(tmp_, std::move(opts));
  // A second harness builds the help button alone, apart from the shell's own window, and redraws
  // only on its own Step.
  fw::testing::Harness ui([&](fw::Ui& u) { h.app().helpButton(u); });
  ui.Step();
  EXPECT_FALSE(ui.Find("help-update-dot"));
  EXPECT_EQ(ui.Find("help-menu")->tooltip, "Help and settings");
  EXPECT_EQ(h.app().Menus().UpdateTitle, "Check for Updates…");

  reach(h, *m, updater::StatusAvailable);
  ui.Step();
  EXPECT_TRUE(ui.Find("help-update-dot"));
  EXPECT_EQ(ui.Find("help-menu")->tooltip, "Update available — help and settings");
  EXPECT_EQ(h.app().Menus().UpdateTitle, "Update to 1.1.0…");
  auto settings = h.app().ws().settingsSheets().updatesSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->ActionLabel, "Update to 1.1.0…");
  // Reaches the manager's preferences at once, with no frame or loop run in between.
  settings->SetAutomaticChecks(false);
  EXPECT_EQ(m->Snapshot().Prefs.AutomaticChecks, false);
  settings->Action();
  EXPECT_TRUE(h.app().ws().settingsSheets().updateSheet.Open);
  m->Stop();
}

TEST_F(UpdateSheetTest, ADevelopmentBuildDisablesTheCheck) {
  // Set before makeManager, because the manager is started there and the state is expected without
  // any check.
  engine->mode = updater::ModeOff;
  auto m = makeManager();
  Options opts;
  opts.Updater = m;
  opts.Version = "0.0.0-dev";
  ShellHarness h(tmp_, std::move(opts));
  ASSERT_EQ(m->Snapshot().Status, updater::StatusUnavailable);
  auto settings = h.app().ws().settingsSheets().updatesSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->ActionLabel, "Check for Updates…");
  EXPECT_TRUE(settings->ActionDisabled);
  EXPECT_EQ(settings->StatusLine, "Development build — updates are disabled.");
  // The manager's version wins over the one in the shell's options, 0.0.0-dev.
  EXPECT_EQ(settings->Version, "1.0.0");
  m->Stop();
}

TEST_F(UpdateSheetTest, OnlyHttpsReleaseLinksOpen) {
  std::vector<std::string> opened;
  Options opts;
  opts.OpenURL = [&](std::string_view url) { opened.emplace_back(url); };
  ShellHarness h(tmp_, std::move(opts));
  // An https scheme is not enough: the link with a space is refused too, and only the last one
  // passes.
  for (const std::string url : {"", "http://example.com/release", "javascript:alert(1)", "file:///etc/passwd",
                                "tandrel://frame/f1", "https://example.com/a b", "https://example.com/release"})
    h.app().ws().settingsSheets().openExternalURL(url);
  // Comparing the whole list also proves that the refused links never reached the hook and that
  // the good one opened once.
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/release"});
}

}  // namespace
}  // namespace tandrel::ui::shell
