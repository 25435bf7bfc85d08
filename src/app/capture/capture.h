// One running capture: what it runs (captureSpec), its shared record
// (captureRun, with the staged stop of the core's job), the capture pass that
// removes what it replaced, the run lander that gets run folders into the
// store while the job runs, and the reload throttle. The Project operations
// that drive them are declared in project.h and defined in capture*.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/capture/capture_state.h"
#include "app/capture/discovery.h"
#include "app/capture/map_routes.h"
#include "app/root/clock.h"
#include "app/root/project_settings.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "corejob/job.h"
#include "coreproto/messages.h"
#include "devices/devices.h"
#include "ingest/run.h"
#include "store/capture/drop.h"

namespace tandrel::app {

class Project;

// The staged stop: the quiet span after which a core that was asked to stop
// is signalled, and how often the silence is checked.
struct StopTimes {
  Duration Quiet = std::chrono::seconds(60);
  Duration Check = std::chrono::seconds(1);
};

// What one capture runs; the UI thread builds it, the driver takes a copy.
struct captureSpec {
  std::string Target;
  std::string Journey;
  std::optional<std::map<std::string, std::string>> Options;
  std::string Walk;
  bool Whole = false;
  int64_t Journeys = 0;
  std::vector<devices::Device> Devices;
  std::optional<coreproto::CapturePlan> Read;
  coreproto::JobParams ReadParams;
  std::optional<coreproto::Way> Way;
};

// Runs, failed runs, steps and journeys landed.
struct tally {
  int64_t runs = 0, failed = 0, steps = 0, journeys = 0;
};

// One running capture, shared by the UI thread and the capture's threads.
class captureRun {
 public:
  captureRun(Clock& clock, base::CancelFunc cancel, StopTimes times)
      : cancelFn(std::move(cancel)), clock_(clock), times_(times) {}
  ~captureRun();
  captureRun(const captureRun&) = delete;
  captureRun& operator=(const captureRun&) = delete;

  // A sign of life of the core: now, in Unix nanoseconds.
  void hear();
  // Once: stops the job when there is one, then cancels the context.
  void cancel();
  // Once per capture: starts the stopper thread with the job.
  void stopJob(std::shared_ptr<corejob::Job> job);
  // The staged stop, on the stopper thread.
  void stop(const std::shared_ptr<corejob::Job>& job);

  base::Once cancelOnce, stopOnce;
  base::CancelFunc cancelFn;
  base::Signal done;
  std::mutex mu;  // guards job, landed and failedRuns
  std::shared_ptr<corejob::Job> job;
  std::atomic<int64_t> heard{0};
  std::atomic<int64_t> quietChecks{0};  // silence checks of the staged stop made so far
  std::optional<MapRoutes> mapRoutes;
  std::shared_ptr<const Discovery> discovery;
  std::optional<CaptureLog> failLog;
  tally landed;
  std::vector<FailedRun> failedRuns;
  // How a job is asked to stop; the core host's Cancel of the job's session.
  std::function<base::Status(const base::Context&, const std::shared_ptr<corejob::Job>&)> cancelJob;

 private:
  Clock& clock_;
  StopTimes times_;
  std::jthread stopper_;
};

// One job's tie to the store's state before it.
class capturePass {
 public:
  capturePass(Project& p, std::string commit, int64_t mark, bool whole)
      : p_(p), commit_(std::move(commit)), mark_(mark), whole_(whole) {}
  ~capturePass();
  capturePass(const capturePass&) = delete;
  capturePass& operator=(const capturePass&) = delete;

  void landed();
  void end(const base::Context& ctx);
  void drop(const base::Context& ctx);

  std::string device;
  int64_t mark() const { return mark_; }

 private:
  void first();
  Project& p_;
  const std::string commit_;
  const int64_t mark_;
  const bool whole_;
  base::Once first_;
  base::Signal early_;
  std::mutex mu_;
  store::Dropped dropped_;
  std::jthread remover_;
};

// At most one reload per interval, with one pending timer; UI thread only.
struct reloadThrottle : std::enable_shared_from_this<reloadThrottle> {
  Duration every{std::chrono::seconds(15)};
  WallTime last{};
  bool pending = false;
  std::unique_ptr<Timer> timer;
  // What a due reload does; empty: the project's reload (tests count them).
  std::function<void(Project&)> reload;
  void soon(Project& p);
  void fire(Project& p);
};

// The landing state of one device job.
class runLander {
 public:
  runLander(Project& p, capturePass* pass, std::string out_dir, base::Signal exited, tally base,
            std::vector<FailedRun> base_failed);

  bool claim(const std::string& folder);
  base::Status land(const base::Context& ctx, const std::string& folder);
  void count(const ingest::Result& r);
  int64_t steps();
  tally landed();
  std::vector<FailedRun> allFailed();
  base::Status failed();
  void watch(const base::Context& ctx);

  // Shared with the live follow's progress, which posts through it.
  std::shared_ptr<reloadThrottle> reloads = std::make_shared<reloadThrottle>();

 private:
  std::vector<FailedRun> allFailedLocked() const;
  Project& p_;
  capturePass* pass_;
  const std::string outDir_;
  base::Signal exited_;
  std::mutex mu_;
  std::set<std::string> taken_;
  base::Status err_;
  tally n_;
  std::vector<FailedRun> failedRuns_;
  const tally base_;
  const std::vector<FailedRun> baseFailed_;
};

// The status a project opens with when its last capture left the map partial.
CaptureState partialStatus(const MapPartial& mp);
// RFC 3339 local time with its offset, and back (the zero time when unreadable).
std::string stampOf(WallTime t);
WallTime parseStamp(std::string_view s);

// A device being captured and its place among the capture's devices.
struct deviceRun {
  devices::Device device;
  int64_t at = 1;
  int64_t of = 1;
  double share(double x) const { return of < 2 ? x : (x + static_cast<double>(at) - 1) / static_cast<double>(of); }
};
// share of no device run.
inline double shareOf(const deviceRun* d, double x) { return d ? d->share(x) : x; }

// The job's options for one device: the five device keys replaced.
std::map<std::string, std::string> withDevice(const std::optional<std::map<std::string, std::string>>& options,
                                              const devices::Device& device);
// What a capture's drop replaced, for the log: "1 run, 2 walks and 1 journey".
std::string replacedWords(int64_t runs, int64_t walks, int64_t journeys);
// The one-line reason of an ingest result that did not pass.
std::string failedRunReason(const ingest::Result& r);
// Sub-folders whose trace.ndjson has ended, in name order.
std::vector<std::string> endedRuns(const std::string& folder);
// A regular file itself (links not followed).
bool isFile(const std::string& path);
// The first run folder with a trace: the folder itself or a direct
// sub-folder, checked every 150 ms on the clock until the job has ended.
inline const base::Error ErrNoTrace = base::Sentinel("the core ended without writing a trace");
base::Result<std::string> waitForTrace(const base::Context& ctx, Clock& clock, const std::string& folder,
                                       const base::Signal& exited);
// The error a device reports.
base::Status endErr(base::Status err, std::string_view commit, const corejob::JobOutcome& out);
// The line for a failed device, with its level.
std::pair<std::string, std::string> failedLine(std::string_view outcome, const base::Status& err, const tally& added,
                                               std::string_view device, int64_t devices);

}  // namespace tandrel::app
