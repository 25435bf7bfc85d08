// Previews: the selection told to the model when it changes, a ready
// preview's frames drawn in place of the selected screen's picture on the
// main map while no live view exists, and the chip's words.
#include "ui/shell/capture/preview.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/live/live_display.h"
#include "app/live/mirror.h"
#include "app/live/preview.h"
#include "app/map/map.h"
#include "app/root/project.h"
#include "app/root/window.h"
#include "coreproto/display.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/live.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/play.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// Answers with found false unless exactly one screen is selected: an empty selection, two selected
// screens or a missing map canvas all give the empty pair. With one, the map player resolves the
// selected name to a frame.
std::pair<app::MapFrame, bool> CaptureChrome::previewChoice(app::Project&) {
  canvas::Canvas* cv = ws.mapCanvas ? ws.mapCanvas->cv.get() : nullptr;
  if (!cv) return {};
  std::vector<std::string> sel = cv->Selected();
  if (sel.size() != 1) return {};
  return ws.mapPanes().player.frameOfOn("map", sel.front());
}

// Safe to call on each draw: previewSeen keeps the last id told, so PreviewSelect runs only when
// the id changes. No choice counts as the id "", so going from a screen to nothing is told once
// too.
void CaptureChrome::tellPreview(app::Project& p, bool found, const app::MapFrame& f) {
  const std::string id = found ? f.ID : "";
  if (id == ws.a.previewSeen) return;
  ws.a.previewSeen = id;
  app::PreviewSelect(p, found, f);
}

void CaptureChrome::leavePreview() {
  if (!preview) return;
  std::shared_ptr<liveView> v = std::move(preview);
  preview.reset();
  // A live session may be drawing on the same canvas, so the picture is cleared only when there is
  // none and the canvas still shows this preview's frame.
  if (!live)
    if (canvas::Canvas* cv = ws.canvasNamed(v->pane); cv && cv->Live() == v->frame)
      cv->SetLiveBitmap("", nullptr, nullptr);
  // A wheel movement still open is ended with a cancel at its last position before the view is
  // dropped.
  if (v->wheel) {
    coreproto::DisplayInput in;
    in.Kind = "cancel";
    in.X = v->wheelX;
    in.Y = v->wheelY;
    sendLive(*v, std::move(in));
    v->wheel = false;
  }
}

void CaptureChrome::followPreview(fw::Ui& ui, app::Project& p) {
  // 1.
  if (ws.a.window.NoPreview || live || p.Demo) {
    leavePreview();
    // Only the switch for previews stops the run here; a live session or a demo project just takes
    // the picture down.
    if (ws.a.window.NoPreview && app::previewRunning(p)) app::StopPreview(p);
    return;
  }
  // 2.
  auto [f, found] = previewChoice(p);
  tellPreview(p, found, f);
  // 3.
  if (found && app::PreviewFrame(p) == f.ID) {
    // The view is rebuilt when the project or frame differs. The project is held weakly, so an
    // expired one locks to null and counts as different.
    if (!preview || preview->project.lock().get() != &p || preview->frame != f.ID) {
      leavePreview();
      auto v = std::make_shared<liveView>();
      v->project = p.weak_from_this();
      v->frame = f.ID;
      v->pane = "map";
      v->platform = f.Platform;
      v->preview = true;
      preview = v;
    }
    holdWheel(ui, *preview);
    app::LiveFrame shot = liveModel.take(p);
    // With no new frame to take, the view and the picture already installed stay as they are.
    if (!shot) return;
    if (present(*preview, std::move(shot)))
      installLive(*preview, [this](const canvas::LiveEvent& e, double x, double y) {
        return inputTo(preview.get(), e, x, y);
      });
    return;
  }
  // 4.
  leavePreview();
}

// The order of cases decides the words: a reason for having no preview wins over a shown picture,
// and a shown picture over starting. An empty id means no chip.
std::pair<std::string, canvas::FrameState> CaptureChrome::previewChip(app::Project& p) {
  auto [f, found] = previewChoice(p);
  if (!found) return {};
  canvas::FrameState st;
  // 1.
  if (std::string why = app::PreviewReason(p, f.ID); !why.empty()) {
    st.Text = std::string(kNoPreview);
    st.Help = std::move(why);
    return {f.ID, std::move(st)};
  }
  // 2.
  if (preview && preview->project.lock().get() == &p && preview->frame == f.ID && preview->bitmap) {
    // A view without a bitmap has drawn nothing yet, so it falls through to the starting case.
    st.Text = std::string(kPreviewShown);
    return {f.ID, std::move(st)};
  }
  // 3.
  if (app::PreviewStartingOn(p, f.ID)) {
    st.Text = std::string(kPreviewStarting);
    st.Busy = true;
    if (const app::MirrorState& m = app::Mirror(p); m.Preview) st.Help = m.Message;
    return {f.ID, std::move(st)};
  }
  // 4.
  return {};
}

}  // namespace tandrel::ui::shell
