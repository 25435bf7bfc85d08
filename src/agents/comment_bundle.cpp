// LoadComment: the comment and its frame must be there; anything else it
// names may have gone, and leaves its part of the bundle empty.
#include "agents/comment_bundle.h"

#include <re2/re2.h>

#include "agents/lost_sentence.h"
#include "base/format.h"
#include "base/log.h"
#include "uiscene/encode.h"

namespace tandrel::agents {

namespace {

// A not-found error gives an empty value; any other error is returned.
template <class T>
base::Result<T> optional(base::Result<T> r) {
  if (!r && base::Is(r.error(), ErrNotFound)) return T{};
  return r;
}
// Like optional, but a missing record becomes nullopt, so a caller can tell it from a record whose
// fields are empty.
template <class T>
base::Result<std::optional<T>> optionalPtr(base::Result<T> r) {
  if (!r && base::Is(r.error(), ErrNotFound)) return std::optional<T>();
  if (!r) return base::Fail(r.error());
  return std::optional<T>(std::move(*r));
}

const RE2& taskIDPattern() {
  // FullMatch has to cover the whole id, so the pattern needs no anchors. One first character and
  // up to 95 more make the limit of 96.
  static const RE2 re("[A-Za-z0-9][A-Za-z0-9_-]{0,95}");
  return re;
}

// Tries the scene drawn at the comment's scroll positions first and falls back to the frame's
// stored image. Without scroll positions the scene isn't asked for and SceneNote stays empty.
base::Status loadPicture(const base::Context& ctx, Source& src, CommentBundle& b) {
  if (!b.Comment.Scroll.empty()) {
    auto shot = src.Scene(ctx, b.Frame.ID, b.Comment.Scroll);
    if (shot) {
      auto png = uiscene::EncodePNG(shot->Picture);
      if (!png) return base::Fail(base::Errorf("agents: encode png: %w", png.error()));
      b.Picture = std::move(*png);
      b.Tree = std::move(shot->Tree);
      return base::Ok();
    }
    // A cancelled call also makes Scene fail. Without this check it would pass for a scene that
    // can't be drawn, and the load would go on. Other scene errors are logged and noted, and the
    // stored image is used.
    if (auto done = ctx.Err(); !done) return base::Fail(done.error());
    base::Log("agents", "scene of %s: %v", b.Frame.ID, shot.error());
    b.SceneNote = LostSentence(shot.error());
  }
  if (!b.Frame.Image) return base::Ok();
  b.Picture = TRY(optionalPtr(src.Blob(ctx, b.Frame.Image->Blob)));
  return base::Ok();
}

// A missing journey gives nullopt before its steps are read, while missing steps give a journey
// with an empty list.
base::Result<std::optional<JourneyData>> loadJourney(const base::Context& ctx, Source& src,
                                                     std::string_view journey_id,
                                                     std::string_view run_id) {
  auto journey = TRY(optionalPtr(src.Journey(ctx, journey_id)));
  if (!journey) return std::optional<JourneyData>();
  JourneyData d{std::move(*journey), std::string(run_id), {}};
  for (model::Step& s : TRY(optional(src.JourneySteps(ctx, journey_id, run_id)))) {
    JourneyStep js{std::move(s), std::nullopt};
    // The id is read from js because s has already been moved from.
    if (!js.Step.ActionID.empty()) js.Action = TRY(optionalPtr(src.Action(ctx, js.Step.ActionID)));
    d.Steps.push_back(std::move(js));
  }
  return std::optional<JourneyData>(std::move(d));
}

}  // namespace

bool SafeTaskID(std::string_view id) { return RE2::FullMatch(id, taskIDPattern()); }

base::Result<CommentBundle> LoadComment(const base::Context& ctx, Source& src,
                                        std::string_view comment_id) {
  // Checked ahead of the first read, so a refused id touches no record.
  if (!SafeTaskID(comment_id)) {
    return base::Fail(base::Errorf("agents: comment id %q is not safe in a task file", comment_id));
  }
  CommentBundle b;
  b.Comment = TRY(src.Comment(ctx, comment_id));
  b.Anchors = TRY(optional(src.Anchors(ctx, comment_id)));
  b.Frame = TRY(src.Frame(ctx, b.Comment.FrameID));
  // The frame's own screen wins over the comment's; for the step below it is the other way round.
  const std::string screen_id = !b.Frame.ScreenID.empty() ? b.Frame.ScreenID : b.Comment.ScreenID;
  if (!screen_id.empty()) b.Screen = TRY(optional(src.Screen(ctx, screen_id)));
  TRY_STATUS(loadPicture(ctx, src, b));
  const std::string step_id = !b.Comment.StepID.empty() ? b.Comment.StepID : b.Frame.StepID;
  if (!step_id.empty()) b.Step = TRY(optionalPtr(src.Step(ctx, step_id)));
  // The step must be loaded by now, since it supplies the run when the frame names none, and the
  // journey when the comment names none. For a frame without a run on step s1 of run r1, run_id
  // becomes r1.
  std::string run_id = b.Frame.RunID;
  if (run_id.empty() && b.Step) run_id = b.Step->RunID;
  if (!run_id.empty()) b.Run = TRY(optionalPtr(src.Run(ctx, run_id)));
  std::string journey_id = b.Comment.JourneyID;
  if (journey_id.empty() && b.Step) journey_id = b.Step->JourneyID;
  // run_id is passed on even when the run's record was missing, so the journey's steps are still
  // read for that run.
  if (!journey_id.empty()) b.Journey = TRY(loadJourney(ctx, src, journey_id, run_id));
  return b;
}

}  // namespace tandrel::agents
