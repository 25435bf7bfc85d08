// One open git repository in the model, and the immutable snapshot of its
// store that the interface draws. The Project is read and changed on the UI
// thread only; workers hand results back through posts.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/clock.h"
#include "app/devices.h"
#include "app/discovery.h"
#include "app/doctor.h"
#include "app/frame_elements.h"
#include "app/looks.h"
#include "app/graphql.h"
#include "app/map.h"
#include "app/map_view.h"
#include "app/pending.h"
#include "app/project_settings.h"
#include "app/question.h"
#include "app/reading.h"
#include "app/session.h"
#include "app/step_code.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "coreproc/discovery.h"
#include "corehost/host.h"
#include "gitx/reader.h"
#include "lod/generator.h"
#include "model/collab.h"
#include "project/write_interface.h"
#include "recorder/config.h"
#include "store/capture/ingest.h"
#include "store/capture/frame_scenes.h"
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

// An index of recorded transitions, built on first use by live screens.
struct TransitionIndex {};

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

  // Linear searches of the view; null when not found or without a view.
  const model::Run* Run(std::string_view run_id) const;
  // Never found for an empty id.
  const store::JourneyView* Journey(std::string_view journey_id) const;
  // The look the frame was captured in; zero without a view or such a frame.
  app::Look LookOf(std::string_view frame_id) const;
  // The picture's file from the map's picture paths; empty when unknown.
  std::string ScreenshotPath(std::string_view hash) const;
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

  // Fields the interface reads, UI thread only.
  std::string Root;
  std::string RootCommit;
  gqlCache gql;  // the client's GraphQL documents by commit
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
  int64_t ThumbsReady = 0;
  std::optional<Reading> reading;
  Settings settings;
  SetupNow setup;
  std::shared_ptr<const app::Question> Question;  // the question shown, or none

  // The map's view (map_view.cpp). UI thread.
  app::MapView MapView() const;
  void SetMapView(const app::MapView& v);
  void SearchMap(std::string_view text);
  void ShowScreen(std::string_view screen);
  void ShowSeed(std::string_view seed);
  void ShowRole(std::string_view role);
  void FitMapTo(double width, double height);
  bool MapLaying() const;
  void KeepMapCurrent();
  void relayout();
  void MapOf(std::function<void(std::shared_ptr<const app::Map>)> done, const app::MapView& v);
  // What the step ran, read on a worker (30 s); done runs on the UI thread.
  void LoadStepCode(std::string_view step_id, std::function<void(StepCode, base::Status)> done);
  void LoadFrameScene(std::string_view frame_id,
                      std::function<void(std::optional<store::FrameScene>, base::Status)> done);
  void AskSceneThumbs(const store::FrameScene* scene);
  // The device stack of a screen (devices.cpp). UI thread.
  std::optional<DeviceStack> DevicesOf(std::string_view screen, std::string_view frame_id) const;
  bool StackHas(std::string_view frame_id) const;
  void AskStackThumbs(const DeviceStack& stack);
  mapState maps;
  std::string ranAsked;  // the code query being answered
  // Code queries (code_query.cpp): asks the store what ran the query's code
  // and shows the answer in the chosen view while it is still the latest
  // question. UI thread.
  void askRan(std::string_view text, const store::CodeQuery& q);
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
  void SetComponentKind(std::string_view name, std::string_view kind, std::function<void(base::Status)> done);
  void SetFindIntended(std::string_view key, std::string_view reason, std::function<void(base::Status)> done);

  // Looks (looks.cpp). UI thread. Changes go through setLooks (undo, save,
  // count, relayout) unless they are the same looks again.
  const app::Looks& Looks() const { return settings.LooksOf; }
  const app::Look& MapLook() const { return settings.LooksOf.Map; }
  int64_t LooksSeen() const { return looksSeen; }
  bool CanUndoLooks() const { return !lookUndo.empty(); }
  void SetMapLook(const app::Look& look);
  void ApplyLookToAll(const app::Look& look);
  void SetScreenLook(const std::string& screen, const app::Look& look);
  void UseMapLook(const std::string& screen) { SetScreenLook(screen, app::Look{}); }
  void SetItemLook(const std::string& board, const std::string& item, const app::Look& look);
  void ApplyLookToBoard(const std::string& board, const app::Look& look);
  void setLooks(const app::Looks& next);
  void applyLooks(app::Looks next);
  bool UndoLooks();
  std::vector<OfferedLook> LooksOffered() const;
  bool CoreDraws(std::string_view platform) const;
  std::vector<app::Looks> lookUndo;  // oldest first, at most kLookUndo
  int64_t looksSeen = 0;

  // A shared session (session.cpp). UI thread. The guest is present only in
  // a joined project; its threads only post and flip peopleAsked.
  std::pair<app::Session, bool> Session() const;
  void SetPresence(const rooms::people::Presence& presence);
  void peopleMoved();
  std::shared_ptr<rooms::guest::Guest> guest;
  std::unordered_set<std::string> thumbsAsked;  // pictures handed to the generator
  // Screenshots on demand in a joined project (screenshots.cpp). UI thread.
  // Tiers 0 to 2 are previews 135, 270 and 540 wide, 3 the original.
  void RequestScreenshot(std::string_view hash, int tier);
  std::array<std::string, 4> ScreenshotPaths(std::string_view hash) const;
  struct screenshotQueue {
    // Every request; the zero time: never again, else the earliest retry.
    std::map<std::pair<std::string, int>, WallTime> asked;
    std::array<std::deque<std::string>, 4> waiting;  // oldest first
    std::map<std::string, std::array<std::string, 4>, std::less<>> files;
    int active = 0;  // at most 4
  };
  screenshotQueue screenshots;
  std::string sessionEnded;
  std::atomic<bool> peopleAsked{false};

  // Reads one snapshot; any thread.
  base::Result<app::Snapshot> load(const base::Context& ctx, const std::string& commit,
                                   const MapChoices& choices);
  // Installs a load's result; UI thread.
  void loaded(base::Status err, app::Snapshot snap, const MapChoices& choices);

 private:
  friend class App;
  friend void askThumbs(Project& p, const std::string& blob, const std::string& path);
  friend void askThumbnails(Project& p);
  void startShots();
  void shotArrived(const std::string& hash, int tier, base::Result<std::string> got);
  friend base::Result<std::shared_ptr<Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                           rooms::links::Invite invite, std::vector<Recent> recents);
  friend base::Result<std::shared_ptr<Project>> loadProject(const base::Context& ctx, App* app,
                                                            std::string root, std::string root_commit,
                                                            bool demo);
  Project() = default;

  void detect();
  void start();
  void watchStore(const base::Context& ctx);
  void close();
  // Posts f to the UI thread unless this project is gone or closed by then.
  void post(std::function<void()> f);

  App* app_ = nullptr;
  std::shared_ptr<store::Store> st_;
  std::unique_ptr<gitx::Reader> files_;
  base::Context ctx_;
  base::CancelFunc stop_;
  app::Snapshot snap_;
  bool reloading_ = false;
  bool reloadAgain_ = false;
  std::atomic<int64_t> storeSeen_{-1};
  std::unique_ptr<lod::Generator> thumbs_;
  std::shared_ptr<const recorder::DiscoveredConfig> projectCapture_;  // atomic by std::atomic_load
  std::vector<store::IngestState> leftLanding_;
  std::string linksFollowed_;  // the commit the comment links last followed
  std::shared_ptr<project::WriteInterface> writes_;
  bool closed_ = false;
  std::optional<base::Signal> shut_;
  // Workers this project owns; each ends when ctx_ is cancelled.
  std::jthread reloader_, watcher_, detector_;
  // Map workers: the single relayout and the unlimited MapOf and scene reads,
  // each done flag set as its worker ends.
  MapInput mapInputNow(const app::MapView& v, int64_t version) const;
  void startMapWorker(std::function<void()> work);
  std::jthread layouter_;
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> mapWorkers_;
};

}  // namespace tandrel::app
