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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/root/clock.h"
#include "app/root/pending.h"
#include "app/root/project_settings.h"
#include "app/root/question.h"
#include "app/root/reading.h"
#include "app/root/recents.h"
#include "app/root/topic.h"
#include "app/root/workers.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "coreproc/discovery.h"
#include "gitx/reader.h"
#include "model/collab.h"
#include "project/write_interface.h"
#include "rooms/links/links.h"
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
// The map and its frames and pins (map.h), the steps' server calls
// (server_calls.h) and a server's own project (core_project.h).
struct Map;
struct MapFrame;
struct MapPin;
struct ServerCalls;
struct CoreProject;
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
  // The snapshot map's commit, else the settings' map commit (map_view.cpp, beside the map).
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
  // Writes app.json, except for a joined project.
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

  // The model root's recent projects file.
  std::string recentsFile() const;

  // Posts f even after the close (comment operations still reload and call back).
  void postAfterClose(std::function<void()> f);
  // A write on a worker (30 s): its failure becomes Err and the project
  // reloads, posted even after the close. writeThen's step then gets the
  // write's status, on failure too; write's after steps run on success only.
  void writeThen(std::function<base::Status(const base::Context&)> fn,
                 std::function<void(const base::Status&)> then);
  void write(std::function<base::Status(const base::Context&)> fn, std::vector<std::function<void()>> after);
  // A shared session's state, read by closing and a guest's writes; its
  // operations are Sharing's (sharing.h). UI thread. The guest is present
  // only in a joined project; its threads only post and flip peopleAsked.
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
  // Map workers started so far (UI thread), for the tests: asking for
  // thumbnails starts none.
  size_t mapWorkersStarted() const { return mapWorkers_.started(); }


 private:
  friend class App;
  friend void askThumbs(Project& p, const std::string& blob, const std::string& path);
  friend void askThumbnails(Project& p);
  friend base::Result<std::shared_ptr<Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                           rooms::links::Invite invite, std::vector<Recent> recents,
                                                           std::function<base::Status(const base::Context&)>);
  friend base::Result<std::shared_ptr<Project>> reopenJoined(const base::Context& ctx, App* app,
                                                             const rooms::guest::Guest& ended,
                                                             const std::vector<Recent>& recents);
  friend base::Status loadJoined(const base::Context& ctx, Project& p, const std::vector<Recent>& recents);
  friend base::Result<std::shared_ptr<Project>> loadProject(const base::Context& ctx, App* app,
                                                            std::string root, std::string root_commit,
                                                            bool demo);
  Project() = default;
  friend std::shared_ptr<Project> newProject(App* app);
  friend bool setupRunActive(const Project& p);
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
  // With follow, the repository's HEAD too (followHead).
  void watchStore(const base::Context& ctx, bool follow, bool local, std::string name);
  void tellStore(const base::Error& said);
  void followHead(const base::Context& ctx, std::string& seen);
  void close();
  // Posts f to the UI thread unless this project is gone or closed by then.
  void post(std::function<void()> f);

  App* app_ = nullptr;
  std::shared_ptr<store::Store> st_;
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
  Workers mapWorkers_;

  // The topics, in the order they stand on one another; the destructor
  // destroys them in reverse, after the project's own threads are joined and
  // before the store and the context go.
  std::unique_ptr<Topic> code_, map_, capturing_, captureSetup_, live_, comments_, boardEdits_, planEdits_, tasks_,
      agents_, sharing_;
  std::array<std::unique_ptr<Topic>*, 11> topics();
  std::array<const std::unique_ptr<Topic>*, 11> topics() const;
  void stopTopics();  // in reverse order
  // Calls f on every topic, in order.
  template <class F>
  void eachTopic(F f) {
    for (std::unique_ptr<Topic>* slot : topics()) {
      if (*slot) f(**slot);
    }
  }
  template <class F>
  void eachTopic(F f) const {
    for (const std::unique_ptr<Topic>* slot : topics()) {
      if (*slot) f(std::as_const(**slot));
    }
  }
  // Whether a topic holds the store watch's reload (a capture running).
  bool reloadHeld();
};

}  // namespace tandrel::app
