// The action bar over a canvas's single selected frame: its buttons, their
// order, words and shortcuts, and why a button is off.
#pragma once

#include <string_view>

namespace tandrel::ui::shell {

inline constexpr std::string_view kComposingLive = "Add or close the comment being written before starting Live.";
inline constexpr std::string_view kComposingComment = "Add or close the comment being written first.";
inline constexpr std::string_view kCaptureStopping = "The capture is stopping. Start Live once it has ended.";
inline constexpr std::string_view kCaptureRunning = "Wait for the capture to finish before starting Live.";
inline constexpr std::string_view kSessionRunning = "Stop the current session before starting Live on another screen.";

}  // namespace tandrel::ui::shell
