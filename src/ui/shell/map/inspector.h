// What the inspector knows of the selected screen: the step code asked for
// it, the short hold that keeps the previous screen's facts on show while the
// new code arrives, and the pure words of the facts record. The workspace's
// operations over these live in inspector.cpp; UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/code/source_hit.h"
#include "app/code/step_code.h"
#include "app/map/map.h"
#include "app/root/clock.h"
#include "base/result.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/ui.h"
#include "ui/inspector/records.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/elements.h"

namespace tandrel::app {
struct Snapshot;
}

namespace tandrel::ui::shell {

class workspace;

// For this long after a new selection the inspector keeps the previous
// screen with its complete facts instead of flashing "Loading…".
inline constexpr std::chrono::milliseconds kFactsHold{400};

// The selected screen's step code and what it was asked for.
struct stepState {
  std::string stepID;      // the step whose code was last asked for
  std::string stepStored;  // the stored frame last shown
  std::shared_ptr<const app::StepCode> step;
  std::string stepErr;
  std::string stepFrame;  // the map frame the code was loaded for
  app::WallTime stepAsked{};
  std::string detailsFor;  // the frame whose live details are shown
  bool treeOpen = false;
  inspector::TreeState tree;
  int64_t loads = 0;  // step-code loads asked, for tests
};

// The data source's name and help sentence.
struct dataWords {
  std::string name, help;
};
dataWords dataSourceWords(std::string_view source);

// What drew a frame: the device words, the readable renderer id and the raw
// renderer text.
struct drawnWords {
  std::string device, id, renderer;
};
drawnWords drawnBy(std::string_view platform, std::string_view renderer);
// "Seed 7, step ab12" from a pairing side's seed and step; empty with neither.
std::string pairingHelp(std::string_view seed, std::string_view step);
// The core's display name with " core" after it unless it ends so already.
std::string coreWords(std::string_view name);
// The step's requests other than static assets, and the assets' count.
void requestFacts(inspector::Facts& f, const app::StepCode& code);
// The captures of the same step in the frame's journey at the code's commit
// on the frame's platform, one per walk step of the same position.
std::vector<inspector::Repeat> repeatFacts(const app::Snapshot& snap, const app::StepCode& code,
                                           const app::MapFrame& frame);
// The header's title, detail and icon for the shown frame (none: "Inspector").
struct inspectorTitled {
  std::string title, detail, icon;
};
// A frame that is the canvas's current step (step) is numbered in that
// step's journey, where its step chip stands; else in its own journey.
inspectorTitled titleOf(const app::Map* m, const app::MapFrame* shown, const canvas::Step* step = nullptr);

// The inspector and the screen panes as the window draws them: the
// selected frame and its facts, the frames' elements and their choice, and
// opening code in the outside editors.
class ScreenInspector {
 public:
  ScreenInspector(workspace& ws, stepState& inspect, elementsState& els, editorLaunches& launches)
      : ws(ws), inspect(inspect), els(els), launches(launches) {}
  workspace& ws;
  // The map mount's.
  stepState& inspect;
  elementsState& els;
  editorLaunches& launches;

  // The inspector's header, closing the inspector, and following the
  // canvases' selection.
  void closeInspector();
  void inspectorHeader(fw::Ui& ui, app::Project& p);
  void onSelect(const std::vector<std::string>& ids);
  void selectFrame(const std::string& id);
  void goToFrame(const std::string& id);
  bool showFrame(const std::string& id);
  struct shownAt {
    app::MapFrame frame;
    bool found = false;
    std::chrono::milliseconds wait{0};
  };
  shownAt shownFrame(app::Project& p);
  canvas::Canvas* frameCanvas();
  bool inspectorShown() const;
  void inspectorView(fw::Ui& ui, app::Project& p);
  // A screen pane other than the inspector: one stored frame and its facts.
  void followScreenPane(app::Project& p, const std::string& id);
  void screenPaneView(fw::Ui& ui, app::Project& p, const std::string& id);
  void frameView(fw::Ui& ui, app::Project& p);
  inspector::Facts factsWith(app::Project& p, const app::StepCode* code, const app::MapFrame& f);
  void platformFacts(app::Project& p, const app::MapFrame& f, inspector::Facts& out);
  void stepFacts(const app::StepCode& code, inspector::Facts& out);
  inspectorTitled inspectorTitle(app::Project& p);
  struct {
    std::shared_ptr<const app::Map> map;
    app::MapFrame frame;
    std::optional<canvas::Step> step;
    inspectorTitled words;
  } titled;
  std::vector<canvas::Canvas*> liveCanvases() const;
  void feedElements(app::Project& p, canvas::Canvas& cv);
  void giveElements(canvas::Canvas& cv, const std::string& id, const std::string& stored);
  void loadElements(app::Project& p, const std::string& stored);
  void feedRead(app::Project& p, const std::string& stored);
  void settleWaitingElement(app::Project& p, const std::string& stored);
  // Deselects the chosen element on its canvas, when that canvas is still shown.
  void deselectChosen();
  void onElement(canvas::Canvas& cv, const std::string& id, int n);
  void chooseElement(canvas::Canvas& cv, const std::string& id, int n);
  std::pair<elemChoice, bool> shownElement() const;
  std::pair<inspector::ElementFacts, bool> elementFacts();
  std::pair<inspector::TreeFacts, bool> treeFacts();
  inspector::TapFacts tapFacts(const std::optional<app::Activation>& act);
  void optionClick(app::Project& p, canvas::Canvas& cv, double x, double y);
  void showSource(const base::Status& st, const app::SourceHit& hit);
  bool ranOwnCode() const;
  void openStepCode(const outsideEditor& e);
  void openCode(const std::vector<codePlace>& places);
  void openInEditor(const outsideEditor& e, const std::vector<codePlace>& places);
  void chooseRepo(const std::string& repo);
  bool stillOpen(app::Project& p, const std::string& repo);
  void showAnchor(const model::Anchor& an);
};

}  // namespace tandrel::ui::shell
