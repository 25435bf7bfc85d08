// Forwards the agents package's reads to the project's store.
#include "app/review/agents_source.h"

#include "base/format.h"
#include "store/blobs.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/runs.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"
#include "store/engine/errors.h"

namespace tandrel::app {
namespace {

// Passes a value through untouched and runs an error through notFound, so a forwarding method
// needs just one call whatever type its record has.
template <class T>
base::Result<T> translated(base::Result<T> r) {
  if (!r) return base::Fail(notFound(r.error()));
  return r;
}

}  // namespace

base::Error notFound(const base::Error& err) {
  // Errors of other kinds return as they came, with no prefix and no added match.
  if (!base::Is(err, store::ErrNotFound)) return err;
  // Wrapping both errors with %w keeps each one matchable: code that checks for the agents' error
  // and code that checks for the store's both recognize the result.
  return base::Errorf("%w: %w", agents::ErrNotFound, err);
}

base::Result<model::Action> agentsSource::Action(const base::Context& ctx, std::string_view id) {
  return translated(store::GetAction(ctx, *st_, id));
}

base::Result<std::vector<model::Anchor>> agentsSource::Anchors(const base::Context& ctx,
                                                               std::string_view comment_id) {
  return translated(store::ListAnchors(ctx, *st_, comment_id));
}

base::Result<std::string> agentsSource::Blob(const base::Context& ctx, std::string_view hash) {
  // translated runs inside TRY, so the early return for a missing blob already carries the agents'
  // error.
  store::Bytes bytes = TRY(translated(store::ReadBlob(ctx, *st_, hash)));
  // Built from a range, not a C string, so zero bytes within the blob are kept and the length
  // stays that of the blob.
  return std::string(bytes.begin(), bytes.end());
}

base::Result<model::Comment> agentsSource::Comment(const base::Context& ctx, std::string_view id) {
  return translated(store::GetComment(ctx, *st_, id));
}

base::Result<model::Frame> agentsSource::Frame(const base::Context& ctx, std::string_view id) {
  return translated(store::GetFrame(ctx, *st_, id));
}

base::Result<model::Journey> agentsSource::Journey(const base::Context& ctx, std::string_view id) {
  return translated(store::GetJourney(ctx, *st_, id));
}

// The arguments arrive journey first, while the filter takes the run first. Both are strings, so a
// swap would compile and quietly ask for the wrong steps.
base::Result<std::vector<model::Step>> agentsSource::JourneySteps(const base::Context& ctx,
                                                                  std::string_view journey_id,
                                                                  std::string_view run_id) {
  // The store's listing names the run first.
  store::StepFilter filter{std::string(run_id), std::string(journey_id)};
  return translated(store::ListSteps(ctx, *st_, filter));
}

base::Result<model::Run> agentsSource::Run(const base::Context& ctx, std::string_view id) {
  return translated(store::GetRun(ctx, *st_, id));
}

base::Result<agents::SceneShot> agentsSource::Scene(const base::Context& ctx, std::string_view frame_id,
                                                    const std::map<std::string, model::Point>& scroll) {
  // Copies the scroll points, keyed by string, into the state type that SceneAt takes; an empty
  // map gives an empty state.
  uiscene::State offsets(scroll.begin(), scroll.end());
  auto [picture, tree] = TRY(store::SceneAt(ctx, *st_, frame_id, offsets));
  // Picture and tree are moved out of the store's pair, which is not used again.
  return agents::SceneShot{std::move(picture), std::move(tree)};
}

base::Result<model::Screen> agentsSource::Screen(const base::Context& ctx, std::string_view id) {
  return translated(store::GetScreen(ctx, *st_, id));
}

base::Result<model::Step> agentsSource::Step(const base::Context& ctx, std::string_view id) {
  return translated(store::GetStep(ctx, *st_, id));
}

}  // namespace tandrel::app
