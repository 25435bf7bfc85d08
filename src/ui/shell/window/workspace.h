// Everything the main window shows for the open project: the tiling, the
// lead pane, the notice line, the per-frame pass and its cards. One
// workspace lives as long as the App; a project change refills it. UI thread
// only, except `paneFiles`, which picture readers load from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/capture/capture_question.h"
#include "app/root/project.h"
#include "base/format.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/memory_release.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/pane_state.h"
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
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

class App;
class paneCards;
class MapPanes;
// The map folder's types named by the workspace's map operations.
struct cardShow;
struct codePlace;
struct componentSpot;
struct elemChoice;
struct inspectorTitled;
class ReviewPanes;
class ReviewFace;
class PlanPanes;
class PlanFace;
class CaptureChrome;
class CaptureFace;
class SettingsSheets;

// The map sidebar's side of the workspace: the widget's state, the cached
// journeys data, the pending search and the selection it follows.
struct mapSide {
  sidebar::State state;
  sidebar::Data data;  // the journeys part, built once per project version
  int64_t version = 0;
  bool built = false;
  std::string pending;  // the search waiting to be applied
  app::WallTime pendingAt{};
  bool waiting = false;
  std::string chosen, variant;  // the selection followed, and its screen
  int64_t reveals = 0;
  std::string filterKey;
  std::string shownKey;  // the data's fields last handed over, for its version
  // The Screens tab's routes walk every step: made once per version, only
  // while that tab shows.
  bool screensMade = false;
};

// Search text is applied to the map this long after the last key.
inline constexpr std::chrono::milliseconds kSearchPause{250};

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
  template <class... Args>
  void sayWith(std::string label, std::function<void()> act, std::string_view format,
               const Args&... args) {
    setNotice(base::Sprintf(format, args...));
    noticeAct = noticeAction{std::move(label), std::move(act)};
  }
  std::chrono::milliseconds noticeFor() const;
  bool noticeShowing() const;
  std::string noticeHost() const;
  void noticeView(fw::Ui& ui, float w, float inset);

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
  bool hasOtherVisible(const std::string& id) const;
  std::pair<paneSpec, bool> splitSpec(const std::string& id) const;
  void splitPane(const std::string& id, bool down);
  bool defaultSplitDown(const std::string& id, const paneKind& kind) const;
  void placeDefault(paneSpec s, const std::string& near);
  void openSingleton(paneSpec s, bool focus, const std::string& near);
  void openInPane(paneSpec s);
  void openRow(int kind, const std::string& subject);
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
  app::WallTime noticeAt{};
  std::string noticeHelp;
  std::optional<noticeAction> noticeAct;

  memoryRelease releaser;
  // Resets made so far, for tests of the once-per-project rule.
  int resets = 0;

  // The map canvases and their scenes (scene.cpp, canvas_calls.cpp,
  // canvas_box.cpp, rings.cpp, map_empty.cpp, map_choice.cpp).
  void syncScene(fw::Ui& ui, app::Project& p);
  canvas::Canvas& canvasFor(paneCanvas& pc);
  std::unique_ptr<canvas::Canvas> newCanvas(const std::string& pane);
  void canvasBox(fw::Ui& ui, app::Project& p, const std::string& id);
  void canvasMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv);
  void frameMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv, double x, double y);
  // The pane and canvas point of the last secondary press; none after a menu key.
  struct canvasPoint {
    std::string pane;
    double x = 0, y = 0;
  };
  std::optional<canvasPoint> menuAt;
  cardShow showFor(app::Project& p) const;
  int64_t marksSeen(app::Project& p);
  void requestImage(const std::string& hash, lod::Tier tier);
  void mapChanged(app::Project& p);
  void fitMapShape(fw::Ui& ui, app::Project& p);
  void resetMap();
  // Asks once per project, quietly, what a capture would do, for the prompt.
  void askWhatCaptureWillDo(app::Project& p);
  bool willAsked = false;
  // Each comment's task state, the comments agents ask about now and the
  // task watch's counter: the open project's own (taskSeams), which tests
  // replace. Seams until the capture sheet is here: its question and the
  // prompt's commands.
  taskLookup taskFor;
  std::function<std::set<std::string>()> askingNow;
  std::function<int64_t()> tasksSeen;
  std::shared_ptr<const app::CaptureQuestion> captureQuestion;
  std::map<std::string, std::string> mapKeys;  // map frame key to id, last build
  std::string asking;                        // the asked-about comments, sorted, as one text
  int64_t askingMoves = 0;
  std::string journey;                       // the journey being read
  bool mapStarted = false;                   // a map was handled
  std::string mapViewSeen;                   // the last map view handled, as text
  std::pair<float, float> mapShape{0, 0};    // the lead pane's shape, waiting to hold
  double mapShapeAt = 0;                     // frame time the shape was seen, ms
  int64_t sceneBuilds = 0;                   // full scene builds, for tests
  std::map<std::string, std::pair<float, float>> canvasSizes;  // each canvas box, last frame

  // The map sidebar, the map header and choosing journeys (map_side.cpp,
  // journey_list.cpp, map_status.cpp, map_header.cpp, map_choice.cpp).
  void sidebarView(fw::Ui& ui, app::Project& p);
  const sidebar::Data& sideData(app::Project& p);
  sidebar::Actions sideActions(app::Project& p);
  void tickSearch(fw::Ui& ui, app::Project& p);
  void syncFilter(app::Project& p, const sidebar::Data& d);
  std::set<std::string> journeysFound(const app::Map& m) const;
  void followChoice(app::Project& p);
  void chooseJourney(app::Project& p, const std::string& id);
  void canvasHeader(fw::Ui& ui, app::Project& p, const std::string& id);
  struct mapTitled {
    std::string title, words, help;
  };
  mapTitled mapTitle(app::Project& p);
  std::pair<std::string, std::string> mapStatusOf(app::Project& p);
  bool journeysLineShows() const;
  bool screensLineShows() const;
  void clearFilter(app::Project& p);
  void pairHeading(fw::Ui& ui, app::Project& p, const app::ScreenPair& pair, const std::string& pane = "map");
  void pairSwitches(fw::Ui& ui, const app::ScreenPair& pair, const std::function<void(std::string)>& seed,
                    const std::function<void(std::string)>& role);
  void pairFacetSwitch(fw::Ui& ui, const std::string& key, const std::string& label,
                       const std::vector<std::string>& values,
                       std::pair<std::string, std::string> (*words)(std::string_view), const std::string& current,
                       const std::function<void(std::string)>& changed);
  std::map<std::string, bool> facetOpen;  // the pop-up selects that are open
  // The other canvas panes (pane_state.cpp; their maps and scenes, scene.cpp).
  void followPaneMap(fw::Ui& ui, app::Project& p, const std::string& id);
  void keepPanes(app::Project& p);
  static bool subjectGone(const paneSpec& s, const app::Snapshot& snap);
  void forget(const std::string& id);
  app::WallTime panesAt{};
  int64_t paneMaps = 0;  // bumped when a pane's map arrives or a pane goes
  mapSide mapSideOf;  // the map sidebar


  uint64_t sideVersion = 0;  // never lowered, also not across projects
  std::set<std::string> filterFrames;
  std::string filterWords;
  statusMemo status;
  std::string flyTo;  // a journey to bring into view once the next map is in

  // Links (links.cpp); the pins, threads and deletions they lead to are the
  // review mount's (review_face.h).
  bool followLink(const pendingLink& l);
  void followPending();
  // Copy Link of a comment's thread: its link on the clipboard, and a notice.
  void copyCommentLink(const std::string& id);
  // What a canvas shows of the map (canvas_calls.cpp), and why Live cannot
  // start on a frame (live.cpp).
  cardShow showOn(app::Project& p, const std::string& cv);
  // Seams until the live chrome is here: the live view's frame on its canvas
  // (empty when none), the last failed Live start, starting Live and the
  // live session's buttons.
  std::function<std::pair<std::string, std::string>()> liveOn;  // (canvas, map frame id)
  std::string liveFailedFrame, liveFailure;
  std::function<void(const std::string& pane, const app::MapFrame& f)> startLive;
  std::function<std::vector<canvas::FrameAction>(const std::string& pane, const app::MapFrame& f)>
      sessionFrameActions;
  // Whether the live view is on its way out (its Stop rows are then off).
  std::function<bool()> liveStopping;

  // Fills the task seams (rings.cpp).
  void taskSeams();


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
  // The versions of what the top-left header's start shows: the window's
  // own buttons, and its capture control; false when it must be built.
  bool windowStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version);
  bool captureStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version);
  // The empty canvas of this map already prompts to capture (map_empty.cpp).
  bool mapAsksToCapture(const app::Map& m) const;
  // Whether this pane's name is being dragged; its name under a kept title
  // box (box, title row, name) as a drag source; its controls kept.
  bool nameDragged(fw::Ui& ui, const std::string& id) const;
  void dragByName(fw::Ui& ui, fw::Node& box, const std::string& id);
  void keptControls(fw::Ui& ui, const std::string& id);
  // The pane's controls, the start of its header (its parts when the pane
  // is leftmost) and its grip.
  void paneControls(fw::Ui& ui, const std::string& id, bool closable);
  void headerStart(fw::Ui& ui, const std::string& id);
  void grip(fw::Ui& ui, fw::Node& n, const std::string& id);
  uint64_t controlsVersion(fw::Ui& ui, const std::string& id);

 private:
  void setNotice(std::string words);
  // What a map pane's header is drawn from, read once a frame: its title,
  // and whether the whole header is kept (every part of it under a version,
  // mixed into one) and under which version.
  struct mapFacts {
    const app::Snapshot* snap = nullptr;  // snapOf's, standing through the header's build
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
  mapFacts mapHeaderOf(fw::Ui& ui, app::Project& p, const std::string& id);
  void mapHeader(fw::Ui& ui, app::Project& p, const std::string& id, const mapFacts& f);
  void errorsToNotices(app::Project& p);

  friend class paneCards;
  bool closed_ = false;
  float bodyW_ = 0, bodyH_ = 0;
  std::map<std::string, bool> menuOpen_;
  std::unique_ptr<paneCards> cards_;

  // Each mount folder's pane states (mount.h), made by makeMounts and gone
  // before the rest of the workspace.
 public:
  MapPanes& mapPanes() const;              // map/map_panes.h
  // The map mount through its face (map_face.h), for the window's own folder.
  MapFace& mapFace() const { return *mapFace_; }
  MapFace* mapFace_ = nullptr;
  ReviewPanes& reviewPanes() const;        // review/review_panes.h
  ReviewFace& review() const;              // window/review_face.h
  PlanPanes& planPanes() const;            // plan/plan_panes.h
  PlanFace& plan() const;                  // window/plan_face.h
  CaptureChrome& captureChrome() const;    // capture/capture_chrome.h
  CaptureFace& capture() const;            // window/capture_face.h
  SettingsSheets& settingsSheets() const;  // settings/settings_sheets.h
  // The settings mount as the window sees it.
  SettingsFace& settings() const { return static_cast<SettingsFace&>(*settingsSheets_); }
  std::unique_ptr<Mount> mapPanes_, reviewPanes_, planPanes_, captureChrome_, settingsSheets_;
};

// Sentences joined with ". ", ending in one full stop.
std::string sentences(const std::vector<std::string>& list);

}  // namespace tandrel::ui::shell
