// The map folder's pane states in the workspace: the canvases' scenes, play, the elements, the
// inspector, devices, components, the merged map, the sidebar and the map panes' headers.
#pragma once

#include "ui/shell/map/canvases.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/devices.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/elements.h"
#include "ui/shell/map/frame_actions.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_actions.h"
#include "ui/shell/map/map_choice.h"
#include "ui/shell/map/map_header.h"
#include "ui/shell/map/map_side.h"
#include "ui/shell/map/looks.h"
#include "ui/shell/map/map_empty.h"
#include "ui/shell/map/merged.h"
#include "ui/shell/map/play.h"
#include "ui/shell/map/rings.h"
#include "ui/shell/map/scene.h"
#include "ui/shell/map/screen_menu.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class MapPanes final : public MapFace {
 public:
  explicit MapPanes(workspace& ws) : ws(ws) { addPaneKinds(); }
  workspace& ws;
  // Registers the Components, journey, screen and pair kinds (map_kinds.cpp).
  void addPaneKinds();

  // The map canvases and their scenes (canvas_calls.cpp, canvas_box.cpp,
  // scene.cpp, rings.cpp, map_empty.cpp), and what they read of the live view.
  MapCanvases canvases{ws};
  MapScenes scenes{ws};
  TaskMarks marks{ws};
  EmptyMap empty{ws};
  liveSeams live;

  // The server-calls map (merged.cpp).
  ServerCalls merged{ws};

  // The device stack and screen pairs (devices.cpp).
  stackSide stack;
  DevicesPane devices{ws, stack};

  // The selected screen in the inspector, the frames' elements and the
  // outside editors (inspector.cpp, elements.cpp, editor_links.cpp).
  stepState inspect;
  elementsState els;
  editorLaunches launches;
  ScreenInspector inspector{ws, inspect, els, launches};

  // Playing captured screens and saved scenes (play.cpp, edge_taps.cpp,
  // saved_scenes.cpp, frame_actions.cpp).
  // Device looks (looks.cpp).
  LookMenus looks{ws};

  // A captured screen's menu and the sticky plate's crumbs (screen_menu.cpp,
  // crumb_menu.cpp).
  ScreenMenus menus{ws};

  // The map actions in one map pane's header (map_actions.cpp).
  MapActions actions{ws};

  // The map sidebar and its filter on the lead map, and choosing journeys
  // (map_side.cpp, map_choice.cpp).
  mapSide side;
  MapSidebar sidebar{ws, side};
  JourneyChoice choice{ws, side};

  // The map panes' headers (map_header.cpp).
  MapHeaders headers{ws};

  playState play;
  ScreenPlayer player{ws, play};

  // The Components pane (components_pane.cpp, components_finds.cpp,
  // components_scale.cpp).
  componentsSide comp;
  ComponentsPane components{ws, comp};

  // What the map's own pane kinds draw (map_kinds.cpp): the Components
  // pane's canvas (none before its first draw or once forgotten), title,
  // header tools and body, a screen pane's body, and a screen pair's State
  // and Role switches in its pane's header.
  canvas::Canvas* componentsCanvas() const { return components.componentsCanvas(); }
  paneTitleWords componentsTitle() const { return components.componentsTitle(); }
  bool componentsTooled() const { return components.componentsTooled(); }
  uint64_t componentsToolsVersion(const theme::Tokens& tk) const { return components.componentsToolsVersion(tk); }
  void componentsTools(fw::Ui& ui, app::Project& p) { components.componentsTools(ui, p); }
  void componentsToolItems(fw::Menu& m, const std::vector<std::string>& cut) { components.componentsToolItems(m, cut); }
  void componentsView(fw::Ui& ui, app::Project& p) { components.componentsView(ui, p); }
  void screenPaneView(fw::Ui& ui, app::Project& p, const std::string& id) { inspector.screenPaneView(ui, p, id); }
  void pairSwitches(fw::Ui& ui, const app::ScreenPair& pair, const std::function<void(std::string)>& seed,
                    const std::function<void(std::string)>& role) {
    headers.pairSwitches(ui, pair, seed, role);
  }

  // The face the window reaches the map through (window/map_face.h).
  void openComponents() override { components.openComponents(); }
  void showInComponents(const std::string& name, const std::string& file, int64_t line) override {
    components.showInComponents(name, file, line);
  }
  void componentsButton(fw::Ui& ui) override { components.componentsButton(ui); }
  void forgetComponents() override { components.forgetComponents(); }
  bool hasDevices(app::Project& p, const app::MapFrame& f) override { return devices.hasDevices(p, f); }
  void toggleStack(app::Project& p, canvas::Canvas& cv) override { devices.toggleStack(p, cv); }
  bool stackShown() const override { return devices.stackShown(); }
  bool stackedIn(app::Project& p, const std::string& id) override { return devices.stackedIn(p, id); }
  void stackPane(fw::Ui& ui, app::Project& p, const std::string& id) override { devices.stackPane(ui, p, id); }
  void closeStack() override { devices.closeStack(); }
  void showCore(app::Project& p, bool on) override { merged.showCore(p, on); }
  void goBack() override { merged.goBack(); }
  void openFailed() override { merged.openFailed(); }
  void revealPending(app::Project& p) override { merged.revealPending(p); }
  std::shared_ptr<const app::Map> mapOn(app::Project& p, const std::string& cv) const override {
    return player.mapOn(p, cv);
  }
  std::pair<app::MapFrame, bool> cardOn(const std::string& cv, const std::string& id) override {
    return player.cardOn(cv, id);
  }
  std::pair<app::MapFrame, bool> frameOfOn(const std::string& cv, const std::string& id) override {
    return player.frameOfOn(cv, id);
  }
  std::string selectionCanvas(const std::string& id) const override { return player.selectionCanvas(id); }
  std::pair<bool, bool> playMenuFacts(const std::string& cv, const std::string& id) override {
    return player.playMenuFacts(cv, id);
  }
  void playBack(const std::string& cv, const std::string& id) override { player.playBack(cv, id); }
  void playReset(const std::string& cv, const std::string& id) override { player.playReset(cv, id); }
  int64_t playsSeen() const override { return player.playsSeen(); }
  void outcomeView(fw::Ui& ui, const std::string& pane, float width) override {
    player.outcomeView(ui, pane, width);
  }
  void selectFrame(const std::string& id) override { inspector.selectFrame(id); }
  void goToFrame(const std::string& id) override { inspector.goToFrame(id); }
  bool inspectorShown() const override { return inspector.inspectorShown(); }
  void inspectorHeader(fw::Ui& ui, app::Project& p) override { inspector.inspectorHeader(ui, p); }
  void inspectorView(fw::Ui& ui, app::Project& p) override { inspector.inspectorView(ui, p); }
  void closeInspector() override { inspector.closeInspector(); }
  std::vector<canvas::Canvas*> liveCanvases() const override { return inspector.liveCanvases(); }
  bool ranOwnCode() const override { return inspector.ranOwnCode(); }
  void chooseRepo(const std::string& repo) override { inspector.chooseRepo(repo); }
  void openStepCode(const outsideEditor& e) override { inspector.openStepCode(e); }
  MenuState lookFacts(app::Project& p, const std::string& board, const app::MapFrame& f) const override {
    return looks.lookFacts(p, board, f);
  }
  std::vector<Command> lookCommands(std::string_view reason, const MenuState& m) override {
    return looks.lookCommands(reason, m);
  }
  sidebar::State& sidebarState() override { return side.state; }
  void tickSearch(fw::Ui& ui, app::Project& p) override { sidebar.tickSearch(ui, p); }
  void searchJourneys(app::Project& p, const std::string& text) override { sidebar.searchJourneys(p, text); }
  void chooseJourney(app::Project& p, const std::string& id) override { choice.chooseJourney(p, id); }
  void fitMapShape(fw::Ui& ui, app::Project& p) override { choice.fitMapShape(ui, p); }
  mapFacts mapHeaderOf(fw::Ui& ui, app::Project& p, const std::string& id) override {
    return headers.mapHeaderOf(ui, p, id);
  }
  void mapHeader(fw::Ui& ui, app::Project& p, const std::string& id, const mapFacts& f) override {
    headers.mapHeader(ui, p, id, f);
  }
  void canvasHeader(fw::Ui& ui, app::Project& p, const std::string& id) override {
    headers.canvasHeader(ui, p, id);
  }
  canvas::Canvas& canvasFor(paneCanvas& pc) override { return canvases.canvasFor(pc); }
  void canvasBox(fw::Ui& ui, app::Project& p, const std::string& id) override {
    canvases.canvasBox(ui, p, id);
  }
  void syncScene(fw::Ui& ui, app::Project& p) override { scenes.syncScene(ui, p); }
  void followPaneMap(fw::Ui& ui, app::Project& p, const std::string& id) override {
    scenes.followPaneMap(ui, p, id);
  }
  void resetMap() override { scenes.resetMap(); }
  bool mapAsksToCapture(const app::Map& m) const override { return empty.mapAsksToCapture(m); }
  void taskSeams() override { marks.taskSeams(); }
  bool liveStopping() const override { return live.liveStopping(); }
  void forgetLiveFailure() override {
    live.liveFailedFrame.clear();
    live.liveFailure.clear();
  }
};

inline MapPanes& workspace::mapPanes() const { return static_cast<MapPanes&>(*mapPanes_); }

}  // namespace tandrel::ui::shell
