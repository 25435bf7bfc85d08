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

#include "acp/records.h"
#include "agentcatalog/catalog.h"
#include "coreproc/grant_request.h"
#include "app/capture/capture.h"
#include "app/capture/capture_question.h"
#include "app/review/board_edits.h"
#include "app/root/clock.h"
#include "app/review/columns.h"
#include "app/capture/discovery.h"
#include "app/capture/doctor.h"
#include "app/code/frame_elements.h"
#include "app/agents/give_queue.h"
#include "app/code/graphql.h"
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
#include "app/code/step_code.h"
#include "app/code/core_project.h"
#include "app/review/task_read.h"
#include "app/review/task_write.h"
#include "app/review/task_history.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "coreproc/discovery.h"
#include "corehost/host.h"
#include "gitx/reader.h"
#include "model/collab.h"
#include "project/write_interface.h"
#include "recorder/config.h"
#include "store/capture/ingest.h"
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
struct runBook;
struct runner;
struct GiveCard;
struct GiveQuestion;
struct Components;
struct keptRows;
struct RunCheck;
struct SetupQuestion;
struct CaptureAgentQuestion;
struct epicScratch;

// Which names the project's own code declares, as ownNames last learned it;
// one per project. The lock is held for the whole of one refresh; a refresh
// replaces own, never changes a table already handed out.
struct partsState {
  std::mutex mu;
  std::shared_ptr<const std::map<std::string, bool, std::less<>>> own;
  bool asked = false;
  bool unknown = false;
};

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
  // map, capturing and its set-up, live screens, comments, board edits, the
  // plan, task files, agent runs and the shared session.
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

  // Capture choices: the devices a core captures on (none unless it takes the
  // setting "devices"), the walk last chosen, and walks.json's folders.
  std::vector<devices::Device> devicesFor(const coreproc::Core& core) const;
  std::string CaptureWalk() const { return settings.CaptureWalk; }
  void SetCaptureWalk(std::string_view id);
  std::optional<std::map<std::string, std::string>> walkFolders() const;
  std::string WalkFolder(std::string_view option) const;
  base::Status SetWalkFolder(std::string_view option, std::string_view folder);
  // Crawl results and kept flows: keeping a crawl's result (its core set),
  // the flows of a crawl or a core already kept, keeping the person's choice
  // (replacing this crawl's earlier choice), a flow's picture at a width, and
  // forgetting the results of dropped runs.
  base::Status keepDiscovery(const Discovery& d, std::string_view raw);
  bool hasCore(std::string_view core) const;
  std::set<std::string> KeptFlows(const Discovery* d) const;
  std::set<std::string> keptBy(std::string_view core) const;
  base::Status KeepFlows(const Discovery* d, const std::vector<std::string>& chosen);
  base::Result<std::string> FlowPicture(std::string_view hash, int64_t width) const;
  void forgetDiscoveries(const std::vector<std::string>& runs);
  // What the core says one walk needs (180 s); blocking, for workers.
  ProjectDoctor walkDoctor(const base::Context& ctx, corehost::Session* session, std::string_view walk,
                           const std::map<std::string, std::string>& options) const;

  // The capture question: asked on the UI thread, built on a worker from a
  // copy of the capture settings, handed to done on the UI thread.
  void PrepareCapture(std::string_view commit,
                      std::function<void(std::shared_ptr<CaptureQuestion>, base::Status)> done);
  base::Result<CaptureQuestion> prepareCapture(const base::Context& ctx, const coreproc::Core* core,
                                               std::string_view commit, const app::CaptureSettings& settings,
                                               const std::vector<std::string>& approved = {});
  // Its parts, all for the worker: targets with their note and the core's
  // detection, walks before trust, targets in words, walks, and plans.
  struct TargetsFound {
    std::vector<CaptureTarget> targets;
    std::string note;
    coreproto::DetectResult found;
  };
  TargetsFound captureTargets(const base::Context& ctx, const coreproc::Core* core, corehost::Session* session,
                              bool trusted, const ProjectDoctor& tools) const;
  std::optional<coreproto::DetectResult> discoverWalks(const base::Context& ctx, const coreproc::Core* core,
                                                       corehost::Session* session,
                                                       const app::CaptureSettings& settings) const;
  std::vector<CaptureTarget> describeTargets(const coreproc::Core& core, const std::vector<coreproto::Target>& targets,
                                             const ProjectDoctor& tools) const;
  std::vector<app::CaptureWalk> captureWalks(const base::Context& ctx, const coreproc::Core* core,
                                        corehost::Session* session, const std::vector<CaptureTarget>& targets,
                                        bool trusted, const coreproto::DetectResult& found,
                                        const app::CaptureSettings& settings) const;
  void planWalk(const base::Context& ctx, corehost::Session* session, app::CaptureWalk& walk) const;
  void applyPlan(app::CaptureWalk& walk, const coreproto::CapturePlan& plan) const;

  // Fields the interface reads, UI thread only.
  std::string Root;
  std::string RootCommit;
  gqlCache gql;  // the client's GraphQL documents by commit
  coreCache core;  // the server projects read, by repository, with their store stamps
  std::string Name;
  bool Demo = false;
  int64_t Version = 0;
  std::string Err;
  bool Detecting = false;
  std::vector<coreproc::Detection> Detections;
  const coreproc::Core* Core = nullptr;
  CaptureState Capture;
  std::shared_ptr<const Discovery> Found;  // the latest crawl result, or none
  int64_t FoundCount = 0;
  std::optional<Reading> reading;
  Settings settings;
  std::shared_ptr<const app::Question> Question;  // the question shown, or none

  // Live screens (live_origin.cpp). UI thread, no store access: empty when
  // Live can start on the frame, else the sentence for the person.
  std::string LiveUnavailable(const MapFrame& frame) const;

  // What the step ran, read on a worker (30 s); done runs on the UI thread.
  void LoadStepCode(std::string_view step_id, std::function<void(StepCode, base::Status)> done);
  // After the person pointed a server repository at another folder: a
  // reload when it is the main server of the current server calls.
  void RepoMoved(std::string_view repo);
  // The model root's recent projects file.
  std::string recentsFile() const;
  // Play mode (play.cpp): a frame's transitions with the places of their
  // presses in their scenes, read on a worker (30 s); done runs on the UI
  // thread, always without an error.
  void LoadTransitions(std::string_view frame_id,
                       std::function<void(std::vector<app::Transition>, base::Status)> done);
  // Up to three query texts near q, for an answer where nothing ran it; the
  // asking worker's.
  std::vector<std::string> nearQueries(const base::Context& ctx, const store::CodeQuery& q);
  // Tells the editors the chosen step through the editor focus file, written
  // only when its bytes change (editor_focus.cpp). UI thread, or the close.
  void ChooseStep(std::string_view step_id, std::string_view frame_id);
  std::string chosen;  // the focus bytes last written
  // Frame elements (frame_elements.cpp): a frame's element index read on a
  // worker (none without a tree or picture size), and how an element was
  // activated, with its step's handler code read on a worker. UI thread.
  void LoadFrameElements(std::string_view frame_id,
                         std::function<void(std::shared_ptr<const FrameElements>, base::Status)> done);
  base::Result<std::shared_ptr<const FrameElements>> frameElements(const base::Context& ctx,
                                                                   std::string_view frame_id);
  void ElementActivation(std::shared_ptr<const FrameElements> fe, int64_t k,
                         std::function<void(base::Status, Activation)> done);
  std::pair<Activation, bool> tappedBy(const FrameElements& fe, int64_t k) const;
  // The person's component kinds and meant findings, kept in the store
  // (component_findings.cpp); refused in the demo and a shared session's
  // copy. done runs on the UI thread. An empty kind or reason removes it.
  bool CanSetComponentKinds() const;
  // The components page of the map's look, built on a worker (900 s) with
  // progress (read, to read) posted as frames are read into parts; done runs
  // on the UI thread with the record built so far and the context's error.
  void LoadComponents(std::function<void(int64_t, int64_t)> progress,
                      std::function<void(std::shared_ptr<const Components>, base::Status)> done);
  // Its steps, for workers (keepPartRows also for the share).
  std::pair<std::shared_ptr<Components>, base::Status> components(
      const base::Context& ctx, std::string_view platform, std::string_view device,
      const std::function<void(int64_t, int64_t)>& progress);
  base::Result<keptRows> keepPartRows(const base::Context& ctx, std::string_view platform, std::string_view device,
                                      const std::function<void(int64_t, int64_t)>& progress);
  std::function<bool(std::string_view)> ownNames(const base::Context& ctx, const std::set<std::string>& names);
  base::Status loadFindWork(const base::Context& ctx, Components& c);
  partsState parts;
  void SetComponentKind(std::string_view name, std::string_view kind, std::function<void(base::Status)> done);
  void SetFindIntended(std::string_view key, std::string_view reason, std::function<void(base::Status)> done);

  // Task files for outside coding agents (task_*.cpp): the folder's path,
  // writing comments into it (120 s), and what is known of their tasks.
  std::string TasksDir() const;
  void WriteTasks(std::vector<std::string> ids, std::function<void(TasksWritten, base::Status)> done);
  std::optional<Task> TaskFor(std::string_view comment_id) const;
  int64_t Tasks() const;
  int64_t TasksSeen() const;
  std::vector<History> HistoryFor(std::string_view comment_id) const;
  std::string NotKept(std::string_view comment_id) const;
  // Keeps the notKept words that are not "gone" in the settings, saved when changed.
  void keptChanged();
  bool TasksAgreed() const { return settings.TasksAgreed; }
  void AgreeTasks();
  std::shared_ptr<taskWatch> taskState = std::make_shared<taskWatch>();
  friend struct taskWatcher;
  friend void startTaskWatch(Project& p);
  // Reopening a comment whose task is done keeps that task as history
  // (task_history.cpp): the status move on a worker (30 s), then the keeping
  // under the writing lock; the outcome reaches the task state by a post.
  void reopen(std::string_view comment_id, std::string_view name, std::string_view actor_kind,
              std::string_view actor_name);
  keptHistory keepAsHistory(std::string_view comment_id, std::string_view name);

  // Comments, their ties to code, the code links, boards, the plan and task
  // columns (source_hit.cpp … columns.cpp). UI thread unless said; every
  // callback runs on the UI thread and may be empty.
  void SourceAt(std::string_view frame_id, double px, double py, std::function<void(base::Status, SourceHit)> done);
  // Posts f even after the close (comment operations still reload and call back).
  void postAfterClose(std::function<void()> f);
  // A write on a worker (30 s); its failure becomes Err; after runs on success.
  void write(std::function<base::Status(const base::Context&)> fn, std::vector<std::function<void()>> after);
  // Board edits; boardDo runs every board, plan, epic and column edit.
  void boardDo(EditStep step, std::function<void(base::Status)> done);
  void showItemsAs(const std::string& board, const std::vector<store::BoardItem>& items,
                   const std::vector<ScreenShown>& shown);
  void NewBoard(std::string_view name, const std::vector<ScreenShown>& shown,
                std::function<void(std::string, base::Status)> done);
  void RenameBoard(std::string_view board, std::string_view name, std::function<void(base::Status)> done);
  void DeleteBoards(const std::vector<std::string>& ids, std::function<void(int64_t, base::Status)> done);
  void AddToBoard(std::string_view board, const std::vector<ScreenShown>& shown,
                  std::function<void(int64_t, base::Status)> done);
  void AddNote(std::string_view board, std::string_view text, std::optional<model::Point> at,
               std::function<void(std::string, base::Status)> done);
  void EditNote(std::string_view board, std::string_view item, std::string_view text,
                std::function<void(base::Status)> done);
  void MoveBoardItem(std::string_view board, std::string_view item, double x, double y);
  void ConnectItems(std::string_view board, std::string_view from, std::string_view to, std::string_view label,
                    std::function<void(base::Status)> done);
  void GroupItems(std::string_view board, const std::vector<std::string>& members, std::string_view title,
                  std::function<void(base::Status)> done);
  void RemoveFromBoard(std::string_view board, const std::vector<std::string>& ids,
                       std::function<void(base::Status)> done);
  void TidyBoard(std::string_view board, const std::vector<std::string>& ids, std::string_view layout,
                 std::function<void(base::Status)> done);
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
  // changed screens, saved one at a time and then filed in the epic; its
  // cards that can be handed over; whether the snapshot shows the cards
  // filed; and a board of its planned path.
  void CardsFromPlan(std::string_view epic_id, std::function<void(std::vector<std::string>, base::Status)> done);
  std::vector<std::string> EpicGiveable(std::string_view epic_id) const;
  bool EpicHolds(std::string_view epic_id, const std::vector<std::string>& ids) const;
  void BoardFromPath(std::string_view epic_id, std::function<void(std::string, base::Status)> done);
  // Epic runs (epic_runs.cpp): the question for a whole epic, the newest run
  // on an epic, the guard against two live ones, and the start at approval.
  void PrepareEpicGive(std::string_view epic_id, std::string_view agent_id,
                       std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done);
  std::shared_ptr<app::Run> EpicRun(std::string_view epic_id) const;
  base::Status epicFree(std::string_view epic_id) const;
  // The give itself; unless checked, the agent is taken from the last read
  // catalog and its files' stamp is compared on the worker, which asks again
  // checked when they changed.
  void prepareEpicGive(std::string_view epic_id, std::string_view agent_id,
                       std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done, bool checked);
  void startEpicRun(const app::GiveQuestion& q, const AgentSettings& settings, agentcatalog::Agent agent);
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
  // Installs a load's result; UI thread.
  void loaded(base::Status err, app::Snapshot snap, const MapChoices& choices);

  // Capturing (capture.cpp, capture_job.cpp, capture_devices.cpp,
  // capture_pass.cpp, capture_lands.cpp). UI thread unless said: approving a
  // question, admitting it, starting a core capture, cancelling it, the
  // stamp, and the record of the capture running now (none when none runs).
  void ApproveCapture(std::shared_ptr<const CaptureQuestion> q);
  bool admitCapture(const CaptureQuestion& q);
  void startCaptureOn(const coreproc::Core* core, std::string commit, captureSpec wanted);
  void CancelCapture();
  void stampCapture(CaptureState& s, const coreproc::Core* core) const;
  std::shared_ptr<captureRun> capture;
  // Looks a screen is missing in (capture_look.cpp).
  bool CanCaptureLook(std::string_view platform, std::string_view device) const;
  std::pair<LookCapture, bool> LookCaptureOf(const MapFrame& f) const;
  bool CaptureLook(std::string_view platform, std::string_view device);
  void approveWay(const CaptureQuestion& q);
  // Hosts approved for project captures (project_capture.cpp): sorted, each once.
  std::vector<std::string> AllowedHosts() const;
  void ApproveHosts(const std::vector<std::string>& hosts);
  // The project's own capture script (project_capture.cpp): its configuration
  // (an atomic read; any thread), a fresh look for it on a worker, its
  // question on the question's worker with a copy of the approved hosts, and
  // the start of an approved run.
  std::shared_ptr<const recorder::DiscoveredConfig> ProjectCapture() const;
  void RefreshCaptureConfig();
  base::Result<CaptureQuestion> prepareProjectCapture(const base::Context& ctx,
                                                      std::shared_ptr<const recorder::DiscoveredConfig> config,
                                                      std::string_view commit,
                                                      const std::vector<std::string>& approved);
  void startProjectCapture(std::shared_ptr<const recorder::DiscoveredConfig> config, std::string commit,
                           bool diff_only);
  // The driver thread's: the plan check, the devices, one device's job and
  // its parts.
  base::Status samePlan(const base::Context& ctx, corehost::Session& session, const captureSpec& wanted);
  std::pair<std::string, base::Status> runDevices(const base::Context& ctx, captureRun& run,
                                                  const coreproc::Core* core, const std::string& commit,
                                                  const captureSpec& wanted);
  std::pair<std::string, base::Status> runCapture(const base::Context& ctx, captureRun& run,
                                                  const coreproc::Core* core, const std::string& commit,
                                                  const deviceRun* dev, const captureSpec& wanted);
  struct jobLanded {
    tally got;
    base::Status err;
    corejob::JobOutcome outcome;
  };
  jobLanded landCapture(const base::Context& ctx, captureRun& run, capturePass& pass,
                        const std::shared_ptr<corejob::Job>& job);
  void declareRoutes(const base::Context& ctx, corehost::Session& session, const coreproc::Core* core);
  base::Status keepWhatItFound(captureRun& run, const coreproc::Core* core, const std::string& out_dir,
                               const captureSpec& wanted);
  corehost::Project sessionProject(const coreproc::Core* core) const;
  void countUnlanded(captureRun& run, const tally& before);
  void sayFailed(std::string_view outcome, const base::Status& err, const tally& added,
                 const devices::Device& device, int64_t devices);
  base::Result<std::unique_ptr<capturePass>> newPass(const base::Context& ctx, const std::string& commit,
                                                     bool whole);
  // Half-landed runs of an earlier process, on a worker.
  void resumeLandings(const base::Context& ctx, const std::vector<store::IngestState>& left);
  bool crashedAsTaken(const base::Context& ctx, const std::string& trace, const store::IngestState& s);
  // Posts a change of the project from any thread; dropped once it is gone.
  void postCapture(std::function<void(Project&)> f);
  store::Store& store() const { return *st_; }
  const base::Context& context() const { return ctx_; }
  App& app() const { return *app_; }

  // Agent runs (run_book.cpp, give.cpp, run_end.cpp). UI thread.
  std::vector<std::shared_ptr<app::Run>> Runs() const;
  int64_t RunsSeen() const;
  void launchRun(std::shared_ptr<app::Run> run);
  std::shared_ptr<app::Run> RunOf(std::string_view comment_id) const;
  std::shared_ptr<app::Run> RunFor(std::string_view comment_id) const;
  std::string LastStop(std::string_view comment_id) const;
  base::Status AnswerRun(app::Run& run, std::string_view option_id);
  void StopRun(app::Run& run);
  void ReplyRun(app::Run& run, std::string_view text);
  void runReplied(std::string_view comment_id, std::string_view text);
  void waitRuns(const base::Context& ctx);
  void PrepareGive(std::vector<std::string> ids, std::string_view agent_id,
                   std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done);
  base::Result<app::GiveQuestion> prepareGive(std::vector<app::GiveCard> cards, agentcatalog::Agent agent,
                                              const AgentSettings& settings) const;
  base::Result<agentcatalog::Agent> startableAgent(std::string_view agent_id) const;
  // The same for a question before approval, over the catalog kept while its
  // files are unchanged; approval checks again with startableAgent.
  base::Result<agentcatalog::Agent> askableAgent(std::string_view agent_id) const;
  base::Result<std::vector<app::GiveCard>> cardsOf(const std::vector<std::string>& ids) const;
  base::Result<app::GiveCard> cardOf(std::string_view id,
                                     const std::map<std::string, const store::CommentView*>& by_id) const;
  std::optional<std::map<std::string, bool>> Giveable() const;
  base::Status ApproveGive(const app::GiveQuestion* q);
  base::Result<AgentSettings> recordAgentApproval(const std::vector<std::string>& argv, bool trusted,
                                                  std::string_view changed, const agentcatalog::Agent& agent,
                                                  const coreproc::Request& request);
  std::shared_ptr<app::runner> newRunner(const std::shared_ptr<app::Run>& run, std::vector<acp::MCPServer> servers,
                                         std::string branch, agentcatalog::Agent agent);
  void startRun(std::vector<app::GiveCard> cards, std::string_view helper, agentcatalog::Agent agent,
                const AgentSettings& settings);
  base::Status AddToRun(app::Run& run, const std::vector<std::string>& ids);
  app::runBook& book() const;
  // The run book's history, set by the open before the project is shown.
  void recoverRuns(const base::Context& ctx);

  // Blueprint runs (blueprint_runs.cpp). UI thread: the question for the
  // attached blueprint, the guard against two live runs, the start on
  // approval, and the last blueprint run started since the open.
  void PrepareBlueprintApply(std::string_view agent_id,
                             std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done);
  std::shared_ptr<app::Run> BlueprintRun() const { return blueprintRun; }
  base::Status blueprintFree() const;
  void startBlueprintRun(const app::GiveQuestion& q, const AgentSettings& settings, agentcatalog::Agent agent);
  std::shared_ptr<app::Run> blueprintRun;

  // Capture agents (capture_agents.cpp). UI thread unless said: the heal and
  // explore questions (their builders on a worker), the approval, and the
  // last capture-agent run started since the open.
  using captureAgentBuilder = std::function<base::Result<app::CaptureAgentQuestion>(
      const base::Context& ctx, const std::string& work_in, const std::string& helper,
      const std::vector<std::string>& hosts, const agentcatalog::Agent& agent)>;
  void PrepareHealCapture(std::string_view agent_id, std::string_view work_in,
                          std::function<void(std::shared_ptr<app::CaptureAgentQuestion>, base::Status)> done);
  void PrepareExploreGaps(std::string_view agent_id, std::string_view work_in,
                          std::function<void(std::shared_ptr<app::CaptureAgentQuestion>, base::Status)> done);
  void prepareCaptureAgent(std::string_view agent_id, std::string_view work_in,
                           std::function<void(std::shared_ptr<app::CaptureAgentQuestion>, base::Status)> done,
                           captureAgentBuilder build);
  // Any thread: reads the trust store.
  base::Result<app::CaptureAgentQuestion> buildCaptureAgentQuestion(
      std::string_view kind, std::string_view work_in, std::string_view helper, std::string_view branch,
      const agentcatalog::Agent& agent, std::string summary, std::string prompt, std::string capture_dir,
      bool verifies_config) const;
  base::Result<std::shared_ptr<app::Run>> ApproveCaptureAgent(const app::CaptureAgentQuestion* q);
  std::shared_ptr<app::Run> CaptureAgentRun() const { return captureAgentRun; }
  std::shared_ptr<app::Run> captureAgentRun;

  // Capture set-up's task file (setup.cpp) and agent run (setup_run.cpp). UI
  // thread: the brief written into the tasks folder, and the set-up run's
  // question and approval.
  base::Result<std::string> WriteSetupTask();
  void PrepareSetup(std::string_view agent_id, std::string_view work_in,
                    std::function<void(std::shared_ptr<app::SetupQuestion>, base::Status)> answer);
  base::Status ApproveSetup(const app::SetupQuestion* q);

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
  bool reloading_ = false;
  bool reloadAgain_ = false;
  std::atomic<int64_t> storeSeen_{-1};
  std::shared_ptr<const recorder::DiscoveredConfig> projectCapture_;  // atomic by std::atomic_load
  std::vector<store::IngestState> leftLanding_;
  std::shared_ptr<project::WriteInterface> writes_;
  bool closed_ = false;
  std::optional<base::Signal> shut_;
  // Workers this project owns; each ends when ctx_ is cancelled.
  std::jthread reloader_, watcher_, detector_;
  std::jthread taskWatcher_;  // the task watch of a local project
  // Map workers: the unlimited MapOf, scene and code reads, each done flag
  // set as its worker ends.
  void startMapWorker(std::function<void()> work);
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> mapWorkers_;
  // Capture threads: each capture's driver, and the resumed landings.
  friend void resumeLandings(Project& p);
  std::vector<std::jthread> captureDrivers_;
  std::jthread resumer_;
  // Walking by hand (mirror.cpp): the question and launch workers of mirror
  // runs, each with its end flag, joined before the store and context go.
  friend void mirrorWork(Project& p, std::function<void()> fn);
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> mirrorWorkers_;
  // Agent runs: the book, made on first use; its destruction joins the runners.
  mutable std::shared_ptr<app::runBook> book_;
  // Give questions (give.cpp): one worker kept while the project is open, so
  // a give posts its background part instead of starting a thread, which
  // cost more than the give's own work on the UI thread. Its queue closes
  // with the project and the worker is joined once it drained; declared last
  // so it ends before anything its jobs read.
  void runGiveWork(std::function<void()> work);
  void endGiveWorker();
  // The last epic give's page and brief (epic_runs.cpp), UI thread only.
  std::shared_ptr<epicScratch> epicScratch_;
  giveQueue giveJobs_;
  std::jthread giveWorker_;

  // The topics, in the order they stand on one another; the destructor
  // destroys them in reverse, after the project's own threads are joined and
  // before the store and the context go.
  std::unique_ptr<Topic> code_, map_, capturing_, captureSetup_, live_, comments_, boardEdits_, planEdits_,
      tasks_, agents_, sharing_;
  std::array<std::unique_ptr<Topic>*, 11> topics();
  void stopTopics();  // in reverse order
};

}  // namespace tandrel::app
