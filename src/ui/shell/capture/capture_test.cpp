/*
 * Checks capturing at three depths: plain conversions of words and settings, a window driving a
 * scenario core over a temporary repository, and the header drawn from a capture state written by
 * hand. The window tests are compiled only when the three build macros are defined, and are
 * skipped without node or sqlite3. In them a run is held open by a file that doesn't exist yet, so
 * a test can look at a running capture for as long as it needs and then let it end. Answers and
 * progress arrive through the loop and elements change when a frame is drawn, so an action is
 * followed by a wait or a frame before its result is checked.
 */
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "ui/shell/capture/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using namespace std::chrono_literals;

TEST(CaptureWords, FolderKeptAndPlatformNames) {
  struct Case {
    std::string_view need, shown;
  };
  // An ending of "Repo", "Folder" or "Dir" is dropped only when something stands before it:
  // "dataFolder" becomes "data", while "Dir" and "Repo" alone stay whole, as nothing would be left
  // to show. "harnessRepo" has words of its own and doesn't follow the ending rule.
  for (const Case& c : {Case{"coreRepo", "core"}, Case{"harnessRepo", "the seed"},
                        Case{"Dir", "Dir"}, Case{"dataFolder", "data"}, Case{"cacheDir", "cache"},
                        Case{"Repo", "Repo"}, Case{"seed", "seed"}}) {
    EXPECT_EQ(walkFolderName(c.need), c.shown) << c.need;
  }
  // None, one and many each have their own sentence, and a large count is written without a
  // thousands separator.
  EXPECT_EQ(keptWords(0), "No flows kept.");
  EXPECT_EQ(keptWords(1), "Kept 1 flow for future captures.");
  EXPECT_EQ(keptWords(1234), "Kept 1234 flows for future captures.");
  // The first pair gives the list its element type, and the braces after it convert to that.
  // "ios-presentation" must be matched whole, not by its "ios" start, and an id without a name,
  // such as "tv", comes back as it is.
  for (auto [id, name] : {std::pair{"ios", "iOS app"},
                          {"web", "Web"},
                          {"android", "Android"},
                          {"ios-presentation", "iOS presentation"},
                          {"tv", "tv"}}) {
    EXPECT_EQ(platformName(id), name);
  }
}

// Goes from the model to the sheet for a question, and there and back for settings. A new field
// that is missed in either conversion would be lost without an error, so it belongs in these
// checks too.
TEST(CaptureWords, TheSheetReadsTheModelsQuestionAndSettings) {
  app::CaptureQuestion q;
  q.Commit = "abc";
  q.Needed.push_back(coreproc::Request{});
  q.Needed[0].Gate = "run-project";
  app::CaptureWalk w;
  w.ID = "home@browser";
  w.Target = "browser";
  w.Ready = true;
  // Text in the model and a number in the sheet: "12" must arrive as 12.
  w.Taps = "12";
  w.Needs.push_back({});
  w.Needs[0].Option = "harnessRepo";
  w.Needs[0].Kind = "folder";
  w.Needs[0].Value = "/seed";
  q.Walks.push_back(w);
  // The chosen walk is named by its ID, not its position; ChosenWalk() finds the entry of Walks
  // with that ID.
  q.Walk = w.ID;
  q.Target = "browser";
  auto s = sheetQuestion(q);
  EXPECT_EQ(s->Commit, "abc");
  ASSERT_EQ(s->Needed.size(), 1u);
  EXPECT_EQ(s->Needed[0].Gate, "run-project");
  ASSERT_NE(s->ChosenWalk(), nullptr);
  EXPECT_EQ(s->ChosenWalk()->Taps, 12);
  EXPECT_EQ(s->ChosenWalk()->Needs[0].Value, "/seed");

  app::CaptureSettings held;
  held.Browser.Width = 390;
  held.Browser.Touch = true;
  sheets::CaptureSettings edited = sheetSettings(held);
  edited.Crawl.Depth = 4;
  edited.Devices = {"pixel-7"};
  // The held settings go in a second time as the base. The edited ones supply the depth and the
  // devices, and the browser's width and touch come from the held ones.
  app::CaptureSettings back = modelSettings(edited, held);
  EXPECT_EQ(back.Crawl.Depth, 4);
  EXPECT_EQ(back.Devices, std::vector<std::string>{"pixel-7"});
  EXPECT_EQ(back.Browser.Width, 390);  // what the sheet doesn't show stays
  EXPECT_TRUE(back.Browser.Touch);
}

// Each ask() hands out a check that is kept and called later, when an answer arrives. It may be
// called repeatedly and holds until the next ask(), which makes the earlier check false without
// touching it.
TEST(CaptureWords, OnlyTheLatestTokenHolds) {
  captureToken t;
  auto first = t.ask();
  EXPECT_TRUE(first());
  auto second = t.ask();
  EXPECT_FALSE(first());
  EXPECT_TRUE(second());
}

#if defined(TANDREL_CORES) && defined(TANDREL_FAKECORE) && defined(TANDREL_NODE_MODULES)

// A repository the scenario core captures, the core among the resources,
// and the window over it.
class CaptureWindowTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A skip here leaves out the test's body, but TearDown still runs, so TearDown has to cope
    // with a project and a window that were never made.
    if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
      GTEST_SKIP() << "node or sqlite3 is not installed";
    }
  }
  // Builds the repository, the core and the window, in that order, since the window is given the
  // finished resources folder. The checks in here are EXPECT because ASSERT can't be used in a
  // function that returns a value. The reference stays good until TearDown, as p_ shares ownership
  // of the project.
  app::Project& Open(const std::function<void(Options&)>& hooks = nullptr) {
    repo_ = tmp_ / "shop";
    app::testing::MakeRepo(repo_);
    gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm marker");
    // Two commits are kept, so that a test can tell from a capture's commit whether it took the
    // head or one that was asked for.
    older_ = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    gitx::testing::Sh(repo_, "echo two > src/b.txt && git add -A && git commit -qm second");
    head_ = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    std::string core =
        app::testing::InstallCore("scenario", tmp_ / "resources/cores", tmp_ / "calls.log");
    // Every capture lands one run and holds its first trace until "go" exists.
    std::string scenario = gitx::testing::ShOut(core, "cat scenario.json");
    // The option goes in right after the opening brace: {"a":1} becomes {"jobOptions":{…},"a":1}.
    // The comma at its end needs the scenario to have at least one member already.
    scenario.insert(scenario.find('{') + 1,
                    R"("jobOptions":{"runs":"1","holdUntil":")" + go() + R"("},)");
    gitx::testing::WriteFile(core + "/scenario.json", scenario);
    Options opts;
    opts.Resources = tmp_ / "resources";
    opts.Clipboard = [this](std::string_view text) { copied_ = std::string(text); };
    // Runs after the defaults are set and before the options are moved into the harness, so a test
    // can add to them or replace them.
    if (hooks) hooks(opts);
    h_ = std::make_unique<testing::ShellHarness>(tmp_, std::move(opts));
    EXPECT_TRUE(h_->Open(repo_));
    p_ = h_->app().ctl().Project();
    EXPECT_TRUE(p_);
    // Tests get the project only once detection is over and a frame has been drawn, so the first
    // look at the header already shows the result.
    EXPECT_TRUE(h_->loop().RunUntil([&] { return !p_->Detecting; }, "the detection", 60s));
    h_->Frame();
    return *p_;
  }
  // The same path is written into the scenario and created by FinishCapture, so the two can't
  // drift apart.
  std::string go() const { return tmp_ / "go"; }
  // Frames until the predicate holds.
  bool Until(const std::function<bool()>& pred, std::string_view what) {
    // Draws a frame before each check, so a predicate may look at drawn elements as well as at
    // state. When the time runs out it returns false and fails nothing itself, which is why
    // callers wrap it in ASSERT_TRUE.
    return bool(h_->loop().RunUntil(
        [&] {
          h_->Frame();
          return pred();
        },
        std::string(what), 60s));
  }
  // Trusts what the project's question asks until it asks nothing more.
  void TrustEverything() {
    // Asks again after each round of grants, because the answer depends on what is trusted by
    // then. With one request the first pass allows it and the second finds nothing to grant and
    // returns.
    for (int i = 0; i < 3; ++i) {
      // The optional tells "no answer yet" from an answer that is null: either kind ends the wait,
      // and the check after it turns the null one down.
      std::optional<std::shared_ptr<app::CaptureQuestion>> q;
      p_->capturing().PrepareCapture("",
                         [&](std::shared_ptr<app::CaptureQuestion> got, base::Status) { q = got; });
      ASSERT_TRUE(h_->loop().RunUntil([&] { return q.has_value(); }, "the question", 60s));
      ASSERT_TRUE(*q);
      auto grants = (*q)->Grants();
      if (grants.empty()) return;
      for (const coreproc::Request& r : grants)
        ASSERT_TRUE(h_->app().ctl().trust()->Allow(r, "person:test"));
    }
  }
  void FinishCapture() {
    // The file's presence is the signal, so it is written empty. It stays there, and a later
    // capture in the same test would no longer be held.
    gitx::testing::WriteFile(go(), "");
    ASSERT_TRUE(Until([&] { return !p_->capturing().Capture.Running; }, "the capture to end"));
  }
  void TearDown() override {
    // A test that failed halfway may leave its capture held; it is released and waited for here,
    // so that it isn't still running when the window goes.
    if (p_ && p_->capturing().Capture.Running) {
      gitx::testing::WriteFile(go(), "");
      (void)h_->loop().RunUntil([&] { return !p_->capturing().Capture.Running; }, "the capture to end", 60s);
    }
    // The test's own share of the project is dropped before the window, and the base's teardown
    // comes last, when neither is left.
    p_.reset();
    h_.reset();
    ShellTest::TearDown();
  }
  std::string repo_, older_, head_, copied_;
  std::unique_ptr<testing::ShellHarness> h_;
  std::shared_ptr<app::Project> p_;
};

// With one trust request the sheet opens; approving it runs the capture,
// whose progress shows in the header's capture line and the Stop ring.
TEST_F(CaptureWindowTest, ATrustRequestOpensTheSheetAndApprovingRunsTheCapture) {
  app::Project& p = Open();
  ASSERT_TRUE(h_->ui().Find("capture"));
  h_->app().Capture();
  ASSERT_TRUE(Until([&] { return h_->ws().captureChrome().cap.captureSheet.Open; }, "the capture sheet"));
  const auto& sheet = h_->ws().captureChrome().cap.captureSheet;
  ASSERT_TRUE(sheet.Question);
  // Nothing was trusted beforehand, so the core's one request is still open. That is what brings
  // up the sheet instead of starting the capture.
  ASSERT_EQ(sheet.Question->Needed.size(), 1u);
  EXPECT_EQ(sheet.Question->Needed[0].Gate, "run-project");
  EXPECT_FALSE(p.capturing().Capture.Running);
  EXPECT_TRUE(h_->app().SheetShowing());

  h_->Frame();
  ASSERT_TRUE(h_->ui().Find("capture-approve"));
  EXPECT_TRUE(h_->ui().Find("capture-approve")->enabled);
  ASSERT_TRUE(h_->ui().Click("capture-approve"));
  ASSERT_TRUE(Until([&] { return p.capturing().Capture.Running; }, "the capture to start"));
  EXPECT_FALSE(h_->ws().captureChrome().cap.captureSheet.Open);
  // The ring's value is text with two decimals. The capture is held at its first trace, so the
  // test can wait for this exact value and then look at the controls around it.
  ASSERT_TRUE(Until(
      [&] {
        auto ring = h_->ui().Find("capture-ring");
        return ring && ring->value == "0.50";
      },
      "the ring to show the walk's progress"));
  // Capture and Stop are never shown together here: the button is gone while the capture runs and
  // must be back once it has ended.
  EXPECT_FALSE(h_->ui().Find("capture"));
  ASSERT_TRUE(h_->ui().Find("capture-cancel-run"));
  EXPECT_TRUE(h_->ui().Find("capture-cancel-run")->enabled);
  ASSERT_TRUE(h_->ui().Find("capture-line"));
  // Compared with what the function says for the state as it is now, so the check doesn't depend
  // on the phase reached. The next line rules out that both are merely empty.
  EXPECT_EQ(h_->ui().Find("capture-line")->text, capturingWords(p.capturing().Capture));
  EXPECT_FALSE(h_->ui().Find("capture-line")->text.empty());
  EXPECT_TRUE(h_->ui().Find("capture-log-open"));
  EXPECT_EQ(h_->ui().Find("capture-log-open")->tooltip, "View live capture log");

  FinishCapture();
  EXPECT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
  h_->Frame();
  EXPECT_EQ(h_->ws().notice, "Captured " + p.capturing().Capture.StatusWords().first);
  ASSERT_TRUE(h_->ui().Find("capture"));
  // The walk that ran is remembered by the project and is the one the window's question holds.
  EXPECT_EQ(p.capturing().CaptureWalk(), h_->ws().captureChrome().cap.question->Walk);
}

// A question that needs nothing of the person starts at once, no sheet.
TEST_F(CaptureWindowTest, CaptureWithNothingToApproveStartsWithoutTheSheet) {
  app::Project& p = Open();
  TrustEverything();
  h_->app().Capture();
  // Waits for either outcome, so a sheet that opens by mistake fails the checks below at once
  // instead of using up the whole wait.
  ASSERT_TRUE(Until([&] { return p.capturing().Capture.Running || h_->ws().captureChrome().cap.captureSheet.Open; },
                    "the capture or sheet"));
  EXPECT_TRUE(p.capturing().Capture.Running);
  EXPECT_FALSE(h_->ws().captureChrome().cap.captureSheet.Open);
  // No commit was picked, so the head is captured.
  EXPECT_EQ(p.capturing().Capture.Commit, head_);
  // A second Capture… while it runs changes nothing.
  h_->app().Capture();
  h_->Frame();
  EXPECT_FALSE(h_->ws().captureChrome().cap.captureSheet.Open);
  FinishCapture();
}

// Two quick asks in a row: only the second answer is applied.
TEST_F(CaptureWindowTest, TwoQuickAsksApplyOnlyTheSecond) {
  app::Project& p = Open();
  TrustEverything();
  workspace& ws = h_->ws();
  // The loop isn't run between this ask and the next, so the second is made while the first is
  // still waiting for its answer.
  ws.captureChrome().askCapture(p, true, nullptr);
  // The sheet's choice of another commit is set by hand, and the check then asks about that
  // commit. The older one is used because the first ask is about the head, which makes the two
  // answers distinguishable.
  ws.captureChrome().cap.captureSheet.Other = true;
  ws.captureChrome().cap.captureSheet.Commit = older_;
  ws.captureChrome().checkCapture(p, older_);
  ASSERT_TRUE(Until([&] { return p.capturing().Capture.Running; }, "the capture to start"));
  // Let the first answer arrive too.
  ASSERT_TRUE(h_->loop().RunUntil([&] { return !ws.captureChrome().cap.captureSheet.Busy; }, "the answers"));
  // Gives a late first answer time to do harm before the state is checked.
  h_->Advance(100ms);
  EXPECT_EQ(p.capturing().Capture.Commit, older_);
  ASSERT_TRUE(ws.captureChrome().cap.question);
  EXPECT_EQ(ws.captureChrome().cap.question->Commit, older_);
  EXPECT_EQ(ws.captureChrome().cap.captureSheet.Checked, older_);
  EXPECT_FALSE(ws.captureChrome().cap.captureSheet.Open);
  // approveCapture leaves a notice when a capture is already running, so an empty one fits a first
  // answer that started nothing.
  EXPECT_EQ(ws.notice, "");
  FinishCapture();
}

// Stop cancels the capture; while it stops the button is disabled with its tip.
TEST_F(CaptureWindowTest, StopCancelsAndThenSaysItIsCleaningUp) {
  app::Project& p = Open();
  TrustEverything();
  h_->app().Capture();
  ASSERT_TRUE(Until(
      [&] {
        auto ring = h_->ui().Find("capture-ring");
        return ring && ring->value == "0.50";
      },
      "the capture's walk"));
  ASSERT_TRUE(h_->ui().Click("capture-cancel-run"));
  h_->Frame();
  // The capture may already have ended within that one frame, so the state in between is checked
  // only if it is still there.
  if (p.capturing().Capture.Running) {
    ASSERT_TRUE(p.capturing().Capture.Stopping);
    auto stop = h_->ui().Find("capture-cancel-run");
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->enabled);
    EXPECT_EQ(stop->description, "Stopping and cleaning up");
    EXPECT_EQ(h_->ui().Find("capture-line")->text, capturingWords(p.capturing().Capture));
  }
  // The release file is never written in this test: cancelling has to end a run that is still
  // being held.
  ASSERT_TRUE(Until([&] { return !p.capturing().Capture.Running; }, "the capture to stop"));
  EXPECT_EQ(p.capturing().Capture.Outcome, "cancelled");
  // A stopped capture is a problem: the header shows it with its popover.
  ASSERT_TRUE(Until([&] { return bool(h_->ui().Find("capture-outcome")); }, "the problem"));
  EXPECT_EQ(h_->ui().Find("capture-outcome")->label, "Capture stopped");
  ASSERT_TRUE(h_->ui().Click("capture-outcome"));
  h_->Frame();
  EXPECT_TRUE(h_->ui().Find("capture-open-log"));
  // Healing is offered for a failure, not for a capture the person stopped.
  EXPECT_FALSE(h_->ui().Find("capture-heal-popover"));
  ASSERT_TRUE(h_->ui().Find("capture-again"));
  ASSERT_TRUE(h_->ui().Click("capture-again"));
  h_->Frame();
  EXPECT_FALSE(h_->ws().captureChrome().cap.problemOpen);
  // Capture Again… closes the popover and opens the capture options; it doesn't start a capture by
  // itself.
  EXPECT_TRUE(h_->ws().captureChrome().cap.captureOpen);
  EXPECT_TRUE(h_->ui().Find("capture-popover"));
}

// A folder a walk needs is asked for by its name, and the next answer
// chooses the walk that asked; a platform no walk draws is said lacking.
TEST_F(CaptureWindowTest, FoldersAndPlatformsChooseTheWalk) {
  std::vector<std::string> asked;
  std::string seed = tmp_ / "seed";
  std::filesystem::create_directories(seed);
  app::Project& p = Open([&](Options& o) {
    // Takes the place of the folder dialog: it notes the name it was asked with and answers with a
    // folder that exists.
    o.ChooseRepoFolder = [&, seed](std::string_view name) {
      asked.push_back(std::string(name));
      return seed;
    };
  });
  workspace& ws = h_->ws();
  h_->app().CaptureOptions();
  ASSERT_TRUE(ws.captureChrome().cap.captureOpen);
  ASSERT_TRUE(Until([&] { return ws.captureChrome().cap.question && !ws.captureChrome().cap.captureSheet.Busy; }, "the question"));
  ASSERT_TRUE(Until([&] { return !ws.captureChrome().cap.captureSheet.Commits.empty(); }, "the recent commits"));
  EXPECT_EQ(ws.captureChrome().cap.captureSheet.Commits[0].SHA, head_);
  EXPECT_TRUE(h_->ui().Find("capture-popover"));
  const std::string first = ws.captureChrome().cap.question->Walk;
  // If the seed walk were chosen from the start, the switch to it below would prove nothing.
  ASSERT_NE(first, "seed@browser");

  // The option's name is turned into words for the dialog, "harnessRepo" into "the seed", and the
  // folder given leads to a new question whose walk is the one that needed it.
  ws.captureChrome().captureActions(p).chooseFolder("harnessRepo");
  ASSERT_TRUE(Until([&] { return ws.captureChrome().cap.question && ws.captureChrome().cap.question->Walk == "seed@browser"; },
                    "the seed walk"));
  EXPECT_EQ(asked, std::vector<std::string>{"the seed"});
  EXPECT_EQ(ws.captureChrome().cap.captureSheet.Question->Walk, "seed@browser");

  ws.mapPanes().devices.wantPlatform("android");
  // The wish is held until the next answer arrives and is then cleared, whether or not a walk
  // could meet it. Here none can, so the platform's name goes to Lacking and the chosen walk stays
  // as it was.
  EXPECT_EQ(ws.captureChrome().cap.wantPlatform, "android");
  ASSERT_TRUE(Until([&] { return !ws.captureChrome().cap.captureSheet.Busy && ws.captureChrome().cap.wantPlatform.empty(); },
                    "the answer"));
  EXPECT_EQ(ws.captureChrome().cap.captureSheet.Lacking, "Android");
  EXPECT_EQ(ws.captureChrome().cap.question->Walk, "seed@browser");

  // Approving while a capture runs only says so.
  p.capturing().Capture.Running = true;
  ws.captureChrome().approveCapture(p);
  EXPECT_EQ(ws.notice,
            "Another capture is running, so this one didn't start. Capture again once it ends.");
  // Set back because no capture is really running: TearDown would otherwise wait for the end of
  // one that never comes.
  p.capturing().Capture.Running = false;
}

// With the sidebar hidden the leftmost header holds the capture control:
// the button alone, then while running a capsule with the progress and the
// capture log button.
TEST_F(CaptureWindowTest, TheHeadersCaptureControlFollowsTheCapture) {
  Open();
  TrustEverything();
  h_->app().sidebarHidden = true;
  h_->Frame();
  h_->Frame();
  ASSERT_TRUE(h_->ui().Find("capture"));
  EXPECT_FALSE(h_->ui().Find("capture-element"));
  h_->app().Capture();
  ASSERT_TRUE(Until([&] { return bool(h_->ui().Find("capture-element")); }, "the capsule"));
  EXPECT_TRUE(h_->ui().Find("capture-cancel-run"));
  EXPECT_TRUE(h_->ui().Find("capture-progress"));
  EXPECT_TRUE(h_->ui().Find("capture-log-open"));
  // The log can be opened while the capture is still held, so its pane is there before there is
  // any outcome.
  ASSERT_TRUE(h_->ui().Click("capture-log-open"));
  h_->Frame();
  EXPECT_TRUE(h_->ws().tiles.has("capture"));
  FinishCapture();
  h_->Frame();
  EXPECT_FALSE(h_->ui().Find("capture-element"));
  EXPECT_TRUE(h_->ui().Find("capture"));
}

#endif

// The header's capture control and the problem popover over a project
// without a core, its capture state set by hand.
class CaptureChromeTest : public testing::ShellTest {};

TEST_F(CaptureChromeTest, ProblemsAndTheNoticeFollowTheCaptureState) {
  std::string repo = tmp_ / "plain";
  app::testing::MakeRepo(repo);
  testing::ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p);
  // Past the set-up page: the map's header holds the capture control.
  p->captureSetup().SkipSetup();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !p->Detecting; }, "the detection"));
  h.Frame();
  auto capture = h.ui().Find("capture");
  ASSERT_TRUE(capture);
  // Without a core the button stays visible but disabled and gives its reason as the description.
  // Asking for the options directly must open nothing either.
  EXPECT_FALSE(capture->enabled);
  EXPECT_EQ(capture->description,
            "Capture isn't set up for this project yet. Existing captures are still visible.");
  h.app().CaptureOptions();
  h.Frame();
  EXPECT_FALSE(h.ws().captureChrome().cap.captureOpen);

  // A failed capture: the problem with its three ways on, Capture Again off.
  p->capturing().Capture.Outcome = "failed";
  p->capturing().Capture.Runs = 5;
  p->capturing().Capture.Failed = 5;
  p->capturing().Capture.Commit = "abc";
  h.Frame();
  ASSERT_TRUE(h.ui().Find("capture-outcome"));
  EXPECT_EQ(h.ui().Find("capture-outcome")->label, "Capture failed");
  ASSERT_TRUE(h.ui().Click("capture-outcome"));
  h.Frame();
  ASSERT_TRUE(h.ws().captureChrome().cap.problemOpen);
  // With no error text from the core, the detail is put together from the commit and the outcome.
  EXPECT_EQ(h.ui().Find("capture-problem-words")->text, "The capture of abc failed.");
  EXPECT_TRUE(h.ui().Find("capture-heal-popover"));
  auto again = h.ui().FindRole(fw::Role::Button, "Capture Again…");
  ASSERT_TRUE(again);
  // Off for the same reason as the header's button: this project can't capture. The other two ways
  // don't depend on that.
  EXPECT_FALSE(again->enabled);
  // The three ways on stay inside the popover's body, side by side on one row.
  const auto body = h.ui().Find("bar-popover-body");
  ASSERT_TRUE(body);
  const auto first = h.ui().Find("capture-open-log");
  ASSERT_TRUE(first);
  for (const char* key : {"capture-open-log", "capture-heal-popover", "capture-again"}) {
    SCOPED_TRACE(key);
    const auto way = h.ui().Find(key);
    ASSERT_TRUE(way);
    EXPECT_GE(way->bounds.x, body->bounds.x);
    EXPECT_LE(way->bounds.Right(), body->bounds.Right() + 0.5f);
    EXPECT_LE(way->bounds.Bottom(), body->bounds.Bottom() + 0.5f);
    // The row of ways is allowed to wrap, so a popover made too narrow would put the last one on a
    // second line, still inside the body. Comparing the tops catches that; half a pixel is left
    // for rounding.
    EXPECT_NEAR(way->bounds.y, first->bounds.y, 0.5f) << "on the first's row";
  }
  ASSERT_TRUE(h.ui().Click("capture-open-log"));
  h.Frame();
  EXPECT_FALSE(h.ws().captureChrome().cap.problemOpen);
  EXPECT_TRUE(h.ws().tiles.has("capture"));

  // The core's own error is outside text: its hidden characters show as
  // marks in the button's tooltip and the popover, never reordering it.
  p->capturing().Capture.Err = "step s3 failed: \u202eevil\u202c";
  h.Frame();
  // U+202E makes the text after it run right to left and U+202C ends that. Each is expected as its
  // code between the brackets U+27E6 and U+27E7, with the word between them unchanged.
  const std::string marked = "\u27e6U+202E\u27e7evil\u27e6U+202C\u27e7";
  ASSERT_TRUE(h.ui().Find("capture-outcome"));
  const std::string tip = h.ui().Find("capture-outcome")->tooltip;
  EXPECT_NE(tip.find(marked), std::string::npos) << tip;
  EXPECT_EQ(tip.find("\u202e"), std::string::npos) << tip;
  ASSERT_TRUE(h.ui().Click("capture-outcome"));
  h.Frame();
  ASSERT_TRUE(h.ui().Find("capture-problem-words"));
  const std::string words = h.ui().Find("capture-problem-words")->text;
  EXPECT_NE(words.find(marked), std::string::npos) << words;
  EXPECT_EQ(words.find("\u202e"), std::string::npos) << words;
  h.ws().captureChrome().cap.problemOpen = false;
  p->capturing().Capture.Err.clear();

  // No problem: the popover's flag is let go.
  h.ws().captureChrome().cap.problemOpen = true;
  p->capturing().Capture.Outcome = "passed";
  p->capturing().Capture.Failed = 0;
  h.Frame();
  EXPECT_FALSE(h.ws().captureChrome().cap.problemOpen);
  EXPECT_FALSE(h.ui().Find("capture-outcome"));

  // The notice after a capture that passed: once, and only within 15 s.
  struct Case {
    std::string_view name;
    std::chrono::seconds ago;
    bool partial;
    std::string err;
    bool said;
  };
  // The limit itself is outside: 14 s still gets the notice and 15 s doesn't. The last two are
  // recent enough but not a clean pass, one being partial and one having an error.
  const Case cases[] = {
      {"14 s ago", 14s, false, "", true},
      {"15 s ago", 15s, false, "", false},
      {"partial", 1s, true, "", false},
      {"with an error", 1s, false, "boom", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.ws().notice.clear();
    p->capturing().Capture.Partial = c.partial;
    p->capturing().Capture.Err = c.err;
    p->capturing().Capture.Steps = 7;
    p->capturing().Capture.Ended = h.clock().Now() - c.ago;
    h.Frame();
    EXPECT_EQ(h.ws().notice, c.said ? "Captured 7 steps" : "");
    // The end time is noted even when nothing was said, so a capture passed over once isn't taken
    // up again by a later frame.
    EXPECT_EQ(h.ws().captureChrome().cap.captureSaid, p->capturing().Capture.Ended);
    // The end time is unchanged, so with the notice emptied a second frame must leave it empty.
    h.ws().notice.clear();
    h.Frame();
    EXPECT_EQ(h.ws().notice, "");
  }
}

// The demo shows no capture control anywhere, whatever its capture state.
TEST_F(CaptureChromeTest, TheDemoHasNoCaptureControl) {
  Options opts;
  opts.Resources = testing::DemoResources(tmp_);
  testing::ShellHarness h(tmp_, std::move(opts));
  h.app().OpenDemo();
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p && p->Demo);
  // A failed outcome would bring up the problem button in an ordinary project, which makes it the
  // harder case for the demo.
  p->capturing().Capture.Outcome = "failed";
  // The capture control sits in a different place when the sidebar is hidden, so both layouts are
  // drawn.
  for (bool hidden : {false, true}) {
    h.app().sidebarHidden = hidden;
    h.Frame();
    h.Frame();
    for (const char* key :
         {"capture", "capture-log-open", "capture-element", "capture-cancel-run"}) {
      EXPECT_FALSE(h.ui().Find(key)) << key << (hidden ? " with the sidebar hidden" : "");
    }
  }
  // The commands are called directly as well, since having no button doesn't by itself stop them
  // from opening the options or the sheet.
  h.app().Capture();
  h.app().CaptureOptions();
  h.Frame();
  EXPECT_FALSE(h.ws().captureChrome().cap.captureOpen);
  EXPECT_FALSE(h.ws().captureChrome().cap.captureSheet.Open);
}

}  // namespace
}  // namespace tandrel::ui::shell
