// Running cores: the supervisor hands out one session per core folder and
// project root; a level-2 session runs its core as one long-lived process,
// started on demand, initialised, screened on its standard output, restarted
// with back-off after a crash and stopped in order with a report.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/sync.h"
#include "coreproc/discovery.h"
#include "coreproc/grant_request.h"
#include "coreproc/trust_store.h"
#include "coreproto/messages.h"

namespace tandrel::toolenv {
class Toolenv;
}
namespace tandrel::coreproto {
struct Wire;
}
#include <deque>

#include "corehost/lane.h"
#include "corejob/job.h"

namespace tandrel::corejob {
class rotatingLog;
class outputSink;
class procGroup;
}  // namespace tandrel::corejob
namespace tandrel::copies {
class copyPruner;
struct captureCopy;
}  // namespace tandrel::copies

namespace tandrel::corehost {

using Duration = std::chrono::milliseconds;
using base::Clock;

inline const base::Error ErrShutDown = base::Sentinel("coreproc: shut down");
inline const base::Error ErrNoCore = base::Sentinel("coreproc: no core");
inline const base::Error ErrNoRoot = base::Sentinel("coreproc: no project root");
// Wrapped by "%w before answering" when a core's stream ended under a call.
inline const base::Error ErrCoreExited = base::Sentinel("core exited");

inline constexpr int64_t kProtocol = 1;
inline constexpr std::string_view kPlatform = "linux-amd64";
inline constexpr int kSecretPlaces = 256;
inline constexpr size_t kHeldNotes = 4096;
inline constexpr int64_t kHeldBytes = int64_t{64} << 20;
inline constexpr size_t kVerbAnswerLimit = size_t{16} << 20;

struct Backoff {
  Duration Initial{0};
  Duration Max{0};
  Duration StableAfter{0};
  int64_t MaxConsecutive = 0;
};

struct Grace {
  Duration Interrupt{0};
  Duration Terminate{0};
  Duration Kill{0};
};

// A refusal of the person to hand over a secret.
inline const base::Error ErrSecretDenied = base::Sentinel("secret denied");

struct SecretRequest {
  model::CoreRef Core;
  std::string Project;
  std::string Name;
  std::string Prompt;
};

class Secrets {
 public:
  virtual ~Secrets() = default;
  virtual base::Result<std::string> Secret(const base::Context& ctx, const SecretRequest& req) = 0;
};

struct Host {
  std::shared_ptr<corehost::Secrets> Secrets;
};

struct Options {
  std::shared_ptr<const coreproc::Gatekeeper> Trust;
  corehost::Host Host;
  const toolenv::Toolenv* Toolenv = nullptr;
  std::string LogDir;
  std::string OutRoot;
  std::string CacheRoot;
  std::string CaptureRoot;
  corehost::Grace Grace;
  Duration CancelWait{0};
  Duration ShutdownWait{0};
  Duration InitTimeout{0};
  corehost::Backoff Backoff;
  Duration Poll{0};

  // Every zero field takes its default.
  void fill();
};

struct RigSubject {
  std::string ID;
  std::string Folder;
  bool operator==(const RigSubject&) const = default;
};

struct Project {
  std::string Root;
  std::string WorkDir;
  std::shared_ptr<const coreproto::StringMap> Options;
  std::optional<RigSubject> Rig;
};

struct SessionStatus {
  std::string CoreID;
  std::string Project;
  int64_t Level = 0;
  std::string State;
  int64_t Pid = 0;
  int64_t Starts = 0;
  int64_t Crashes = 0;
  int64_t Restarts = 0;
  std::string LastExit;
  std::string LastError;
  std::string NextRestart;
  std::string LogPath;
  int64_t LogBytes = 0;
  int64_t StdoutJunk = 0;
  std::string StdoutSample;
};
TANDREL_JSON_DECLARE(SessionStatus);

struct ShutdownReport {
  std::string CoreID;
  std::string Project;
  bool Clean = true;
  std::string Exit;
  std::vector<std::string> Signals;
  bool Leftovers = false;
  bool Survivors = false;
  bool CutShort = false;
  std::vector<std::string> Escaped;
  std::string AnswerError;
};
TANDREL_JSON_DECLARE(ShutdownReport);

struct UnsupportedError {
  std::string Core;
  std::string Capability;
  std::string Error() const;
};
base::Error MakeUnsupported(std::string core, std::string capability);

struct Capabilities {
  std::set<std::string, std::less<>> names;
  bool Has(std::string_view name) const { return names.contains(name); }
};

// Threads a session or the supervisor leaves running, joined when it goes.
class taskSet {
 public:
  ~taskSet() { joinAll(); }
  void go(std::function<void()> fn);
  void joinAll();

 private:
  struct entry {
    std::thread t;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex mu_;
  std::list<entry> list_;
};

struct coreProcess;
class Supervisor;

// capture, attribute, index and verify.
bool isJobVerb(std::string_view verb);
// A doctor call, or a discover whose parameters hold no mode or "static".
bool limitedVerb(std::string_view verb, const base::RawJson& params);

// Where a job command runs: the working folder, or a leased copy of the project.
struct workFolder {
  std::string dir;
  std::string commit;
  std::shared_ptr<copies::captureCopy> copy;  // none for the working folder
};

// What the outcome of a job command is decided from, besides its trace.
struct commandEnd {
  bool cancelled = false;
  std::string exit;    // "exited with status %d" or "was killed by SIG…"
  std::string signal;  // the signal's name when killed by one
  int64_t code = 0;
  std::string verb;
  int64_t level = 1;
  std::string writeProblem;
  std::string outDir;
  std::string tail;  // the log's last lines
};
// The first rule of the table that applies sets status and error (and, for a
// write problem, the trace problem); end is the worst end record or null.
void commandOutcome(const commandEnd& facts, corejob::JobOutcome& out, const trace::End* end);

class Session : public std::enable_shared_from_this<Session>, public corejob::JobOwner {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const coreproc::Core& Core() const { return core_; }
  corehost::Project Project() const { return project_; }
  std::string LogPath() const;
  SessionStatus Status();
  const std::string& key() const { return key_; }

  // The grants the verb still needs, in gate order.
  base::Result<std::vector<coreproc::Request>> TrustNeeded(std::string_view verb, const base::RawJson& params);
  base::Result<std::vector<coreproc::Request>> trustNeeded(const base::Context& ctx, std::string_view verb,
                                                           const base::RawJson& params);
  base::Status checkGates(const base::Context& ctx, std::string_view verb, const base::RawJson& params);

  // What the core offers: its declared capabilities (a level-2 process is started).
  base::Result<corehost::Capabilities> Capabilities(const base::Context& ctx);
  base::Result<coreproto::InitializeResult> Info(const base::Context& ctx);
  // One verb call; the answer's raw bytes.
  base::Result<base::RawJson> Call(const base::Context& ctx, std::string_view verb, const base::RawJson& params);

  // Typed calls: the doctor's checks for a scope, the stack found in the
  // working folder, and a discovery.
  base::Result<std::vector<coreproto::DoctorCheck>> Doctor(const base::Context& ctx, std::string scope);
  base::Result<coreproto::DetectResult> DetectStack(const base::Context& ctx);
  base::Result<coreproto::DiscoverResult> Discover(const base::Context& ctx, const coreproto::DiscoverParams& params);

  ShutdownReport Shutdown(const base::Context& ctx);

  // Starts a capture, attribute, index or verify job; its events go to the subscriber.
  base::Result<std::shared_ptr<corejob::Job>> StartJob(const base::Context& ctx, std::string_view verb,
                                                       coreproto::JobParams params, corejob::Subscriber subscriber);
  // Asks the job to stop: "job/cancel" within CancelWait, then the process is stopped.
  base::Result<corejob::JobOutcome> Cancel(const base::Context& ctx, const std::shared_ptr<corejob::Job>& job);

  // The job's owner.
  std::chrono::milliseconds pollInterval() const override;
  corejob::Graces graces() const override;
  void leaveJob(const corejob::Job& job) override;

  // Internals the tests reach.
  base::Result<std::shared_ptr<coreProcess>> ensure(const base::Context& ctx, bool need_grant);
  // The run command: this platform's entry, else the plain one.
  coreproc::Argv runCommand() const;
  base::Result<coreproc::Argv> commandFor(std::string_view verb) const;
  base::Result<coreproc::Argv> resolveArgv(coreproc::Argv argv) const;
  std::vector<std::string> environ() const;
  std::vector<std::string> scrubEnv(const std::vector<std::string>& entries) const;
  std::vector<std::string> childEnv(const std::vector<std::string>& extra) const;
  void logLine(std::string_view message) override;
  std::string workDir() const;
  std::string outDir() const;
  std::string cacheDir() const;
  // The delay after a crash with n crashes in a row before it.
  static Duration backoffDelay(const Backoff& b, int64_t n);
  // p, when given, is the process whose end this was.
  void noteCrash(Duration uptime, std::string_view what, coreProcess* p = nullptr);
  void stopProcess(const std::shared_ptr<coreProcess>& p);
  void stopIfTrustLost(const base::Error& err);
  std::string stdoutNote(const coreProcess& p);
  // Level-1 verbs: the placeholder values (root replaced when given), the
  // TANDREL_PARAMS entry, the filled command line, and one run.
  std::map<std::string, std::string> argvVars(const base::RawJson& params, std::string root) const;
  static std::vector<std::string> paramEnv(const base::RawJson& params);
  static coreproc::Argv expandArgv(coreproc::Argv argv, const std::map<std::string, std::string>& vars);
  base::Result<base::RawJson> runVerb(const base::Context& ctx, std::string_view verb, const base::RawJson& params);
  // Level-0 and level-1 jobs: the folder the command runs in, the started
  // command (its job begun and watched), and the watcher.
  base::Result<workFolder> jobWorkDir(const base::Context& ctx, const std::string& commit);
  base::Result<std::shared_ptr<corejob::Job>> startJobCommand(const base::Context& ctx, std::string_view verb,
                                                              coreproto::JobParams params,
                                                              corejob::Subscriber subscriber);

 private:
  friend class Supervisor;
  Session(Supervisor* sup, coreproc::Core core, corehost::Project project);

  struct gateResult {
    bool needed = false;
    coreproc::Request request;
  };
  // The gates of one check share digest (see coreproc::CoreDigest).
  base::Result<gateResult> installGate(const base::Context& ctx, coreproc::CoreDigest* digest);
  base::Result<gateResult> rigGate(const base::Context& ctx);
  base::Result<gateResult> askInstall(coreproc::Request request);
  base::Result<gateResult> projectGate(const base::Context& ctx, std::string_view verb,
                                       coreproc::CoreDigest* digest);

  base::Result<std::shared_ptr<coreProcess>> spawn(const base::Context& ctx, bool trusted, const std::string& code);
  base::Status initialize(const base::Context& ctx, const std::shared_ptr<coreProcess>& p);
  void watch(std::shared_ptr<coreProcess> p);
  void watchStdout(std::shared_ptr<coreProcess> p);
  void installHandlers(const std::shared_ptr<coreProcess>& p);
  void autoRestart();
  // On the reading thread: counts the line at once, logs it through the process's lane.
  void noteStdout(coreProcess* p, std::string_view line, bool junk);
  std::string crashNote(const coreProcess& p, const base::Error& err);
  base::Status waitPredecessor(const base::Context& ctx);
  base::Status waitBackoff(const base::Context& ctx);
  base::Error stoppedOr(const base::Error& err);
  bool usable(const coreProcess& p) const;
  base::Result<base::RawJson> callRPC(const base::Context& ctx, const std::shared_ptr<coreProcess>& p,
                                      std::string method, base::RawJson params);
  void shutdownLevel2(const base::Context& ctx, const std::shared_ptr<coreProcess>& p, ShutdownReport& report);
  void askToStop(const base::Context& ctx, const std::shared_ptr<coreProcess>& p, ShutdownReport& report);
  void cancelRestartLocked();

  struct runningJob {
    std::shared_ptr<corejob::Job> job;
    coreProcess* proc = nullptr;
  };
  // A job command's group: escalations stop once the watcher released it.
  struct commandGroup {
    std::shared_ptr<corejob::procGroup> group;
    std::mutex mu;
    bool released = false;
    bool escalate(const corejob::Graces& g);
    void release();
  };
  struct commandJob {
    std::shared_ptr<corejob::Job> job;
    std::shared_ptr<commandGroup> group;
  };
  // Counts a verb run or job command start among those shutdown waits for.
  struct verbRun {
    Session& s;
    ~verbRun();
  };
  // Refused once stopped; else counted until a verbRun ends.
  base::Status joinVerbs();
  void watchCommandJob(std::shared_ptr<corejob::Job> job, std::shared_ptr<commandGroup> group,
                       std::shared_ptr<corejob::outputSink> sink, workFolder wf, commandEnd facts,
                       std::shared_ptr<std::string> write_problem);
  // Moves a level-0 job's run folders out of its copy, re-pointing the
  // outcome's trace paths, then releases the copy.
  void endCommandJob(corejob::JobOutcome& out, const corejob::Job& job, const workFolder& wf);
  void stopJobGroups(const std::vector<commandJob>& jobs, ShutdownReport& report);
  template <class Result, class Params>
  base::Result<Result> callTyped(const base::Context& ctx, std::string_view verb, const Params& params);
  struct heldNote {
    coreProcess* proc = nullptr;
    std::string jobId;
    std::string verb;
    int64_t weight = 0;
    std::function<void(const std::shared_ptr<corejob::Job>&)> deliver;
  };
  // On the reading thread; a step note's params may be taken from `note`.
  void onNotification(coreProcess* p, coreproto::Wire& note);
  // deliver becomes a held note's function only when the note is held; a
  // found job gets it on the process's lane.
  template <class Deliver>
  void route(coreProcess* p, const std::string& job_id, const std::string& verb, int64_t weight, Deliver&& deliver);
  // The job a note of this id and verb goes to now, under both locks; none
  // when it would be held or dropped.
  std::shared_ptr<corejob::Job> routedJob(coreProcess* p, const std::string& job_id, const std::string& verb);
  std::shared_ptr<corejob::Job> findJobLocked(coreProcess* p, const std::string& job_id, const std::string& verb);
  // On the lane's thread: step notes' params parsed into records for the job.
  void deliverSteps(coreProcess* p, corejob::Job& job, std::span<const deliveryLane::stepNote> notes);
  void logOnLane(coreProcess* p, std::string text);
  // drop_subscriber stops the events of a job registered after its caller gave up.
  base::Status startJobLevel2(const base::Context& ctx, const std::shared_ptr<corejob::Job>& job,
                              std::function<void()> drop_subscriber);
  base::Status finishJobStart(const std::shared_ptr<coreProcess>& p, const std::shared_ptr<corejob::Job>& job,
                              std::function<void()> release, const std::string& job_id,
                              const std::optional<base::Error>& err, bool late,
                              const std::function<void()>& drop_subscriber);

  Supervisor* sup_;
  const coreproc::Core core_;
  const corehost::Project project_;
  std::string key_;
  std::unique_ptr<corejob::rotatingLog> log_;
  base::Chan<int> start_sem_{1};
  std::optional<base::Signal> predecessor_;
  base::Context shutdown_ctx_;
  base::CancelFunc stop_;

  std::mutex mu_;
  std::shared_ptr<coreProcess> proc_;
  bool stopped_ = false;
  bool starting_ = false;
  int64_t starts_ = 0, crashes_ = 0, restarts_ = 0, consecutive_ = 0;
  std::optional<Clock::time_point> not_before_;
  std::optional<base::Signal> restart_timer_;  // raised to cancel the pending restart
  std::string last_exit_, last_error_;
  bool gave_up_ = false;
  std::optional<base::Error> permanent_;
  std::string permanent_for_;
  int64_t stdout_junk_ = 0;
  std::string stdout_sample_;
  int64_t stdout_logged_ = 0;
  int64_t verbs_ = 0;  // level-1 verb runs in flight, which shutdown waits for
  std::condition_variable verbs_cv_;

  std::mutex route_mu_;  // taken before mu_
  std::map<std::string, runningJob> jobs_;
  std::map<const corejob::Job*, commandJob> cmd_jobs_;
  bool jobs_taken_ = false;  // the shutdown has collected the command jobs
  int64_t job_starts_ = 0;
  std::deque<heldNote> buffered_;
  int64_t buffered_bytes_ = 0;

  taskSet tasks_;
};

class Supervisor {
 public:
  explicit Supervisor(Options opts);
  // Shuts down what is still running, then joins every task.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  const Options& options() const { return opts_; }
  base::Result<std::shared_ptr<corehost::Session>> Session(const coreproc::Core& core, corehost::Project project);
  std::vector<ShutdownReport> Shutdown(const base::Context& ctx);
  // Asks the pruner to look at the core's copies, keeping commit.
  void requestPrune(std::string_view core, std::string_view commit);

 private:
  struct retiree {
    base::CancelFunc stop;
    base::Signal done;
    std::shared_ptr<ShutdownReport> report;
  };
  base::Signal retire(std::shared_ptr<corehost::Session> s);

  Options opts_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<corehost::Session>> sessions_;
  bool stopped_ = false;
  std::list<std::shared_ptr<retiree>> retiring_;
  std::unique_ptr<copies::copyPruner> pruner_;
  taskSet tasks_;
};

}  // namespace tandrel::corehost
