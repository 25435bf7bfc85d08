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
#include "app/review/delete.h"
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
namespace tandrel::ui::planpane {
struct Actions;
struct Agent;
struct Page;
struct Run;
}  // namespace tandrel::ui::planpane
namespace tandrel::ui::taskpane {
struct Actions;
struct Data;
}  // namespace tandrel::ui::taskpane
namespace tandrel::ui::runpane {
struct Actions;
struct Data;
}  // namespace tandrel::ui::runpane
namespace tandrel::editors {
struct Editor;
}
namespace tandrel::app {
struct GiveQuestion;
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
struct cardShow;
struct codePlace;
struct componentSpot;
struct elemChoice;
struct inspectorTitled;
class ReviewPanes;
class PlanPanes;
class CaptureChrome;
class SettingsSheets;
// The plan folder's (plan/).
struct planKey;
struct planMemo;
struct planSide;
struct tasksMemo;
struct sessionPane;
struct boardPrompt;
enum promptKind : int;
enum class fieldEnd;
// The capture folder's (capture/).
struct liveView;
struct sessionAction;
enum class livePhase;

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
  std::string openComment;             // a thread pane's open comment
  // A thread pane's panel, the project version, task files and refreshes
  // its items were built for, and whether it opened its subject once.
  std::shared_ptr<comments::Panel> thread;
  int64_t threadVersion = -1, threadTasks = -1, threadRefreshed = -1;
  bool opened = false;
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

  // The map canvases and their scenes (scene.cpp, canvas_calls.cpp,
  // canvas_box.cpp, rings.cpp, map_empty.cpp, map_choice.cpp).
  void syncScene(fw::Ui& ui, app::Project& p);
  canvas::Canvas& canvasFor(paneCanvas& pc);
  std::unique_ptr<canvas::Canvas> newCanvas(const std::string& pane);
  void canvasBox(fw::Ui& ui, app::Project& p, const std::string& id);
  void canvasMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv);
  void frameMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv, double x, double y);
  // Crumbs of the sticky plate (crumb_menu.cpp): what one opens from this
  // pane (not ok for the journey this journey pane shows, or a frame that is
  // no captured screen), opening it beside the pane, and its menu row.
  std::pair<paneSpec, bool> crumbTarget(const std::string& pane, const std::string& journey, const std::string& frame);
  bool openCrumb(const std::string& pane, const std::string& journey, const std::string& frame);
  bool crumbMenu(fw::Menu& m, canvas::Canvas& cv, const std::string& pane, double x, double y);
  // A captured screen's menu (screen_menu.cpp).
  void screenMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv, const app::MapFrame& f,
                  double x, double y);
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
  // The map actions, in one map pane's header only (map_actions.cpp): the
  // "map" pane when on show, else the first shown map pane, else none.
  std::string actionsPane() const;
  void mapActions(fw::Ui& ui, app::Project& p, const app::Snapshot& snap);
  void mapToolbar(fw::Ui& ui, app::Project& p, const app::Snapshot& snap);
  // Demo chips (demo_chips.cpp): in the demo, the "Demo" badge and the pill
  // of the parked project, first among the map actions.
  void demoChips(fw::Ui& ui, const theme::Tokens& tk, app::Project& p);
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

  // Links, comment pins, threads and deletions (links.cpp, pin_drop.cpp,
  // pin_box.cpp, photos.cpp, areas.cpp, threads.cpp, delete.cpp).
  bool followLink(const pendingLink& l);
  void followPending();
  // Copy Link of a comment's thread: its link on the clipboard, and a notice.
  void copyCommentLink(const std::string& id);
  // The one comment whose saved notice waits for the reload that holds it.
  struct savedNotice {
    std::string id;
    std::function<std::string(int64_t number)> words;
  };
  void dropPin(const std::string& pane, const canvas::PinDrop& d);
  void resetReview();
  void showSaved(app::Project& p);
  void openPinOn(canvas::Canvas& cv, const std::string& id);
  void editPinOn(canvas::Canvas& cv, const std::string& id);
  void pinMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv, const std::string& id);
  canvas::PinBoxes pinBoxes();
  std::pair<canvas::PinBox, bool> pinBoxContent(const std::string& id);
  void editComment(const std::string& id, const std::string& from, const std::string& text);
  canvas::ComposerPhotos composerPhotos(const std::string& pane);
  void attachPhotos(const std::string& pane, const std::vector<model::Photo>& photos, const base::Status& err);
  void loadAreaLinks(app::Project& p, const std::string& id);
  void tookAreaLinks(app::Project& p, const std::string& id, const app::AreaLinks& got);
  // The canvas a pane draws (the main map for "map"); none before it is made.
  canvas::Canvas* canvasNamed(const std::string& pane) const;
  // Ties a new canvas to the pins' hooks.
  void wirePins(canvas::Options& o, const std::string& pane);
  // Threads.
  struct statusMove {
    std::string To, By, At;
  };
  struct moveAsk {
    std::string id, status;
  };
  // Thread panels build their items again after it.
  void refreshThreads();
  void openThreadOn(canvas::Canvas& cv, const std::string& id);
  std::string pinFrameOn(app::Project& p, canvas::Canvas& cv, const std::string& id);
  bool showComment(const std::string& id);
  std::vector<comments::Item> threadItems(app::Project& p);
  comments::Move lastMove(app::Project& p, const std::string& id, const std::string& status);
  void readMoves(app::Project& p);
  std::string boxTakesReplies() const;
  std::string shownThread() const;
  // The comment open in a thread on show: the one the Comment menu acts on.
  std::string threadOnShow() const;
  bool threadShows() const;
  void followCheck(app::Project& p);
  // Shows a comment as the ticket, or reveals the thread pane that shows it.
  void ticketOf(const std::string& id);
  // Deletions: one confirmation at a time.
  struct deleteAsk {
    std::string project;
    std::vector<std::string> ids, journeys;
    std::string what;
    std::vector<std::string> boards;
    std::string epic, column;
    bool focused = false;  // Delete has taken the keyboard once
  };
  void setDeleting(deleteAsk d);
  void askDelete(const std::vector<std::string>& ids);
  void askDeleteEpic(app::Project& p, const std::string& id);
  void askDeleteColumn(app::Project& p, const std::string& id);
  // The sidebar's picked sections and journeys, with the journeys that go
  // on from them; the notice says why when journeys can't be deleted now.
  void askDeleteJourneys(app::Project& p, const sidebar::JourneyPick& pick);
  // What the pending confirmation asks now: (title, body, the deletion);
  // none when it was dropped. It shrinks as its items go.
  struct deleteQuestion {
    std::string title, body;
    std::function<void()> run;
  };
  std::optional<deleteQuestion> deleteNow(app::Project& p);
  void deleteAskView(fw::Ui& ui, app::Project& p, float w);
  void deleted(const app::CommentsDeleted& got, const base::Status& err);
  void journeysDeleted(const app::JourneysDeleted& got, const base::Status& err);
  // What a canvas shows of the map (canvas_calls.cpp), and why Live cannot
  // start on a frame (live.cpp).
  cardShow showOn(app::Project& p, const std::string& cv);
  std::string liveUnavailable(app::Project& p, const std::string& pane, const app::MapFrame& f);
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
  // The Tasks pane, giving cards to agents, the ticket, task files, the
  // pending questions and the session panes (tasks_pane.cpp, give.cpp,
  // ticket.cpp, task_files.cpp, asks.cpp, session_pane.cpp).
  // A question or confirmation waits for the person.
  bool questionUp() const;
  // The pane focused when a question comes up hosts it.
  void hostQuestion();
  void openTasks();
  // The Tasks pane's scope: narrowed to a comment mark's comments, or
  // forgotten (a closed pane); its filter field taking the keyboard.
  void narrowTasks(const sidebar::Scope& scope);
  void widenTasks();
  void focusTasksFilter();
  // A closed session pane's state goes with it.
  void forgetSession(const std::string& pane);
  const tasksMemo& tasksMemoOf(app::Project& p);
  // The Tasks pane shows its cards in lanes.
  bool tasksInLanes() const;
  // The Tasks and session panes' titles, from their data; the count of
  // completed tasks the window's Tasks button shows.
  paneTitleWords tasksPaneTitle(app::Project& p);
  paneTitleWords sessionPaneTitle(app::Project& p, const std::string& run);
  int tasksCompleted(app::Project& p);
  const taskpane::Data& tasksData(app::Project& p);
  taskpane::Actions tasksActions(app::Project& p);
  std::string moveCards(app::Project& p, const std::vector<std::string>& ids, const std::string& column);
  void placeCards(app::Project& p, const std::vector<std::string>& ids, const std::string& column);
  void setStatuses(app::Project& p, const std::vector<std::string>& ids, const std::string& status);
  void stopRun(app::Project& p, const std::string& id);
  void showCardOnMap(app::Project& p, const std::string& id);
  void newColumn(app::Project& p, const std::string& name);
  void tasksView(fw::Ui& ui, app::Project& p);
  void tasksTools(fw::Ui& ui, app::Project& p);
  void tasksButton(fw::Ui& ui, app::Project& p);
  void sayPlain(const base::Status& st);
  std::pair<std::vector<comments::Agent>, std::string> taskAgents();
  std::vector<comments::Session> taskSessions(app::Project& p);
  void followAgents(app::Project& p, comments::Panel& panel);
  std::string giveCards(app::Project& p, const std::vector<std::string>& ids, const std::string& agent);
  void startGive(app::Project& p, const app::GiveQuestion& q);
  std::string addToSession(app::Project& p, const std::vector<std::string>& ids, const std::string& run);
  void giveAskView(fw::Ui& ui, app::Project& p, float w);
  void openTicket(app::Project& p, const std::string& id);
  void closeTicket();
  // The actions of every comment thread panel; close is the panel's Close.
  comments::Actions threadActions(std::function<void()> close);
  // A thread pane: its panel kept in step with the project, the comment it
  // opens last kept as its subject; its view.
  void followThreadPane(app::Project& p, const std::string& id);
  void threadPaneView(fw::Ui& ui, app::Project& p, const std::string& id);
  // A comment's code anchors and area links, once, for its thread.
  void loadAnchors(app::Project& p, const std::string& id);
  void ensureTicketPane(app::Project& p);
  std::string threadShownIn(const std::string& id) const;
  void followTicket(app::Project& p);
  void ticketView(fw::Ui& ui, app::Project& p);
  void writeTasks(app::Project& p, const std::vector<std::string>& ids);
  void wrote(const app::TasksWritten& w, const base::Status& st);
  void reveal(const std::string& path);
  void revealEarlier(app::Project& p, const std::string& id, const std::string& name);
  void askView(fw::Ui& ui, app::Project& p, float w);
  void dropAsks();
  // The questions, their pane and their layer belong to the project that went.
  void resetAsks();
  std::string askHost() const;
  void asksView(fw::Ui& ui, app::Project& p, float w);
  void paneAsks(fw::Ui& ui, app::Project& p, const std::string& id);
  void openSession(const std::string& run, bool force);
  void showSession(app::Project& p, const std::string& id);
  void sessionView(fw::Ui& ui, app::Project& p, const std::string& pane, const std::string& run);
  const runpane::Data& sessionData(app::Project& p, const std::shared_ptr<app::Run>& run, sessionPane& pane);
  runpane::Actions sessionActions(app::Project& p, const std::string& run);
  void endAction(app::Project& p, const std::string& run, const std::string& id);
  std::vector<editors::Editor> runEditors() const;

  // The plan pane (plan_pane.cpp, plan_actions.cpp) and the board panes
  // (board.cpp, board_bar.cpp, board_rename.cpp, board_menu.cpp,
  // board_note.cpp, board_tidy.cpp).
  planKey planKeyOf(app::Project& p) const;
  planSide& planned();
  bool planKept() const { return bool(plan_); }
  const planMemo& planShown(app::Project& p);
  const planpane::Page* planPage(app::Project& p);
  void dropPlan();
  // The Tasks pane's side, the board rename and the session panes belong to
  // the project that went.
  void resetPlan();
  bool planOpenable();
  void openPlan();
  void togglePlan();
  paneTitleWords planTitle(app::Project& p);
  // What the plan pane's tools are drawn from: the plan's signals, whether
  // an epic is open or the inbox shows, and whether the tools have room.
  struct planToolsShown {
    std::size_t signals = 0;
    bool noEpic = false, inbox = false, wide = false;
  };
  planToolsShown planToolsOf(app::Project& p);
  std::optional<planpane::Run> epicRun(app::Project& p, std::string_view epic);
  void planView(fw::Ui& ui, app::Project& p);
  void planTrack(fw::Ui& ui, app::Project& p);
  void showInbox(bool on);
  void planTool(fw::Ui& ui, std::string_view key, std::string_view symbol, std::string_view label,
                std::string_view words, std::string_view tip, bool wide, std::function<void()> click);
  void planTools(fw::Ui& ui, app::Project& p);
  void planButton(fw::Ui& ui, app::Project& p);
  void remarkItem(app::Project& p, fw::Menu& m, const std::string& frameId);
  planpane::Actions planActions(app::Project& p);
  void giveEpic(app::Project& p, const std::string& epic, const std::string& agent);
  void giveWhenRead(app::Project& p);
  void askGiveOf(app::Project& p, std::shared_ptr<app::GiveQuestion> q);
  // A write's answer handler: drops answers meant for another project.
  std::function<void(base::Status)> failedHere(app::Project& p);
  void boardFailed(const base::Status& s);
  // The agents the plan pane offers: the startable ones, last used first.
  std::vector<planpane::Agent> planAgents();
  void askDeleteBoard(app::Project& p, const std::string& id);
  // The board prompt is dropped with the other questions; a header shows a
  // rename field while its board is renamed.
  void dropBoardPrompt();
  struct boardFound {
    std::string pane;
    canvas::Canvas* cv = nullptr;
    std::string board;
    bool found = false;
  };
  const app::BoardPage* boardOf(app::Project& p, std::string_view id) const;
  void openBoard(const std::string& id);
  paneTitleWords boardTitle(app::Project& p, const paneSpec& s);
  std::vector<sidebar::Board> boardsOf(app::Project& p);
  std::vector<std::string> shownPanes() const;
  std::string boardShown() const;
  boardFound boardPane() const;
  void boardMoved(const std::string& pane, const std::string& item, double x, double y);
  void tidy(app::Project& p, const std::string& board_id, const std::vector<std::string>& ids,
            const std::string& layout);
  void askBoard(boardPrompt pr);
  void askPrompt(app::Project& p, promptKind kind, std::string id, std::vector<std::string> items,
                 std::vector<app::ScreenShown> screens, std::string text);
  void askRenameEpic(app::Project& p, const std::string& epic);
  void askRenameColumn(app::Project& p, const std::string& column);
  void askRename(app::Project& p, const std::string& board_id);
  void askNewBoard(app::Project& p);
  void answerBoard(app::Project& p);
  void endRename(app::Project& p, bool commit);
  // A field's handler ends its prompt or rename through these; the frame
  // after applies the ending (settleBoardFields) before anything is built.
  void endPromptLater(fieldEnd how);
  void endRenameLater(fieldEnd how);
  void settleBoardFields(app::Project& p);
  fw::Node& boardButton(fw::Ui& ui, std::string_view key, std::string_view icon, std::string_view label,
                        std::string_view why, bool chevron);
  fw::Node& boardTool(fw::Ui& ui, std::string_view key, std::string_view icon, std::string_view label,
                      std::string_view why, bool chevron);
  void boardBar(fw::Ui& ui, app::Project& p, const std::string& pane, canvas::Canvas& cv);
  void boardPromptView(fw::Ui& ui, app::Project& p, float width);
  // A board prompt is asked; this board is being renamed in its header.
  bool boardPrompted() const;
  bool boardRenaming(const std::string& board) const;
  void boardHeader(fw::Ui& ui, app::Project& p, fw::Node& header, fw::Node* title, const paneSpec& s);
  std::shared_ptr<const app::Map> mapOfCanvas(app::Project& p, const canvas::Canvas& cv) const;
  void askNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id);
  void writeNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id, double x, double y);
  void editNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id, const std::string& item,
                const std::string& current);
  bool editNoteIn(const std::string& pane, canvas::Canvas& cv, const std::string& item);
  std::string noteChosen(app::Project& p);
  fw::MenuItem& tidyItem(fw::Menu& m, std::string_view title, std::string_view layout, bool current);
  std::vector<app::ScreenShown> screensShown(app::Project& p, const std::shared_ptr<const app::Map>& m,
                                             const std::vector<std::string>& ids) const;
  std::vector<app::ScreenShown> screensChosen(app::Project& p) const;
  std::vector<app::ScreenShown> screensToBoard(app::Project& p, const std::string& pane, canvas::Canvas& cv,
                                               const std::string& clicked) const;
  void addScreensToBoard(app::Project& p, const std::string& board_id, const std::vector<app::ScreenShown>& screens);
  std::vector<Command> boardCommands(const std::string& base, const MenuState& m);
  void addToBoardMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                      const std::string& clicked);
  std::pair<double, double> worldAt(const std::string& pane, canvas::Canvas& cv, double x, double y) const;
  bool boardMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                 const std::string& clicked, double x, double y);
  std::shared_ptr<planSide> plan_;
  mutable std::shared_ptr<const std::vector<app::BoardPage>> boardSnap_;  // keeps boardOf's answer alive
  std::map<std::string, double> boardFoot_;
  std::map<std::string, bool> tidyOpen_;

  // Live screens and previews (live.cpp, live_chrome.cpp, web_live.cpp,
  // preview.cpp); their states are the capture mount's. wireLive fills the
  // seams.
  void wireLive();
  // The live view as the window's commands read it: whether there is one,
  // its pane and frame, whether it is running, and its session actions by
  // their place in the list (the ones that are on run).
  bool hasLive() const;
  std::string livePane() const;
  std::string liveFrame() const;
  bool liveReady();
  void liveSessionAction(std::size_t i);
  livePhase phaseOf(const liveView& v);
  bool liveHere(app::Project& p) const;
  void startLiveOn(app::Project& p, const std::string& pane, const app::MapFrame& f);
  void stopLive(bool comment);
  void leaveLive();
  void followLive(fw::Ui& ui, app::Project& p);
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
  std::vector<sessionAction> sessionActions(const liveView& v);
  std::vector<canvas::FrameAction> liveFrameActions();
  void openLiveDetails(const std::string& pane, const std::string& frame);
  void liveShortcuts(fw::Ui& ui, app::Project& p);
  std::string pillTip(app::Project& p, const liveView& v);
  void livePill(fw::Ui& ui, app::Project& p);
  canvas::FrameState sessionChip(const liveView& v, app::Project& p);
  std::pair<std::string, canvas::FrameState> frameState(app::Project& p, const std::string& pane);
  bool liveInspectorShown(app::Project& p) const;
  void liveInspector(fw::Ui& ui, app::Project& p);
  bool webLiveInput(liveView& v, double x, double y, const canvas::LiveEvent& e);
  void sendWebLive(liveView& v, coreproto::DisplayInput in);
  std::pair<app::MapFrame, bool> previewChoice(app::Project& p);
  void followPreview(fw::Ui& ui, app::Project& p);
  void tellPreview(app::Project& p, bool found, const app::MapFrame& f);
  void leavePreview();
  std::pair<std::string, canvas::FrameState> previewChip(app::Project& p);
  // The capture line in the lead map's header (capture_line.cpp): the
  // progress words while a capture runs, else the last capture's problem
  // and the commit the map shows; width is the room it may take.
  void captureLine(fw::Ui& ui, app::Project& p, float width);
  // Capturing from the window (toolbar.cpp, capture.cpp, capture_problem.cpp,
  // capture_log.cpp): the capture question and its sheet, the Capture and
  // Stop buttons, the header's capture control, the problem popover and the
  // capture log pane.
  void resetCapture();
  // The capture sheet or the Keep Flows sheet is open; the capture popover
  // or the problem popover is.
  bool captureSheetOpen() const;
  bool capturePopoverOpen() const;
  void captureSeams();
  void taskSeams();
  void openCapturePanel();
  void captureNow();
  void askCapture(app::Project& p, bool quick, std::shared_ptr<const app::LookCapture> look);
  void checkCapture(app::Project& p, const std::string& commit);
  void answerCapture(app::Project& p, std::shared_ptr<app::CaptureQuestion> q, const base::Status& st,
                     const std::string& commit);
  void startOrAsk(app::Project& p);
  void approveCapture(app::Project& p);
  void keepWalk(app::Project& p);
  void chooseWalkFolder(app::Project& p, const std::string& need);
  void listCommits(app::Project& p);
  sheets::CaptureFuncs captureActions(app::Project& p);
  void captureSheetView(fw::Ui& ui);
  void openFlowsSheet(app::Project* p);
  void captureButton(fw::Ui& ui, app::Project& p, float height);
  void stopButton(fw::Ui& ui, app::Project& p, float height);
  void capturePopover(fw::Ui& ui, app::Project& p);
  void captureInHeader(fw::Ui& ui, app::Project& p);
  bool hasCaptureLine(app::Project& p);
  void captureProgress(fw::Ui& ui, float size, const app::CaptureState& c);
  void captureLogButton(fw::Ui& ui, app::Project& p, float height);
  void followCapture(app::Project& p);
  void captureProblemButton(fw::Ui& ui, app::Project& p, fw::Style style, const std::string& title, float size,
                            const std::string& detail);
  void openCaptureLog();
  void captureLogView(fw::Ui& ui, app::Project& p);
  void healCaptureButton(fw::Ui& ui, app::Project& p);
  void copyCaptureLog(fw::Ui& ui, app::Project& p);

  // Shared sessions (multiplayer.cpp); their people are the settings mount's.
  void sessionCapsule(fw::Ui& ui, app::Project& p);
  void capsuleOf(fw::Ui& ui, const app::Session& s);
  void sessionCount(fw::Ui& ui, const app::Session& s);
  void personFace(fw::Ui& ui, bool followed, const app::Session& s, const rooms::people::Person& person);
  void follow(const rooms::people::Person& person);
  void flyToWhere(const std::string& place);
  void syncPeople(fw::Ui& ui, app::Project& p);
  canvas::Canvas::PointerAt pointed();
  void announce(app::Project& p, const app::Session& s);
  canvas::Canvas* currentCanvas() const;
  std::string followedNow() const;

  // Capture set-up (setup_side.cpp): the page in place of the map, the
  // steps in place of the map sidebar, and the notifications that follow
  // the set-up agent.
  bool setupShows(app::Project& p, const std::string& id) const;
  void setupPane(fw::Ui& ui, app::Project& p, const std::string& id);
  void sidebarBody(fw::Ui& ui, app::Project& p);
  setup::Data setupData(app::Project& p);
  void setupWork(app::Project& p, setup::Data& d);
  setup::Actions setupActions(app::Project& p);
  void followSetup();

  // The composer's photo cache (photos.cpp): made with the first composer,
  // kept for the window's life, and reading through the files of whichever
  // project is open at the time.
  struct photoSource {
    std::atomic<std::shared_ptr<paneFiles>> files;
  };
  theme::Thumbs* makePhotoThumbs();

  // The window buttons (window_buttons.cpp): Tasks, Components, Plan when
  // it fits, and the live pill; nothing for the demo.
  void windowButtons(fw::Ui& ui, app::Project& p, bool planFit);
  // The plan button's count of epics waiting for input (plan_pane.cpp).
  int64_t planWaiting(app::Project& p);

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
  // The empty canvas of this map already prompts to capture (map_empty.cpp).
  bool mapAsksToCapture(const app::Map& m) const;
  // Whether this pane's name is being dragged; its name under a kept title
  // box (box, title row, name) as a drag source; its controls kept.
  bool nameDragged(fw::Ui& ui, const std::string& id) const;
  std::shared_ptr<const fw::DragPayload> paneDragOf(const std::string& id) const;
  const cardMemo* cardOf(const std::string& id) const;
  void dragByName(fw::Ui& ui, fw::Node& box, const std::string& id);
  void keptControls(fw::Ui& ui, const std::string& id);
  // A pane header's parts that the mounts' own headers use too.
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
  // The capture line's version; false while it is built every frame.
  bool captureLineVersion(app::Project& p, uint64_t& version);
  // A whole header's name as a drag source, found under its card.
  void namedDrag(fw::Ui& ui, fw::Node& card, const std::string& id, bool chrome);
  // The pane menu's items about what the pane shows: the plan's open epic.
  void subjectItems(fw::Menu& m, const std::string& id);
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
  PlanPanes& planPanes() const;            // plan/plan_panes.h
  CaptureChrome& captureChrome() const;    // capture/capture_chrome.h
  SettingsSheets& settingsSheets() const;  // settings/settings_sheets.h
  std::unique_ptr<Mount> mapPanes_, reviewPanes_, planPanes_, captureChrome_, settingsSheets_;
};

// Sentences joined with ". ", ending in one full stop.
std::string sentences(const std::vector<std::string>& list);

}  // namespace tandrel::ui::shell
