// The frame action bar: a played card's buttons first, then Live, Details,
// Devices, Next Screens and Comment, each with the reason it is off.
#include "ui/shell/map/frame_actions.h"

#include "app/capture/capturing.h"
#include "app/live/mirror.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/shortcuts.h"

namespace tandrel::ui::shell {

namespace {

// Builds the list of buttons for the single frame selected on a pane's canvas. frameActions picks
// one of three sets: a card's own buttons, the live session's for the frame being shown live, or
// the usual bar put together from the helpers here and in the player. Each button carries its
// words and a callback; state that may change before the press, such as the project or the canvas,
// is looked up inside the callback.
canvas::FrameAction button(std::string key, std::string symbol, std::string name, std::string label,
                           std::string shortcut) {
  canvas::FrameAction a;
  a.Key = std::move(key);
  a.Symbol = std::move(symbol);
  a.Name = std::move(name);
  a.Label = std::move(label);
  a.Shortcut = std::move(shortcut);
  // A title the shortcut table has no key for is its own help, without empty brackets.
  a.Help = a.Shortcut.empty() ? a.Name : a.Name + " (" + a.Shortcut + ")";
  return a;
}

}  // namespace

canvas::FrameAction ScreenPlayer::liveAction(app::Project& p, const std::string& pane, const app::MapFrame& f) {
  canvas::FrameAction b = button("frame-start-live", "play.fill", "Start Live", "Live", theme::KeyFor("Start Live"));
  // An off button shows the reason as its help and gets no callback.
  if (std::string why = ws.capture().liveUnavailable(p, pane, f); !why.empty()) {
    b.Help = why;
    b.Off = true;
    return b;
  }
  b.Do = [this, pane, f] {
    // The start hook is filled in by the capture side, so it is read at the press and skipped
    // while it is empty.
    if (auto& start = ws.mapPanes().live.startLive) start(pane, f);
  };
  // The last failure is shown just on the frame it happened to. The button keeps its callback, so
  // Live can be tried again.
  if (const liveSeams& live = ws.mapPanes().live; live.liveFailedFrame == f.ID && !live.liveFailure.empty()) {
    b.Help = live.liveFailure;
    b.Failed = true;
  }
  return b;
}

canvas::FrameAction ScreenPlayer::commentAction(const std::string& pane) {
  canvas::FrameAction b =
      button("frame-comment", "plus.bubble", "Add Comment", "Comment", theme::KeyFor("Add Comment"));
  canvas::Canvas* c = ws.canvasNamed(pane);
  if (c && c->Composing()) {
    b.Help = std::string(kComposingComment);
    b.Off = true;
    // This off button still answers a press by saying why. The last character is cut, so “…being
    // written first.” is said without its full stop.
    b.Do = [this] { ws.say("%s", kComposingComment.substr(0, kComposingComment.size() - 1)); };
    return b;
  }
  b.Do = [this, pane] {
    // The pane is chosen before AddComment, which is not told which pane is meant.
    ws.choosePane(pane);
    ws.a.AddComment();
  };
  return b;
}

std::pair<std::string, std::vector<canvas::FrameAction>> ScreenPlayer::frameActions(app::Project& p,
                                                                                 const std::string& pane) {
  canvas::Canvas* c = ws.canvasNamed(pane);
  if (!c) return {};
  auto sel = c->Selected();
  // The bar describes one frame, so no selection or a selection of several gives none.
  if (sel.size() != 1) return {};
  auto [f, found] = frameOfOn(pane, sel.front());
  if (!found) return {};
  if (f.Card) return {f.ID, ws.mapPanes().looks.lookCardActions(p, f)};
  if (f.FrameID.empty()) return {};
  if (const liveSeams& live = ws.mapPanes().live; live.liveOn) {
    auto [cv, frame] = live.liveOn();
    // Both canvas and frame must match: the same frame on another canvas keeps the usual bar.
    if (cv == pane && frame == f.ID)
      return {f.ID, live.sessionFrameActions ? live.sessionFrameActions(pane, f) : std::vector<canvas::FrameAction>{}};
  }
  std::vector<canvas::FrameAction> out = playActions(pane, f);
  // A demo project gets neither Live nor Comment.
  if (!p.Demo) out.push_back(liveAction(p, pane, f));
  canvas::FrameAction details = button("frame-show-details", "sidebar.right", "Show Details", "Details", "↩");
  details.Do = [this, id = f.ID] { ws.mapPanes().inspector.selectFrame(id); };
  out.push_back(std::move(details));
  if (ws.mapPanes().devices.hasDevices(p, f)) {
    canvas::FrameAction d = button("frame-devices", "ipad.and.iphone", "Show Devices", "", theme::KeyFor("Show Devices"));
    d.Do = [this, pane, f] {
      // The canvas is found again by name at the press, since a pointer taken now could be out of
      // date by then.
      if (auto pr = ws.project()) ws.mapPanes().devices.showStack(*pr, ws.canvasNamed(pane), f);
    };
    out.push_back(std::move(d));
  }
  if (auto [ways, has] = waysOnAction(pane, f); has) out.push_back(std::move(ways));
  if (!p.Demo) out.push_back(commentAction(pane));
  return {f.ID, std::move(out)};
}

}  // namespace tandrel::ui::shell
