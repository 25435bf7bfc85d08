// Previews of the selected screen, as far as the model keeps them now.
#include "app/preview.h"

#include "app/app.h"
#include "app/mirror.h"
#include "app/project.h"

namespace tandrel::app {

namespace {

bool previewable(const MapFrame& f) {
  return f.Platform == "android" && f.Data == "fixture" && !f.FrameID.empty() && !f.Card;
}

}  // namespace

void PreviewSelect(Project& p, bool found, const MapFrame& f) {
  p.app().assertUI();
  previewArm& arm = mv(p).previews;
  arm.frame.clear();
  arm.until = {};
  if (!found || !previewable(f)) return;
  arm.frame = f.ID;
  arm.until = p.app().clock().Now() + kPreviewDwell;
}

std::string PreviewFrame(Project& p) {
  mirrorView& v = mv(p);
  if (!v.state.Preview || !v.state.LiveReady || !v.state.Live) return "";
  return v.state.Live->CanvasID;
}

bool PreviewStartingOn(Project& p, const std::string& frame) {
  mirrorView& v = mv(p);
  if (frame.empty()) return false;
  // Starting: the preview session asks or runs on the frame but shows nothing yet.
  if (v.state.Preview && (v.state.Asking || v.state.Running) && !v.state.LiveReady && v.state.Live &&
      v.state.Live->CanvasID == frame)
    return true;
  // An armed dwell is not counted: no preview session follows it yet.
  return false;
}

std::string PreviewReason(Project& p, const std::string& frame) {
  const auto& why = mv(p).previews.why;
  auto it = why.find(frame);
  return it == why.end() ? "" : it->second;
}

}  // namespace tandrel::app
