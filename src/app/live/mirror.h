// Walking an app by hand on a device of the project's stack core: the
// per-project mirror view (the state the panel draws and the current mirror
// run), the run that drives the core's capture job and follows its trace,
// the device's frames with their content-named picture cache, and the
// presses, typing and keys sent back one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/capture/capture.h"
#include "app/capture/capture_question.h"
#include "app/live/live_display.h"
#include "app/live/live_origin.h"
#include "app/root/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "corehost/host.h"
#include "corejob/job.h"
#include "coreproto/messages.h"
#include "model/capture.h"
#include "model/geometry.h"
#include "model/uitree.h"

namespace tandrel::app {

class Project;

// The newest device frame as the model keeps it; never changed once made.
struct MirrorFrame {
  bool TextSafeOnly = false;
  int64_t Seq = 0;
  std::string Image;  // the picture's copy in the cache folder
  std::string SHA;    // as the core reported it
  int64_t W = 0, H = 0;
  int64_t InputW = 0, InputH = 0;  // 0: W and H
  std::shared_ptr<const model::UITree> Tree;
  std::string Step;
  std::string Nav;
};

// The element under a point of a mirror frame.
struct MirrorHit {
  double X = 0, Y = 0;
  int64_t Frame = 0;  // the pressed frame's Seq; 0 without a frame
  std::string FrameSHA;
  bool Found = false;
  std::string Role, Label, ID, Name;
  model::Rect Bounds;
  std::vector<std::string> Path;  // node names from the root down, empty ones too
  Duration Took{};

  // The element in words, "nothing there" when none was found.
  std::string Describe() const;
  // The element as a recorded action target; none when none was found.
  std::optional<model::ActionTarget> Target() const;
};

// One input the device took.
struct MirrorTiming {
  std::string Step;
  model::ActionKind Kind;
  std::string Element;
  int64_t HitNanos = 0;
  int64_t RoundMs = 0;
  int64_t ShownMs = 0;
  int64_t ForwardMs = 0;
  int64_t SettleMs = 0;
  bool Settled = false;
  bool operator==(const MirrorTiming&) const = default;
};
TANDREL_JSON_DECLARE(MirrorTiming);

// What the walk-by-hand panel draws; UI thread only.
struct MirrorState {
  bool Preview = false;
  std::shared_ptr<const LiveOrigin> Live;  // a live session's or preview's origin
  bool LiveReady = false;
  std::string RunID;
  bool Open = false;
  std::shared_ptr<const CaptureQuestion> Question;
  bool Asking = false;
  bool Running = false;
  std::string JobID;
  std::string Phase;
  std::string Message;
  bool Ready = false;
  bool coreReady = false;
  std::shared_ptr<const MirrorFrame> Frame;
  std::optional<MirrorHit> Pressed;
  bool Sending = false;
  int64_t Steps = 0;
  std::vector<MirrorTiming> Timings;
  std::string Outcome;
  std::string Err;
  std::vector<std::string> Log;  // the last 40 lines of the core
  WallTime Started{};
  WallTime Ended{};
};

// One input for the device.
struct MirrorInput {
  model::ActionKind Kind;
  MirrorHit Hit;
  std::optional<model::Point> To;
  int64_t DurationMs = 0;
  std::string Text;
  bool Safe = false;
  std::string Key;
  std::string DeviceType;
  WallTime Pressed{};
};

// One launched run, shared by the UI thread and its workers. Its workers are
// its own: the launch worker joins them all before the run's end is posted.
class mirrorRun {
 public:
  mirrorRun(std::string target, bool preview, std::string commit, base::Context ctx, base::CancelFunc cancel)
      : target(std::move(target)),
        preview(preview),
        commit(std::move(commit)),
        ctx(std::move(ctx)),
        cancel(std::move(cancel)) {}
  ~mirrorRun();
  mirrorRun(const mirrorRun&) = delete;
  mirrorRun& operator=(const mirrorRun&) = delete;

  // Starts fn on a worker of the run; false once the run has been joined.
  bool go(std::function<void()> fn);
  // Joins every worker; later go calls start nothing.
  void joinAll();
  // Cancels the job (60 s) when it has started, else the run's context.
  void stop();

  const std::string target;  // may be empty: the core's first mirror target
  const bool preview;
  const std::string commit;
  std::mutex mu;  // guards session, job and runDir
  std::shared_ptr<corehost::Session> session;
  std::shared_ptr<corejob::Job> job;
  std::string runDir;
  const base::Context ctx;  // the run's, a child of the project's
  const base::CancelFunc cancel;
  std::atomic<bool> stopped{false};
  std::mutex sent;    // held while one input is on its way
  WallTime shown{};   // UI thread: the first changed picture after the last input
  std::shared_ptr<reloadThrottle> reloads;  // the trace's batches, 2 s apart
  // Live sessions: the origin, set before the run's workers start; the
  // display, made on the UI thread by the first ready frame and used there.
  std::shared_ptr<const LiveOrigin> origin;
  std::shared_ptr<LiveDisplay> display;

 private:
  std::mutex workersMu_;
  bool joined_ = false;
  std::vector<std::jthread> workers_;
};

// The live preview of selected screens (preview.cpp); UI thread. Every
// selection and pre-emption raises gen, and a plan applies only in the
// generation it was made in.
struct previewState {
  uint64_t gen = 0;
  std::unique_ptr<Timer> dwell;  // from a selection to planning its preview
  std::unique_ptr<Timer> idle;   // from the last touch to the preview's end
  bool busy = false;             // a plan or a jump is under way
  std::optional<MapFrame> again;  // the latest frame waiting for the plan, jump or start
  std::string target;             // the canvas frame id of the plan under way
  std::map<std::string, std::string> reasons;  // why a screen shows no preview, by canvas frame id
  std::vector<std::function<void()>> after;    // run once the preview's mirror run has ended
};

// One project's mirror view: its contents belong to the UI thread.
struct mirrorView {
  MirrorState state;
  previewState preview;
  std::shared_ptr<mirrorRun> run;
  uint64_t ask = 0;
  base::CancelFunc cancelAsk;
  // Cancels the pending question; a new context of ctx and the new number.
  std::pair<base::Context, uint64_t> prepareAsk(const base::Context& ctx);
};

// The application-wide table of views; its mutex guards the table alone.
struct mirrorViews {
  std::mutex mu;
  std::map<const Project*, std::shared_ptr<mirrorView>> views;
};
mirrorViews& theMirrorViews();

// The view (made on first use), the state, and the seams the rest of the
// model asks.
mirrorView& mv(Project& p);
bool mirrorRunning(const Project& p);
void releaseMirror(Project& p);
MirrorState& Mirror(Project& p);

// The walk-by-hand panel's operations; UI thread.
void OpenMirror(Project& p);
void CloseMirror(Project& p);
void StartMirror(Project& p, std::shared_ptr<const CaptureQuestion> q);
void StopMirror(Project& p);
void launchMirror(Project& p, std::shared_ptr<const CaptureQuestion> q, bool preview);
MirrorHit HitMirror(Project& p, double x, double y);
void SendMirror(Project& p, const MirrorInput& in);

// The run's worker and its parts. Workers take the run by reference: it
// outlives them, since it joins them; posts compare it by address only while
// the view still holds it.
std::pair<std::string, base::Status> runMirror(Project& p, const base::Context& ctx, mirrorRun& run,
                                               const coreproc::Core* core, const std::string& commit);
base::Result<std::string> mirrorTarget(const base::Context& ctx, corehost::Session& session,
                                       std::string_view wanted);
coreproto::StringMap mirrorOptions(const mirrorRun& run);
corejob::Subscriber mirrorEvents(Project& p, const mirrorRun& run);
base::Signal watchMirrorJob(Project& p, const base::Context& ctx, mirrorRun& run);
base::Status followMirrorTrace(Project& p, const base::Context& ctx, mirrorRun& run, const std::string& folder,
                               const base::Signal& done);
std::string mirrorRunID(const std::string& folder);
base::Status mirrorFailure(base::Status err, const corejob::JobOutcome& out);
std::string mirrorEndErr(const base::Status& err, bool stopped);
// Changes the state through a post applied only while the project is open
// and run is still its mirror run.
void updateMirror(Project& p, const mirrorRun& run, std::function<void(MirrorState&)> change);

// Frames: the long-poll follower, a landing, the picture cache and the tree.
inline constexpr int64_t kMirrorImageLimit = 32 << 20;
inline constexpr int64_t kMirrorTreeLimit = int64_t{128} << 20;
inline constexpr size_t kMirrorCopies = 32;
void followMirror(Project& p, const base::Context& ctx, mirrorRun& run, const base::Signal& done);
// False when the answer's picture was refused.
bool landMirrorFrame(Project& p, mirrorRun& run, const coreproto::MirrorFrame& f);
// The frame a landing shows, when the answer's picture could be copied; else
// why it was refused, in refused (may be null), when it named one.
std::shared_ptr<const MirrorFrame> makeMirrorFrame(const std::string& run_dir, const coreproto::MirrorFrame& f,
                                                   std::string* refused = nullptr);
// The cache folder "mirror".
std::string mirrorCache();
base::Result<std::string> copyMirrorImage(const std::string& run_dir, std::string_view rel);
void pruneMirrorCopies(const std::string& folder);
base::Result<model::UITree> readMirrorTree(const std::string& run_dir, std::string_view rel);

// Hits and input.
bool interactiveRole(std::string_view role);
MirrorHit ResolveMirrorHit(const model::UITree* tree, double x, double y);
std::string innerLabel(const model::TreeNode& node);
// The request, and the refusal text (empty when the input may go).
std::pair<coreproto::MirrorInputParams, std::string> mirrorParams(const mirrorView& v, const MirrorInput& in);
inline constexpr int64_t kFrameGone = -32004;

// Live sessions: a mirror run carrying the origin of a captured frame, its
// screen drawn from the run's live display. UI thread.
void OpenLive(Project& p, std::optional<std::map<std::string, std::string>> options, MapFrame frame);
// Makes the run's display and starts it, once per run; never for a stopped run.
void startLiveDisplay(Project& p, mirrorRun& run);
LiveFrame TakeLiveFrame(Project& p);
void ReleaseLiveFrame(Project& p, LiveFrame f);
// Queued; false when refused (the two typing refusals say why in Err).
bool SendLive(Project& p, coreproto::DisplayInput in);
// done is always called on the UI thread.
void CopyLive(Project& p, bool cut, std::function<void(std::string, base::Status)> done);
bool LatestLiveFrame(Project& p, MapFrame& out);

}  // namespace tandrel::app
