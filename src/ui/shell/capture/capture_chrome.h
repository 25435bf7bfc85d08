// The capture folder's pane states in the workspace: the capture popover and log, the set-up side
// and the live and walk-by-hand chrome.
#pragma once

#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class CaptureChrome final : public Mount {
 public:
};

inline CaptureChrome& workspace::captureChrome() const {
  return static_cast<CaptureChrome&>(*captureChrome_);
}

}  // namespace tandrel::ui::shell
