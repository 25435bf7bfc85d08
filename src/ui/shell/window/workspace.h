// Everything the main window shows for the open project: the tiling and its
// last layout, the lead pane, the notice line, and the per-frame pass. One
// workspace lives as long as the App; a project change refills it. UI thread
// only, except `paneFiles`, which picture readers load from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/capture/capture_question.h"
#include "app/capture/capture_state.h"
#include "app/code/components_page.h"
#include "app/code/frame_elements.h"
#include "app/code/source_hit.h"
#include "app/code/step_code.h"
#include "app/live/live_display.h"
#include "app/live/play.h"
#include "app/map/boards.h"
#include "app/open/session.h"
#include "app/review/board_edits.h"
#include "app/review/comment_ties.h"
#include "app/review/task_write.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/result.h"
#include "coreproto/display.h"
#include "ui/fw/ui.h"
#include "ui/setup/records.h"
#include "ui/sheets/capture.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/pane_drag.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/scene_built.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/task_state.h"
// The map canvases.
#include "ui/canvas/canvas.h"
#include "ui/fw/overlay/menu.h"
#include "ui/inspector/records.h"
#include "ui/sidebar/data.h"
// Links, pins, threads and deletions.
#include "ui/comments/panel.h"
#include "ui/shell/window/links.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/sidebar/state.h"
#include "ui/theme/grips.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::fw {
struct DragPayload;
}
namespace tandrel::ui::devicestack {
struct DeviceEntry;
}
namespace tandrel::components {
struct KeptValue;
struct OddPlace;
}
namespace tandrel::behavior {
struct ComponentOp;
}

namespace tandrel::ui::shell {

class App;
class MapPanes;
// The map folder's types named by the workspace's map operations.
struct codePlace;
struct componentSpot;
struct elemChoice;
struct inspectorTitled;
class ReviewPanes;
class ReviewFace;
struct threadPane;
class PlanPanes;
class PlanFace;
class CaptureChrome;
class CaptureFace;
class SettingsSheets;

// Where the picture caches read from: the project whose pictures may be
// read, or none once the workspace was reset.
class paneFiles {
 public:
  void set(std::shared_ptr<app::Project> p) { proj_.store(std::move(p)); }
  std::shared_ptr<app::Project> swapOut() { return proj_.exchange(nullptr); }
  std::shared_ptr<app::Project> project() const { return proj_.load(); }
  // Any thread; "no project is open" once reset.
  base::Result<std::string> photo(std::string_view name) const;
  base::Result<std::string> screenPicture(std::string_view name) const;

 private:
  std::atomic<std::shared_ptr<app::Project>> proj_;
};

// A canvas drawn by a pane: the canvas, made on first use, and what its
// scene was last built from.
struct paneCanvas {
  explicit paneCanvas(std::string id) : pane(std::move(id)) {}
  std::string pane;
  std::unique_ptr<canvas::Canvas> cv;
  sceneBuilt built;
  // Journey, pair and board panes lay out a map of their own.
  std::shared_ptr<const app::Map> m;  // none until the first layout arrives
  app::WallTime loadedAt{};           // the snapshot m was asked for
  int64_t looksAt = -1;
  bool laying = false;
  std::string pairSeed, pairRole;
  bool pairDirty = false;
  std::map<std::string, std::string> keys;  // frame key to id, last scene
};

// What a pane keeps between frames besides its entry in the tiling.
// What a screen pane shows: its stored frame, the step whose code was asked
// for, that code once loaded, and the pane's own Details switch.
struct screenView {
  app::MapFrame mf;
  std::string stepID;
  std::shared_ptr<const app::StepCode> step;
  bool details = false;
};

struct paneState {
  std::shared_ptr<paneCanvas> canvas;  // the canvas kinds
  std::shared_ptr<screenView> scr;     // a screen pane
  std::shared_ptr<threadPane> thread;  // a thread pane, the review mount's
};

// Gives freed memory back to the system at 2, 8 and 30 s after a project
// was dropped, from one thread that the workspace owns and joins.
class memoryRelease {
 public:
  ~memoryRelease() { cancel(); }
  void start();
  void cancel();
  bool running() const { return thread_.joinable(); }
  // Each release; glibc's malloc_trim(0) unless replaced (tests).
  std::function<void()> release;

 private:
  std::jthread thread_;
};

inline constexpr std::chrono::milliseconds kReleaseDelays[] = {std::chrono::seconds(2),
                                                                 std::chrono::seconds(8),
                                                                 std::chrono::seconds(30)};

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
  std::map<std::string, double> ratioFrom;
  std::string keysTo;
  std::map<std::string, bool> keysIn;
  std::optional<paneRect> landAt;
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

  // The state the map's canvases, scenes, sidebar and journey choice share;
  // they themselves are the map mount's (map/map_panes.h).
  std::string journey;                       // the journey being read
  bool mapStarted = false;                   // a map was handled
  std::string mapViewSeen;                   // the last map view handled, as text
  std::map<std::string, std::pair<float, float>> canvasSizes;  // each canvas box, last frame

  // The other canvas panes (pane_state.cpp; their maps and scenes are the
  // map mount's).
  void keepPanes(app::Project& p);
  static bool subjectGone(const paneSpec& s, const app::Snapshot& snap);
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

  // The tiles area and its cards (pane_card.cpp). `tilesArea` draws the
  // centre view without the sidebar (the tile layout, the cards and their
  // dividers) at w × h, so the chrome can be measured alone; with
  // `bareBodies` every card's body is an empty column.
  void tilesArea(fw::Ui& ui, app::Project& p, float w, float h);
  bool bareBodies = false;
  // Off: every header and divider is built every frame instead of kept
  // (tests compare the two).
  bool keepChrome = true;
  // The last layout, kept while the tiling, what shows and the room are as
  // they were, so an unchanged tiling is laid out without allocating.
  struct layoutMemo {
    struct node {
      const tile* t = nullptr;
      double ratio = 0;
      bool across = false, shown = false;
      std::string pane;
    };
    std::vector<node> nodes;  // the tiling's tree in preorder
    std::vector<std::pair<std::string, paneKind>> kinds;
    std::string zoomed;
    bool zoomShown = false;
    float inspector = 0, ticket = 0, body = 0, w = -1, h = -1;
    const shownTile* shown = nullptr;  // shownTiles as made for it
    tileRules rules;
    std::vector<std::string> ids;  // the shown panes in tree order
    struct divider {
      const shownTile* n = nullptr;
      std::string key;
      const splitPlace* at = nullptr;
      fw::Key element;  // its kept element's key, made with the list
      uint64_t version = 0;  // of its place
    };
    std::vector<divider> dividers;
    bool tree = false, placed = false;
  };
  layoutMemo layout_;
  // What each shown pane's card reads of the tiling and the places, in
  // layout_.ids' order: made again when either is (or at a reset), not
  // looked up by id for every card of every frame.
  struct cardMemo {
    std::string label;
    fw::Key key;                     // its card's, "pane-" + id
    const paneRect* rect = nullptr;  // in geo
    bool canvas = false, map = false;  // its kind's
    bool* keysIn = nullptr;            // its entry in keysIn (a reset makes the memo again)
    bool* menuOpen = nullptr;          // and in menuOpen_
    // Its name's drag payload, registered every frame and copied only when a press arms it.
    std::shared_ptr<const fw::DragPayload> drag;
  };
  std::vector<cardMemo> cards_;
  bool cardsMade_ = false;
  // The card being built, so its place is read from its memo.
  const cardMemo* frameCard_ = nullptr;
  const std::string* frameCardID_ = nullptr;
  const paneRect* placeOf(const std::string& id) const;
  // The tokens the cards are built under, read once a frame.
  const theme::Tokens* frameTokens_ = nullptr;
  // The project's snapshot as the headers read it. A copy counts every
  // shared table up and down, and a frame's headers read it a dozen times:
  // it is copied again only when the project's Version or ThumbsReady moved
  // (every new snapshot or map moves one of them) or another project asks.
  // A reference to it lasts while the snapshot stands, so within a build.
  const app::Snapshot& snapOf(const app::Project& p);
  struct snapMemo {
    const app::Project* p = nullptr;
    // A project opened after this one went may take its address and
    // versions: the copy is taken for p only while p still stands.
    std::weak_ptr<const app::Project> alive;
    int64_t version = 0, thumbs = 0;
    app::Snapshot snap;
  };
  snapMemo headerSnap_;
  bool sameTiles(float body) const;
  bool sameTree(const tile* t, size_t& i) const;
  void keepTree(const tile* t);
  // Per frame: the notice's host and the panes on show, read once; and, in
  // the cards' build, the pane whose name is being dragged and the pane
  // whose header holds the map's actions.
  std::string frameHost_;
  int frameOnShow_ = -1;
  bool frameCards_ = false;
  std::string frameDragged_, frameActions_;
  // Whether the dividers' list was made again this frame (their edges' states
  // are let go only then).
  bool dividersMade_ = false;
  void gripLook(fw::Ui& ui, fw::Node& n, bool dragged);
  // Kept header parts (pane_card.cpp, map_header.cpp): a kept box when
  // `keepChrome` is on, else a box built every frame with the same elements.
  fw::Node& keepOr(fw::Ui& ui, fw::Key key, uint64_t version, const fw::Style& style,
                   const std::function<void()>& children);
  // The versions of what the top-left header's start shows: the window's
  // own buttons, and its capture control; false when it must be built.
  bool windowStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version);
  bool captureStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version);
  // Whether this pane's name is being dragged; its name under a kept title
  // box (box, title row, name) as a drag source; its controls kept.
  bool nameDragged(fw::Ui& ui, const std::string& id) const;
  std::shared_ptr<const fw::DragPayload> paneDragOf(const std::string& id) const;
  const cardMemo* cardOf(const std::string& id) const;
  void dragByName(fw::Ui& ui, fw::Node& box, const std::string& id);
  void keptControls(fw::Ui& ui, const std::string& id);
  // A pane header's parts that the mounts' own headers use too: the pane's
  // controls, the start of its header (its parts when the pane is leftmost)
  // and its grip.
  void paneControls(fw::Ui& ui, const std::string& id, bool closable);
  void headerStart(fw::Ui& ui, const std::string& id);
  void grip(fw::Ui& ui, fw::Node& n, const std::string& id);
  uint64_t controlsVersion(fw::Ui& ui, const std::string& id);

 private:
  void setNotice(std::string words);
  void centreView(fw::Ui& ui, app::Project& p, bool sidebar, float w, float h);
  void sidebarColumn(fw::Ui& ui, app::Project& p, float w);
  void tilesView(fw::Ui& ui, app::Project& p, const shownTile& s);
  void paneCard(fw::Ui& ui, app::Project& p, const std::string& id, const cardMemo& memo);
  // A general header is built from what headerOf read this frame.
  struct headerFacts;
  headerFacts headerOf(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec& s);
  void paneHeader(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec& s, const headerFacts& f);
  // A whole header's name as a drag source, found under its card.
  void namedDrag(fw::Ui& ui, fw::Node& card, const std::string& id, bool chrome);
  void sidebarToggle(fw::Ui& ui);
  void splitDivider(fw::Ui& ui, const layoutMemo::divider& line);
  void paneDrop(fw::Ui& ui, fw::Node& n, const tileRules& rules);
  void landTint(fw::Ui& ui);
  void placeIn(fw::Node& n, const paneRect& r) const;
  tileRules rules(float body) const;
  void errorsToNotices(app::Project& p);

  bool closed_ = false;
  bool blurring_ = false;
  float bodyW_ = 0, bodyH_ = 0;
  std::map<std::string, bool> menuOpen_;
  std::optional<fw::Point> lastPointer_;  // within the tiles row, last seen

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
