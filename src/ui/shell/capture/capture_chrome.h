// The capture folder's pane states in the workspace: the capture popover and log, the set-up side
// and the live and walk-by-hand chrome.
#pragma once

#include <memory>
#include <string>

#include "ui/fw/ui.h"
#include "ui/shell/capture/capture.h"
#include "ui/shell/capture/live.h"
#include "ui/shell/capture/setup_side.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class CaptureChrome final : public Mount {
 public:
  // Capturing from the window (toolbar.cpp, capture.cpp, capture_problem.cpp,
  // capture_log.cpp): the capture question and its sheet, the popovers and
  // the capture line's commit.
  captureSide cap;
  // Capture set-up (setup_side.cpp).
  setupSide setupMem;
  // Live screens and previews (live.cpp, live_chrome.cpp, web_live.cpp,
  // preview.cpp): the one live view of the window, the preview of the
  // selected screen on the main map, the model calls they make and the
  // window's clipboard as the last frame gave it.
  std::shared_ptr<liveView> live, preview;
  liveCalls liveModel = modelLiveCalls();
  fw::Clipboard* liveClipboard = nullptr;
  bool pillOpen = false;
  bool pillWanted = false;  // the return-focus shortcut was pressed
};

inline CaptureChrome& workspace::captureChrome() const {
  return static_cast<CaptureChrome&>(*captureChrome_);
}

}  // namespace tandrel::ui::shell
