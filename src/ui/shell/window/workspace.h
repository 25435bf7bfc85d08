// Everything the main window shows for the open project: the tiling, the
// lead pane, the notice line, the per-frame pass and its cards. One
// workspace lives as long as the App; a project change refills it. UI thread
// only, except `paneFiles`, which picture readers load from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/capture_question.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "base/format.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/memory_release.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/task_state.h"
// The map canvases.
#include "ui/canvas/canvas.h"
#include "ui/fw/overlay/menu.h"
#include "ui/sidebar/data.h"
#include "ui/shell/window/links.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/sidebar/state.h"
#include "ui/theme/grips.h"
#include "ui/theme/thumbs.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

class App;
class paneCards;
class MapPanes;
// The map folder's types named by the workspace's map operations.
struct codePlace;
struct componentSpot;
struct elemChoice;
struct inspectorTitled;
class ReviewPanes;
class PlanPanes;
class CaptureChrome;
class SettingsSheets;

struct noticeAction {
  std::string label;
  std::function<void()> act;
};

class workspace {
 public:
  workspace(App& a, MountMaker mounts);
  ~workspace();

  void reset();
  void close();
  bool closed() const { return closed_; }
  std::shared_ptr<app::Project> project() const;
  void withProject(const std::function<void(app::Project&)>& f);
  // The per-frame pass.
  void view(fw::Ui& ui, const std::shared_ptr<app::Project>& p);

  // The notice line.
  template <class... Args>
  void say(std::string_view format, const Args&... args) {
    setNotice(base::Sprintf(format, args...));
  }
  // Words about what the person just did in the focused pane (a refused
  // edit): shown in that pane while it is on show.
  template <class... Args>
  void sayHere(std::string_view format, const Args&... args) {
    setNotice(base::Sprintf(format, args...));
    noticeIn = tiles.Focus;
  }
  // Words about what the person just did in pane: shown there while it is on show.
  template <class... Args>
  void sayIn(std::string_view pane, std::string_view format, const Args&... args) {
    setNotice(base::Sprintf(format, args...));
    noticeIn = std::string(pane);
  }
  template <class... Args>
  void sayWith(std::string label, std::function<void()> act, std::string_view format,
               const Args&... args) {
    setNotice(base::Sprintf(format, args...));
    noticeAct = noticeAction{std::move(label), std::move(act)};
  }
  // A notice that tells the person what was kept for them: it stays, with a
  // Dismiss button, until dismissed or replaced.
  void sayKept(std::string words);
  std::chrono::milliseconds noticeFor() const;
  bool noticeShowing() const;
  // The pane the notice shows in, by noticeHostAmong over the shown panes.
  std::string noticeHost() const;
  // The same for words not said where the person acted (no noticeIn).
  std::string leadHost() const;
  // The notice over a pane w wide, clear of inset along its bottom left and
  // of foot along its bottom edge.
  void noticeView(fw::Ui& ui, float w, float inset, float foot = 0);

  // Visibility.
  bool visible(const std::string& id) const;
  std::string leadID() const { return lead.empty() ? "map" : lead; }
  std::string leadShown() const;
  bool paneOnShow(const std::string& id) const;
  int panesOnShow() const;

  // Pane operations.
  std::shared_ptr<paneCanvas> canvasOf(const std::string& id) const;
  // The canvas a pane draws (the main map for "map"); none before it is made.
  canvas::Canvas* canvasNamed(const std::string& pane) const;
  void choosePane(const std::string& id);
  void revealPane(const std::string& id);
  void zoomPane(const std::string& id, bool on);
  void focusOnShow();
  std::shared_ptr<paneCanvas> target() const;
  std::string activeTarget() const;
  std::string leadOrFocus() const;
  std::pair<paneSpec, bool> splitSpec(const std::string& id) const;
  // The stored frame id of the selected frame when it is a captured screen
  // (not a map card); empty otherwise.
  std::string selectedScreen() const;
  void splitPane(const std::string& id, bool down);
  bool defaultSplitDown(const std::string& id, const paneKind& kind) const;
  void placeDefault(paneSpec s, const std::string& near);
  void openSingleton(paneSpec s, bool focus, const std::string& near);
  void openInPane(paneSpec s);
  // Opens subject in a new pane of the kind its sort opens in; nothing when
  // no registered kind opens that sort.
  void openSubject(paneSubject sort, const std::string& subject);
  void closePane(const std::string& id);
  void ensureInspector();
  void ensureMap();
  void saveTiles(app::Project& p);
  void save();
  void loadTiles(app::Project& p);
  bool canSplit(const std::string& id, bool down, const paneRect& r) const;

  // Moving panes.
  std::pair<tiling, bool> landed(const std::string& id, const std::string& target, const side& at,
                                 bool centre) const;
  void keepLanded(tiling t);

  // Cards.
  std::string paneLabel(const std::string& id, const paneSpec& s) const;
  int mapPaneNumber(const std::string& id) const;
  bool many() const;
  bool resting(const std::string& id) const;
  bool leftmost(const std::string& id) const;

  App& a;
  std::shared_ptr<paneFiles> files;
  // The screen pictures the sidebar's cards show, read through files; made
  // again at every reset.
  std::unique_ptr<theme::Thumbs> screenPictures;
  std::string realRoot;
  std::shared_ptr<paneCanvas> mapCanvas, canvas;
  std::string lead;
  tiling tiles;
  std::map<std::string, paneState> panes;
  std::unique_ptr<shownTile> shownTiles;
  tileGeometry geo;
  std::map<std::string, theme::Divider> tileEdges;
  std::string keysTo;
  std::string selected;
  std::string lastJourney;  // the journey of the screen frame last selected
  std::string ticket;  // the tasks side's chosen ticket
  bool inspectorOpen = true;
  std::string sideTab;       // the sidebar's chosen tab; survives a reset
  bool inspDetails = false;  // the inspector's Details switch; survives a reset
  bool settled = false;      // the map side refits once after a resize
  int minimap = 0;

  std::string notice;
  // The pane words said by sayHere belong to; empty for the others.
  std::string noticeIn;
  app::WallTime noticeAt{};
  std::string noticeHelp;
  std::optional<noticeAction> noticeAct;
  bool noticeStays = false;  // said with sayKept

  memoryRelease releaser;
  // Resets made so far, for tests of the once-per-project rule.
  int resets = 0;

  // The state the map's canvases, scenes, sidebar and journey choice share;
  // they themselves are the map mount's (map/map_panes.h).
  std::string journey;                       // the journey being read
  bool mapStarted = false;                   // a map was handled
  std::string mapViewSeen;                   // the last map view handled, as text
  std::map<std::string, std::pair<float, float>> canvasSizes;  // each canvas box, last frame

  // The other canvas panes (pane_state.cpp; their maps and scenes are the
  // map mount's).
  void keepPanes(app::Project& p);
  void forget(const std::string& id);
  app::WallTime panesAt{};
  int64_t paneMaps = 0;  // bumped when a pane's map arrives or a pane goes

  // Links (links.cpp); the pins, threads and deletions they lead to are the
  // review mount's (review_face.h).
  bool followLink(const pendingLink& l);
  void followPending();
  // Copy Link of a comment's thread: its link on the clipboard, and a notice.
  void copyCommentLink(const std::string& id);

  // The window buttons (window_buttons.cpp): Tasks, Components, Plan when
  // it fits, and the live pill; nothing for the demo.
  void windowButtons(fw::Ui& ui, app::Project& p, bool planFit);

  // The centre view, the tiles area and its cards (pane_cards.h).
  paneCards& cards() const { return *cards_; }
  // Pane header parts (pane_card.cpp) that the mounts' own headers use too.
  // Read while the cards are built: their tokens, and the pane whose
  // header holds the map's actions.
  const theme::Tokens* frameTokens_ = nullptr;
  bool frameCards_ = false;
  std::string frameActions_;
  // The place of a shown pane; the snapshot as the headers read it.
  const paneRect* placeOf(const std::string& id) const;
  const app::Snapshot& snapOf(const app::Project& p);
  void gripLook(fw::Ui& ui, fw::Node& n, bool dragged);
  // A kept box when the cards keep their chrome, else a box built every
  // frame with the same elements.
  fw::Node& keepOr(fw::Ui& ui, fw::Key key, uint64_t version, const fw::Style& style,
                   const std::function<void()>& children);
  // The version of what the top-left header's start shows of the window's
  // own buttons; false when it must be built. The Tasks and Plan buttons
  // give their own (PlanFace::buttonsVersion), and the capture control
  // beside them is the capture mount's (CaptureFace::captureStartVersion).
  bool windowStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version);
  // Whether this pane's name is being dragged; its name under a kept title
  // box (box, title row, name) as a drag source; its controls kept.
  bool nameDragged(fw::Ui& ui, const std::string& id) const;
  void dragByName(fw::Ui& ui, fw::Node& box, const std::string& id);
  void keptControls(fw::Ui& ui, const std::string& id);
  // Each pane's header tools its row had no room for, by key, as the last
  // layout left them out; its menu offers them.
  std::map<std::string, std::vector<std::string>> toolsCut;
  // The pane's controls, the start of its header (its parts when the pane
  // is leftmost) and its grip.
  void paneControls(fw::Ui& ui, const std::string& id, bool closable);
  void headerStart(fw::Ui& ui, const std::string& id);
  void grip(fw::Ui& ui, fw::Node& n, const std::string& id);
  uint64_t controlsVersion(fw::Ui& ui, const std::string& id);

 private:
  void setNotice(std::string words);
  void errorsToNotices(app::Project& p);

  friend class paneCards;
  bool closed_ = false;
  float bodyW_ = 0, bodyH_ = 0;
  std::map<std::string, bool> menuOpen_;
  std::unique_ptr<paneCards> cards_;

  // Each mount folder's pane states (mount.h), made by makeMounts and gone
  // before the rest of the workspace.
 public:
  // The pane kinds the mounts registered as they were made (pane_types.h).
  paneTypes paneKinds;
  // The registered type of a pane's kind; none for a map pane and an unknown kind.
  paneType* typeOf(const std::string& id) const;
  // Whether a pane draws a map canvas.
  bool canvasPane(std::string_view id) const { return paneKinds.canvas(tiles.spec(id).first.Kind); }
  // Whether a pane's kind stands in the side column.
  bool sidePane(std::string_view id) const { return paneKinds.sideColumn(tiles.spec(id).first.Kind); }
  // Each mount as its own folder names it, defined in its header.
  MapPanes& mapPanes() const;              // map/map_panes.h
  ReviewPanes& reviewPanes() const;        // review/review_panes.h
  PlanPanes& planPanes() const;            // plan/plan_panes.h
  CaptureChrome& captureChrome() const;    // capture/capture_chrome.h
  SettingsSheets& settingsSheets() const;  // settings/settings_sheets.h
  // Each mount through its face (window/*_face.h), the one way the window
  // and the folders below a mount reach it; each mount's type derives from
  // its face, which is a Mount.
  MapFace& mapFace() const { return static_cast<MapFace&>(*mapPanes_); }
  ReviewFace& review() const { return static_cast<ReviewFace&>(*reviewPanes_); }
  SettingsFace& settings() const { return static_cast<SettingsFace&>(*settingsSheets_); }
  PlanFace& plan() const { return static_cast<PlanFace&>(*planPanes_); }
  CaptureFace& capture() const { return static_cast<CaptureFace&>(*captureChrome_); }
  std::unique_ptr<Mount> mapPanes_, reviewPanes_, planPanes_, captureChrome_, settingsSheets_;
};

// Sentences joined with ". ", ending in one full stop.
std::string sentences(const std::vector<std::string>& list);

// The one rule for the pane a notice shows in, among the panes on show in
// their order: the pane it was said in (in), else the lead pane, else the
// first canvas pane; empty when none is on show (it shows over the tiles).
std::string noticeHostAmong(const std::vector<std::string>& shown, std::string_view in, std::string_view lead,
                            const std::function<bool(const std::string&)>& canvas);

}  // namespace tandrel::ui::shell
