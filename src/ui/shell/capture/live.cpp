// Live on a captured screen: starting and stopping it, following the session
// every frame, putting the device's display frames on the canvas in one
// bitmap updated in place, and the person's input on a device screen.
#include "ui/shell/capture/live.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ratio>
#include <span>
#include <utility>

#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/code/frame_elements.h"
#include "app/live/live_screens.h"
#include "app/live/mirror.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "base/error.h"
#include "base/format.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/fw/clipboard.h"
#include "ui/fw/painter.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/web_live.h"
#include "ui/shell/map/elements.h"
#include "ui/shell/map/frame_actions.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

// Masks the modifier bits that a shortcut is compared on, so any other bit set in mods does not
// spoil an exact match.
constexpr int kMods = fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper;

coreproto::DisplayInput pointerInput(std::string kind, double x, double y) {
  coreproto::DisplayInput in;
  in.Kind = std::move(kind);
  in.X = x;
  in.Y = y;
  return in;
}

// The display key a device takes for a framework key; empty for none.
std::string_view deviceKey(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"Enter", "enter"}, {"Backspace", "delete"}, {"Delete", "delete"}, {"Tab", "tab"},
      {"Left", "left"},   {"Right", "right"},      {"Up", "up"},         {"Down", "down"}};
  for (const auto& [k, name] : kKeys)
    if (k == key) return name;
  return {};
}

bool arrowOrEscape(std::string_view key) {
  return key == "Escape" || key == "Left" || key == "Right" || key == "Up" || key == "Down";
}

}  // namespace

std::string_view phaseWord(livePhase ph) {
  switch (ph) {
    case livePhase::Starting: return "Starting…";
    case livePhase::Live: return "Live";
    case livePhase::Stopping: return "Stopping…";
  }
  return "";
}

// The rest of the code reaches the session through these functions and not directly, so a test can
// put its own in their place.
liveCalls modelLiveCalls() {
  liveCalls c;
  c.unavailable = [](app::Project& p, const app::MapFrame& f) { return p.live().LiveUnavailable(f); };
  c.open = [](app::Project& p, const app::MapFrame& f) { app::OpenLive(p, std::nullopt, f); };
  c.close = [](app::Project& p) { app::CloseMirror(p); };
  c.take = [](app::Project& p) { return app::TakeLiveFrame(p); };
  c.release = [](app::Project& p, app::LiveFrame f) { app::ReleaseLiveFrame(p, std::move(f)); };
  c.send = [](app::Project& p, coreproto::DisplayInput in) { return app::SendLive(p, std::move(in)); };
  c.copy = [](app::Project& p, bool cut, std::function<void(std::string, base::Status)> done) {
    app::CopyLive(p, cut, std::move(done));
  };
  c.latest = [](app::Project& p, app::MapFrame& out) { return app::LatestLiveFrame(p, out); };
  return c;
}

// Returns the reason a frame cannot be shown, or an empty string. A stride of 0 is taken as
// tightly packed rows; any other must be exactly four bytes a pixel, so a width of 100 allows 0 or
// 400. A want_w of 0 means no earlier frame sets the size.
std::string frameProblem(const coreproto::DisplayFrame& f, int want_w, int want_h) {
  const coreproto::DisplayImage& im = f.Image;
  if (im.Width <= 0 || im.Height <= 0) return base::Sprintf("a frame of %dx%d has no pixels", im.Width, im.Height);
  if (im.Width > canvas::kMaxLiveSide || im.Height > canvas::kMaxLiveSide)
    return base::Sprintf("a frame of %dx%d is larger than %dx%d", im.Width, im.Height, canvas::kMaxLiveSide,
                         canvas::kMaxLiveSide);
  if (im.Stride != 0 && im.Stride != im.Width * 4)
    return base::Sprintf("a frame of %dx%d has rows of %d bytes", im.Width, im.Height, im.Stride);
  // Multiplied in 64 bits so that the product cannot overflow an int. A frame of 100x50 needs
  // 20000 bytes; a longer buffer passes, and putFrame reads just the needed part.
  const uint64_t need = static_cast<uint64_t>(im.Width) * static_cast<uint64_t>(im.Height) * 4;
  if (im.Pix.size() < need)
    return base::Sprintf("a frame of %dx%d has %d of its %d bytes", im.Width, im.Height, im.Pix.size(), need);
  if (want_w > 0 && (im.Width != want_w || im.Height != want_h))
    return base::Sprintf("a frame of %dx%d follows frames of %dx%d", im.Width, im.Height, want_w, want_h);
  return "";
}

// The first good frame makes the bitmap and fixes its size. Later frames must match that size and
// are written into the same bitmap, so whoever holds it sees the new picture. A frame that
// frameProblem turns down leaves the bitmap as it was.
std::string putFrame(std::shared_ptr<fw::Bitmap>& bitmap, const coreproto::DisplayFrame& f) {
  const int w = bitmap ? bitmap->width() : 0, h = bitmap ? bitmap->height() : 0;
  if (std::string why = frameProblem(f, w, h); !why.empty()) return why;
  const coreproto::DisplayImage& im = f.Image;
  std::span<const uint8_t> pix(im.Pix.data(), static_cast<size_t>(im.Width) * im.Height * 4);
  if (bitmap) {
    if (auto st = bitmap->Update(pix, false); !st) return st.error().Message();
    return "";
  }
  auto made = fw::Bitmap::FromRgba(static_cast<int>(im.Width), static_cast<int>(im.Height), pix, false);
  if (!made) return made.error().Message();
  bitmap = std::move(*made);
  return "";
}

// The handlers look at live when they are called, so they answer for the session of that moment,
// and with empty values or false when there is none. They hold this, so they must not be called
// after the chrome is gone.
void CaptureChrome::wireLive() {
  liveSeams& seams = ws.mapPanes().live;
  seams.liveOn = [this]() -> std::pair<std::string, std::string> {
    if (!live) return {};
    return {live->pane, live->frame};
  };
  seams.startLive = [this](const std::string& pane, const app::MapFrame& f) {
    if (auto p = ws.project()) startLiveOn(*p, pane, f);
  };
  seams.sessionFrameActions = [this](const std::string&, const app::MapFrame&) {
    return liveFrameActions();
  };
  seams.liveStopping = [this] { return live && live->stopping; };
}

// Returns the first reason that applies, or an empty string when Live may start. The capture and
// session checks come before the model's own, so a person is told of the running work first.
std::string CaptureChrome::liveUnavailable(app::Project& p, const std::string& pane,
                                           const app::MapFrame& f) {
  canvas::Canvas* c = ws.canvasNamed(pane);
  if (c && c->Composing()) return std::string(kComposingLive);
  if (p.capturing().Capture.Running) return std::string(p.capturing().Capture.Stopping ? kCaptureStopping : kCaptureRunning);
  const app::MirrorState& m = app::Mirror(p);
  const auto& liveOn = ws.mapPanes().live.liveOn;
  bool live = liveOn && !liveOn().second.empty();
  // A running preview does not block Live, because startLiveOn leaves the preview before it opens
  // the session. A mirror that is asking blocks in either case.
  if (live || (m.Running && !m.Preview) || m.Asking) return std::string(kSessionRunning);
  if (std::string why = liveModel.unavailable(p, f); !why.empty()) return why;
  if (f.Platform == "web") return ws.a.webLiveProblem;
  return "";
}

bool CaptureChrome::hasLive() const { return bool(live); }

std::string CaptureChrome::livePane() const { return live ? live->pane : std::string(); }

std::string CaptureChrome::liveFrame() const { return live ? live->frame : std::string(); }

bool CaptureChrome::liveReady() { return live && phaseOf(*live) == livePhase::Live; }

void CaptureChrome::liveSessionAction(std::size_t i) {
  if (!live) return;
  if (auto acts = sessionActions(*live); !acts[i].Off) acts[i].Do();
}

// Stopping is asked first, since the mirror may still report LiveReady while the session closes. A
// project that is gone reads as Starting.
livePhase CaptureChrome::phaseOf(const liveView& v) {
  if (v.stopping) return livePhase::Stopping;
  auto p = v.project.lock();
  if (p && app::Mirror(*p).LiveReady) return livePhase::Live;
  return livePhase::Starting;
}

// Nothing is changed until the start is known to be allowed, so a refusal leaves the selection and
// the last failure as they were. After that the old failure is cleared, the old view let go, the
// frame selected and the view set before the model opens.
void CaptureChrome::startLiveOn(app::Project& p, const std::string& pane, const app::MapFrame& f) {
  // 1.
  if (std::string why = liveUnavailable(p, pane, f); !why.empty()) {
    ws.say("%s", why);
    return;
  }
  // 2. and 3.
  ws.mapPanes().live.liveFailedFrame.clear();
  ws.mapPanes().live.liveFailure.clear();
  leavePreview();
  leaveLive();
  // 4. No web runtime in this build.
  if (f.Platform == "web") {
    // The failure is kept under the frame's ID as well as said, and the return comes before a view
    // is made, so no session has to be undone.
    ws.mapPanes().live.liveFailedFrame = f.ID;
    ws.mapPanes().live.liveFailure = std::string(kUnsupported);
    ws.say("%s", kUnsupported);
    return;
  }
  // 5.
  if (canvas::Canvas* cv = ws.canvasNamed(pane)) {
    cv->SetCommentMode(false);
    cv->Select({f.ID});
  }
  ws.choosePane(pane);
  ws.mapPanes().inspector.onSelect({f.ID});
  ws.mapPanes().els.elem = elemChoice{};
  // 6.
  auto v = std::make_shared<liveView>();
  // Held weakly, so a view does not keep a closed project alive; each use locks it and copes with
  // null.
  v->project = p.weak_from_this();
  v->frame = f.ID;
  v->pane = pane;
  v->platform = f.Platform;
  live = v;
  // 7.
  liveModel.open(p, f);
  ws.keysTo = pane;
}

// Begins an orderly stop and returns at once; the view stays in live until followStopping sees the
// session end. A second call does nothing, so the first call's choice about commenting stands.
void CaptureChrome::stopLive(bool comment) {
  if (!live || live->stopping) return;
  std::shared_ptr<liveView> v = live;
  // Has to come before stopping is set, because inputTo drops all input of a stopping view and a
  // held press would then never reach the device as a cancel.
  detach(*v);
  // The cancel the detach sends may itself have stopped Live (a full copy queue).
  if (v->stopping) return;
  v->stopping = true;
  v->comment = comment;
  v->stopped = ws.a.clock().Now();
  if (auto p = v->project.lock()) {
    // Noted before the close, so that a load of the map which the close brings about is seen as a
    // change by followStopping.
    v->stopLoaded = p->Snapshot().LoadedAt;
    liveModel.close(*p);
  }
}

// Drops the view at once, with no stopping phase and no comment afterwards. It is used where the
// session can no longer be followed.
void CaptureChrome::leaveLive() {
  if (!live) return;
  std::shared_ptr<liveView> v = live;
  // The picture lets go while the view is still current, so a held press
  // reaches the device as a cancel.
  detach(*v);
  // Detaching can call back into this class, so live is cleared only if it still holds the same
  // view.
  if (live == v) live.reset();
  if (auto p = v->project.lock()) liveModel.close(*p);
}

void CaptureChrome::followLive(fw::Ui& ui, app::Project& p) {
  // Taken again at each frame because inputTo, which pastes from it, is not given a Ui.
  liveClipboard = ui.SystemClipboard();
  // 1.
  followPreview(ui, p);
  // 2.
  if (!live) return;
  // A strong reference, since the calls below may reset live while they still work on the view.
  std::shared_ptr<liveView> v = live;
  // 3.
  if (v->project.lock().get() != &p) {
    leaveLive();
    return;
  }
  // 4.
  if (v->stopping) {
    followStopping(ui, p, *v);
    return;
  }
  // 5.
  if (liveEnded(p, *v)) return;
  holdWheel(ui, *v);
  if (app::Mirror(p).LiveReady) presentLive(p, *v);
}

// Returns true when the view is gone, and the caller must then not present to it. A frame no
// longer on its canvas ends the session from this side; a session that ended by itself is only
// detached, as there is nothing left to close.
bool CaptureChrome::liveEnded(app::Project& p, liveView& v) {
  // 1.
  canvas::Canvas* cv = ws.canvasNamed(v.pane);
  if (!cv || !cv->FrameOnScreen(v.frame).first) {
    leaveLive();
    ws.say("%s", kLeftMap);
    return true;
  }
  // 2.
  const app::MirrorState& m = app::Mirror(p);
  // An open question without an outcome counts as going on, even when nothing is running or
  // asking.
  if (m.Running || m.Asking || (m.Question && m.Outcome.empty())) return false;
  // 3.
  std::shared_ptr<liveView> keep = live;
  detach(v);
  // The parameter v refers to the object live owns. The copy in keep holds it while the failure is
  // recorded from v.frame below.
  live.reset();
  if (!m.Err.empty()) {
    ws.mapPanes().live.liveFailedFrame = v.frame;
    ws.mapPanes().live.liveFailure = m.Err;
    ws.say("%s", m.Err);
  }
  return true;
}

void CaptureChrome::followStopping(fw::Ui& ui, app::Project& p, liveView& v) {
  const app::MirrorState& m = app::Mirror(p);
  if (m.Running || m.Asking) return;
  // Commenting needs the map loaded after the stop. While LoadedAt is still the one noted then, or
  // the map is being laid out, this looks again in 50 ms. Once kCommentWait has passed since the
  // stop it goes on regardless. A stop without a comment does not wait.
  if (v.comment && (p.Snapshot().LoadedAt == v.stopLoaded || p.map().MapLaying()) &&
      ws.a.clock().Now() - v.stopped < kCommentWait) {
    ui.RebuildAfter(50);
    return;
  }
  finishLiveComment(p, v);
}

// Live is cleared first, so each way out leaves no session behind. A failed outcome is reported
// even when no comment was asked for, and it rules out commenting.
void CaptureChrome::finishLiveComment(app::Project& p, liveView& v) {
  // 1.
  std::shared_ptr<liveView> keep = live;
  live.reset();
  // 2.
  const app::MirrorState& m = app::Mirror(p);
  if (m.Outcome == "failed") {
    std::string words = m.Err.empty() ? std::string(kFinalNotSaved) : m.Err;
    ws.mapPanes().live.liveFailedFrame = v.frame;
    ws.mapPanes().live.liveFailure = words;
    ws.say("%s", words);
    return;
  }
  // 3.
  if (!v.comment) return;
  // 4.
  app::MapFrame f;
  if (!liveModel.latest(p, f)) {
    ws.say("%s", kLatestMissing);
    return;
  }
  // 5.
  canvas::Canvas* main = ws.mapCanvas ? ws.mapCanvas->cv.get() : nullptr;
  // The latest frame may be known to the model before the main canvas has it; selecting or fitting
  // it then would have nothing to act on.
  if (!main || !main->FrameOnScreen(f.ID).first) {
    ws.say("%s", kLatestLaying);
    return;
  }
  // 6.
  ws.choosePane("map");
  // Select and fit come before comment mode, so the person starts commenting with the new frame
  // already in view. Keys go to the map from here on, not to the pane that was live.
  main->Select({f.ID});
  ws.mapPanes().inspector.selectFrame(f.ID);
  main->FitSelection(true);
  main->SetCommentMode(true);
  ws.keysTo = "map";
  ws.say("%s", kCommentReady);
}

void CaptureChrome::releaseShown(liveView& v, app::LiveFrame f) {
  if (!f) return;
  if (auto p = v.project.lock()) liveModel.release(*p, std::move(f));
}

// Takes over the frame. One that cannot be drawn is logged and released, and the frame in shown
// stays, so a single bad frame does not end the session.
bool CaptureChrome::present(liveView& v, app::LiveFrame f) {
  if (!f) return false;
  if (std::string why = putFrame(v.bitmap, *f); !why.empty()) {
    ws.a.logf("live: dropped display frame %d: %s", f->Seq, why);
    releaseShown(v, std::move(f));
    return false;
  }
  // The replaced frame goes back to the display's pool.
  releaseShown(v, std::move(v.shown));
  v.shown = std::move(f);
  return true;
}

void CaptureChrome::installLive(liveView& v, canvas::LiveInput input) {
  canvas::Canvas* cv = ws.canvasNamed(v.pane);
  if (!cv || !v.bitmap) return;
  cv->SetLiveSurface(v.frame, v.bitmap, v.bitmap->width(), v.bitmap->height(), std::move(input));
}

void CaptureChrome::presentLive(app::Project& p, liveView& v) {
  app::LiveFrame f = liveModel.take(p);
  if (!f) return;
  if (!present(v, std::move(f))) return;
  // The handler passes whatever live holds when the event comes, not the view of today. After the
  // session ends that is null, which inputTo accepts.
  installLive(v, [this](const canvas::LiveEvent& e, double x, double y) {
    return inputTo(live.get(), e, x, y);
  });
}

// The picture's drawn size when fitted whole into the frame's rectangle, or zeros if it cannot be
// known. An image of 1000x2000 in a rectangle of 300x400 gets the smaller scale, 0.2, and so
// measures 200x400.
std::pair<double, double> CaptureChrome::pictureSize(const liveView& v) const {
  canvas::Canvas* cv = ws.canvasNamed(v.pane);
  if (!cv || !v.shown) return {0, 0};
  auto [found, r] = cv->FrameOnScreen(v.frame);
  const double iw = static_cast<double>(v.shown->Image.Width), ih = static_cast<double>(v.shown->Image.Height);
  if (!found || iw <= 0 || ih <= 0) return {0, 0};
  const double scale = std::min(r.W / iw, r.H / ih);
  return {iw * scale, ih * scale};
}

void CaptureChrome::detach(liveView& v) {
  // Cleared only if the canvas still shows this view's frame, so the live picture of another frame
  // is left alone.
  if (canvas::Canvas* cv = ws.canvasNamed(v.pane); cv && cv->Live() == v.frame)
    cv->SetLiveBitmap("", nullptr, nullptr);
  if (v.wheel) {
    // A wheel gesture is a press held on the device; without this cancel it would stay down when
    // the picture goes.
    sendLive(v, pointerInput("cancel", v.wheelX, v.wheelY));
    v.wheel = false;
  }
  v.held = 0;
  v.bitmap.reset();
  v.shown.reset();
}

// Returns false when the project is gone or the input is not valid, and otherwise what the model's
// send returns. Scrolling relies on this to know whether its press went out.
bool CaptureChrome::sendLive(liveView& v, coreproto::DisplayInput in) {
  auto p = v.project.lock();
  if (!p) return false;
  if (auto st = in.Validate(); !st) {
    // The device's own limits hold on this side too.
    if (in.Kind == "text" && in.Text.size() > kMaxLiveText)
      app::Mirror(*p).Err = std::string(kTextTooLong);
    return false;
  }
  return liveModel.send(*p, std::move(in));
}

// Returns true for input that is dealt with here, even if nothing is sent, and false for input it
// leaves to the caller. A stopping view swallows everything.
bool CaptureChrome::inputTo(liveView* v, const canvas::LiveEvent& e, double x, double y) {
  // 1.
  if (!v || v->stopping) return true;
  // 2. The window's return-focus shortcut.
  if (e.kind == canvas::LiveEvent::Key && e.key.key == "Escape") {
    const int mods = e.key.mods & kMods;
    if (mods == (fw::kCtrl | fw::kShift)) return false;
    if (v->platform == "web" && mods == fw::kCtrl) return false;
  }
  // Moves do not say which button is held: the press does.
  const int held = v->held;
  if (e.kind == canvas::LiveEvent::Pointer) {
    // Set by the press and cleared by a release or cancel, for web screens too, as this runs
    // before their input is handed on.
    if (e.pointer.kind == fw::PointerEvent::Down) v->held = e.pointer.button;
    else if (e.pointer.kind != fw::PointerEvent::Move) v->held = 0;
  }
  // 3.
  if (v->platform == "web") return webLiveInput(*v, x, y, e);
  // 4.
  switch (e.kind) {
    case canvas::LiveEvent::Key:
      // Releases are swallowed: a device key is sent once, on the press.
      if (!e.key.down) return true;
      // Paste is handled ahead of liveKey, which turns down keys with Ctrl. An empty clipboard
      // sends nothing, but the key still counts as taken.
      if (editCommand(e.key) == "paste") {
        std::string text = liveClipboard ? liveClipboard->Text() : std::string();
        if (!text.empty()) {
          coreproto::DisplayInput in;
          in.Kind = "text";
          in.Text = std::move(text);
          in.Safe = v->keepText;
          sendLive(*v, std::move(in));
        }
        return true;
      }
      return liveKey(*v, e.key);
    case canvas::LiveEvent::Text: {
      coreproto::DisplayInput in;
      in.Kind = "text";
      in.Text = e.text;
      in.Safe = v->keepText;
      sendLive(*v, std::move(in));
      return true;
    }
    case canvas::LiveEvent::Compose: return true;
    case canvas::LiveEvent::Pointer:
      switch (e.pointer.kind) {
        case fw::PointerEvent::Move:
          if (held <= 0) return false;
          sendLive(*v, pointerInput("move", x, y));
          return true;
        case fw::PointerEvent::Down:
          // A real press must not begin while the wheel's press is still down, so that one is
          // lifted first, at the point it had reached.
          if (v->wheel) {
            sendLive(*v, pointerInput("up", v->wheelX, v->wheelY));
            v->wheel = false;
          }
          sendLive(*v, pointerInput("down", x, y));
          return true;
        case fw::PointerEvent::Up:
        case fw::PointerEvent::Cancel:
          sendLive(*v, pointerInput(e.cancelled || e.pointer.kind == fw::PointerEvent::Cancel ? "cancel" : "up", x, y));
          return true;
      }
      return true;
    case canvas::LiveEvent::Wheel: scroll(*v, x, y, e.wheel); return true;
  }
  return true;
}

// The order matters: keys with Ctrl and Space are left to the caller, and in a preview so are the
// arrows and Escape, before Escape can stop the session. A key the device has no name for is
// swallowed without being sent.
bool CaptureChrome::liveKey(liveView& v, const fw::KeyEvent& k) {
  // 1.
  if (k.mods & fw::kCtrl) return false;
  // 2.
  if (k.key == "Space" || k.key == " ") return false;
  // 3.
  if (v.preview && arrowOrEscape(k.key)) return false;
  // 4.
  if (k.key == "Escape") {
    stopLive(false);
    return true;
  }
  // 5.
  if (std::string_view name = deviceKey(k.key); !name.empty()) {
    coreproto::DisplayInput in;
    in.Kind = "key";
    in.Key = std::string(name);
    sendLive(v, std::move(in));
  }
  // 6.
  return true;
}

// Turns wheel turns into a drag: one press where the pointer is, then moves from that point. If
// the press cannot be sent no gesture begins, and the next wheel event tries again.
void CaptureChrome::scroll(liveView& v, double x, double y, const fw::WheelEvent& w) {
  // 1.
  auto [pw, ph] = pictureSize(v);
  if (pw <= 0 || ph <= 0) return;
  // 2.
  if (!v.wheel) {
    if (!sendLive(v, pointerInput("down", x, y))) return;
    v.wheel = true;
    v.wheelX = x;
    v.wheelY = y;
  }
  // 3. to 5.
  v.wheelX = std::clamp(v.wheelX - w.dx / pw, 0.0, 1.0);
  // The distance is divided by the picture's height to give a fraction of it. With a height of 400
  // and dy of 40, a point at 0.5 moves to 0.4; the clamp stops it at the edge of the screen.
  v.wheelY = std::clamp(v.wheelY - w.dy / ph, 0.0, 1.0);
  sendLive(v, pointerInput("move", v.wheelX, v.wheelY));
  // Each wheel event moves the deadline on, so a steady scroll stays one drag.
  v.wheelUntil = ws.a.clock().Now() + kWheelHold;
}

// Lifts the wheel's press once the deadline has passed. Until then it asks for a rebuild after the
// time left, so that a frame comes to lift it even if nothing else causes one.
void CaptureChrome::holdWheel(fw::Ui& ui, liveView& v) {
  if (!v.wheel) return;
  const app::WallTime now = ws.a.clock().Now();
  if (v.wheelUntil > now) {
    ui.RebuildAfter(std::chrono::duration<double, std::milli>(v.wheelUntil - now).count());
    return;
  }
  sendLive(v, pointerInput("up", v.wheelX, v.wheelY));
  v.wheel = false;
}

}  // namespace tandrel::ui::shell
