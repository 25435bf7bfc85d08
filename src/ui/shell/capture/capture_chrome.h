// The capture mount: capturing from the window (the capture question and its
// sheet, the Capture and Stop buttons, the header's capture control, the
// capture line, the problem popover and the capture log pane), capture
// set-up, the demo's chips, and the live and walk-by-hand chrome, with the
// states they keep in the workspace. The window reaches it through
// `CaptureFace` (window/capture_face.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/capture_question.h"
#include "app/capture/capture_state.h"
#include "base/result.h"
#include "coreproto/display.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/ui.h"
#include "ui/setup/records.h"
#include "ui/sheets/agents.h"
#include "ui/sheets/capture.h"
#include "ui/shell/capture/capture.h"
#include "ui/shell/capture/live.h"
#include "ui/shell/capture/setup_side.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::app {
struct SetupQuestion;
struct CaptureAgentQuestion;
}  // namespace tandrel::app

namespace tandrel::ui::shell {

class CaptureChrome final : public CaptureFace {
 public:
  explicit CaptureChrome(workspace& w) : ws(w) { addPaneKinds(); }
  // Registers the capture log's kind (capture_kinds.cpp).
  void addPaneKinds();

  // The workspace the chrome draws in.
  workspace& ws;

  // ---- Capturing from the window (capture.cpp): the capture question, its
  // answer and its sheet, approving it, the walk and its folders, and the
  // commits the sheet offers.
  void resetCapture() override;
  void captureSeams() override;
  void openCapturePanel() override;
  void captureNow() override;
  void askCapture(app::Project& p, bool quick, std::shared_ptr<const app::LookCapture> look);
  void checkCapture(app::Project& p, const std::string& commit);
  void answerCapture(app::Project& p, std::shared_ptr<app::CaptureQuestion> q,
                     const base::Status& st, const std::string& commit);
  void startOrAsk(app::Project& p);
  void approveCapture(app::Project& p);
  void keepWalk(app::Project& p);
  void chooseWalkFolder(app::Project& p, const std::string& need);
  void listCommits(app::Project& p);
  sheets::CaptureFuncs captureActions(app::Project& p);
  void captureSheetView(fw::Ui& ui) override;
  void openFlowsSheet(app::Project* p) override;

  // ---- The toolbar's capture chrome (toolbar.cpp, capture_problem.cpp):
  // the Capture, Stop and Capture Log buttons, the capture popover, the
  // header's capture control, the progress and the problem button.
  bool captureSheetOpen() const override;
  bool capturePopoverOpen() const;
  void captureButton(fw::Ui& ui, app::Project& p, float height) override;
  void stopButton(fw::Ui& ui, app::Project& p, float height);
  void capturePopover(fw::Ui& ui, app::Project& p);
  void captureInHeader(fw::Ui& ui, app::Project& p) override;
  bool captureStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version) override;
  bool hasCaptureLine(app::Project& p) override;
  void captureProgress(fw::Ui& ui, float size, const app::CaptureState& c);
  void captureLogButton(fw::Ui& ui, app::Project& p, float height) override;
  void followCapture(app::Project& p) override;
  void captureProblemButton(fw::Ui& ui, app::Project& p, fw::Style style, const std::string& title,
                            float size, const std::string& detail);

  // ---- The capture line in the lead map's header (capture_line.cpp): the
  // progress words while a capture runs, else the last capture's problem
  // and the commit the map shows; width is the room it may take.
  void captureLine(fw::Ui& ui, app::Project& p, float width) override;
  float captureLineWidth(app::Project& p, float width) override;
  bool captureLineVersion(app::Project& p, uint64_t& version) override;

  // ---- The capture log pane (capture_log.cpp): opening it, and what its
  // kind draws (capture_kinds.cpp): its body, and the heal and copy buttons
  // in its header.
  void openCaptureLog() override;
  void captureLogView(fw::Ui& ui, app::Project& p);
  void healCaptureButton(fw::Ui& ui, app::Project& p);
  void copyCaptureLog(fw::Ui& ui, app::Project& p);
  // Copy for Agent's click: the capture's report on the clipboard, while there is a capture to tell of.
  std::function<void()> copyReport(app::Project& p);
  // The log's header tools that did not fit it, in the pane's menu.
  void captureToolItems(fw::Menu& m, app::Project& p, const std::vector<std::string>& cut);

  // ---- Demo chips (demo_chips.cpp): in the demo, the "Demo" badge and the
  // pill of the parked project, first among the map actions.
  void demoChips(fw::Ui& ui, const theme::Tokens& tk, app::Project& p) override;

  // ---- Capture set-up (setup_side.cpp): the page in place of the map, the
  // steps in place of the map sidebar, and the notifications that follow
  // the set-up agent.
  bool setupShows(app::Project& p, const std::string& id) const override;
  void setupPane(fw::Ui& ui, app::Project& p, const std::string& id) override;
  void sidebarBody(fw::Ui& ui, app::Project& p) override;
  setup::Data setupData(app::Project& p);
  void setupWork(app::Project& p, setup::Data& d);
  setup::Actions setupActions(app::Project& p);
  void followSetup() override;

  // ---- Live screens (live.cpp): wiring the workspace's seams, the live view
  // as the window's commands read it, starting and stopping it, following
  // it each frame, its frames and the device input it takes.
  void wireLive() override;
  std::string liveUnavailable(app::Project& p, const std::string& pane,
                              const app::MapFrame& f) override;
  bool hasLive() const override;
  std::string livePane() const override;
  std::string liveFrame() const override;
  bool liveReady() override;
  void liveSessionAction(std::size_t i) override;
  livePhase phaseOf(const liveView& v);
  void startLiveOn(app::Project& p, const std::string& pane, const app::MapFrame& f) override;
  void stopLive(bool comment) override;
  void leaveLive() override;
  void followLive(fw::Ui& ui, app::Project& p) override;
  bool liveEnded(app::Project& p, liveView& v);
  void followStopping(fw::Ui& ui, app::Project& p, liveView& v);
  void finishLiveComment(app::Project& p, liveView& v);
  bool present(liveView& v, app::LiveFrame f);
  void releaseShown(liveView& v, app::LiveFrame f);
  void installLive(liveView& v, canvas::LiveInput input);
  void presentLive(app::Project& p, liveView& v);
  std::pair<double, double> pictureSize(const liveView& v) const;
  void detach(liveView& v);
  bool sendLive(liveView& v, coreproto::DisplayInput in);
  bool inputTo(liveView* v, const canvas::LiveEvent& e, double x, double y);
  bool liveKey(liveView& v, const fw::KeyEvent& k);
  void scroll(liveView& v, double x, double y, const fw::WheelEvent& w);
  void holdWheel(fw::Ui& ui, liveView& v);

  // ---- The live chrome (live_chrome.cpp): the session's actions, the frame
  // action bar, the pill and its shortcuts, the chip over the frame and the
  // inspector's page.
  bool liveHere(app::Project& p) const override;
  std::vector<sessionAction> sessionActions(const liveView& v);
  std::vector<canvas::FrameAction> liveFrameActions();
  void openLiveDetails(const std::string& pane, const std::string& frame);
  void liveShortcuts(fw::Ui& ui, app::Project& p) override;
  std::string pillTip(app::Project& p, const liveView& v);
  void livePill(fw::Ui& ui, app::Project& p) override;
  canvas::FrameState sessionChip(const liveView& v, app::Project& p);
  std::pair<std::string, canvas::FrameState> frameState(app::Project& p,
                                                        const std::string& pane) override;
  bool liveInspectorShown(app::Project& p) const override;
  void liveInspector(fw::Ui& ui, app::Project& p) override;

  // ---- A web app's live input (web_live.cpp).
  bool webLiveInput(liveView& v, double x, double y, const canvas::LiveEvent& e);
  void sendWebLive(liveView& v, coreproto::DisplayInput in);

  // ---- Previews of the one screen selected on the main map (preview.cpp).
  std::pair<app::MapFrame, bool> previewChoice(app::Project& p);
  void followPreview(fw::Ui& ui, app::Project& p);
  void tellPreview(app::Project& p, bool found, const app::MapFrame& f);
  void leavePreview() override;
  std::pair<std::string, canvas::FrameState> previewChip(app::Project& p);

  // ---- The window's capture sheets (setup_side.cpp, setup_brief.cpp,
  // capture_agent.cpp): a file opened with the system's handler, where the
  // capture files go, the brief sheet and the capture-agent sheet (healing
  // the failed capture, "heal", or exploring unreached screens, "explore")
  // with the agents they offer and the question prepared for the chosen one.
  void openPath(std::string_view path);
  void chooseCapturePlace(app::Project& p);
  void openBriefSheet(app::Project& p);
  // The startable agents and the one chosen (the last used, else the
  // first); fresh: the files read again if they changed (a sheet opening).
  std::pair<std::vector<sheets::BriefAgent>, std::string> briefAgents(bool fresh = true);
  void prepareBrief(app::Project& p);
  void briefSheetView(fw::Ui& ui) override;
  void openCaptureAgent(app::Project& p, std::string_view kind) override;
  void prepareCaptureAgent(app::Project& p);
  void captureAgentSheetView(fw::Ui& ui) override;
  bool agentSheetOpen() const override;

  // ---- Record by Hand (walk_by_hand.cpp): the command, and the
  // walk-by-hand panel over the window, following the open project's mirror.
  void walkByHand() override;
  void walkByHandView(fw::Ui& ui) override;

  // The capture question and its sheet, the popovers and the capture
  // line's commit.
  captureSide cap;
  // Capture set-up.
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
  // The brief sheet and the capture-agent sheet, with the questions
  // prepared for them.
  sheets::BriefSheet briefSheet;
  std::shared_ptr<app::SetupQuestion> briefQuestion;
  sheets::CaptureAgentSheet captureAgentSheet;
  std::shared_ptr<app::CaptureAgentQuestion> captureAgentQuestion;
  struct walkPanel;
  std::shared_ptr<walkPanel> walk_;  // shared: its type is whole only in walk_by_hand.cpp
};

inline CaptureChrome& workspace::captureChrome() const {
  return static_cast<CaptureChrome&>(*captureChrome_);
}

}  // namespace tandrel::ui::shell
