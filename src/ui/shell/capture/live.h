// A captured screen brought to life: the live view record, the model calls
// it makes, and the words of Live's phases and endings. The capture mount's
// operations on it are in live.cpp (starting, stopping, following, frames,
// device input), live_chrome.cpp (pill, menu, action bar, chip, inspector
// page), web_live.cpp (web input) and preview.cpp (previews).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/live/live_display.h"
#include "app/map/map.h"
#include "app/root/clock.h"
#include "base/result.h"
#include "coreproto/display.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::shell {

// One live (or preview) display of one screen; UI thread.
struct liveView {
  std::weak_ptr<app::Project> project;
  std::string frame;     // the canvas frame id (card id)
  std::string pane;      // the pane whose canvas shows it ("map" for previews)
  std::string platform;  // "android", "ios", "ios-presentation", "web" or empty
  std::shared_ptr<fw::Bitmap> bitmap;  // none until the first display frame
  app::LiveFrame shown;                // the display frame whose pixels are in bitmap
  bool clipboardBusy = false;
  std::vector<coreproto::DisplayInput> clipboardInputs;
  bool stopping = false;
  bool comment = false;
  bool preview = false;
  bool keepText = false;
  app::WallTime stopLoaded{};
  app::WallTime stopped{};
  bool wheel = false;
  double wheelX = 0, wheelY = 0;
  app::WallTime wheelUntil{};
  fw::FocusHandle pill;
  int held = 0;  // the framework button pressed on the picture; moves do not carry it
};

enum class livePhase { Starting, Live, Stopping };
// "Starting…", "Live" or "Stopping…".
std::string_view phaseWord(livePhase ph);

// One live control, made fresh when asked for.
struct sessionAction {
  std::string Key;     // the action bar button's key; empty for menu-only actions
  std::string Symbol;  // its icon; empty for menu-only actions
  std::string Name;
  std::string Help;  // why it is off
  bool Off = false;
  std::function<void()> Do;
};

inline constexpr std::string_view kOnceRunning = "Available once Live is running.";
inline constexpr std::string_view kLiveStopping = "Live is stopping.";
inline constexpr std::string_view kCouldntStart = "Couldn't start";
inline constexpr std::string_view kReturnsHere = "Ctrl+Shift+Esc returns here from the app.";
inline constexpr std::string_view kReviewPermissions = "Review Live permissions.";

// The inspector page's detail: a live origin's message without its leading
// "Live · ".
std::string originWords(std::string_view message);

// What the live view asks of the model; the project's own calls unless a
// test stands in for the device.
struct liveCalls {
  std::function<std::string(app::Project&, const app::MapFrame&)> unavailable;
  std::function<void(app::Project&, const app::MapFrame&)> open;
  std::function<void(app::Project&)> close;
  std::function<app::LiveFrame(app::Project&)> take;
  std::function<void(app::Project&, app::LiveFrame)> release;
  std::function<bool(app::Project&, coreproto::DisplayInput)> send;
  std::function<void(app::Project&, bool cut, std::function<void(std::string, base::Status)>)> copy;
  std::function<bool(app::Project&, app::MapFrame&)> latest;
};
liveCalls modelLiveCalls();

// How long a wheel gesture's finger stays down after the last wheel event.
inline constexpr std::chrono::milliseconds kWheelHold{100};
// Stop and Comment waits this long for the project to reload.
inline constexpr std::chrono::seconds kCommentWait{5};

inline constexpr std::string_view kUnsupported = "unsupported operation";
inline constexpr std::string_view kLeftMap = "Live stopped because its screen left this map";
inline constexpr std::string_view kFinalNotSaved =
    "Live stopped before its final capture was saved. Open a saved capture to comment.";
inline constexpr std::string_view kLatestMissing =
    "Live stopped. Its latest capture is not on the map yet; open the captured journey to comment.";
inline constexpr std::string_view kLatestLaying =
    "The latest capture is still being laid out. Choose it on the map to comment.";
inline constexpr std::string_view kCommentReady = "Live stopped. Click the saved capture to comment.";

// Why a display frame can't go into a bitmap of want_w × want_h (0 × 0: no
// bitmap yet); empty when it can.
std::string frameProblem(const coreproto::DisplayFrame& f, int want_w, int want_h);
// Puts a display frame's pixels into the live bitmap: made from the first
// frame, updated in place after it. The problem, when the frame can't go in
// (the bitmap is then as it was).
std::string putFrame(std::shared_ptr<fw::Bitmap>& bitmap, const coreproto::DisplayFrame& f);

}  // namespace tandrel::ui::shell
