#include "app/capture/capturing.h"
#include "ui/shell/capture/capture_log.h"

#include <gtest/gtest.h>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/testing/fixtures.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using namespace std::chrono_literals;

TEST(CaptureLogWords, AStepsToneAndDuration) {
  const app::WallTime t0 = app::WallTime{} + 1000h;
  app::CaptureState failed;
  failed.Outcome = "failed";
  failed.Err = "boom";
  app::CaptureState running;
  running.Running = true;
  app::CaptureState done;
  done.Outcome = "passed";
  struct Case {
    std::string_view name;
    const app::CaptureState* c;
    app::CaptureStep step;
    stepLook want;
  };
  const Case cases[] = {
      {"the step it ended in", &failed, {"build", "", t0, 12s, {}, true}, {5, "12s"}},
      {"a finished earlier step", &failed, {"seed", "", t0, 4400ms, {}, false}, {0, "4.4s"}},
      {"the running last step", &running, {"walk", "", t0 - 75s, 0s, {}, false}, {1, "1m 15s"}},
      {"a step of unknown length", &done, {"walk", "", t0, 0s, {}, false}, {0, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stepLookOf(*c.c, c.step, t0), c.want) << c.name;
  }
}

class CaptureLogTest : public testing::ShellTest {};

// The pane explains the last capture: headline, reasons, failed runs, the
// timeline and the log's tail; Copy for Agent puts the report on the clipboard.
TEST_F(CaptureLogTest, ThePaneExplainsTheLastCapture) {
  std::string repo = tmp_ / "plain";
  app::testing::MakeRepo(repo);
  std::string copied;
  Options opts;
  opts.Clipboard = [&](std::string_view text) { copied = std::string(text); };
  testing::ShellHarness h(tmp_, std::move(opts));
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p);

  // Nothing captured since it opened: the command does nothing.
  h.app().ShowCaptureLog();
  h.Frame();
  EXPECT_FALSE(h.ws().tiles.has("capture"));
  // The pane kept in the tiling from before, as a restart or a reopened
  // project brings it back: with nothing captured since, it says so and
  // tells no failure.
  h.ws().capture().openCaptureLog();
  h.Frame();
  ASSERT_TRUE(h.ws().tiles.has("capture"));
  EXPECT_TRUE(h.ui().FindText("No capture has run since the project opened."));
  EXPECT_FALSE(h.ui().Find("capture-end-words"));
  EXPECT_FALSE(h.ui().FindText("Failed"));

  const app::WallTime t0 = h.clock().Now();
  app::CaptureState& c = p->capturing().Capture;
  c.Commit = "0123456789abcdef0123456789abcdef01234567";
  c.Err = "build broke | then more";
  c.EndedIn = "build";
  c.Started = t0 - 30s;
  c.Ended = t0 - 18s;
  c.Runs = 5;
  c.Failed = 2;
  c.FailedRuns = {{"run-1", "timed out"}, {"run-2", "crashed"}};
  c.Dropped = 1;
  c.Events = {{t0 - 30s, "", "info", "getting going"},
              {t0 - 29s, "seed", "info", "seeding"},
              {t0 - 25s, "build", "info", "building"},
              {t0 - 20s, "", "error", std::string("bad \xff byte")}};
  app::CaptureLog log;
  log.Path = "/runs/1/out/core.log";
  log.Lines.assign(120, "a line");
  log.Cut = true;
  c.FailLog = log;
  h.app().ShowCaptureLog();
  h.Frame();
  h.Frame();
  ASSERT_TRUE(h.ws().tiles.has("capture"));
  ASSERT_TRUE(h.ui().Find("capture-end-words"));
  EXPECT_EQ(h.ui().Find("capture-end-words")->text, "Failed while building, after 12s");
  EXPECT_TRUE(h.ui().Find("capture-end-what")->text.starts_with("0123456 · started "))
      << h.ui().Find("capture-end-what")->text;
  EXPECT_EQ(h.ui().Find("capture-reason")->text.substr(0, 15), "What went wrong");
  EXPECT_NE(h.ui().Find("capture-reason-text")->text.find("then more"), std::string::npos);
  EXPECT_EQ(h.ui().Find("capture-failed-runs-text")->text, "run-1: timed out\nrun-2: crashed");
  EXPECT_NE(h.ui().Find("capture-failed-runs")->text.find("2 of 5 runs"), std::string::npos);
  ASSERT_TRUE(h.ui().Find("capture-timeline"));
  EXPECT_NE(h.ui().Find("capture-timeline")->text.find("1 earlier line not kept"),
            std::string::npos);
  // Lines before the first phase form a first step titled "Working".
  EXPECT_NE(h.ui().Find("step-0")->text.find("Working"), std::string::npos);
  EXPECT_NE(h.ui().Find("step-1")->text.find("Preparing the data"), std::string::npos);
  EXPECT_NE(h.ui().Find("step-2")->text.find("Building"), std::string::npos);
  EXPECT_NE(h.ui().Find("step-2")->text.find("bad \xef\xbf\xbd byte"), std::string::npos);
  EXPECT_NE(h.ui().Find("capture-file")->text.find("last 120 lines"), std::string::npos);
  EXPECT_NE(h.ui().Find("capture-file")->text.find("core.log"), std::string::npos);
  // No outcome: no Heal with Agent.
  EXPECT_FALSE(h.ui().Find("capture-heal"));

  c.Outcome = "failed";
  h.Frame();
  EXPECT_TRUE(h.ui().Find("capture-heal"));
  ASSERT_TRUE(h.ui().Click("capture-copy"));
  h.Frame();
  EXPECT_EQ(copied.substr(0, 17), "# Capture failed:");
  EXPECT_EQ(h.ws().notice, "Capture log copied");

  // A capture pane already in the tiling is focused, not made again.
  size_t panes = h.ws().tiles.Panes.size();
  h.app().ShowCaptureLog();
  h.Frame();
  EXPECT_EQ(h.ws().tiles.Panes.size(), panes);
  EXPECT_EQ(h.ws().tiles.Focus, "capture");

  // While running the pane follows the phase, and the report says running.
  c = app::CaptureState{};
  c.Running = true;
  c.Phase = "replace";
  c.Commit = "abc";
  h.Frame();
  EXPECT_EQ(h.ui().Find("capture-end-words")->text, "Deleting the older captures…");
  EXPECT_FALSE(h.ui().Find("capture-heal"));
  ASSERT_TRUE(h.ui().Click("capture-copy"));
  EXPECT_EQ(copied.substr(0, 18), "# Capture running:");
  c.Stopping = true;
  h.Frame();
  EXPECT_EQ(h.ui().Find("capture-end-words")->text, "Stopping and cleaning up");

  // Outside bytes: megabyte lines are cut, a binary tail shows U+FFFD, an
  // unknown phase reads "Working".
  c = app::CaptureState{};
  c.Outcome = "failed";
  c.Events.push_back({t0, "made-up", "", "begins"});
  for (int i = 0; i < 20; ++i) c.Events.push_back({t0, "", "warn", std::string(1 << 20, 'x')});
  app::CaptureLog binary;
  binary.Path = "/runs/2/core.log";
  binary.Lines = {std::string("\x00\xfe\xff tail", 8)};
  c.FailLog = binary;
  h.Frame();
  EXPECT_NE(h.ui().Find("step-0")->text.find("Working"), std::string::npos);
  ASSERT_TRUE(h.ui().Find("line-19"));
  EXPECT_LT(h.ui().Find("line-19")->text.size(), 4096u);
  EXPECT_NE(h.ui().Find("capture-file-text")->text.find("\xef\xbf\xbd"), std::string::npos);
}

struct copyCase {
  std::string_view element, copied;
};

// The log's blocks and lines and a question's code are copied whole.
// A capture's log counts the journeys its own landing gave the map: a walk
// landed later (two journeys more) changes the map's count, not the log's.
TEST_F(CaptureLogTest, APastCapturesLogKeepsItsOwnJourneyCount) {
  const std::string repo = testing::LandShop(tmp_, {"and1"});
  testing::ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  ASSERT_TRUE(p);
  auto mapJourneys = [&] {
    auto s = p->Snapshot();
    return s.Map && s.Map->Index ? static_cast<int64_t>(s.Map->Index->Journeys.size()) : -1;
  };
  const int64_t landed = mapJourneys();
  ASSERT_GT(landed, 0);

  // The capture ends; the load after it holds its landing.
  app::CaptureState& c = p->capturing().Capture;
  c.Commit = "0123456789abcdef0123456789abcdef01234567";
  c.Outcome = "passed";
  c.Runs = 1;
  c.Steps = 12;
  c.Started = h.clock().Now() - 30s;
  c.Ended = h.clock().Now();
  p->reload();
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return c.MapJourneys.has_value(); }, "the load after the capture"));
  h.app().ShowCaptureLog();
  h.Frame();
  auto what = [&] { return h.ui().Find("capture-end-what") ? h.ui().Find("capture-end-what")->text : ""; };
  const std::string said = "12 steps · " + std::to_string(landed) + " journeys";
  EXPECT_TRUE(what().starts_with(said)) << what();

  // A walk by hand lands two journeys more.
  auto q = base::testing::ShellQuote;
  auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  auto walked = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp_ / "walk") + " " + head +
                                   " journeys 2 1 && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " +
                                   q(tmp_ / "walk/journeys") + " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(walked.Stdout, "landed\n");
  for (int i = 0; i < 100 && mapJourneys() != landed + 2; ++i) {
    h.Advance(1s);
    (void)h.loop().RunUntil([&] { return mapJourneys() == landed + 2; }, "the walk's journeys",
                            std::chrono::milliseconds(50));
  }
  ASSERT_EQ(mapJourneys(), landed + 2);
  h.Frame();
  EXPECT_TRUE(what().starts_with(said)) << what();
}

TEST_F(CaptureLogTest, LogTextsAndAQuestionsCodeCanBeSelectedAndCopied) {
  std::string repo = tmp_ / "plain";
  app::testing::MakeRepo(repo);
  testing::ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p);
  const app::WallTime t0 = h.clock().Now();
  app::CaptureState& c = p->capturing().Capture;
  c.Outcome = "failed";
  c.Started = t0 - 30s;
  c.Ended = t0 - 18s;
  c.Runs = 5;
  c.Failed = 2;
  c.FailedRuns = {{"run-1", "timed out"}, {"run-2", "crashed"}};
  c.Events = {{t0 - 30s, "", "info", "getting going"},
              {t0 - 20s, "", "error", "the emulator hung"}};
  h.app().ShowCaptureLog();
  h.Frame();
  h.Frame();
  ASSERT_TRUE(h.ws().tiles.has("capture"));
  const copyCase pane[] = {
      {"capture-failed-runs-text", "run-1: timed out\nrun-2: crashed"},
      {"the emulator hung", "the emulator hung"},
      {"capture-end-words", "<none>"},  // the headline is a plain text
  };
  for (const copyCase& k : pane) {
    SCOPED_TRACE(k.element);
    EXPECT_EQ(h.ui().CopyAll(k.element), k.copied);
  }

  const question q{"give-ask", "Start?", "sparkles", 1, "Start?", "", "npx expo start"};
  fw::testing::Harness card([&](fw::Ui& ui) { q.view(ui, {}, 360); }, {400, 300});
  card.Step(2);
  EXPECT_EQ(card.CopyAll("give-ask-code"), "npx expo start");
}

}  // namespace
}  // namespace tandrel::ui::shell
