// The application model's root: one per process, made by the window shell
// and used on the UI thread only. It holds what is application-wide, the
// open project and a parked one, the words of an open under way or failed,
// and the count of projects still closing, which quitting waits for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agentcatalog/catalog.h"
#include "agentcatalog/offers.h"
#include "app/root/agent_install.h"
#include "app/root/clock.h"
#include "app/root/demo.h"
#include "app/root/doctor_report.h"
#include "app/root/freer.h"
#include "app/root/pending.h"
#include "app/root/post.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/recents.h"
#include "app/root/workers.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "blueprint/library.h"
#include "corehost/host.h"
#include "coreproc/discovery.h"
#include "coreproc/trust_store.h"
#include "coreproto/messages.h"
#include "httpget/get.h"
#include "toolenv/report.h"

namespace tandrel::app {

// A commit offered as the capture commit.
struct CommitChoice {
  std::string SHA;
  std::string Subject;
  bool operator==(const CommitChoice&) const = default;
};

struct Options {
  PostFunc Post;  // required
  std::string Resources;  // holds demo, cores and bin; empty: none
  std::shared_ptr<corehost::Supervisor> Supervisor;
  std::string Helper;
  std::string Person;  // empty: the operating system's current user
  bool NoDoctor = false;
  std::function<toolenv::Report(std::string_view scope, std::string_view root)> Doctor;
  std::function<base::Result<coreproto::DoctorResult>(std::string_view walk,
                                                      const base::JsonValue& params)>
      WalkDoctor;
  std::function<void()> OnRecents;
  std::function<base::Status(const base::Context&)> FetchRegistry;
  std::optional<httpget::Client> DownloadClient;
  std::function<base::Result<std::string>(std::string_view program)> LookPath;
  std::shared_ptr<app::Clock> Clock;  // empty: the real clock
};

class App {
 public:
  // Joins the workers still running; Shutdown first.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::shared_ptr<app::Project>& Project() const { return project_; }
  const std::shared_ptr<app::Project>& Parked() const { return parked_; }
  const std::vector<Recent>& Recents() const { return recents_; }
  std::string Person() const;
  // Registry agents (registry_agents.cpp), UI thread; every callback runs on
  // the UI thread. Agents is the catalog as last read (its first call starts
  // a read and returns the empty one); AgentsKnown once a read finished.
  const agentcatalog::Catalog& Agents();
  bool AgentsKnown() const;
  app::AgentInstall AgentInstall() const;
  // The last failure of an update or removal, in plain words.
  std::string AgentError() const;
  // The registry's agents as offers, the copy of its feed fetched again
  // when stale (60 s), the catalog read again before done.
  void ListRegistryAgents(std::function<void(std::vector<agentcatalog::Offer>, base::Status)> done);
  // The plan from the cached feed; the plan is empty when the error is set.
  void PlanAgentInstall(std::string_view id, std::function<void(base::Status, agentcatalog::Plan)> done);
  // One install at a time; the returned function cancels it.
  std::function<void()> InstallAgent(agentcatalog::Plan plan, std::function<void(base::Status)> done);
  std::function<void()> UpdateAgent(std::string_view id, std::function<void(base::Status)> done);
  void RemoveAgent(std::string_view id, std::function<void(base::Status)> done);
  // The catalog read now, on the UI thread (a run about to start needs the
  // agents as they are now).
  const agentcatalog::Catalog& readAgents();
  // The catalog read on the calling worker and installed on the UI thread,
  // then done (may be empty).
  void readAgents(std::function<void()> done);
  // The catalog a give's question checks its agent in: the last read, kept
  // while its three files keep their stamp (agentsStamp), read again
  // otherwise; UI thread.
  const agentcatalog::Catalog& keptAgents();
  // The last read catalog without looking at its files, and the stamp it
  // was read at, for a worker to compare with agentsStamp(); null before a
  // read. UI thread.
  const agentcatalog::Catalog* lastAgents(std::string& stamp) const;
  // Ends an update or removal: a failure other than a cancellation becomes
  // AgentError.
  void agentDone(base::Status err, std::function<void(base::Status)> done);
  // Agent runs: the agent settings clamped, made current and saved when they
  // changed.
  void SetAgentSettings(const AgentSettings& next);
  // A core's request for a secret (the supervisor's provider of secrets);
  // any thread.
  base::Result<std::string> Secret(const base::Context& ctx, const corehost::SecretRequest& req);

  // Opens the folder in the background; nothing while an open is under way.
  void Open(std::string_view path);
  std::function<void(std::string_view)> OpenFunc() {
    return [this](std::string_view p) { Open(p); };
  }
  void CloseProject();
  // After an open failed on a damaged store (ErrAside): moves the damaged
  // files aside, keeping them, and opens the same folder afresh.
  void StartAfresh();
  // Whether the application came with a demo.
  bool Demo() const { return demo_.has_value(); }
  // Opens the demo in the background; nothing while an open is under way or
  // the demo is open already.
  void OpenDemo();
  // The parked project becomes the open one; the one open (the demo) closes.
  void Unpark();
  // Shared sessions (session.cpp). ShareProject publishes the open project
  // and joins it as its owner; done gets the owner invite and the error, also
  // when publishing fails. JoinSession opens the invite's session as the
  // joined project; done (may be empty) gets the error. Both return at once.
  void ShareProject(const rooms::links::Endpoint& server, std::string_view name,
                    std::function<void(rooms::links::Invite, base::Status)> done);
  void JoinSession(const rooms::links::Invite& invite, std::string_view name,
                   std::function<void(base::Status)> done);
  // Closes everything in order within ctx; runs once.
  void Shutdown(const base::Context& ctx);

  void ForgetRecent(std::string_view path);
  void ClearRecents();

  std::string dataFile(std::string_view name) const;
  // A project's settings by its root commit: the open or parked project's in
  // memory, else its app.json through the saver, without opening it.
  Settings settingsOf(std::string_view key) const;
  void editSettings(std::string_view key, const std::function<void(Settings&)>& edit);
  app::CaptureSettings CaptureSettings(std::string_view key) const;
  // Saves only when the held form differs; returns the held form.
  app::CaptureSettings SetCaptureSettings(std::string_view key, const app::CaptureSettings& s);
  std::string CaptureCommit(std::string_view key) const;
  // Refuses what cannot name a commit: only "" (the default), "HEAD" or a
  // commit id of 4 to 64 hexadecimal digits is kept.
  base::Status SetCaptureCommit(std::string_view key, std::string_view commit);
  // The newest 30 commits from HEAD, read on a worker and handed to done on
  // the UI thread; empty after a failure.
  void RecentCommits(std::string_view folder, std::function<void(std::vector<CommitChoice>)> done);
  // The machine-wide doctor; RefreshDoctor re-checks the newest recent
  // project's tools and refreshes it on a worker (one refresh at a time).
  app::Doctor Doctor() const { return doctor_; }
  void RefreshDoctor();
  // The doctor of a core's scope at the root, and of one scope; blocking,
  // for workers.
  ProjectDoctor projectDoctor(const coreproc::Core* core, std::string_view root) const;
  ProjectDoctor scopeDoctor(std::string_view scope, std::string_view root) const;
  // The newest project tool check, and starting one.
  std::optional<app::ProjectTools> ProjectTools() const;
  void checkProjectTools(std::string_view folder, std::string_view name);
  void checkRecentTools();
  // Where the throw-away copy of a project at the commit is made for the core.
  std::string captureCopy(const coreproc::Core& core, std::string_view commit) const;
  // The command-line helper program, or empty when none is found; the
  // Helper option is returned untested.
  std::string helperPath() const;
  // Set by New and never changed, so any thread may call them: the login
  // environment of tools, the registry feed's fetch, the program finder of
  // agents, and the client of agent downloads.
  std::function<std::vector<std::string>()> loginEnv;
  std::function<base::Status(const base::Context&)> fetchAgents;
  std::function<base::Result<std::string>(std::string_view program)> lookPath;
  std::optional<httpget::Client> agentClient;
  // Agent settings, loaded at start; UI thread.
  AgentSettings agentSettings;

  const coreproc::Discovery& cores() const { return cores_; }
  // The core supervisor and the grants it checks.
  const std::shared_ptr<corehost::Supervisor>& supervisor() const { return sup_; }
  const std::shared_ptr<coreproc::TrustStore>& trust() const { return trust_; }
  app::Clock& clock() const { return *clock_; }
  // Where a snapshot's large tables are freed once their last holder lets go (any thread).
  app::Freer& freer() { return freer_; }

  // What is being opened, and the last open failure.
  std::string Opening;
  std::string Err;
  std::string ErrDetail;
  std::string ErrFix;
  // Err tells the person what was kept for them: a notice of it stays until
  // dismissed. Whoever shows Err clears it with Err.
  bool ErrStays = false;
  // The damaged file StartAfresh would move aside; empty for other failures.
  std::string ErrAside;
  // Where StartAfresh last kept the damaged file it moved aside.
  std::string AsideKept;

  // How many close workers are kept: those running, and at most the ones
  // that ended since the last close began.
  size_t closers() const { return closers_.size(); }

  // The closing count.
  void closingAdd(int n);
  void waitClosing(const base::Context& ctx);
  // Posts f to the UI thread, dropped once this model is gone.
  void postUI(std::function<void()> f);
  void assertUI() const;
  void remember(std::string_view path, std::string_view name, std::string_view root_commit);

  // Blueprints (blueprint.cpp), UI thread: the library as last listed (the
  // first call starts a listing), the last library failure in plain words,
  // and listing, importing and removing on a worker; done may be empty.
  std::vector<blueprint::Entry> Blueprints();
  std::string BlueprintError() const { return blueprintErr_; }
  void RefreshBlueprints(std::function<void()> done = {});
  void ImportBlueprint(std::string_view path, std::function<void(base::Status, blueprint::Entry)> done = {});
  void RemoveBlueprint(std::string_view id, std::string_view version, std::function<void(base::Status)> done = {});
  // Capture set-up (setup.cpp): the guides that come with the application,
  // filled once, and a file under the resources folder (empty when none).
  const std::vector<std::pair<std::string, std::string>>& guides();
  std::string Guide(std::string_view relative) const;

 private:
  // "app: Options.Post is required" without Post. Every App is made by NewApp
  // (open/compose.h), which gives it the openers below.
  static base::Result<std::unique_ptr<App>> New(Options opts);
  friend base::Result<std::unique_ptr<App>> NewApp(Options opts);
  explicit App(Options opts);
  // How a folder and the demo open as projects, on the open worker: opening
  // makes every topic, which stand above the model root.
  struct Openers {
    std::function<base::Result<std::shared_ptr<app::Project>>(const base::Context&, App*, std::string_view path)>
        folder;
    std::function<base::Result<std::shared_ptr<app::Project>>(const base::Context&, App*)> demo;
  };
  Openers openers_;
  void install(std::shared_ptr<app::Project> p);

  Options opts_;
  std::string asideFolder_;  // the folder whose open found ErrAside
  std::optional<DemoBundle> demo_;
  std::shared_ptr<app::Clock> clock_;
  std::shared_ptr<coreproc::TrustStore> trust_;
  std::shared_ptr<corehost::Supervisor> sup_;
  coreproc::Discovery cores_;
  std::string coreCache_;
  std::string captureRoot_;
  std::vector<Recent> recents_;
  agentcatalog::Catalog catalog_;
  bool agentsRead_ = false;
  bool agentsDone_ = false;
  std::string agentsStamp_;  // the stamp catalog_ was read at; empty: unknown
  WallTime agentsLooked_{};  // when Agents last looked at the files' stamp
  bool agentsRereading_ = false;
  app::AgentInstall agentInstall_;
  std::string agentErr_;
  std::function<void()> installStop_;  // the running install's cancel
  // Before the projects and workers, so it is joined after them.
  app::Freer freer_;
  std::shared_ptr<app::Project> project_;
  std::shared_ptr<app::Project> parked_;

  std::mutex closingMu_;
  int closingLeft_ = 0;
  std::optional<base::Signal> closingWait_;
  base::Once closeOnce_;

  std::thread::id ui_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::jthread opener_;
  // The running join's cancel: a join that hands a session over waits on the
  // UI thread, which the model's end no longer runs.
  base::CancelFunc joinStop_;
  // The close workers of projects, each with its end flag; the finished ones
  // are joined and dropped whenever another close starts.
  Workers closers_;
  void closeOn(std::function<void()> fn);
  app::Doctor doctor_;
  std::shared_ptr<app::ProjectTools> tools_;
  // Short workers (doctor, tool check, recent commits), each with its end flag.
  Workers workers_;
  void work(std::function<void()> fn);
  // Blueprints and capture set-up.
  std::vector<blueprint::Entry> blueprints_;
  bool blueprintsRead_ = false;
  std::string blueprintErr_;
  std::optional<std::vector<std::pair<std::string, std::string>>> guides_;
  friend class Project;
  friend class Capturing;  // a walk's doctor reads the options
  friend base::Result<std::shared_ptr<app::Project>> openDemo(const base::Context& ctx, App* app);
  friend base::Result<std::shared_ptr<app::Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                                rooms::links::Invite invite,
                                                                std::vector<Recent> recents,
                                                                std::function<base::Status(const base::Context&)>);
};

// The problems of a failed open (open_problems.cpp).
base::Error notARepository(std::string_view folder, const base::Error& git_err);
std::string dubiousPath(std::string_view git_message, std::string_view folder);
std::optional<Problem> gitMissing(const base::Error& err);
base::Error noCommits(std::string_view folder, const base::Error& err);
// The problem of a store SQLite finds damaged (not a database, malformed, no
// file where it lies, or tables out of step with its migration log) for the
// project named name, or of a store in a read-only place; none for other
// errors.
std::optional<Problem> damagedStore(std::string_view name, std::string_view db, const base::Error& err);
// The problem of a project's store that is gone while its write-ahead log
// is still there (moved or deleted outside the program): a new store made
// there would start empty in silence. None otherwise.
std::optional<Problem> goneStore(std::string_view name, std::string_view db);
// Renames db and its journal files (those that are there) to
// "<name>.damaged-<stamp>...", kept; the new name of the first one moved.
base::Result<std::string> moveAside(std::string_view db, std::string_view stamp);
// Two paths that both exist and name the same file-system object.
bool sameFolder(std::string_view a, std::string_view b);
// A bare "git" that is not on the search path becomes a path that fails at once.
void useGitFromLaunch();
// The built-in registry fetch and program finder of agents.
base::Status fetchRegistry(const base::Context& ctx);
base::Result<std::string> lookPathLogin(std::string_view program);

}  // namespace tandrel::app
