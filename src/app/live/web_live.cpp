// The web live origin: the newest web replay recipe of the frame's step,
// checked against its capture and handed to the core whole.
#include "app/live/web_live.h"

#include "app/root/problem.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "store/blobs.h"
#include "store/capture/runs.h"

namespace tandrel::app {

// The keys of a recipe this side reads; the core reads the rest.
struct webReplayPlan {
  std::string Schema;
  std::string Core;
  std::string Commit;
  bool Replayable = false;
};
// Binds the four fields to their JSON keys for FromJson.
TANDREL_JSON_DEFINE(webReplayPlan, (Schema, "schema"), (Core, "core"), (Commit, "commit"),
                    (Replayable, "replayable"));

namespace {

constexpr std::string_view kTooLarge = "The web replay recipe is missing or too large. Capture the journey again.";

base::Error liveProblem(std::string_view words) { return Problem{std::string(words), "", ""}.Err(); }

}  // namespace

base::Status checkWebReplayPlan(std::string_view recipe, const model::Run& run) {
  // The size is checked before any parsing. A recipe of exactly 1 << 20 bytes, 1048576, still
  // passes, and an empty one gets the same words as one too large.
  if (recipe.empty() || recipe.size() > kMaxWebReplayPlan) return base::Fail(liveProblem(kTooLarge));
  // The last argument keeps the parser from throwing, so malformed text comes back as a value that
  // is no object and is caught by the next check.
  const base::JsonValue doc = base::JsonValue::parse(recipe, nullptr, false);
  webReplayPlan plan;
  if (!doc.is_object() || !base::FromJson(recipe, plan)) {
    return base::Fail(liveProblem("The web replay recipe is invalid. Capture the journey again."));
  }
  // Two schema names are accepted. The core and the commit must be the run's own, or the replay
  // would drive something other than what was captured.
  if ((plan.Schema != "tandrel.web-replay/1" && plan.Schema != "ostmere.web-replay/1") || plan.Core != run.Core.ID ||
      plan.Commit != run.Commit) {
    return base::Fail(liveProblem("The web replay recipe does not match this capture. Capture the journey again."));
  }
  // Replayable starts as false, so a recipe that never says true does not get through.
  if (!plan.Replayable) {
    return base::Fail(
        liveProblem("This capture includes input that cannot be replayed safely. Choose an earlier capture."));
  }
  return base::Ok();
}

base::Result<LiveOrigin> webLiveOrigin(const base::Context& ctx, store::Store& store, const MapFrame& mf,
                                       const model::Frame& frame, const model::Run& run) {
  // 1. The run's rules for web frames.
  TRY_STATUS(liveFrameProblem(frame, run, std::nullopt));
  // 2. The step's recipes, of any frame.
  auto listed = store::ListEvidence(ctx, store, store::EvidenceFilter{run.ID, frame.StepID, "", std::string(kWebReplayPlanKind)});
  if (!listed) return base::Fail(base::Errorf("read web replay recipe: %w", listed.error()));
  // Past this check the list has at least one entry, which back() needs. The reference taken from
  // it stays good because listed lives to the end of the function.
  if (listed->empty()) {
    return base::Fail(liveProblem("This capture has no web replay recipe. Capture the journey again to use live mode."));
  }
  // 3. The one stored last, within its size.
  const model::Evidence& ev = listed->back();
  // The stored row gives the size without the bytes, so an oversized recipe is refused before it
  // is read into memory. checkWebReplayPlan measures the bytes again because it can also be called
  // by itself.
  auto row = store::GetBlob(ctx, store, ev.Blob);
  if (!row) return base::Fail(base::Errorf("read web replay recipe: %w", row.error()));
  if (row->Size < 1 || row->Size > static_cast<int64_t>(kMaxWebReplayPlan)) return base::Fail(liveProblem(kTooLarge));
  // 4–5. Its bytes, checked against the capture.
  auto bytes = store::ReadBlob(ctx, store, ev.Blob);
  if (!bytes) return base::Fail(base::Errorf("read web replay recipe: %w", bytes.error()));
  const std::string recipe(bytes->begin(), bytes->end());
  TRY_STATUS(checkWebReplayPlan(recipe, run));
  // 6. The step's navigation.
  auto step = store::GetStep(ctx, store, frame.StepID);
  if (!step) return base::Fail(base::Errorf("read web origin step: %w", step.error()));
  // 7. The origin.
  LiveOrigin o;
  o.CanvasID = mf.ID;
  o.FrameID = frame.ID;
  o.StepID = frame.StepID;
  o.RunID = run.ID;
  o.Platform = "web";
  o.Commit = run.Commit;
  o.Locale = run.Facets.Locale;
  o.Message = "Live web · replay of the selected capture";
  std::string origin_step = frame.StepID;
  // Cuts the run's own prefix: in run "live1" the step "live1/s3" becomes "s3". A step ID without
  // the prefix is passed on as it is.
  if (const std::string prefix = run.ID + "/"; origin_step.starts_with(prefix)) origin_step.erase(0, prefix.size());
  // The recipe goes in byte for byte as stored. The navigation follows the frame's phase: a
  // picture taken before the step needs the place the step began at, any other the place it led
  // to.
  o.options = {{"webReplayPlan", recipe},
               {"originRun", run.ID},
               {"originFrame", frame.ID},
               {"originStep", origin_step},
               {"originPhase", frame.Phase},
               {"originNav", frame.Phase == model::kPhaseBefore ? step->NavBefore : step->NavAfter}};
  // The key is left out when the frame has no tree, so its presence says there is a blob to read.
  if (frame.Tree) o.options["originTree"] = frame.Tree->Blob;
  return o;
}

std::map<std::string, std::string> webBrowserOptions(const coreproc::Core*, std::map<std::string, std::string> options) {
  return options;
}

}  // namespace tandrel::app
