// The capture mount as the window and the mounts below it see it.
//
// Capturing, its set-up and the live screens are drawn and run by the
// capture folder (capture/capture_chrome.h, `CaptureChrome`); the window's
// frame, its commands and the map and review panes reach them only through
// this face, so the capture folder stays above them. The workspace gives it
// out (`workspace::capture`); the capture mount implements it. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/mount.h"

namespace tandrel::app {
class Project;
}
namespace tandrel::ui::theme {
struct Tokens;
}

namespace tandrel::ui::shell {

class CaptureFace : public Mount {
 public:
  // ---- Wiring the workspace's seams, once the mounts are made.
  virtual void captureSeams() = 0;
  virtual void wireLive() = 0;

  // ---- Forgetting the capture state at a project change.
  virtual void resetCapture() = 0;

  // ---- What is open over the window.
  // The capture sheet or the Keep Flows sheet; the brief sheet or the
  // capture-agent sheet.
  virtual bool captureSheetOpen() const = 0;
  virtual bool agentSheetOpen() const = 0;

  // ---- Capture commands.
  // The capture popover, a capture now, the Keep Flows sheet, the capture
  // log pane, an agent healing the failed capture ("heal") or exploring
  // unreached screens ("explore"), and Record by Hand.
  virtual void openCapturePanel() = 0;
  virtual void captureNow() = 0;
  virtual void openFlowsSheet(app::Project* p) = 0;
  virtual void openCaptureLog() = 0;
  virtual void openCaptureAgent(app::Project& p, std::string_view kind) = 0;
  virtual void walkByHand() = 0;

  // ---- Following the open project each frame.
  virtual void followCapture(app::Project& p) = 0;
  virtual void followSetup() = 0;
  virtual void followLive(fw::Ui& ui, app::Project& p) = 0;

  // ---- Sheets and panels over the window.
  virtual void captureSheetView(fw::Ui& ui) = 0;
  virtual void briefSheetView(fw::Ui& ui) = 0;
  virtual void captureAgentSheetView(fw::Ui& ui) = 0;
  virtual void walkByHandView(fw::Ui& ui) = 0;

  // ---- The headers' capture chrome.
  // The capture control and buttons; the capture line, in width at most,
  // and its version (false while it is built every frame); the demo's chips.
  virtual void captureInHeader(fw::Ui& ui, app::Project& p) = 0;
  virtual void captureButton(fw::Ui& ui, app::Project& p, float height) = 0;
  virtual void captureLogButton(fw::Ui& ui, app::Project& p, float height) = 0;
  virtual bool hasCaptureLine(app::Project& p) = 0;
  virtual void captureLine(fw::Ui& ui, app::Project& p, float width) = 0;
  // The most the capture line drawn at that width takes, 0 when it draws nothing.
  virtual float captureLineWidth(app::Project& p, float width) = 0;
  virtual bool captureLineVersion(app::Project& p, uint64_t& version) = 0;
  // The version of the capture control at the window's top left; false
  // while it must be built every frame.
  virtual bool captureStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version) = 0;
  virtual void demoChips(fw::Ui& ui, const theme::Tokens& tk, app::Project& p) = 0;

  // ---- The set-up page: whether it stands in pane id, the page there, and
  // its steps in place of the map sidebar.
  virtual bool setupShows(app::Project& p, const std::string& id) const = 0;
  virtual void setupPane(fw::Ui& ui, app::Project& p, const std::string& id) = 0;
  virtual void sidebarBody(fw::Ui& ui, app::Project& p) = 0;

  // ---- The live view as the commands and the map read it.
  // Whether there is one (on the open project), its pane and frame, whether
  // it runs, why a frame can't go live (empty when it can), and its session
  // actions by their place in the list.
  virtual bool hasLive() const = 0;
  virtual bool liveHere(app::Project& p) const = 0;
  virtual std::string livePane() const = 0;
  virtual std::string liveFrame() const = 0;
  virtual bool liveReady() = 0;
  virtual std::string liveUnavailable(app::Project& p, const std::string& pane,
                                      const app::MapFrame& f) = 0;
  virtual void liveSessionAction(std::size_t i) = 0;

  // ---- Starting and ending Live and the preview.
  virtual void startLiveOn(app::Project& p, const std::string& pane, const app::MapFrame& f) = 0;
  virtual void stopLive(bool comment) = 0;
  virtual void leaveLive() = 0;
  virtual void leavePreview() = 0;

  // ---- The live chrome in the window's frame.
  // The pill and its shortcuts, the chip over a pane's live or previewed
  // frame, and the inspector's page while it shows.
  virtual void livePill(fw::Ui& ui, app::Project& p) = 0;
  virtual void liveShortcuts(fw::Ui& ui, app::Project& p) = 0;
  virtual std::pair<std::string, canvas::FrameState> frameState(app::Project& p,
                                                                const std::string& pane) = 0;
  virtual bool liveInspectorShown(app::Project& p) const = 0;
  virtual void liveInspector(fw::Ui& ui, app::Project& p) = 0;
};

}  // namespace tandrel::ui::shell
