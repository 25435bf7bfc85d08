// The map mount as the window sees it.
//
// The window's own folder stands below the map folder, so it cannot name
// the map mount's types. What the window needs of the map (the panes it
// draws, the commands it answers, the facts its menus read) it asks of this
// face, which the map mount implements and the workspace gives out as
// `ws.mapFace()`, from the mount's slot. Every call runs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/map.h"
#include "app/root/project.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/mount.h"
#include "ui/sidebar/state.h"

namespace tandrel::ui::canvas {
class Canvas;
}

namespace tandrel::ui::shell {

struct outsideEditor;
struct paneCanvas;

class MapFace : public Mount {
 public:

  // The Components pane: opening it, showing a component in it, the
  // window's Components button, and forgetting it with its pane.
  virtual void openComponents() = 0;
  virtual void showInComponents(const std::string& name, const std::string& file, int64_t line) = 0;
  virtual void componentsButton(fw::Ui& ui) = 0;
  virtual void forgetComponents() = 0;

  // The device stack: whether a frame has one, showing it from a canvas,
  // whether it shows (in this pane), the pane it stands in, and closing it.
  virtual bool hasDevices(app::Project& p, const app::MapFrame& f) = 0;
  virtual void toggleStack(app::Project& p, canvas::Canvas& cv) = 0;
  virtual bool stackShown() const = 0;
  virtual bool stackedIn(app::Project& p, const std::string& id) = 0;
  virtual void stackPane(fw::Ui& ui, app::Project& p, const std::string& id) = 0;
  virtual void closeStack() = 0;

  // The server-calls map: the switch, and the server's own project (the
  // way back, a failed open, and the folder whose arrival is announced).
  virtual void showCore(app::Project& p, bool on) = 0;
  virtual void goBack() = 0;
  virtual void openFailed() = 0;
  virtual void revealPending(app::Project& p) = 0;

  // Playing captured screens, a canvas named by its pane id ("map" for the
  // lead map): the map and cards it shows, the canvas holding the selection,
  // a card's Back and Reset and whether they apply, the plays' counter, and
  // the outcomes line under a pane.
  virtual std::shared_ptr<const app::Map> mapOn(app::Project& p, const std::string& cv) const = 0;
  virtual std::pair<app::MapFrame, bool> cardOn(const std::string& cv, const std::string& id) = 0;
  virtual std::pair<app::MapFrame, bool> frameOfOn(const std::string& cv, const std::string& id) = 0;
  virtual std::string selectionCanvas(const std::string& id = "") const = 0;
  virtual std::pair<bool, bool> playMenuFacts(const std::string& cv, const std::string& id) = 0;
  virtual void playBack(const std::string& cv, const std::string& id) = 0;
  virtual void playReset(const std::string& cv, const std::string& id) = 0;
  virtual int64_t playsSeen() const = 0;
  virtual void outcomeView(fw::Ui& ui, const std::string& pane, float width) = 0;

  // The inspector: choosing a frame, its header and body and closing it,
  // the canvases that show live elements, and opening the step's code in an
  // outside editor.
  virtual void selectFrame(const std::string& id) = 0;
  virtual void goToFrame(const std::string& id) = 0;
  virtual bool inspectorShown() const = 0;
  virtual void inspectorHeader(fw::Ui& ui, app::Project& p) = 0;
  virtual void inspectorView(fw::Ui& ui, app::Project& p) = 0;
  virtual void closeInspector() = 0;
  virtual std::vector<canvas::Canvas*> liveCanvases() const = 0;
  virtual bool ranOwnCode() const = 0;
  virtual void chooseRepo(const std::string& repo) = 0;
  virtual void openStepCode(const outsideEditor& e) = 0;

  // Device looks: a frame's look facts for the menus, and the View menu's
  // five look rows.
  virtual MenuState lookFacts(app::Project& p, const std::string& board, const app::MapFrame& f) const = 0;
  virtual std::vector<Command> lookCommands(std::string_view reason, const MenuState& m) = 0;

  // The map sidebar: its widget's state (its tab, searches and filters, and
  // the asks to focus them), the search waiting for its pause, and a search
  // run at once on the Journeys tab (a link's).
  virtual sidebar::State& sidebarState() = 0;
  virtual void tickSearch(fw::Ui& ui, app::Project& p) = 0;
  virtual void searchJourneys(app::Project& p, const std::string& text) = 0;

  // Choosing journeys: one brought into view on the lead map, and the map
  // laid out again once the lead pane's shape has held.
  virtual void chooseJourney(app::Project& p, const std::string& id) = 0;
  virtual void fitMapShape(fw::Ui& ui, app::Project& p) = 0;

  // A map pane's header: what it is drawn from, read once a frame (its
  // title, and whether the whole header is kept, every part of it under a
  // version mixed into one, and under which version), the header drawn from
  // that, and both at once.
  struct mapTitled {
    std::string title, words, help;
  };
  struct mapFacts {
    const app::Snapshot* snap = nullptr;  // the workspace's snapOf, standing through the header's build
    bool actions = false;
    // The header shows the map's own title (not a pair's or the server's map).
    bool titled = false;
    mapTitled t;
    std::string words, help;
    bool filtered = false, gripOn = false, dragged = false, rests = false, line = false;
    float least = 0;
    uint64_t titleVersion = 0;
    bool whole = false;
    uint64_t version = 0;
  };
  virtual mapFacts mapHeaderOf(fw::Ui& ui, app::Project& p, const std::string& id) = 0;
  virtual void mapHeader(fw::Ui& ui, app::Project& p, const std::string& id, const mapFacts& f) = 0;
  virtual void canvasHeader(fw::Ui& ui, app::Project& p, const std::string& id) = 0;

  // The canvases and their scenes: a pane's canvas (made on first use), a
  // canvas pane's body, the lead map's scene and another pane's own map and
  // scene, forgetting the project's scenes, whether the empty map already
  // prompts to capture, and filling the task marks' seams.
  virtual canvas::Canvas& canvasFor(paneCanvas& pc) = 0;
  virtual void canvasBox(fw::Ui& ui, app::Project& p, const std::string& id) = 0;
  virtual void syncScene(fw::Ui& ui, app::Project& p) = 0;
  virtual void followPaneMap(fw::Ui& ui, app::Project& p, const std::string& id) = 0;
  virtual void resetMap() = 0;
  virtual bool mapAsksToCapture(const app::Map& m) const = 0;
  virtual void taskSeams() = 0;

  // The live view as the map reads it: whether it is on its way out, and
  // forgetting a failed Live start with its project.
  virtual bool liveStopping() const = 0;
  virtual void forgetLiveFailure() = 0;
};

}  // namespace tandrel::ui::shell
