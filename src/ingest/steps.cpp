// Steps, their evidence and the replay chain: a step record becomes its step
// row, action, counters, frames and evidence, with the issues its faults make.
#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "ingest/session.h"
#include "store/engine/errors.h"
#include "store/capture/runs.h"

namespace tandrel::ingest {

// Artifacts are read first, frames are built from them, the replay path may then set where the
// journey's chain starts, and chain compares the before frame with it. Evidence is placed last,
// when the frame ids are final. Everything goes into the batch.
base::Status Session::addStep(const base::Context& ctx, const trace::Step& rec) {
  // Counted before the duplicate test, so repeated records count as well.
  ++next_.Steps;
  const std::string trace_id = stepTraceID(rec);
  if (stepIDs_.contains(trace_id)) {
    TRY_STATUS(settle());  // what it left is told after what the batches before it left
    noteDuplicate(rec, trace_id);
    return base::Ok();
  }
  // The step's own id is registered before its replay path is examined, which is why replayPath
  // has to refuse an entry equal to it.
  stepIDs_.emplace(trace_id, rec.Group);
  const std::string sid = stepKey(trace_id);
  TRY_STATUS(stubJourney(ctx, rec));

  std::map<std::string, frameDraft> drafts;
  std::vector<evidenceDraft> evidence;
  TRY_STATUS(readArtifacts(ctx, sid, rec, drafts, evidence));
  std::vector<store::FrameInput> frames =
      makeFrames(run_, meta_.Facets.Locale, sid, rec, drafts);
  const store::FrameInput* before = nullptr;
  const store::FrameInput* after = nullptr;
  for (const store::FrameInput& f : frames) {
    if (f.Frame.Phase == model::kPhaseBefore) before = &f;
    if (f.Frame.Phase == model::kPhaseSettled) after = &f;
  }
  // A settled frame is preferred as the step's end; the after frame serves only when there is
  // none.
  if (after == nullptr) {
    for (const store::FrameInput& f : frames) {
      if (f.Frame.Phase == model::kPhaseAfter) after = &f;
    }
  }

  model::Step step;
  step.ID = sid;
  step.RunID = run_;
  step.Seq = rec.Seq;
  step.JourneyID = rec.Journey;
  step.Depth = rec.Depth;
  step.Group = rec.Group;
  step.Attempt = rec.Attempt;
  if (!rec.ParentStep.empty()) step.ParentStepID = stepKey(rec.ParentStep);
  step.Status = rec.Status;
  step.Error = rec.Error;
  step.NavBefore = rec.Nav.Before;
  step.NavAfter = rec.Nav.After;
  step.MonoStart = rec.T;
  step.MonoEnd = rec.T + rec.Dur;

  // Must come before the journey is marked as walked, or every replay path would be refused, and
  // before chain, which reads the link this may set.
  step.ReplayPath = TRY(replayPath(ctx, rec, trace_id, before != nullptr));
  walked_.insert(rec.Journey);
  step.ProofLevel = stepProof(sid, rec.ProofLevel, frames);
  step.FrameAfterID = after ? after->Frame.ID : "";
  std::optional<ChainLink> link;
  // Copied by value while the frames are still in place, since chain may erase from the vector.
  if (after) {
    const model::Frame& f = after->Frame;
    link = ChainLink{sid, f.ID, f.Image ? f.Image->Blob : "", f.Tree ? f.Tree->Blob : "",
                     rec.Nav.After};
  }
  // The chain rule may drop the before frame, so the pointers above go stale here.
  step.FrameBeforeID = chain(sid, rec, frames);
  placeEvidence(evidence, frames, step);

  // Saved only after chain has compared this step with the previous link; earlier, the step would
  // be compared with itself. A step without an after frame leaves the old link, so the next one is
  // compared with the last step that had a frame.
  if (link) {
    cur_.Chain[rec.Journey] = *link;
    if (replayLinks_ && rec.Group != "replay") (*replayLinks_)[sid] = *link;
  }
  model::Action action = rec.Action;
  action.ID = sid + "/action";
  batch_.Steps.push_back({std::move(step), std::move(action), rec.Counters});
  for (store::FrameInput& f : frames) batch_.Frames.push_back(std::move(f));
  return base::Ok();
}

void Session::noteDuplicate(const trace::Step& rec, const std::string& trace_id) {
  if (attrStep_.contains(trace_id)) repeated_.insert(trace_id);
  std::string detail = base::Sprintf(
      "seq %d repeats an id; the first one stands, and this one's files aren't taken", rec.Seq);
  if (repeated_.contains(trace_id)) detail += ", nor the attributions after it";
  addIssue(stepKey(trace_id), "duplicate-step", std::move(detail));
  noteFilesLeft(rec);
}

// The insert doubles as the test for a first mention, so the store is asked at most once per
// journey here and two steps of one undeclared journey queue one stub.
base::Status Session::stubJourney(const base::Context& ctx, const trace::Step& rec) {
  if (rec.Journey.empty() || !declared_.insert(rec.Journey).second) return base::Ok();
  auto j = store::GetJourney(ctx, st_, rec.Journey);
  if (j) return base::Ok();
  if (!base::Is(j.error(), store::ErrNotFound)) return base::Fail(j.error());
  batch_.JourneyStubs.push_back(rec.Journey);
  return base::Ok();
}

// Returns the level to store on the step, where empty means the run's level applies. A level below
// the run's is kept but raises an issue, except typed-only on a step without a picture.
std::string Session::stepProof(const std::string& step_id, const std::string& level,
                               const std::vector<store::FrameInput>& frames) {
  const std::string& run_level = meta_.ProofLevel;
  if (level.empty() || level == run_level) return {};
  // Rank 0 stands for a name that is not a level.
  if (model::Rank(level) == 0) {
    addIssue(step_id, "bad-record",
             base::Sprintf("proofLevel %q is no level; the step keeps its run's", level));
    return {};
  }
  if (model::Rank(level) >= model::Rank(run_level)) return level;
  bool pictured = std::any_of(frames.begin(), frames.end(),
                              [](const store::FrameInput& f) { return f.Frame.Image.has_value(); });
  if (level != model::kProofTypedOnly || pictured) {
    addIssue(step_id, "bad-record",
             base::Sprintf("proofLevel %s is below its run's %s, which says no frame proves "
                           "less; the step's frames take %s",
                           level, run_level, level));
  }
  return level;
}

// Refusing adds one issue and yields an empty path; the step itself is still ingested. An accepted
// path also seeds the journey's chain with the end of the last step named.
base::Result<std::vector<std::string>> Session::replayPath(const base::Context& ctx,
                                                           const trace::Step& rec,
                                                           const std::string& trace_id,
                                                           bool has_before) {
  if (rec.ReplayPath.empty()) return std::vector<std::string>{};
  const std::string sid = stepKey(trace_id);
  auto refuse = [&] {
    addIssue(sid, "bad-record",
             "a replay path must lead to a journey's first own step and name earlier steps in "
             "this run");
    return std::vector<std::string>{};
  };
  if (rec.Journey.empty() || rec.Group == "replay" || walked_.contains(rec.Journey)) {
    return refuse();
  }
  std::vector<std::string> path;
  std::unordered_set<std::string> named;
  for (const std::string& entry : rec.ReplayPath) {
    // stepIDs_ holds only steps met so far, so a step later in the trace counts as unknown. The
    // mapped value is the step's group, which rules out replay steps, and the set rules out naming
    // a step twice.
    auto it = stepIDs_.find(entry);
    if (entry.empty() || entry == trace_id || it == stepIDs_.end() || it->second == "replay" ||
        !named.insert(entry).second) {
      return refuse();
    }
    path.push_back(stepKey(entry));
  }
  auto link = replayLink(ctx, path.back(), has_before);
  if (!link) {
    if (base::Is(link.error(), store::ErrNotFound)) return refuse();
    return base::Fail(link.error());
  }
  // With this link in place, chain treats the last replayed step as the predecessor of this
  // journey's first step.
  cur_.Chain[rec.Journey] = *link;
  return path;
}

// Finds where a named step ended. The picture and tree digests are looked up only when the caller
// has a before frame to compare.
base::Result<ChainLink> Session::replayLink(const base::Context& ctx, const std::string& step_id,
                                            bool want_frame) {
  TRY_STATUS(settle());
  if (!replayLinks_) replayLinks_.emplace();
  // A remembered link may have been built without picture and tree digests, so it is used only
  // when no frame is wanted.
  if (auto it = replayLinks_->find(step_id); it != replayLinks_->end() && !want_frame) {
    return it->second;
  }
  std::optional<model::Step> step;
  // The step may still be in the current batch, where the store would not have it yet.
  for (const store::StepInput& in : batch_.Steps) {
    if (in.Step.ID == step_id) step = in.Step;
  }
  if (!step) step = TRY(store::GetStep(ctx, st_, step_id));

  ChainLink link;
  // If the step is still the latest in its own journey, the live link already has its digests.
  if (auto c = cur_.Chain.find(step->JourneyID);
      c != cur_.Chain.end() && c->second.StepID == step_id) {
    link = c->second;
  } else {
    link = {step_id, step->FrameAfterID, "", "", step->NavAfter};
    if (want_frame && !step->FrameAfterID.empty()) {
      std::optional<model::Frame> frame;
      for (const store::FrameInput& in : batch_.Frames) {
        if (in.Frame.ID == step->FrameAfterID) frame = in.Frame;
      }
      if (!frame) frame = TRY(store::GetFrame(ctx, st_, step->FrameAfterID));
      if (frame->Image) link.Image = frame->Image->Blob;
      if (frame->Tree) link.Tree = frame->Tree->Blob;
    }
  }
  (*replayLinks_)[step_id] = link;
  return link;
}

// Returns the id of the frame the step starts from. That is its own before frame, or the previous
// step's end when it has none or merely repeats it; a repeat is erased from the frames.
std::string Session::chain(const std::string& step_id, const trace::Step& rec,
                           std::vector<store::FrameInput>& frames) {
  auto before = std::find_if(frames.begin(), frames.end(), [](const store::FrameInput& f) {
    return f.Frame.Phase == model::kPhaseBefore;
  });
  auto c = cur_.Chain.find(rec.Journey);
  if (c == cur_.Chain.end()) return before != frames.end() ? before->Frame.ID : "";
  const ChainLink& link = c->second;

  // A missing location on either side proves nothing, so only two different non-empty values
  // count.
  bool nav_differs = !link.Nav.empty() && !rec.Nav.Before.empty() && link.Nav != rec.Nav.Before;
  if (nav_differs) addChainIssue(step_id, "nav", link, link.Nav, rec.Nav.Before);
  if (before == frames.end()) return link.FrameID;

  const model::Frame& b = before->Frame;
  const auto& typed = b.TypedState;
  // The frame may go only if nothing it carries would be lost: no masks, redaction or screen
  // description, no location unless the link has one, and no picture or tree that differs.
  bool repeats =
      !nav_differs && b.Masks.empty() && b.Redaction == model::Redaction{} &&
      (!typed || (typed->ScreenSpecBlob.empty() && (typed->NavState.empty() || !link.Nav.empty()))) &&
      (!b.Image || b.Image->Blob == link.Image) && (!b.Tree || b.Tree->Blob == link.Tree) &&
      !link.FrameID.empty();
  // An empty digest in the link means there is nothing to compare with, so no mismatch is raised,
  // though the frame is still kept.
  if (b.Image && b.Image->Blob != link.Image && !link.Image.empty()) {
    addChainIssue(step_id, "image", link, link.Image, b.Image->Blob);
  }
  if (b.Tree && b.Tree->Blob != link.Tree && !link.Tree.empty()) {
    addChainIssue(step_id, "tree", link, link.Tree, b.Tree->Blob);
  }
  if (!repeats) return b.ID;
  frames.erase(before);
  return link.FrameID;
}

void Session::addChainIssue(const std::string& step_id, std::string_view what,
                            const ChainLink& link, std::string_view ended,
                            std::string_view started) {
  addIssue(step_id, "chain-mismatch",
           base::Sprintf("%s: step %s ended on %s, this step started on %s", what, link.StepID,
                         ended, started),
           link.FrameID);
}

// Evidence takes the lower of the run's and the step's level, so a step claiming more than its run
// does not raise its evidence.
void Session::placeEvidence(std::vector<evidenceDraft>& drafts,
                            const std::vector<store::FrameInput>& frames, const model::Step& step) {
  std::string level = meta_.ProofLevel;
  if (!step.ProofLevel.empty() && model::Rank(step.ProofLevel) < model::Rank(level)) {
    level = step.ProofLevel;
  }
  for (evidenceDraft& d : drafts) {
    d.row.ProofLevel = level;
    for (const store::FrameInput& f : frames) {
      if (f.Frame.Phase == d.phase) d.row.FrameID = f.Frame.ID;
    }
    // The before frame may have been dropped as a repeat; its evidence then attaches to the frame
    // that stands in for it.
    if (d.row.FrameID.empty() && d.phase == model::kPhaseBefore) d.row.FrameID = step.FrameBeforeID;
    batch_.Evidence.push_back(std::move(d.row));
  }
}

}  // namespace tandrel::ingest
