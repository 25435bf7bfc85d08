// The action bar over a canvas's single selected frame: its buttons, their
// order, words and shortcuts, and why a button is off.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/map.h"
#include "ui/canvas/canvas.h"

namespace tandrel::ui::shell {

inline constexpr std::string_view kComposingLive = "Add or close the comment being written before starting Live.";
inline constexpr std::string_view kComposingComment = "Add or close the comment being written first.";
inline constexpr std::string_view kCaptureStopping = "The capture is stopping. Start Live once it has ended.";
inline constexpr std::string_view kCaptureRunning = "Wait for the capture to finish before starting Live.";
inline constexpr std::string_view kSessionRunning = "Stop the current session before starting Live on another screen.";

// What the map reads of the live view, which the capture mount fills in
// (capture/live.cpp): the live view's frame on its canvas (empty when none),
// the last failed Live start, starting Live and the live session's buttons.
struct liveSeams {
  std::function<std::pair<std::string, std::string>()> liveOn;  // (canvas, map frame id)
  std::string liveFailedFrame, liveFailure;
  std::function<void(const std::string& pane, const app::MapFrame& f)> startLive;
  std::function<std::vector<canvas::FrameAction>(const std::string& pane, const app::MapFrame& f)>
      sessionFrameActions;
  // Whether the live view is on its way out (its Stop rows are then off).
  std::function<bool()> liveStopping;
};

}  // namespace tandrel::ui::shell
