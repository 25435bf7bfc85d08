// One open git repository in the model, and the immutable snapshot of its
// store that the interface draws. The Project is read and changed on the UI
// thread only; workers hand results back through posts.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/root/clock.h"
#include "app/review/columns.h"
#include "app/map/map.h"
#include "app/live/mirror.h"
#include "app/root/pending.h"
#include "app/review/plan.h"
#include "app/root/project_settings.h"
#include "app/root/question.h"
#include "app/root/reading.h"
#include "app/root/topic.h"
#include "app/code/source_hit.h"
#include "app/open/session.h"
#include "app/code/core_project.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "coreproc/discovery.h"
#include "gitx/reader.h"
#include "model/collab.h"
#include "project/write_interface.h"
#include "store/capture/project_view.h"
#include "store/collab/blueprint.h"
#include "store/collab/boards.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "store/collab/task_columns.h"
#include "store/store.h"

namespace tandrel::rooms::guest {
class Guest;
}

namespace tandrel::app {

class App;
// The project's topics (topic.h), each declared with its accessor in its own
// header, so a file includes only the topics it uses.
class CodeViews;
class MapOps;
class Capturing;
class CaptureSetup;
class LiveScreens;
class Comments;
class BoardEdits;
class PlanEdits;
class TaskFolder;
class AgentRuns;
class Sharing;
// Agent runs (run_book.h).
struct Run;
struct Components;
struct RunCheck;

// Play mode (play.h): the snapshot's index of recorded presses, built on
// first use, and one way out of a shown frame.
struct transIndex;
using TransitionIndex = transIndex;
struct Transition;

// What the interface draws of the captured data, read in one go and never
// changed: copies share every table.
struct Snapshot {
  std::shared_ptr<const store::ProjectView> View;
  std::shared_ptr<const app::Map> Map;
  std::shared_ptr<const std::unordered_set<std::string>> Hidden;  // agent-made run ids
  std::shared_ptr<const std::map<std::string, std::vector<model::Anchor>>> Anchors;
  WallTime LoadedAt{};
  std::shared_ptr<const std::unordered_map<std::string, std::string>> kinds;
  std::string Device;
  std::shared_ptr<const std::vector<store::BoardContents>> Boards;
  std::shared_ptr<const std::vector<store::Epic>> Epics;
  std::shared_ptr<const store::Plan> Plan;
  std::shared_ptr<const std::vector<store::Signal>> Signals;
  std::shared_ptr<const store::ProjectBlueprint> Blueprint;  // null when none is attached
  std::shared_ptr<const std::vector<store::Column>> Columns;
  std::shared_ptr<const std::map<std::string, std::string>> CardColumns;
  std::shared_ptr<TransitionIndex> tr;
  // A first snapshot (first_snapshot.cpp): its view holds only the steps
  // and frames of the runs its map draws; the whole one follows.
  bool First = false;
  // The server calls of the steps, with the server projects they reach.
  std::shared_ptr<const ServerCalls> Calls;
  // Whether any step called a server; the main server's name and own
  // project (null when none or unknown).
  bool CallsServer() const;
  std::string Server() const;
  std::shared_ptr<const CoreProject> ServerProject() const;

  // Linear searches of the view; null when not found or without a view.
  const model::Run* Run(std::string_view run_id) const;
  // Never found for an empty id.
  const store::JourneyView* Journey(std::string_view journey_id) const;
  // The look the frame was captured in; zero without a view or such a frame.
  app::Look LookOf(std::string_view frame_id) const;
  // The picture's file from the map's picture paths; empty when unknown.
  std::string ScreenshotPath(std::string_view hash) const;

  // Play mode (play.cpp): the ways out of a stored frame (memorised per
  // frame), a stored frame as a map frame, the pins to draw on a played
  // frame, and whether a comment's frame stands for the shown frame's step.
  std::vector<app::Transition> Transitions(std::string_view frame_id) const;
  const app::transIndex& transitionIndex() const;  // needs tr
  std::pair<app::MapFrame, bool> StoredFrame(std::string_view frame_id) const;
  std::vector<app::MapPin> PinsOn(std::string_view frame_id) const;
  bool followsScreen(std::string_view comment_frame, const store::FrameView& shown) const;
};

// The walks of the journey whose runs were captured at the commit and no
// agent made, in the view's run order; walks of one run keep their
// journey's order (a stable sort).
std::vector<const store::Walk*> RunsAt(const Snapshot& snap, std::string_view journey_id,
                                       std::string_view commit);

class Project : public std::enable_shared_from_this<Project> {
 public:
  ~Project();
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  // The current snapshot (UI thread; no I/O).
  app::Snapshot Snapshot() const;
  const std::shared_ptr<store::Store>& Store() const { return st_; }
  gitx::Reader* Files() const { return files_.get(); }  // the repository's git objects
  // The snapshot map's commit, else the settings' map commit.
  std::string MapCommit() const;
  // A fresh snapshot, single-flight; returns at once.
  void reload();
  // The walks of the journey captured at the commit, in the view's run order
  // (walks of one run in their journey's order).
  std::vector<const store::Walk*> RunsAt(std::string_view journey_id, std::string_view commit) const {
    return app::RunsAt(snap_, journey_id, commit);
  }
  // The project's write interface, for workers.
  std::shared_ptr<project::WriteInterface> writes();

  // The stored pane layout, or empty; SetPanes saves when it changed and is JSON.
  std::string Panes() const;
  void SetPanes(std::string_view bytes);
  void saveSettings();
  std::string RepoFolder(std::string_view name) const;
  base::Status SetRepoFolder(std::string_view name, std::string_view folder);

  bool Closed() const { return closed_; }

  // The topics, made before the project is shown: code views, the journey
  // map, capturing and its set-up, live screens, comments, board and plan
  // edits, task files, agent runs and sharing.
  CodeViews& code() const;
  MapOps& map() const;
  Capturing& capturing() const;
  CaptureSetup& captureSetup() const;
  LiveScreens& live() const;
  Comments& comments() const;
  BoardEdits& boardEdits() const;
  PlanEdits& planEdits() const;
  TaskFolder& tasks() const;
  AgentRuns& agents() const;
  Sharing& sharing() const;

  // Fields the interface reads, UI thread only.
  std::string Root;
  std::string RootCommit;
  std::string Name;
  bool Demo = false;
  int64_t Version = 0;
  std::string Err;
  bool Detecting = false;
  std::vector<coreproc::Detection> Detections;
  const coreproc::Core* Core = nullptr;
  std::optional<Reading> reading;
  Settings settings;
  std::shared_ptr<const app::Question> Question;  // the question shown, or none

  // Live screens (live_origin.cpp). UI thread, no store access: empty when
  // Live can start on the frame, else the sentence for the person.
  std::string LiveUnavailable(const MapFrame& frame) const;

  // The model root's recent projects file.
  std::string recentsFile() const;
  // Play mode (play.cpp): a frame's transitions with the places of their
  // presses in their scenes, read on a worker (30 s); done runs on the UI
  // thread, always without an error.
  void LoadTransitions(std::string_view frame_id,
                       std::function<void(std::vector<app::Transition>, base::Status)> done);

  // Comments, their ties to code, the code links, boards, the plan and task
  // columns (source_hit.cpp … columns.cpp). UI thread unless said; every
  // callback runs on the UI thread and may be empty.
  // Posts f even after the close (comment operations still reload and call back).
  void postAfterClose(std::function<void()> f);
  // A write on a worker (30 s); its failure becomes Err; after runs on success.
  void write(std::function<base::Status(const base::Context&)> fn, std::vector<std::function<void()>> after);
  // The plan: its input from the snapshot and its edits.
  using planWrite = std::function<base::Status(project::WriteInterface&, const base::Context&, const store::Actor&)>;
  plan::Input PlanInput() const;
  // The same with only the one epic among the epics, its area among the
  // areas and the signals filed in it: all that the epic's own page reads,
  // without copying the whole plan.
  plan::Input PlanInputFor(std::string_view epic_id) const;
  void planEdit(planWrite fn, std::function<void(base::Status)> done);
  void planRows(planWrite fn, std::function<void(base::Status)> done);
  void SetAspiration(std::string_view text, std::function<void(base::Status)> done);
  void AddArea(std::string_view name, std::function<void(base::Status)> done);
  void MoveArea(std::string_view area, int64_t step, std::function<void(base::Status)> done);
  void SetObjective(std::string_view area, std::string_view text, std::function<void(base::Status)> done);
  void RenameArea(std::string_view area, std::string_view name, std::function<void(base::Status)> done);
  void DeleteArea(std::string_view area, std::function<void(base::Status)> done);
  void SetBand(std::string_view area, std::string_view band, std::function<void(base::Status)> done);
  void RenameBand(std::string_view band, std::string_view name, std::function<void(base::Status)> done);
  void NewPlanEpic(std::string_view name, std::string_view area, std::string_view horizon,
                   std::function<void(std::string, base::Status)> done);
  void PlaceEpic(std::string_view epic, std::string_view area, std::string_view horizon,
                 std::function<void(base::Status)> done);
  void EditEpic(std::string_view epic, const store::EpicEdit& edit, std::function<void(base::Status)> done);
  void AddEpicScreen(std::string_view epic, const store::EpicScreen& screen, std::function<void(base::Status)> done);
  void EditEpicScreen(std::string_view screen, const store::ScreenEdit& edit, std::function<void(base::Status)> done);
  void MoveEpicScreen(std::string_view screen, int64_t step, std::function<void(base::Status)> done);
  void RemoveEpicScreen(std::string_view screen, std::function<void(base::Status)> done);
  void AddSignal(const store::Signal& signal, std::function<void(base::Status)> done);
  void FileSignal(std::string_view signal, std::string_view epic, std::function<void(base::Status)> done);
  void NewEpicForSignal(std::string_view signal, std::string_view name, std::string_view area,
                        std::function<void(base::Status)> done);
  void IncludeSignal(std::string_view signal, bool included, std::function<void(base::Status)> done);
  void DeleteSignal(std::string_view signal, std::function<void(base::Status)> done);
  // Task columns and epics.
  std::vector<store::Column> Columns() const;
  std::string CardColumn(std::string_view card) const;
  std::vector<store::Epic> Epics() const;
  void NewColumn(std::string_view name, std::function<void(std::string, base::Status)> done);
  void RenameColumn(std::string_view column, std::string_view name, std::function<void(base::Status)> done);
  void DeleteColumn(std::string_view column, std::function<void(base::Status)> done);
  void MoveColumn(std::string_view column, int64_t step, std::function<void(base::Status)> done);
  void SetCardsColumn(const std::vector<std::string>& cards, std::string_view column,
                      std::function<void(base::Status)> done);
  void NewEpic(std::string_view name, const std::vector<std::string>& cards,
               std::function<void(std::string, base::Status)> done);
  void MoveToEpic(const std::vector<std::string>& cards, std::string_view epic, std::function<void(base::Status)> done);
  void RenameEpic(std::string_view epic, std::string_view name, std::function<void(base::Status)> done);
  void DeleteEpic(std::string_view epic, std::function<void(base::Status)> done);
  // Planned screens into work (plan_work.cpp): task comments for an epic's
  // changed screens, saved one at a time and then filed in the epic;
  // whether the snapshot shows the cards filed; and a board of its planned
  // path.
  void CardsFromPlan(std::string_view epic_id, std::function<void(std::vector<std::string>, base::Status)> done);
  bool EpicHolds(std::string_view epic_id, const std::vector<std::string>& ids) const;
  void BoardFromPath(std::string_view epic_id, std::function<void(std::string, base::Status)> done);
  // A shared session (session.cpp). UI thread. The guest is present only in
  // a joined project; its threads only post and flip peopleAsked.
  std::pair<app::Session, bool> Session() const;
  void SetPresence(const rooms::people::Presence& presence);
  void peopleMoved();
  std::shared_ptr<rooms::guest::Guest> guest;
  std::string sessionEnded;
  std::atomic<bool> peopleAsked{false};

  // Reads one snapshot; any thread.
  base::Result<app::Snapshot> load(const base::Context& ctx, const std::string& commit,
                                   const MapChoices& choices);
  // First snapshots (first_snapshot.cpp): a snapshot that may be a first
  // one, and the view of the runs the map draws, or null when the whole
  // view is to be read at once. Any thread.
  base::Result<app::Snapshot> loadFirst(const base::Context& ctx, const std::string& commit,
                                        const MapChoices& choices);
  base::Result<std::shared_ptr<store::ProjectView>> firstView(const base::Context& ctx, const std::string& commit,
                                                             const MapChoices& choices);
  base::Result<app::Snapshot> loadAs(const base::Context& ctx, const std::string& commit,
                                     const MapChoices& choices, bool first);
  // What loadAs runs, installed where the project is made: the reading of
  // every table the snapshot holds and the map's layout.
  using snapshotLoader = std::function<base::Result<app::Snapshot>(const base::Context& ctx, Project& p,
                                                                   const std::string& commit,
                                                                   const MapChoices& choices, bool first)>;
  // Installs a load's result; UI thread.
  void loaded(base::Status err, app::Snapshot snap, const MapChoices& choices);

  // Posts a change of the project from any thread; dropped once it is gone.
  void postCapture(std::function<void(Project&)> f);
  store::Store& store() const { return *st_; }
  const base::Context& context() const { return ctx_; }
  App& app() const { return *app_; }


 private:
  // The plan's input, with every epic or only the one named.
  plan::Input planInput(const std::string_view* only_epic) const;
  friend class App;
  friend void askThumbs(Project& p, const std::string& blob, const std::string& path);
  friend void askThumbnails(Project& p);
  friend base::Result<std::shared_ptr<Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                           rooms::links::Invite invite, std::vector<Recent> recents);
  friend base::Result<std::shared_ptr<Project>> loadProject(const base::Context& ctx, App* app,
                                                            std::string root, std::string root_commit,
                                                            bool demo);
  Project() = default;
  friend std::shared_ptr<Project> newProject(App* app);
  friend base::Result<app::Snapshot> loadSnapshot(const base::Context& ctx, Project& p, const std::string& commit,
                                                  const MapChoices& choices, bool first);
  friend class CodeViews;
  friend class MapOps;
  friend class Capturing;
  friend class CaptureSetup;
  friend class LiveScreens;
  friend class Comments;
  friend class BoardEdits;
  friend class PlanEdits;
  friend class TaskFolder;
  friend class AgentRuns;
  friend class Sharing;
  // The task watch's steps read the store and the snapshot and post.
  friend struct taskWatcher;

  void detect();
  void start();
  void watchStore(const base::Context& ctx);
  void close();
  // Posts f to the UI thread unless this project is gone or closed by then.
  void post(std::function<void()> f);

  App* app_ = nullptr;
  std::shared_ptr<store::Store> st_;
  // Held by a board-from-path write from its look at the store's boards to
  // the new board, so two quick requests never make two of one name.
  std::shared_ptr<std::mutex> boardFromPath_ = std::make_shared<std::mutex>();
  std::unique_ptr<gitx::Reader> files_;
  base::Context ctx_;
  base::CancelFunc stop_;
  app::Snapshot snap_;
  snapshotLoader loader_;
  bool reloading_ = false;
  bool reloadAgain_ = false;
  std::atomic<int64_t> storeSeen_{-1};
  std::shared_ptr<project::WriteInterface> writes_;
  bool closed_ = false;
  std::optional<base::Signal> shut_;
  // Workers this project owns; each ends when ctx_ is cancelled.
  std::jthread reloader_, watcher_, detector_;
  // Map workers: the unlimited MapOf, scene and code reads, each done flag
  // set as its worker ends.
  void startMapWorker(std::function<void()> work);
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> mapWorkers_;
  // Walking by hand (mirror.cpp): the question and launch workers of mirror
  // runs, each with its end flag, joined before the store and context go.
  friend void mirrorWork(Project& p, std::function<void()> fn);
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> mirrorWorkers_;

  // The topics, in the order they stand on one another; the destructor
  // destroys them in reverse, after the project's own threads are joined and
  // before the store and the context go.
  std::unique_ptr<Topic> code_, map_, capturing_, captureSetup_, live_, comments_, boardEdits_, planEdits_, tasks_,
      agents_, sharing_;
  std::array<std::unique_ptr<Topic>*, 11> topics();
  void stopTopics();  // in reverse order
  // Calls f on every topic, in order.
  template <class F>
  void eachTopic(F f) {
    for (std::unique_ptr<Topic>* slot : topics()) {
      if (*slot) f(**slot);
    }
  }
  // Whether a topic holds the store watch's reload (a capture running).
  bool reloadHeld();
};

}  // namespace tandrel::app
