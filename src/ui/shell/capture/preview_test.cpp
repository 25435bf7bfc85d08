// A preview started from the window over the live core: the screen chosen
// on the main map rests for the dwell, the chip says it is starting, and
// once the device's first frame is shown the canvas draws the display in
// place of the picture, until another choice takes it off.
#include "app/capture/capturing.h"
#include "ui/shell/capture/preview.h"

#include <gtest/gtest.h>

#include "app/live/mirror.h"
#include "app/live/preview.h"
#include "app/map/map_ops.h"
#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "ui/canvas/internal/state.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

TEST_F(ShellTest, ARestingScreenComesAliveOnTheMapOnceItsFirstFrameShows) {
  if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "node or sqlite3 is not installed";
  }
  const std::string repo = tmp_ / "app";
  const std::string head = app::testing::MakeLiveRepo(repo, tmp_.Path());
  ASSERT_FALSE(head.empty());
  const std::string log = tmp_ / "calls.log";
  app::testing::InstallCore("live", tmp_ / "resources/cores", log);
  Options opts;
  opts.Resources = tmp_ / "resources";
  ShellHarness h(tmp_, opts);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p);
  app::MapFrame typed, paid;
  workspace& ws = h.ws();
  ASSERT_TRUE(testing::DrawUntil(
      h,
      [&] {
        auto snap = p->Snapshot();
        if (p->Detecting || !snap.Map || p->map().MapLaying()) return false;
        for (const app::MapFrame& m : snap.Map->Frames) {
          if (m.FrameID.empty()) continue;
          if (m.StepID.ends_with("s3")) typed = m;
          if (m.StepID.ends_with("s2")) paid = m;
        }
        return !typed.ID.empty() && ws.mapCanvas->cv && ws.mapCanvas->cv->FrameOnScreen(typed.ID).first;
      },
      "the map with the typed-text screen"));
  // The core's start was allowed before: a preview never asks for trust.
  auto asked = p->capturing().prepareCapture(p->context(), p->Core, head, p->settings.Capture.held(), p->settings.AllowedHosts);
  ASSERT_TRUE(asked) << asked.error().Message();
  for (const coreproc::Request& r : asked->Needed) ASSERT_TRUE(h.app().ctl().trust()->Allow(r, "person:test"));

  canvas::Canvas& cv = *ws.mapCanvas->cv;
  cv.Select({typed.ID});
  h.Frame();
  EXPECT_EQ(ws.captureChrome().previewChip(*p).first, "");  // nothing shows before the dwell
  h.Advance(app::kPreviewDwell);
  bool starting = false;
  ASSERT_TRUE(testing::DrawUntil(
      h,
      [&] {
        starting = starting || ws.captureChrome().previewChip(*p).second.Text == kPreviewStarting;
        return (ws.captureChrome().preview && ws.captureChrome().preview->bitmap) || !app::PreviewReason(*p, typed.ID).empty();
      },
      "the preview's first frame"));
  ASSERT_EQ(app::PreviewReason(*p, typed.ID), "");
  EXPECT_TRUE(starting);
  EXPECT_EQ(app::PreviewFrame(*p), typed.ID);
  EXPECT_EQ(cv.Live(), typed.ID);
  EXPECT_EQ(cv.state().liveNow->source.get(), ws.captureChrome().preview->bitmap.get());
  EXPECT_EQ(ws.captureChrome().previewChip(*p).second.Text, kPreviewShown);
  EXPECT_FALSE(ws.captureChrome().live);  // a preview is no Live session
  EXPECT_EQ(app::testing::CallsOf(app::testing::CoreCalls(log), "capture"), 1);

  // Another screen of the same commit moves the device there, and its
  // frames replace the first screen's on the canvas.
  cv.Select({paid.ID});
  h.Frame();
  EXPECT_EQ(cv.Live(), "");
  h.Advance(app::kPreviewDwell);
  ASSERT_TRUE(testing::DrawUntil(
      h, [&] { return (ws.captureChrome().preview && ws.captureChrome().preview->frame == paid.ID && ws.captureChrome().preview->bitmap) || !app::previewRunning(*p); },
      "the moved preview's frame"));
  EXPECT_EQ(cv.Live(), paid.ID);
  EXPECT_EQ(app::testing::CallsOf(app::testing::CoreCalls(log), "mirror/jump"), 1);
  EXPECT_EQ(app::testing::CallsOf(app::testing::CoreCalls(log), "capture"), 1);

  // Turning previews off ends the device.
  h.app().TogglePreview();
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !app::previewRunning(*p) && !app::mv(*p).run; }, "the preview's end"));
  EXPECT_EQ(cv.Live(), "");
  EXPECT_FALSE(ws.captureChrome().preview);
  h.app().TogglePreview();
}

}  // namespace
}  // namespace tandrel::ui::shell
