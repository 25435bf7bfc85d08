// Where a live session starts: the origin derived from a captured frame, the
// recorded steps replayed up to it, the reasons a frame cannot go live, and
// the core target that runs the session.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/map.h"
#include "base/context.h"
#include "base/result.h"
#include "coreproto/messages.h"
#include "model/capture.h"

namespace tandrel::store {
class Store;
struct ProjectView;
}
namespace tandrel::coreproc {
struct Core;
}

namespace tandrel::app {

struct CaptureQuestion;
struct CaptureTarget;
struct ProjectDoctor;
class Project;

// One per live or preview session; never changed once it starts, but for
// Target, which a preview sets before use.
struct LiveOrigin {
  std::string CanvasID;
  std::string FrameID;
  std::string StepID;
  std::string RunID;
  std::string Platform;
  std::string Seed;
  std::string Locale;
  std::string Commit;
  std::string Target;
  bool Restored = false;
  std::string Message;
  // The mirror job's options; never stored or exported.
  std::map<std::string, std::string> options;
};

inline constexpr size_t kMaxReplayInputs = 128;
inline constexpr std::string_view kLiveRestored = "Live · restored from this step";

// The frame's step's journey; none when the frame has no step or the step none.
base::Result<std::optional<model::Journey>> frameJourney(const base::Context& ctx, store::Store& store,
                                                         const model::Frame& frame);

// One action as a replay input: none for actions that replay as nothing;
// an error when the action cannot be replayed.
base::Result<std::optional<coreproto::MirrorInputParams>> replayInput(const model::Action& action);
// One step as a replay input, its point scaled to its before-picture.
base::Result<std::optional<coreproto::MirrorInputParams>> replayStep(const base::Context& ctx,
                                                                     store::Store& store,
                                                                     const model::Step& step, bool first);

struct liveReplayed {
  std::vector<coreproto::MirrorInputParams> inputs;
  std::string nav;
};
// The inputs that bring a fresh device to the frame; none when the steps
// cannot be replayed.
std::optional<liveReplayed> liveReplay(const base::Context& ctx, store::Store& store, const model::Frame& frame,
                                       const std::vector<model::Step>& steps);

// Why the frame cannot go live, as a problem; none when it can.
base::Status liveFrameProblem(const model::Frame& frame, const model::Run& run,
                              const std::optional<model::Journey>& journey);

// The origin of a live session on the map frame.
base::Result<LiveOrigin> liveOrigin(const base::Context& ctx, store::Store& store, const MapFrame& frame);

// The first half of starting Live on a worker: the frame's origin, with every
// caller option laid over a web origin's (a mobile origin keeps its own).
base::Result<LiveOrigin> openLiveOrigin(const base::Context& ctx, store::Store& store, const MapFrame& frame,
                                        const std::optional<std::map<std::string, std::string>>& options);
// Whether the origin asks the display for input only (the core draws natively).
bool liveInputOnly(const LiveOrigin& o);

// The core target an origin of the platform runs on when it names none.
std::string liveTargetID(std::string_view platform, std::string_view renderer);

// Sets the question's target for the session and answers whether it is
// ready; a problem when the core offers no mirror target for it.
base::Result<bool> liveTarget(const Project& p, CaptureQuestion& q, std::string_view platform,
                              std::string_view target);
// The same with the describing of a target the manifest alone declares
// (the project's describeTargets) handed in.
using describeFunc = std::function<std::vector<CaptureTarget>(const coreproc::Core&,
                                                              const std::vector<coreproto::Target>&,
                                                              const ProjectDoctor&)>;
base::Result<bool> liveTarget(CaptureQuestion& q, std::string_view platform, std::string_view target,
                              const describeFunc& describe);

// What Live's availability looks at, gathered by the project on the UI thread.
struct liveAvailability {
  bool guest = false;
  const store::ProjectView* view = nullptr;  // the loaded view; none before the first load
  bool detecting = false;
  const coreproc::Core* core = nullptr;
};
// Empty when Live can start on the frame, else the sentence for the person.
std::string liveUnavailable(const liveAvailability& at, const MapFrame& frame);

}  // namespace tandrel::app
