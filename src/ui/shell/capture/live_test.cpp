// Live on a captured Android screen of the shop's map, with a stand-in
// device: display frames drawn in one bitmap updated in place, bad frames
// dropped, keys, typing, pointer and the wheel as a drag, the session's ends
// and Stop and Comment, the live chrome, and previews of the selection.
#include "ui/shell/capture/live.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/live/mirror.h"
#include "app/live/preview.h"
#include "app/map/map_ops.h"
#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "gitx/testing/test_repo.h"
#include "ui/canvas/internal/state.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/preview.h"
#include "ui/shell/capture/web_live.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/live_device.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using namespace std::chrono_literals;
using coreproto::DisplayInput;
using testing::DisplayFrame;
using testing::ShellHarness;
using testing::ShellTest;

// Key names are the framework's, such as "Enter" or "Up". The defaults make a plain press; pass
// down as false for a release.
canvas::LiveEvent key(std::string name, int mods = 0, bool down = true) {
  canvas::LiveEvent e;
  e.kind = canvas::LiveEvent::Key;
  e.key.key = std::move(name);
  e.key.mods = mods;
  e.key.down = down;
  return e;
}

// The event carries no position: the tests hand the place to inputTo separately, as fractions of
// the picture. Setting cancelled on an Up makes it reach the device as "cancel" rather than "up".
canvas::LiveEvent pointer(fw::PointerEvent::Kind kind, bool cancelled = false) {
  canvas::LiveEvent e;
  e.kind = canvas::LiveEvent::Pointer;
  e.pointer.kind = kind;
  e.cancelled = cancelled;
  return e;
}

// In these tests a negative dy moves the dragged finger down the picture, so the Y sent to the
// device grows.
canvas::LiveEvent wheel(float dy) {
  canvas::LiveEvent e;
  e.kind = canvas::LiveEvent::Wheel;
  e.wheel.dy = dy;
  return e;
}

canvas::LiveEvent text(std::string t) {
  canvas::LiveEvent e;
  e.kind = canvas::LiveEvent::Text;
  e.text = std::move(t);
  return e;
}

class LiveTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    h_ = std::make_unique<ShellHarness>(tmp_);
    ASSERT_TRUE(h_->Open(testing::LandShop(tmp_, {"and1", "web1"})));
    p_ = testing::WaitForMap(*h_);
    ASSERT_TRUE(p_);
    // Installed before a test can start Live, so that the calls to open, close, take frames and
    // send input land in dev_, where they are counted and recorded.
    dev_.install(ws());
  }
  workspace& ws() { return h_->ws(); }
  app::MirrorState& mirror() { return app::Mirror(*p_); }
  canvas::Canvas& main() { return *ws().mapCanvas->cv; }
  const canvas::State& drawn() { return main().state(); }
  // Sends straight to the live view, past the canvas's own hit testing. x and y are fractions of
  // the picture, so the default is its centre. The result tells whether the event was used, which
  // is not the same as something being sent.
  bool input(const canvas::LiveEvent& e, double x = 0.5, double y = 0.5) {
    return ws().captureChrome().inputTo(ws().captureChrome().live.get(), e, x, y);
  }
  std::shared_ptr<liveView> start() { return dev_.liveOn(*h_, *p_, "android"); }
  std::unique_ptr<ShellHarness> h_;
  std::shared_ptr<app::Project> p_;
  testing::liveDevice dev_;
};

TEST_F(LiveTest, FramesReplaceThePictureInOneBitmapUpdatedInPlace) {
  auto v = start();
  ASSERT_TRUE(v);
  EXPECT_EQ(dev_.opened, 1);
  EXPECT_EQ(ws().selected, v->frame);
  EXPECT_EQ(main().Live(), v->frame);
  const fw::Bitmap* bitmap = v->bitmap.get();
  // Kept only to compare addresses. The frame itself goes back to the pool below, so this pointer
  // must not be read through later.
  const coreproto::DisplayFrame* first = v->shown.get();
  ASSERT_TRUE(drawn().liveNow);
  EXPECT_EQ(drawn().liveNow->source.get(), bitmap);

  // The fill value is also passed as the sequence number, so the Seq of 40 checked below proves
  // that the last of the three frames is the one shown.
  for (uint8_t fill : {20, 30, 40}) {
    dev_.frames.push_back(DisplayFrame(60, 120, fill, fill));
    h_->Frame();
  }
  EXPECT_EQ(v->bitmap.get(), bitmap);
  EXPECT_EQ(drawn().liveNow->source.get(), bitmap);
  EXPECT_EQ(v->shown->Seq, 40u);
  // Each replaced frame went back to the pool, the first one first.
  ASSERT_EQ(dev_.released.size(), 3u);
  // Three new frames release three old ones: the starting frame, then 20 and 30. Frame 40 stays
  // out of the pool because it is still the one shown.
  EXPECT_EQ(dev_.released[0], first);
  // No new frame: nothing changes.
  h_->Frame();
  EXPECT_EQ(dev_.released.size(), 3u);
  EXPECT_EQ(v->shown->Seq, 40u);
}

TEST_F(LiveTest, BadFramesAreDroppedBackToThePool) {
  auto v = start();
  ASSERT_TRUE(v);
  const fw::Bitmap* bitmap = v->bitmap.get();
  struct Case {
    std::string what;
    app::LiveFrame f;
  };
  // Each case breaks one rule for a bitmap that is already 60 by 120. The short buffer has 28,799
  // of its 28,800 bytes. The last case has just the right number of bytes for its size, the same
  // as the shown frame, so only comparing width and height catches it.
  Case cases[] = {
      {"empty", DisplayFrame(0, 0, 1)},
      {"too wide", DisplayFrame(100000, 1, 1, 1, 16)},
      {"too tall", DisplayFrame(1, 4097, 1, 1, 16)},
      {"short buffer", DisplayFrame(60, 120, 1, 1, 60 * 120 * 4 - 1)},
      {"another size", DisplayFrame(120, 60, 1)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the move, which leaves c.f empty, so that the frame can still be recognised
    // among the released ones.
    const coreproto::DisplayFrame* raw = c.f.get();
    dev_.frames.push_back(std::move(c.f));
    h_->Frame();
    ASSERT_FALSE(dev_.released.empty());
    // A refused frame goes back in the same draw that took it, and the picture stays on the last
    // good frame.
    EXPECT_EQ(dev_.released.back(), raw);
    EXPECT_EQ(v->bitmap.get(), bitmap);
    EXPECT_EQ(v->bitmap->width(), 60);
    EXPECT_EQ(v->shown->Image.Width, 60);
  }
  // The session ends while a frame is shown: the view goes without handing
  // it back, and nothing breaks.
  dev_.frames.push_back(DisplayFrame(60, 120, 2));
  mirror().Running = false;
  h_->Frame();
  EXPECT_FALSE(ws().captureChrome().live);
  EXPECT_EQ(main().Live(), "");
  // The queued frame is still there, which shows that a view whose session has ended takes no
  // further frames.
  EXPECT_EQ(dev_.frames.size(), 1u);
}

TEST_F(LiveTest, FrameProblemsSayWhy) {
  // The limit of 4096 is itself allowed and 4097 is not. The 4097 by 1 case also has too few
  // bytes, 8 instead of 16,388, yet reports its size, so the size check must come before the byte
  // count. A wanted size of 0 by 0 means no bitmap exists yet.
  const std::pair<app::LiveFrame, std::string> cases[] = {
      {DisplayFrame(60, 120, 0), ""},
      {DisplayFrame(4096, 1, 0), ""},
      {DisplayFrame(0, 0, 0), "a frame of 0x0 has no pixels"},
      {DisplayFrame(4097, 1, 0, 1, 8), "a frame of 4097x1 is larger than 4096x4096"},
      {DisplayFrame(2, 2, 0, 1, 15), "a frame of 2x2 has 15 of its 16 bytes"},
  };
  for (const auto& [f, why] : cases) EXPECT_EQ(frameProblem(*f, 0, 0), why);
  // A difference of a single row is enough to refuse a frame once a bitmap exists.
  EXPECT_EQ(frameProblem(*DisplayFrame(60, 120, 0), 60, 121), "a frame of 60x120 follows frames of 60x121");
}

TEST_F(LiveTest, KeysTypingAndPointerOnADeviceScreen) {
  auto v = start();
  ASSERT_TRUE(v);
  // used is what inputTo returns and sent lists the kinds that reach the device. They are separate
  // because a key can be taken from the map and yet have nothing to send.
  struct Case {
    canvas::LiveEvent e;
    bool used;
    std::vector<std::string> sent;
  };
  // The rows run in order on one view, so the pointer rows depend on each other: a Move is ignored
  // before the Down, sent during the press and ignored again after the Up. F5, Home and A are
  // swallowed without being sent, and so is the release of Enter. Ctrl+C, Space and
  // Ctrl+Shift+Escape are left for others to handle.
  const Case cases[] = {
      {key("Enter"), true, {"key enter"}},
      {key("Backspace"), true, {"key delete"}},
      {key("Delete"), true, {"key delete"}},
      {key("Tab"), true, {"key tab"}},
      {key("Up"), true, {"key up"}},
      {key("Left", fw::kShift), true, {"key left"}},
      {key("F5"), true, {}},
      {key("Home"), true, {}},
      {key("A"), true, {}},
      {key("Enter", 0, false), true, {}},
      {key("C", fw::kCtrl), false, {}},
      {key("Enter", fw::kCtrl | fw::kAlt), false, {}},
      {key("Space"), false, {}},
      {key("Escape", fw::kCtrl | fw::kShift), false, {}},
      {text("hi"), true, {"text"}},
      {pointer(fw::PointerEvent::Move), false, {}},
      {pointer(fw::PointerEvent::Down), true, {"down"}},
      {pointer(fw::PointerEvent::Move), true, {"move"}},
      {pointer(fw::PointerEvent::Up), true, {"up"}},
      {pointer(fw::PointerEvent::Move), false, {}},
      {pointer(fw::PointerEvent::Down), true, {"down"}},
      {pointer(fw::PointerEvent::Up, true), true, {"cancel"}},
  };
  for (const Case& c : cases) {
    // Cleared for each row so that kinds() holds just what this event caused.
    dev_.sent.clear();
    SCOPED_TRACE(c.e.key.key + " kind " + std::to_string(int(c.e.kind)) + " pointer " +
                 std::to_string(int(c.e.pointer.kind)));
    EXPECT_EQ(input(c.e, 0.25, 0.5), c.used);
    EXPECT_EQ(dev_.kinds(), c.sent);
  }
  // Ctrl+Shift+Escape was among the rows, and unlike a plain Escape it must not stop the session.
  EXPECT_FALSE(v->stopping);
  // Typed text is kept only when the person chose so; pointer inputs carry
  // only their place.
  dev_.sent.clear();
  // Set directly here, as the inspector's switch would. The text sent afterwards is then marked
  // Safe.
  v->keepText = true;
  input(text("kept"));
  input(pointer(fw::PointerEvent::Down), 0.25, 0.75);
  ASSERT_EQ(dev_.sent.size(), 2u);
  EXPECT_TRUE(dev_.sent[0].Safe);
  // The whole input is compared, so a pointer input that also carried text or a key would fail
  // here.
  EXPECT_EQ(dev_.sent[1], (DisplayInput{.Kind = "down", .X = 0.25, .Y = 0.75}));
  // Paste types the window's clipboard; too long a text is not sent.
  dev_.sent.clear();
  h_->ui().clipboard().SetText("pasted");
  EXPECT_TRUE(input(key("V", fw::kCtrl)));
  // 20,000 characters are over the limit. The key still counts as used, so the paste does not fall
  // through to the map, but nothing is sent and the mirror's error says why. That leaves the
  // earlier paste as the only input.
  h_->ui().clipboard().SetText(std::string(20000, 'p'));
  EXPECT_TRUE(input(key("V", fw::kCtrl)));
  ASSERT_EQ(dev_.sent.size(), 1u);
  EXPECT_EQ(dev_.sent[0].Text, "pasted");
  EXPECT_EQ(mirror().Err, kTextTooLong);
}

// The press goes through the window and the canvas rather than through input(), so this also
// covers turning a window point into a fraction of the picture.
TEST_F(LiveTest, APressHeldOnThePictureIsCancelledWhenLiveStops) {
  auto v = start();
  ASSERT_TRUE(v);
  auto c = h_->ui().Find("tandrel-canvas");
  ASSERT_TRUE(c);
  auto [found, r] = main().FrameOnScreen(v->frame);
  ASSERT_TRUE(found);
  // FrameOnScreen measures from the canvas's corner, so the canvas's own place in the window is
  // added. With the canvas at x 100 and a frame at 40 that is 60 wide, the press lands at 170, the
  // frame's middle.
  const fw::Point at{float(c->bounds.x + r.X + r.W / 2), float(c->bounds.y + r.Y + r.H / 2)};
  h_->ui().Pointer({fw::PointerEvent::Down, at});
  ASSERT_EQ(dev_.kinds(), std::vector<std::string>{"down"});
  EXPECT_NEAR(dev_.sent[0].X, 0.5, 0.05);
  ws().captureChrome().stopLive(false);
  // No Up ever came from the pointer. Stopping itself must send the cancel, or the device would be
  // left with a finger down.
  EXPECT_EQ(dev_.kinds(), (std::vector<std::string>{"down", "cancel"}));
  EXPECT_TRUE(v->stopping);
  EXPECT_EQ(dev_.closed, 1);
}

TEST_F(LiveTest, EscapeStopsOnceAndInputIsIgnoredWhileStopping) {
  auto v = start();
  ASSERT_TRUE(v);
  EXPECT_TRUE(input(key("Escape")));
  EXPECT_TRUE(v->stopping);
  EXPECT_FALSE(v->comment);
  EXPECT_EQ(dev_.closed, 1);
  // The canvas lets go of the live picture and the bitmap is dropped at once, while the view
  // record stays until the session has wound down.
  EXPECT_EQ(main().Live(), "");
  EXPECT_FALSE(v->bitmap);
  // A second stop changes nothing: the device is not closed again, and a plain stop can't be
  // turned into Stop and Comment halfway.
  ws().captureChrome().stopLive(true);
  EXPECT_EQ(dev_.closed, 1);
  EXPECT_FALSE(v->comment);
  dev_.sent.clear();
  // Input is still reported as used while stopping, so it doesn't act on the map underneath, but
  // none of it is sent.
  EXPECT_TRUE(input(key("Enter")));
  EXPECT_TRUE(input(pointer(fw::PointerEvent::Down)));
  EXPECT_TRUE(dev_.sent.empty());
  // The session winds down; without a comment the view just goes.
  mirror().Running = false;
  h_->Frame();
  EXPECT_FALSE(ws().captureChrome().live);
  // A stop the person asked for ends quietly and must not leave a failed start behind on the
  // screen.
  EXPECT_TRUE(ws().mapPanes().live.liveFailure.empty());
}

TEST_F(LiveTest, ThreeQuickWheelsPlayOneDragHeldFor100ms) {
  auto v = start();
  ASSERT_TRUE(v);
  auto [w, h] = ws().captureChrome().pictureSize(*v);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  // The first wheel puts the finger down and moves it; the next two, 10 ms apart, only move it.
  // That makes one down and three moves instead of three separate drags.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(input(wheel(-4), 0.5, 0.5));
    h_->Advance(10ms);
  }
  ASSERT_EQ(dev_.kinds(), (std::vector<std::string>{"down", "move", "move", "move"}));
  EXPECT_EQ(dev_.sent[0].Y, 0.5);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_GT(dev_.sent[i].Y, dev_.sent[i - 1].Y);
    EXPECT_LE(dev_.sent[i].Y, 1.0);
    EXPECT_EQ(dev_.sent[i].X, 0.5);
  }
  // The last wheel came at 20 ms and the loop ends at 30. This step reaches 80 ms, 60 after that
  // wheel, so the finger is still held. The next reaches 130 ms, which is 110 after it and past
  // the 100 ms hold.
  h_->Advance(50ms);
  EXPECT_EQ(dev_.sent.size(), 4u);
  h_->Advance(50ms);
  ASSERT_EQ(dev_.sent.size(), 5u);
  EXPECT_EQ(dev_.sent[4].Kind, "up");
  // The finger lifts where the last move left it, so lifting adds no movement of its own.
  EXPECT_EQ(dev_.sent[4].Y, dev_.sent[3].Y);
  EXPECT_FALSE(v->wheel);

  // A long wheel never takes the finger off the picture.
  dev_.sent.clear();
  // Forty large wheels starting at 0.9 would run far past the edge, so the position has to be
  // clamped. It ends at exactly 1.0.
  for (int i = 0; i < 40; ++i) input(wheel(-400), 0.5, 0.9);
  for (const auto& in : dev_.sent) EXPECT_TRUE(in.Y >= 0 && in.Y <= 1) << in.Y;
  EXPECT_EQ(dev_.sent.back().Y, 1.0);
  // A press while the drag is held lifts the finger first.
  dev_.sent.clear();
  input(pointer(fw::PointerEvent::Down), 0.1, 0.1);
  // The lift is sent at the drag's last place, Y 1.0, and not at the new press's 0.1. Otherwise
  // the device would see the drag jump across the picture.
  EXPECT_EQ(dev_.kinds(), (std::vector<std::string>{"up", "down"}));
  EXPECT_EQ(dev_.sent[0].Y, 1.0);
  // A refused start of a drag holds nothing.
  input(pointer(fw::PointerEvent::Up), 0.1, 0.1);
  // With the device refusing input the first "down" fails. If the view still counted the drag as
  // held, later wheels would move a finger that never went down.
  dev_.refuse = true;
  input(wheel(-40));
  EXPECT_FALSE(v->wheel);
}

TEST_F(LiveTest, StopAndCommentWaitsForTheReloadThenSelectsTheLatestCapture) {
  auto v = start();
  ASSERT_TRUE(v);
  // The newest capture is another screen of the map.
  app::MapFrame latest;
  // Picks a captured screen other than the live one, so that a later selection of it can't be
  // mistaken for the live screen's own. With several candidates the last one is kept.
  for (const app::MapFrame& f : p_->Snapshot().Map->Frames)
    if (!f.Card && !f.FrameID.empty() && f.ID != v->frame) latest = f;
  ASSERT_FALSE(latest.ID.empty());
  dev_.latest = latest;
  h_->app().AddComment();  // on the live screen: Stop and Comment
  EXPECT_TRUE(v->stopping);
  EXPECT_TRUE(v->comment);
  mirror().Running = false;
  // The session is over but the project has not reloaded, so the view waits instead of choosing
  // from an old map.
  h_->Advance(1s);
  EXPECT_TRUE(ws().captureChrome().live);  // the project has not reloaded yet
  // One and four seconds add up to the five of kCommentWait. The wait then gives up on the reload
  // and uses the latest capture the device names.
  h_->Advance(4s);
  h_->Frame();
  EXPECT_FALSE(ws().captureChrome().live);
  EXPECT_EQ(ws().notice, kCommentReady);
  // The canvas, its comment mode and the workspace's selection must all agree, since the next
  // click is meant to place a comment on this capture.
  EXPECT_EQ(main().Selected(), std::vector<std::string>{latest.ID});
  EXPECT_TRUE(main().CommentMode());
  EXPECT_EQ(ws().selected, latest.ID);
}

TEST_F(LiveTest, SessionEndsSayWhy) {
  struct Case {
    std::string what;
    // Plays the ending by changing the view or the mirror. The Frame call after it lets the chrome
    // see the change and finish the view.
    std::function<void(liveView&, app::MirrorState&)> end;
    std::string notice, failure;
  };
  // A notice is shown in each case, but a failure is recorded only when the session or its final
  // capture failed. Leaving the map, having no capture and having one not laid out are not
  // failures. The two comment cases advance 6 seconds to get past the 5 second wait for a reload.
  const Case cases[] = {
      {"its screen left the map", [](liveView& v, app::MirrorState&) { v.frame = "gone"; },
       std::string(kLeftMap), ""},
      {"the session failed",
       [](liveView&, app::MirrorState& m) {
         m.Running = false;
         m.Err = "The emulator did not start.";
       },
       "The emulator did not start.", "The emulator did not start."},
      {"the final capture failed",
       [this](liveView&, app::MirrorState& m) {
         ws().captureChrome().stopLive(false);
         m.Running = false;
         m.Outcome = "failed";
       },
       std::string(kFinalNotSaved), std::string(kFinalNotSaved)},
      {"no capture to comment on",
       [this](liveView&, app::MirrorState& m) {
         ws().captureChrome().stopLive(true);
         m.Running = false;
         h_->Advance(6s);
       },
       std::string(kLatestMissing), ""},
      {"a capture not laid out",
       [this](liveView&, app::MirrorState& m) {
         // This id is on no frame of the map, which sets the case apart from the one before it,
         // where there is no latest capture at all.
         dev_.latest = app::MapFrame{.ID = "not-yet"};
         ws().captureChrome().stopLive(true);
         m.Running = false;
         h_->Advance(6s);
       },
       std::string(kLatestLaying), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one workspace, so the failure, the mirror and the latest capture are reset.
    // A failure left by one case could otherwise pass for the next one's.
    ws().mapPanes().live.liveFailedFrame.clear();
    ws().mapPanes().live.liveFailure.clear();
    app::Mirror(*p_) = app::MirrorState{};
    dev_.latest.reset();
    auto v = start();
    ASSERT_TRUE(v);
    // Copied before the ending runs, because the first case overwrites the view's frame with
    // "gone".
    const std::string frame = v->frame;
    c.end(*v, mirror());
    h_->Frame();
    EXPECT_FALSE(ws().captureChrome().live);
    EXPECT_EQ(ws().notice, c.notice);
    EXPECT_EQ(ws().mapPanes().live.liveFailure, c.failure);
    EXPECT_EQ(ws().mapPanes().live.liveFailedFrame, c.failure.empty() ? "" : frame);
  }
}

TEST_F(LiveTest, AWaitingQuestionKeepsTheViewAlive) {
  auto v = start();
  ASSERT_TRUE(v);
  // Running being false would normally end the view. The waiting question holds it open, since the
  // session can still start once it is answered.
  mirror().Running = false;
  mirror().Question = std::make_shared<app::CaptureQuestion>();
  h_->Frame();
  EXPECT_TRUE(ws().captureChrome().live);
  // An outcome settles the matter: the view ends even though the question is still set.
  mirror().Outcome = "stopped";
  h_->Frame();
  EXPECT_FALSE(ws().captureChrome().live);
}

TEST_F(LiveTest, StartingRefusesWithReasonsAndWebScreensRecordTheFailure) {
  const app::MapFrame android = testing::liveDevice::screenOf(*p_, "android");
  app::MapFrame web = android;  // the same card as a captured web screen
  web.Platform = "web";
  // A reason from the model refuses the start before anything is opened, and the person sees that
  // reason as the notice.
  dev_.unavailable = "Live isn't available for this project.";
  ws().captureChrome().startLiveOn(*p_, "map", android);
  EXPECT_FALSE(ws().captureChrome().live);
  EXPECT_EQ(ws().notice, "Live isn't available for this project.");
  EXPECT_EQ(dev_.opened, 0);

  dev_.unavailable.clear();
  h_->app().webLiveProblem.clear();  // a build with the web runtime
  // An earlier failure is planted so that the checks below prove it is replaced with the new
  // reason.
  ws().mapPanes().live.liveFailedFrame = android.ID;
  ws().mapPanes().live.liveFailure = "earlier";
  ws().captureChrome().startLiveOn(*p_, "map", web);
  EXPECT_FALSE(ws().captureChrome().live);
  EXPECT_EQ(ws().mapPanes().live.liveFailedFrame, web.ID);
  EXPECT_EQ(ws().mapPanes().live.liveFailure, kUnsupported);
  EXPECT_EQ(ws().notice, kUnsupported);
  // The web start failed without the device being asked to open anything, so the count is still
  // zero.
  EXPECT_EQ(dev_.opened, 0);
  // The failed screen's chip and the inspector's Live page.
  auto [chipFrame, chip] = ws().captureChrome().frameState(*p_, "map");
  EXPECT_EQ(chipFrame, web.ID);
  EXPECT_EQ(chip.Text, kCouldntStart);
  EXPECT_EQ(chip.Help, kUnsupported);
  EXPECT_EQ(chip.Look, 2);
  ASSERT_TRUE(chip.Do);
  // The chip's callback both selects the frame and marks its details as opened. liveInspectorShown
  // needs the two together, as there is no live view here.
  chip.Do();
  EXPECT_EQ(ws().selected, web.ID);
  EXPECT_TRUE(ws().captureChrome().liveInspectorShown(*p_));

  // Starting again clears the failure.
  ws().captureChrome().startLiveOn(*p_, "map", android);
  ASSERT_TRUE(ws().captureChrome().live);
  EXPECT_TRUE(ws().mapPanes().live.liveFailure.empty());
  EXPECT_EQ(dev_.opened, 1);
  EXPECT_EQ(ws().mapPanes().live.liveOn().second, android.ID);
}

TEST_F(LiveTest, SessionActionsFollowThePhase) {
  auto v = start();
  ASSERT_TRUE(v);
  // Holds copies of the fields to check, so rows taken in one phase stay as they were when the
  // mirror changes.
  struct Row {
    std::string name, key, help;
    bool off;
  };
  // The actions are asked for anew on each call, so changing the mirror or the view is enough to
  // see the next phase.
  auto rows = [&] {
    std::vector<Row> out;
    for (const sessionAction& a : ws().captureChrome().sessionActions(*v))
      out.push_back({a.Name, a.Key, a.Help, a.Off});
    return out;
  };
  auto bar = [&] {
    std::vector<std::string> out;
    for (const canvas::FrameAction& a : ws().captureChrome().liveFrameActions())
      out.push_back(a.Key + (a.Off ? " off" : ""));
    return out;
  };
  const std::string once(kOnceRunning), stopping(kLiveStopping);
  // The session runs but is not ready, which is what makes the phase Starting.
  mirror().LiveReady = false;
  auto starting = rows();
  ASSERT_EQ(starting.size(), 4u);
  EXPECT_EQ(starting[0].name, "Cancel");
  EXPECT_EQ(starting[0].key, "frame-cancel-live");
  EXPECT_FALSE(starting[0].off);
  EXPECT_TRUE(starting[1].off && starting[2].off);
  EXPECT_EQ(starting[1].help, once);
  EXPECT_EQ(starting[2].help, once);
  EXPECT_FALSE(starting[3].off);
  // Stop and Comment exists among the four actions but is off, and while starting the bar leaves
  // it out altogether.
  EXPECT_EQ(bar(), std::vector<std::string>{"frame-cancel-live"});

  mirror().LiveReady = true;
  auto running = rows();
  for (const Row& r : running) EXPECT_FALSE(r.off) << r.name;
  EXPECT_EQ(running[0].name, "Stop Live");
  EXPECT_EQ(running[1].name, "Stop and Comment");
  EXPECT_EQ(running[2].name, "Focus Live");
  EXPECT_EQ(running[3].name, "Live Details");
  EXPECT_EQ(bar(), (std::vector<std::string>{"frame-stop-live", "frame-stop-comment"}));
  auto [chipFrame, chip] = ws().captureChrome().frameState(*p_, "map");
  EXPECT_EQ(chipFrame, v->frame);
  EXPECT_EQ(chip.Text, "Live");
  EXPECT_EQ(chip.Look, 1);
  EXPECT_FALSE(chip.Busy);

  // The action bar replaces the usual buttons on the live screen.
  auto [barFrame, shown] = ws().mapPanes().player.frameActions(*p_, "map");
  // The map's player asks the live chrome for its buttons, so this checks the route the canvas's
  // bar uses and not just the list itself.
  EXPECT_EQ(barFrame, v->frame);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Key, "frame-stop-live");

  // Set by hand instead of through stopLive, so the view and its picture stay and only the phase
  // changes.
  v->stopping = true;
  for (const Row& r : rows()) {
    EXPECT_TRUE(r.off) << r.name;
    EXPECT_EQ(r.help, stopping);
  }
  EXPECT_EQ(bar(), (std::vector<std::string>{"frame-stop-live off", "frame-stop-comment off"}));
  auto off = ws().captureChrome().liveFrameActions();
  // Pressing a button that is off does not stop anything; it says the reason, which shows up as
  // the workspace's notice.
  off[0].Do();
  EXPECT_EQ(ws().notice, stopping);
  auto [f2, stoppingChip] = ws().captureChrome().frameState(*p_, "map");
  EXPECT_EQ(stoppingChip.Text, "Stopping…");
  EXPECT_TRUE(stoppingChip.Busy);
}

TEST_F(LiveTest, ThePillsTipAndTheInspectorsWords) {
  EXPECT_EQ(originWords("Live · restored from this step"), "restored from this step");
  // The lead is matched only at the start, so the same words in the middle of a message are kept.
  EXPECT_EQ(originWords("Restored · Live · here"), "Restored · Live · here");

  auto v = start();
  ASSERT_TRUE(v);
  auto [f, found] = ws().mapPanes().player.frameOfOn("map", v->frame);
  ASSERT_TRUE(found);
  mirror().LiveReady = false;
  mirror().Message = "Booting the emulator";
  // Four lines: the phase, the screen's title with its platform, the way back to the pill, and the
  // starting message as the optional last one.
  EXPECT_EQ(ws().captureChrome().pillTip(*p_, *v), "Starting…\n" + f.Title + " · Android\n" +
                                                       std::string(kReturnsHere) +
                                                       "\nBooting the emulator");
  mirror().Question = std::make_shared<app::CaptureQuestion>();
  mirror().Running = false;
  // The message is still set, yet the request to review permissions takes its place because a
  // question is waiting and nothing runs.
  EXPECT_EQ(ws().captureChrome().pillTip(*p_, *v), "Starting…\n" + f.Title + " · Android\n" +
                                                       std::string(kReturnsHere) + "\n" +
                                                       std::string(kReviewPermissions));
  mirror().Question.reset();
  mirror().Running = true;
  mirror().LiveReady = true;
  // The starting message remains in the mirror here too, but a live session leaves it out and the
  // tip has three lines.
  EXPECT_EQ(ws().captureChrome().pillTip(*p_, *v),
            "Live\n" + f.Title + " · Android\n" + std::string(kReturnsHere));
  EXPECT_TRUE(ws().captureChrome().liveInspectorShown(*p_));
  ws().mapPanes().inspector.selectFrame(v->frame);
  // The pill and the inspector page draw, and Ctrl+Shift+Escape brings the
  // keyboard to the pill.
  h_->app().window.NoPreview = true;
  h_->Frame();
  // Previews were just turned off, and the session's chip must still appear because a live view is
  // looked at before that setting.
  auto [chipFrame, chip] = ws().captureChrome().frameState(*p_, "map");
  EXPECT_EQ(chip.Text, "Live");
  EXPECT_TRUE(h_->ui().Find("live-pill"));
  EXPECT_TRUE(h_->ui().Find("live-inspector"));
  ASSERT_TRUE(h_->ui().Key("Ctrl+Shift+Escape"));
  // The shortcut only notes that the pill is wanted. Focus moves when the pill is next drawn, so
  // without this frame the check below would look too early.
  h_->Frame();
  const fw::Node* focused = h_->ui().tree().FocusedNode();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused, h_->ui().tree().Find("live-pill"));
  EXPECT_FALSE(v->stopping);
}

TEST_F(LiveTest, PreviewsTellTheSelectionAndDrawOnTheMainMap) {
  const app::MapFrame android = testing::liveDevice::screenOf(*p_, "android");
  app::MapFrame web;  // another screen of the map
  for (const app::MapFrame& f : p_->Snapshot().Map->Frames)
    if (!f.Card && !f.FrameID.empty() && f.ID != android.ID) web = f;
  ASSERT_FALSE(web.ID.empty());
  main().Select({android.ID});
  h_->Frame();
  EXPECT_EQ(h_->app().previewSeen, android.ID);
  EXPECT_TRUE(app::mv(*p_).preview.dwell);  // the dwell runs for the screen
  h_->Frame();
  // With two screens selected there is no single one to preview, so the dwell that had begun must
  // be dropped.
  main().Select({android.ID, web.ID});
  h_->Frame();
  EXPECT_EQ(h_->app().previewSeen, "");
  EXPECT_FALSE(app::mv(*p_).preview.dwell);
  // Only Android screens captured on fixture data are armed.
  for (auto change : std::vector<std::function<void(app::MapFrame&)>>{
           [](app::MapFrame& f) { f.Platform = "web"; }, [](app::MapFrame& f) { f.Data = "live"; },
           [](app::MapFrame& f) { f.FrameID.clear(); }}) {
    app::MapFrame f = android;
    change(f);
    // The good screen is armed first, so the second call has a running dwell to end. Without this
    // the check would also pass if the call did nothing.
    app::PreviewSelect(*p_, true, android);
    app::PreviewSelect(*p_, true, f);
    EXPECT_FALSE(app::mv(*p_).preview.dwell);
  }

  // A preview starting, then ready, on the selected screen.
  main().Select({android.ID});
  app::MirrorState& m = mirror();
  m.Preview = true;
  m.Running = true;
  m.Message = "Restoring the screen";
  auto origin = std::make_shared<app::LiveOrigin>();
  // The origin's canvas id ties the running preview to the selected screen, and previewChip finds
  // that screen by it.
  origin->CanvasID = android.ID;
  m.Live = origin;
  h_->Frame();
  auto [sf, starting] = ws().captureChrome().previewChip(*p_);
  EXPECT_EQ(sf, android.ID);
  EXPECT_EQ(starting.Text, kPreviewStarting);
  EXPECT_TRUE(starting.Busy);
  EXPECT_EQ(starting.Help, "Restoring the screen");
  m.LiveReady = true;
  h_->Frame();
  ASSERT_TRUE(ws().captureChrome().preview);
  EXPECT_FALSE(ws().captureChrome().preview->bitmap);  // no frame yet: the screen's own picture stays
  dev_.frames.push_back(DisplayFrame(60, 120, 5));
  h_->Frame();
  ASSERT_TRUE(ws().captureChrome().preview->bitmap);
  // The canvas goes live only once a preview frame has been drawn; until then the screen kept its
  // own captured picture.
  EXPECT_EQ(main().Live(), android.ID);
  EXPECT_EQ(ws().captureChrome().previewChip(*p_).second.Text, kPreviewShown);
  EXPECT_EQ(ws().captureChrome().frameState(*p_, "map").second.Text, kPreviewShown);
  // Escape and the arrows stay with the map; taps go to the device.
  auto pv = ws().captureChrome().preview;
  // Unlike in a live session, plain Escape and the arrows are not used here, so the map keeps them
  // for its own selection and movement.
  EXPECT_FALSE(ws().captureChrome().inputTo(pv.get(), key("Escape"), 0.5, 0.5));
  EXPECT_FALSE(ws().captureChrome().inputTo(pv.get(), key("Left"), 0.5, 0.5));
  EXPECT_TRUE(ws().captureChrome().inputTo(pv.get(), pointer(fw::PointerEvent::Down), 0.5, 0.5));
  EXPECT_EQ(dev_.kinds(), std::vector<std::string>{"down"});

  // Another selection takes it off the canvas; so does turning previews off.
  main().Select({web.ID});
  h_->Frame();
  EXPECT_FALSE(ws().captureChrome().preview);
  EXPECT_EQ(main().Live(), "");
  main().Select({android.ID});
  // A new frame has to be queued, since the view was dropped with the earlier selection and the
  // device's queue is empty.
  dev_.frames.push_back(DisplayFrame(60, 120, 6));
  h_->Frame();
  ASSERT_TRUE(ws().captureChrome().preview);
  h_->app().TogglePreview();
  h_->Frame();
  EXPECT_FALSE(ws().captureChrome().preview);
  EXPECT_EQ(main().Live(), "");
  // With previews off the main map has no chip at all, which shows as an empty frame id.
  EXPECT_EQ(ws().captureChrome().frameState(*p_, "map").first, "");
  h_->app().TogglePreview();

  // A refused screen keeps "No preview" with the reason.
  app::mv(*p_).preview.reasons[android.ID] = "This screen was captured without fixture data.";
  auto [nf, none] = ws().captureChrome().previewChip(*p_);
  EXPECT_EQ(nf, android.ID);
  EXPECT_EQ(none.Text, kNoPreview);
  EXPECT_EQ(none.Help, "This screen was captured without fixture data.");
}

// The whole way over the live core, whose display streams frames without
// end: Live starts from the screen's action, the stream's frames
// replace the picture in one bitmap, and Escape on the picture stops it.
TEST_F(ShellTest, TheLiveCoresDisplayIsDrawnInPlaceUntilEscape) {
  if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "node or sqlite3 is not installed";
  }
  const std::string repo = tmp_ / "app";
  ASSERT_FALSE(app::testing::MakeLiveRepo(repo, tmp_.Path()).empty());
  app::testing::InstallCore("live", tmp_ / "resources/cores", tmp_ / "calls.log");
  Options opts;
  opts.Resources = tmp_ / "resources";
  opts.Clock = app::NewRealClock();  // the display's reads and the session's limits run on real time
  ShellHarness h(tmp_, opts);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p);
  app::MapFrame f;
  // Loading and layout finish on their own time, so the test keeps drawing until the condition
  // holds and fails with the given words if it never does.
  ASSERT_TRUE(testing::DrawUntil(
      h,
      [&] {
        auto snap = p->Snapshot();
        if (p->Detecting || !snap.Map || p->map().MapLaying()) return false;
        for (const app::MapFrame& m : snap.Map->Frames)
          if (!m.FrameID.empty() && m.StepID.ends_with("s3")) f = m;
        // Having the frame in the snapshot is not enough: the canvas must have placed it too,
        // because the following steps select it there.
        return !f.ID.empty() && h.ws().mapCanvas->cv && h.ws().mapCanvas->cv->FrameOnScreen(f.ID).first;
      },
      "the map with the typed-text screen"));
  workspace& ws = h.ws();
  ws.mapCanvas->cv->Select({f.ID});
  auto [barFrame, bar] = ws.mapPanes().player.frameActions(*p, "map");
  EXPECT_EQ(barFrame, f.ID);
  auto start = std::find_if(bar.begin(), bar.end(), [](const auto& b) { return b.Key == "frame-start-live"; });
  ASSERT_NE(start, bar.end());
  // On failure the button's own help is printed, which gives the reason Live could not be started.
  ASSERT_FALSE(start->Off) << start->Help;
  start->Do();
  ASSERT_TRUE(ws.captureChrome().live) << ws.notice;
  app::MirrorState& m = app::Mirror(*p);
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !m.Asking; }, "the live question"));
  ASSERT_EQ(m.Err, "");
  // Approval is needed only when a question came back; a session that is already running must not
  // be started a second time.
  if (!m.Running && m.Question) app::StartMirror(*p, m.Question);  // the person approves
  // live is tested before its bitmap because the view can end during the wait, and the condition
  // must then read as not yet met.
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return ws.captureChrome().live && ws.captureChrome().live->bitmap; }, "the first display frame"));
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  EXPECT_EQ(cv.Live(), f.ID);
  const fw::Bitmap* bitmap = ws.captureChrome().live->bitmap.get();
  EXPECT_EQ(bitmap->width(), ws.captureChrome().live->shown->Image.Width);
  EXPECT_EQ(bitmap->height(), ws.captureChrome().live->shown->Image.Height);
  const uint64_t first = ws.captureChrome().live->shown->Seq;
  // Waits for a sequence number at least three past the first, without counting draws, since
  // frames of the stream may be skipped between two of them.
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return ws.captureChrome().live && ws.captureChrome().live->shown && ws.captureChrome().live->shown->Seq > first + 2; },
                                 "later display frames"));
  // The same address after several frames shows that the pixels were updated in place and no new
  // bitmap was made.
  EXPECT_EQ(ws.captureChrome().live->bitmap.get(), bitmap);
  EXPECT_EQ(cv.state().liveNow->source.get(), bitmap);
  EXPECT_EQ(ws.captureChrome().frameState(*p, "map").second.Text, "Live");

  // A tap on the picture reaches the device.
  EXPECT_TRUE(ws.captureChrome().inputTo(ws.captureChrome().live.get(),
                                         pointer(fw::PointerEvent::Down), 0.5, 0.5));
  EXPECT_TRUE(ws.captureChrome().inputTo(ws.captureChrome().live.get(),
                                         pointer(fw::PointerEvent::Up), 0.5, 0.5));
  // The inputs travel to another process, so the log is polled. At least two entries are expected,
  // one for the press and one for the release.
  ASSERT_TRUE(testing::DrawUntil(
      h, [&] { return app::testing::CallsOf(app::testing::CoreCalls(tmp_ / "calls.log"), "display/input") >= 2; },
      "the tap on the device"));

  EXPECT_TRUE(ws.captureChrome().inputTo(ws.captureChrome().live.get(), key("Escape"), 0.5, 0.5));
  EXPECT_TRUE(ws.captureChrome().live->stopping);
  // The picture leaves the canvas in the same call, while the view itself lasts until the session
  // has wound down, which is waited for next.
  EXPECT_EQ(cv.Live(), "");
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !ws.captureChrome().live; }, "the session to wind down"));
  EXPECT_FALSE(m.Running);
  EXPECT_TRUE(ws.mapPanes().live.liveFailure.empty()) << ws.mapPanes().live.liveFailure;
}

// A thread opened on the live frame, whose element is chosen in the
// inspector, stops live and lets go of the element on the canvas.
TEST_F(ShellTest, AThreadOnTheLiveFrameStopsLiveAndLetsGoOfItsElement) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"}, "code")));
  auto p = testing::WaitForMap(h);
  app::MapFrame cart;
  for (const auto& f : p->Snapshot().Map->Frames)
    if (f.StepID == "and1/and1-c1") cart = f;
  ASSERT_FALSE(cart.ID.empty());
  // The comment is written on the cart's captured frame id, not its canvas id. The cases below
  // select by canvas id, so the two must not be mixed up.
  auto ids = testing::WriteComments(*p, cart.FrameID, 1);
  testing::WaitForComments(h, *p, 1);
  auto& ws = h.ws();
  auto& cv = *ws.mapCanvas->cv;
  cv.Select({cart.ID});
  ws.mapPanes().inspector.onSelect({cart.ID});
  // Elements arrive some time after the selection, and choosing number 0 needs them to be there.
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return cv.HasElements(cart.ID); }, "the cart's elements"));
  ws.mapPanes().inspector.chooseElement(cv, cart.ID, 0);
  // These confirm that the element really was chosen in both the inspector and the canvas;
  // otherwise the later checks that it was let go would pass for nothing.
  ASSERT_EQ(ws.mapPanes().els.elem.cv, &cv);
  ASSERT_EQ(cv.SelectedElement(), (std::pair<std::string, int>{cart.ID, 0}));
  // A bare view is enough here: no device or picture is involved, only the project, frame and pane
  // by which the chrome recognises it. The project must be set, as a view without one belongs to
  // no project.
  auto v = std::make_shared<liveView>();
  v->project = p;
  v->frame = cart.ID;
  v->pane = "map";
  ws.captureChrome().live = v;

  ASSERT_TRUE(ws.reviewPanes().showComment(ids[0]));
  EXPECT_TRUE(v->stopping);
  // Opening an existing thread is a plain stop. Were it Stop and Comment, the view would go on to
  // select the latest capture and take the person away from the thread.
  EXPECT_FALSE(v->comment);
  EXPECT_EQ(ws.mapPanes().els.elem.cv, nullptr);
  // An index of -1 means no element is chosen. The frame stays selected; only the element within
  // it is let go.
  EXPECT_EQ(cv.SelectedElement().second, -1);
  EXPECT_EQ(ws.selected, cart.ID);
  EXPECT_EQ(ws.ticket, ids[0]);
}

}  // namespace
}  // namespace tandrel::ui::shell
