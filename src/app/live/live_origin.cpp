// Live origins: a captured frame's run, journey and steps turned into the
// options of a mirror job that brings the frame back on a fresh device.
#include "app/live/live_origin.h"

#include "app/capture/capture_question.h"
#include "app/capture/capturing.h"
#include "app/live/live_screens.h"
#include "app/live/web_live.h"
#include "app/root/guest.h"
#include "app/root/pending.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "coreproc/discovery.h"
#include "store/capture/project_view.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"

namespace tandrel::app {

namespace {

// Replay stops at the first step that cannot be replayed; the session then
// starts from the scenario instead.
const base::Error errNotReplayable = base::Sentinel("not replayable");

// Builds a problem from its sentence alone, the other two fields left empty. Functions that return
// a Result take .error() from it.
base::Status problem(std::string_view words) { return base::Fail(Problem{std::string(words), "", ""}.Err()); }

bool capturedPhase(std::string_view phase) {
  return phase == model::kPhaseBefore || phase == model::kPhaseAfter || phase == model::kPhaseSettled;
}

// The run's own seed wins over the journey's. The result is empty when neither has one, which
// liveFrameProblem treats as having no scenario.
std::string seedOf(const model::Run& run, const std::optional<model::Journey>& journey) {
  if (!run.Facets.Seed.empty()) return run.Facets.Seed;
  return journey ? journey->Seed : "";
}

}  // namespace

// The renderer matters for Android only: "robolectric-4.11" gives android-host-mirror, while iOS
// with the same renderer still gives ios-mirror.
std::string liveTargetID(std::string_view platform, std::string_view renderer) {
  if (platform == "android" && renderer.starts_with("robolectric-")) return "android-host-mirror";
  return std::string(platform) + "-mirror";
}

// Answers the first reason that applies, so the order of the checks decides which sentence the
// person reads. It uses nothing but its arguments, which lets both liveOrigin and liveUnavailable
// share it.
base::Status liveFrameProblem(const model::Frame& frame, const model::Run& run,
                              const std::optional<model::Journey>& journey) {
  const std::string& platform = run.Facets.Platform;
  constexpr std::string_view phaseWords = "Select a screen captured before or after an action.";
  if (platform == "ios" || platform == "android") {
    if (run.DataSource != model::kDataFixture) return problem("Live requires a screen captured on fixture data.");
    // A mobile session needs a seed even when its steps replay: it goes into the job's options and
    // is the starting point when they don't.
    if (seedOf(run, journey).empty()) {
      if (run.Source == "crawler") {
        return problem("This capture didn't record its scenarios. Re-capture to start Live from these screens.");
      }
      return problem("This capture has no test scenario to start.");
    }
    if (!capturedPhase(frame.Phase)) return problem(phaseWords);
    return base::Ok();
  }
  if (platform == "web") {
    // Web accepts a local server besides fixture data and asks for no seed, since a web frame
    // replays a stored recipe.
    if (run.DataSource != model::kDataFixture && run.DataSource != model::kDataLocalCore) {
      return problem("Live requires a capture on fixture data or a local server.");
    }
    if (run.Core.ID != "rails" && run.Core.ID != "nextjs") return problem("Live isn't supported for this web project.");
    if (!capturedPhase(frame.Phase)) return problem(phaseWords);
    return base::Ok();
  }
  return problem("Select a captured web, iOS, or Android screen.");
}

// Keeps "there is no journey" apart from "the journey could not be read": the first is an empty
// optional, the second an error. The store's error is wrapped with %w, so liveOrigin can still
// recognise ErrNotFound.
base::Result<std::optional<model::Journey>> frameJourney(const base::Context& ctx, store::Store& store,
                                                         const model::Frame& frame) {
  if (frame.StepID.empty()) return std::optional<model::Journey>{};
  auto step = store::GetStep(ctx, store, frame.StepID);
  if (!step) return base::Fail(base::Errorf("read the frame's step: %w", step.error()));
  if (step->JourneyID.empty()) return std::optional<model::Journey>{};
  auto journey = store::GetJourney(ctx, store, step->JourneyID);
  if (!journey) return base::Fail(base::Errorf("read the frame's journey: %w", journey.error()));
  return std::optional<model::Journey>(std::move(*journey));
}

// Has three outcomes: an input, an empty optional for idle, assert and launch, and
// errNotReplayable for the rest. A point is still in picture pixels here; replayStep scales it.
base::Result<std::optional<coreproto::MirrorInputParams>> replayInput(const model::Action& action) {
  using Input = std::optional<coreproto::MirrorInputParams>;
  coreproto::MirrorInputParams in;
  in.Kind = action.Kind;
  in.Target = action.Target;
  const std::string& kind = action.Kind;
  if (kind == model::kActionTap || kind == model::kActionLongPress) {
    if (!action.Input || !action.Input->Point) return base::Fail(errNotReplayable);
    in.Point = action.Input->Point;
    in.DurationMs = action.Input->DurationMs;
    return Input(std::move(in));
  }
  if (kind == model::kActionBack) return Input(std::move(in));
  if (kind == model::kActionType) {
    // Redacted text is not what was typed, so replaying it would lead to a different state; the
    // step is refused instead.
    if (!action.Input || action.Input->Text.empty() || action.Input->TextRedacted) {
      return base::Fail(errNotReplayable);
    }
    in.Text = action.Input->Text;
    in.Safe = true;
    return Input(std::move(in));
  }
  if (kind == model::kActionIdle || kind == model::kActionAssert || kind == model::kActionLaunch) return Input{};
  return base::Fail(errNotReplayable);
}

base::Result<std::optional<coreproto::MirrorInputParams>> replayStep(const base::Context& ctx,
                                                                     store::Store& store,
                                                                     const model::Step& step, bool first) {
  using Input = std::optional<coreproto::MirrorInputParams>;
  // A step without an action changes nothing, so it adds no input and does not stop the replay.
  if (step.ActionID.empty()) return Input{};
  model::Action action = TRY(store::GetAction(ctx, store, step.ActionID));
  // The app starts afresh for a session; a later launch would restart it mid-way.
  if (action.Kind == model::kActionLaunch && !first) return base::Fail(errNotReplayable);
  Input in = TRY(replayInput(action));
  // Returns before the picture checks, so a first launch or an idle step needs no before-picture.
  if (!in) return Input{};
  // From here on the step has an input, and even back or typed text needs a before-picture
  // although neither has a point to scale.
  if (step.FrameBeforeID.empty()) return base::Fail(errNotReplayable);
  auto before = store::GetFrame(ctx, store, step.FrameBeforeID);
  // The size checks also keep the divisions below from dividing by zero.
  if (!before || !before->Image || before->Image->W <= 0 || before->Image->H <= 0) {
    return base::Fail(errNotReplayable);
  }
  // Points become fractions of the picture, independent of the device's size: (540, 1170) on 1080
  // × 2340 becomes (0.5, 0.5).
  if (in->Point) {
    in->Point->X /= static_cast<double>(before->Image->W);
    in->Point->Y /= static_cast<double>(before->Image->H);
  }
  return in;
}

// Walks the steps in the order given and stops at the frame's own step. One step that cannot be
// replayed fails the whole walk, and so does a frame whose step is not in the list.
std::optional<liveReplayed> liveReplay(const base::Context& ctx, store::Store& store, const model::Frame& frame,
                                       const std::vector<model::Step>& steps) {
  liveReplayed out;
  for (size_t i = 0; i < steps.size(); ++i) {
    const model::Step& step = steps[i];
    const bool last = step.ID == frame.StepID;
    // A before-frame shows the screen ahead of the step's action, so that action is left out and
    // the earlier navigation is taken.
    if (last && frame.Phase == model::kPhaseBefore) {
      out.nav = step.NavBefore;
      return out;
    }
    auto in = replayStep(ctx, store, step, i == 0);
    if (!in) return std::nullopt;
    if (*in) out.inputs.push_back(std::move(**in));
    // Checked after adding, so exactly 128 inputs pass and the 129th fails. Steps that replay as
    // nothing don't count.
    if (out.inputs.size() > kMaxReplayInputs) return std::nullopt;
    if (last) {
      out.nav = step.NavAfter;
      return out;
    }
  }
  return std::nullopt;
}

base::Result<LiveOrigin> liveOrigin(const base::Context& ctx, store::Store& store, const MapFrame& mf) {
  // 1. Only captured frames.
  if (mf.FrameID.empty() || mf.Card) return base::Fail(problem("Choose a captured mobile screen.").error());
  // 2. The frame and its run.
  model::Frame frame = TRY(store::GetFrame(ctx, store, mf.FrameID));
  model::Run run = TRY(store::GetRun(ctx, store, frame.RunID));
  // 3. Web frames replay their recipe instead.
  if (run.Facets.Platform == "web") return webLiveOrigin(ctx, store, mf, frame, run);
  // 4. The journey, falling back to the map frame's for typed crawls.
  auto journey = frameJourney(ctx, store, frame);
  // A typed crawl's step may name a journey the store doesn't hold; the map frame's journey then
  // takes its place. Any other error, or another kind of run, fails below.
  if (!journey && base::Is(journey.error(), store::ErrNotFound) && run.Source == "typed-crawl" && !mf.Journey.empty()) {
    auto named = store::GetJourney(ctx, store, mf.Journey);
    if (!named) return base::Fail(named.error());
    journey = std::optional<model::Journey>(std::move(*named));
  }
  if (!journey) return base::Fail(journey.error());
  // 5. Whether it can go live.
  TRY_STATUS(liveFrameProblem(frame, run, *journey));
  // 6. The origin.
  LiveOrigin o;
  o.CanvasID = mf.ID;
  o.FrameID = frame.ID;
  o.StepID = frame.StepID;
  o.RunID = run.ID;
  o.Platform = run.Facets.Platform;
  o.Seed = seedOf(run, *journey);
  o.Locale = run.Facets.Locale.empty() ? "en" : run.Facets.Locale;
  o.Commit = run.Commit;
  o.Target = liveTargetID(o.Platform, run.Facets.Renderer);
  o.options = {{"seed", o.Seed}, {"lang", o.Locale}, {"originFrame", frame.ID}, {"originStep", frame.StepID}};
  // 7. The steps to replay.
  const std::string used = *journey ? (*journey)->ID : "";
  store::StepFilter filter{run.ID, ""};
  // A run with its own seed lists all of its steps. A run without one, or a typed crawl, is
  // narrowed to the journey in use.
  if (run.Facets.Seed.empty() || run.Source == "typed-crawl") filter.JourneyID = used;
  std::vector<model::Step> steps = TRY(store::ListSteps(ctx, store, filter));
  // Second try for a typed crawl whose first listing came back empty, made only when the map frame
  // names a different journey.
  if (run.Source == "typed-crawl" && steps.empty() && !mf.Journey.empty() && mf.Journey != used) {
    steps = TRY(store::ListSteps(ctx, store, store::StepFilter{run.ID, mf.Journey}));
  }
  // 8. Restored when every step up to the frame replays.
  if (std::optional<liveReplayed> replayed = liveReplay(ctx, store, frame, steps)) {
    // An empty list of inputs is encoded as null, not [], as happens for the before-frame of the
    // first step.
    std::string inputs = TRY(base::ToJson(replayed->inputs));
    o.Restored = true;
    o.Message = std::string(kLiveRestored);
    o.options["restore"] = std::move(inputs);
    // The key is set even for crawler runs, with an empty value; it is missing only when nothing
    // is restored.
    o.options["restoreNav"] = run.Source == "crawler" ? "" : replayed->nav;
  } else {
    // Failing to replay is no error: the origin is still returned, with Restored false and no
    // restore options.
    o.Message = "Live scenario · starts from " + o.Seed + "; the captured state cannot be replayed";
  }
  return o;
}

base::Result<LiveOrigin> openLiveOrigin(const base::Context& ctx, store::Store& store, const MapFrame& frame,
                                        const std::optional<std::map<std::string, std::string>>& options) {
  LiveOrigin o = TRY(liveOrigin(ctx, store, frame));
  if (o.Platform == "web" && options) {
    // On an equal key the caller's value replaces the origin's.
    for (const auto& [k, v] : *options) o.options[k] = v;
  }
  return o;
}

bool liveInputOnly(const LiveOrigin& o) {
  auto it = o.options.find("liveRenderer");
  return it != o.options.end() && it->second == "cef";
}

// Gives the first reason that applies, working from the loaded view without reading the store. Its
// checks run from the person's access, through the frame, run and data, to the project's core.
std::string liveUnavailable(const liveAvailability& at, const MapFrame& mf) {
  if (at.guest) return std::string(kLocalOnly);
  if (mf.FrameID.empty() || mf.Card || !at.view) return "Select a captured web, iOS, or Android screen.";
  // An entry may exist and still hold a null pointer, so both are checked before the frame is
  // used.
  auto fit = at.view->Frames.find(mf.FrameID);
  if (fit == at.view->Frames.end() || !fit->second) return "This capture is no longer available. Select another screen.";
  const model::Frame& frame = *fit->second;
  const model::Run* run = nullptr;
  for (const model::Run& r : at.view->Runs) {
    if (r.ID == frame.RunID) run = &r;
  }
  if (!run) return "This capture has no recorded run to replay.";
  // Here the journey comes from the map frame, not from the frame's step as in liveOrigin. It
  // serves only as a second source for the seed.
  std::optional<model::Journey> journey;
  for (const store::JourneyView& j : at.view->Journeys) {
    if (!mf.Journey.empty() && j.ID == mf.Journey) journey = static_cast<const model::Journey&>(j);
  }
  if (base::Status p = liveFrameProblem(frame, *run, journey); !p) return PlainError(p);
  // Asked before the core is looked at, so a core not yet found during detection doesn't read as
  // Live being unavailable.
  if (at.detecting) return "Detecting project setup…";
  if (!at.core || !at.core->Manifest) return "Live isn't available for this project.";
  const std::string id = liveTargetID(run->Facets.Platform, run->Facets.Renderer);
  for (const coreproc::Target& t : at.core->Manifest->Targets) {
    if (t.ID == id) return "";
  }
  return "Live isn't supported for " + PlatformMark(run->Facets.Platform) + " in this project.";
}

std::string LiveScreens::LiveUnavailable(const MapFrame& frame) const {
  const app::Snapshot snap = p_.Snapshot();  // keeps the view alive while it is read
  return liveUnavailable(liveAvailability{isGuest(p_), snap.View.get(), p_.Detecting, p_.Core}, frame);
}

// Binds the project's describeTargets to the overload below, which holds the logic and can run
// without a project.
base::Result<bool> liveTarget(const Project& p, CaptureQuestion& q, std::string_view platform,
                              std::string_view target) {
  return liveTarget(q, platform, target,
                    [&p](const coreproc::Core& core, const std::vector<coreproto::Target>& targets,
                         const ProjectDoctor& tools) { return p.capturing().describeTargets(core, targets, tools); });
}

// The result separates a target that isn't ready (false) from one that doesn't exist (a problem).
// The question is changed along the way: Target even on failure, Tools and perhaps Targets on
// success.
base::Result<bool> liveTarget(CaptureQuestion& q, std::string_view platform, std::string_view target,
                              const describeFunc& describe) {
  // 1. The target id.
  const std::string id = target.empty() ? std::string(platform) + "-mirror" : std::string(target);
  q.Target = id;
  // 2. Among the question's targets; one that is no mirror target offers no session.
  const auto listed = std::find_if(q.Targets.begin(), q.Targets.end(), [&](const CaptureTarget& t) { return t.ID == id; });
  if (listed != q.Targets.end() && listed->Mirror) {
    q.Tools = listed->Tools;
    return listed->Ready;
  }
  // 3. Declared by the core's manifest only.
  if (listed == q.Targets.end() && q.core && q.core->Manifest) {
    for (const coreproc::Target& t : q.core->Manifest->Targets) {
      if (t.ID != id) continue;
      std::vector<CaptureTarget> described =
          describe(*q.core, {coreproto::Target{id, "", std::string(platform), "mirror"}}, q.Tools);
      if (described.empty()) break;
      // Adding to the vector may invalidate listed, which is not used after this point.
      q.Targets.push_back(described.front());
      q.Tools = described.front().Tools;
      return described.front().Ready;
    }
  }
  // 4. No live session here.
  return base::Fail(problem(base::Sprintf("This core offers no live session for %s.", platform)).error());
}

}  // namespace tandrel::app
