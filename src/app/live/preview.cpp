// The live preview: the dwell after a selection, the plan on a worker, the
// start as a preview mirror run, the jump to another screen of the same
// commit, the idle end, and the pre-emption that other mirror work, captures
// and the window ask for. All its state is the UI thread's; timers and
// workers only post back, and the generation, the run's identity and busy
// make late posts harmless.
#include "app/live/preview.h"

#include <limits>

#include "app/capture/capturing.h"
#include "app/live/live_origin.h"
#include "app/live/live_screens.h"
#include "app/live/mirror.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/json_codec.h"
#include "base/log.h"

namespace tandrel::app {

namespace {

bool previewable(const MapFrame& f) {
  return f.Platform == "android" && f.Data == "fixture" && !f.FrameID.empty() && !f.Card;
}

// Accepts an empty pointer, so callers needn't know whether a timer was ever set. Work the timer
// has already posted isn't recalled; for the dwell, the generation check in previewApply drops it.
void stopTimer(std::unique_ptr<Timer>& t) {
  if (t) t->Stop();
  t.reset();
}

// The view of an open project; none for a closed one, so a late call never
// makes a view for a project that is gone.
mirrorView* openView(Project& p) { return p.Closed() ? nullptr : &mv(p); }

bool runningPreview(const mirrorView& v) { return v.state.Running && v.state.Preview; }

// Runs f on the UI thread with the project, unless it has gone or closed.
void postOpen(const std::weak_ptr<Project>& self, std::function<void(Project&)> f) {
  // Closed is tested inside the posted call, not here, because the project can close between the
  // post and its turn on the UI thread.
  auto sp = self.lock();
  if (!sp) return;
  sp->postCapture([f = std::move(f)](Project& q) {
    if (!q.Closed()) f(q);
  });
}

// Declared early because the calls form a loop: previewApply hands a plan to previewTakePlan,
// which calls previewResume, which applies the parked frame again.
void previewApply(Project& p, uint64_t gen, const MapFrame& f);

// Applies the frame parked while a plan or jump was busy. It may use the current generation
// because each place that raises the generation also drops the parked frame, so one still here
// belongs to the latest selection.
void previewResume(Project& p) {
  mirrorView* v = openView(p);
  if (!v || !v->preview.again || v->preview.busy) return;
  MapFrame f = std::move(*v->preview.again);
  // Moving the frame out leaves the optional engaged; without this reset the next resume would
  // apply an emptied frame.
  v->preview.again.reset();
  previewApply(p, v->preview.gen, f);
}

void previewStart(Project& p, std::shared_ptr<const CaptureQuestion> q) {
  mirrorView* v = openView(p);
  // Checked again here because this can run long after the plan was accepted, once an earlier
  // preview has ended, and another run or a capture may have begun meanwhile.
  if (!v || v->run || p.capturing().Capture.Running || !q) return;
  p.live().previewStarter(p, std::move(q));
  // The idle time counts from the launch, so a preview that never shows a frame is ended too.
  previewTouch(p);
}

void previewJumped(Project& p, const std::weak_ptr<mirrorRun>& at, base::Result<coreproto::MirrorJumpResult> got,
                   const MapFrame& f) {
  mirrorView& v = mv(p);
  v.preview.busy = false;
  std::shared_ptr<mirrorRun> run = at.lock();
  // The run is compared by identity: an answer meant for a run that has since ended or been
  // replaced must not touch the present one.
  if (!run || v.run != run) return;
  // 2.
  if (!got) {
    v.preview.reasons[f.ID] = "The preview couldn't move here: " + PlainError(got.error());
    base::Log("app", "preview: %v", got.error());
    // There is no going back to the old screen: previewJump has already held back the picture and
    // put the new origin in the state, so the run is ended.
    StopPreview(p);
    return;
  }
  // 3.
  if (run->display) run->display->showFrom(got->DisplayFloor);
  previewTouch(p);
  previewResume(p);
}

base::Result<coreproto::MirrorJumpResult> jumpOf(const base::Context& ctx, corehost::Session& session,
                                                 const std::string& job, const LiveOrigin& origin) {
  std::string body = TRY(base::ToJson(coreproto::MirrorJumpParams{job, origin.options}));
  base::RawJson answer = TRY(session.Call(ctx, "mirror/jump", base::RawJson{body}));
  coreproto::MirrorJumpResult res;
  TRY_STATUS(base::FromJson(answer.text, res));
  return res;
}

void previewJump(Project& p, const std::shared_ptr<mirrorRun>& run, std::shared_ptr<const LiveOrigin> origin,
                 const MapFrame& f) {
  mirrorView& v = mv(p);
  // 1.
  v.preview.busy = true;
  // From here PreviewFrame answers empty, so the window doesn't take the old screen's picture for
  // the new one.
  v.state.LiveReady = false;
  v.state.Live = origin;
  // 2. No frame shows until the jump answers where the new screen begins.
  std::shared_ptr<corehost::Session> session;
  std::string job;
  {
    // The session and job are copied under the run's lock, and the long call is made without it.
    std::lock_guard lock(run->mu);
    session = run->session;
    if (run->job) job = run->job->ID();
  }
  if (run->display) run->display->showFrom(std::numeric_limits<uint64_t>::max());
  // 3.
  std::weak_ptr<Project> self = p.weak_from_this();
  std::weak_ptr<mirrorRun> at = run;
  const base::Context runCtx = run->ctx;
  p.live().mirrorWork([self, at, runCtx, session, job, origin, f] {
    // The limit is derived from the run's own context, so cancelling the run also ends the wait
    // for the jump.
    auto [ctx, cancel] = base::WithTimeout(runCtx, kPreviewJumpWait);
    base::Result<coreproto::MirrorJumpResult> got = base::Fail(base::Error("the preview has no core session"));
    if (session) got = jumpOf(ctx, *session, job, *origin);
    cancel();
    auto sp = self.lock();
    if (!sp) return;
    sp->postCapture([at, got = std::move(got), f](Project& q) {
      if (q.Closed()) return;
      previewJumped(q, at, got, f);
    });
  });
}

void previewTakePlan(Project& p, uint64_t gen, previewPlanned plan, const MapFrame& f) {
  mirrorView& v = mv(p);
  // 1.
  v.preview.busy = false;
  // 2.
  if (!plan.reason.empty()) {
    // Kept even when the selection has moved on: the reason is stored under its own frame, so it
    // stays true for that one.
    v.preview.reasons[f.ID] = std::move(plan.reason);
    previewResume(p);
    return;
  }
  // 3.
  v.preview.reasons.erase(f.ID);
  const bool otherRun = v.run && !v.run->preview;
  // The worker took time, so the conditions are tested again. For example, A is planned under
  // generation 1, then B is selected (generation 2) and parked when its dwell ends. A's plan
  // arrives, 1 differs from 2, and the resume applies B.
  if (gen != v.preview.gen || otherRun || v.state.Asking || p.capturing().Capture.Running) {
    previewResume(p);
    return;
  }
  // 4.
  if (!plan.question) {
    if (!plan.origin || !v.run || !runningPreview(v) || v.run->stopped.load()) return;
    bool hasJob = false;
    {
      std::lock_guard lock(v.run->mu);
      hasJob = v.run->job != nullptr;
    }
    if (hasJob) {
      previewJump(p, v.run, plan.origin, f);
    } else {
      // Parked rather than dropped: previewReady resumes it at the first shown frame, and it is
      // then planned afresh.
      v.preview.again = f;  // the preview is still starting
    }
    return;
  }
  // 5.
  if (!runningPreview(v)) {
    previewStart(p, std::move(plan.question));
    return;
  }
  std::weak_ptr<Project> self = p.weak_from_this();
  // The question is for another commit, and previewStart refuses while a run is held, so it waits
  // as a continuation until previewEnded calls it.
  PreemptPreview(p, [self, q = std::move(plan.question)] {
    auto sp = self.lock();
    if (sp && !sp->Closed()) previewStart(*sp, q);
  });
}

void previewApply(Project& p, uint64_t gen, const MapFrame& f) {
  mirrorView* vp = openView(p);
  // 1.
  if (!vp) return;
  mirrorView& v = *vp;
  if (gen != v.preview.gen || !p.Core || (v.run && !v.run->preview) || v.state.Asking || p.capturing().Capture.Running ||
      p.capturing().deletingJourneys())
    return;
  // 2.
  if (v.preview.busy) {
    v.preview.again = f;
    return;
  }
  // 3.
  if (runningPreview(v) && v.state.Live && v.state.Live->CanvasID == f.ID) {
    previewTouch(p);
    return;
  }
  // 4.
  v.preview.busy = true;
  v.preview.target = f.ID;
  // 5. The worker works on copies of what belongs to the UI thread.
  previewAsk ask;
  ask.core = p.Core;
  // An empty commit can never match in previewPlan, so without a running preview the plan goes on
  // to a question.
  ask.running = v.run && v.run->preview ? v.run->commit : "";
  ask.frame = f;
  ask.held = p.settings.Capture.held();
  ask.approved = p.settings.AllowedHosts;
  previewPlanFunc plan = p.live().previewPlanner;
  std::weak_ptr<Project> self = p.weak_from_this();
  const base::Context ctx = p.context();
  p.live().mirrorWork([&p, self, ctx, gen, plan = std::move(plan), ask = std::move(ask)] {
    previewPlanned got = plan(ctx, p, ask);
    auto sp = self.lock();
    if (!sp) return;
    sp->postCapture([gen, got = std::move(got), f = ask.frame](Project& q) {
      if (!q.Closed()) previewTakePlan(q, gen, got, f);
    });
  });
}

}  // namespace

void PreviewSelect(Project& p, bool want, const MapFrame& f) {
  p.app().assertUI();
  // 1.
  mirrorView* v = openView(p);
  if (!v) return;
  // 2.
  previewState& s = v->preview;
  // Raised even when there is nothing to preview, so clearing the selection also cancels a waiting
  // dwell and outdates a plan under way. A running preview is left alone.
  ++s.gen;
  stopTimer(s.dwell);
  s.again.reset();
  // 3.
  if (!want || !previewable(f)) return;
  // 4.
  std::weak_ptr<Project> self = p.weak_from_this();
  s.dwell = p.app().clock().AfterFunc(kPreviewDwell, [self, gen = s.gen, f] {
    postOpen(self, [gen, f](Project& q) { previewApply(q, gen, f); });
  });
}

std::string PreviewFrame(Project& p) {
  mirrorView* v = openView(p);
  if (!v || !v->state.Preview || !v->state.LiveReady || !v->state.Live) return "";
  return v->state.Live->CanvasID;
}

bool PreviewStartingOn(Project& p, const std::string& frame) {
  mirrorView* v = openView(p);
  if (!v || frame.empty()) return false;
  // Busy covers planning and jumping; the test below covers the time after the launch, when busy
  // is already clear but no frame has been shown.
  if (v->preview.busy && v->preview.target == frame) return true;
  return runningPreview(*v) && !v->state.LiveReady && v->state.Live && v->state.Live->CanvasID == frame;
}

std::string PreviewReason(Project& p, const std::string& frame) {
  mirrorView* v = openView(p);
  if (!v) return "";
  auto it = v->preview.reasons.find(frame);
  return it == v->preview.reasons.end() ? "" : it->second;
}

bool previewRunning(const Project& p) {
  mirrorViews& t = theMirrorViews();
  std::lock_guard lock(t.mu);
  auto it = t.views.find(&p);
  return it != t.views.end() && runningPreview(*it->second);
}

void PreemptPreview(Project& p, std::function<void()> then) {
  p.app().assertUI();
  mirrorView* v = openView(p);
  if (v) {
    // 1.
    previewState& s = v->preview;
    ++s.gen;
    s.again.reset();
    stopTimer(s.dwell);
    stopTimer(s.idle);
    // 2. The continuation waits for the run's end.
    if (runningPreview(*v)) {
      // Queued before the stop is asked for, so previewEnded finds it however soon the run ends.
      if (then) s.after.push_back(std::move(then));
      // One stop is enough: the window asks again every frame until the end.
      if (!v->run || !v->run->stopped.load()) StopMirror(p);
      return;
    }
  }
  // 3.
  if (then) then();
}

void StopPreview(Project& p) { PreemptPreview(p, nullptr); }

void previewReady(Project& p) {
  previewTouch(p);
  previewResume(p);
}

void previewTouch(Project& p) {
  mirrorView* v = openView(p);
  if (!v) return;
  stopTimer(v->preview.idle);
  std::weak_ptr<Project> self = p.weak_from_this();
  v->preview.idle = p.app().clock().AfterFunc(kPreviewIdle, [self] {
    postOpen(self, [](Project& q) {
      // The run may have ended, or a run that isn't a preview may have taken its place, since the
      // timer was set.
      if (runningPreview(mv(q))) StopPreview(q);
    });
  });
}

void previewEnded(mirrorView& v) {
  v.preview.busy = false;
  stopTimer(v.preview.idle);
  // The list is taken out before the calls, because a continuation may start or pre-empt a preview
  // and add to it, which would upset the loop. previewStart also relies on the ended run being
  // cleared from the view by now.
  std::vector<std::function<void()>> after = std::move(v.preview.after);
  v.preview.after.clear();
  for (auto& f : after) f();
}

std::string previewLine(std::string_view failure) {
  std::string_view line = failure.substr(0, failure.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Counted in characters, so a cut never splits one.
  size_t chars = 0, cut = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    // In UTF-8 the bytes of the form 10xxxxxx continue a character, so only first bytes are
    // counted.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    // Marks where the 160th character starts. A line of 160 characters is returned whole; one of
    // 161 keeps its first 159 and gets the ellipsis, which makes 160 again.
    if (chars == kPreviewReasonLine - 1) cut = i;
    ++chars;
  }
  if (chars <= kPreviewReasonLine) return std::string(line);
  return std::string(line.substr(0, cut)) + "…";
}

void previewFailed(mirrorView& v, const std::string& frame, std::string_view failure) {
  // Stays until a later plan for the frame replaces or erases it. It doesn't block a new try, as
  // neither PreviewSelect nor previewApply looks at the reasons.
  v.preview.reasons[frame] = "The preview couldn't start: " + previewLine(failure);
}

void previewClosed(Project& p) {
  mirrorViews& t = theMirrorViews();
  std::shared_ptr<mirrorView> v;
  {
    std::lock_guard lock(t.mu);
    // Looked up directly because openView gives nothing once the project is closed. The shared
    // pointer keeps the view alive after the lock is released.
    auto it = t.views.find(&p);
    if (it == t.views.end()) return;
    v = it->second;
  }
  ++v->preview.gen;
  v->preview.again.reset();
  stopTimer(v->preview.dwell);
  stopTimer(v->preview.idle);
}

// Runs off the UI thread, so it reads the selection and settings from ask, not from the view. Each
// refusal returns with the reason alone set, which previewTakePlan tests first.
previewPlanned previewPlan(const base::Context& ctx, Project& p, const previewAsk& ask) {
  previewPlanned out;
  // 1.
  auto o = liveOrigin(ctx, p.store(), ask.frame);
  if (!o) {
    out.reason = PlainError(o.error());
    return out;
  }
  // 2.
  if (!o->Restored) {
    out.reason = std::string(kPreviewNotReplayable);
    return out;
  }
  // 3.
  o->Target = std::string(kPreviewTarget);
  auto origin = std::make_shared<const LiveOrigin>(std::move(*o));
  // 4. Commits this short may name many, so they never count as the same.
  const std::string& a = ask.running;
  const std::string& b = origin->Commit;
  // Either side may be the abbreviated one, so the prefix is tried both ways: "3f2a91c" matches
  // "3f2a91c04b", while "3f2a" matches nothing, not even itself.
  if (a.size() >= 7 && b.size() >= 7 && (a.starts_with(b) || b.starts_with(a))) {
    out.origin = origin;
    return out;
  }
  // 5.
  auto asked = p.capturing().prepareCapture(ctx, ask.core, origin->Commit, ask.held, ask.approved);
  if (!asked) {
    out.reason = PlainError(asked.error());
    return out;
  }
  // 6. A preview never asks for trust.
  if (!asked->Needed.empty()) {
    out.reason = std::string(kPreviewNeedsTrust);
    return out;
  }
  // 7.
  auto q = std::make_shared<CaptureQuestion>(std::move(*asked));
  q->live = origin;
  auto ready = liveTarget(p, *q, origin->Platform, kPreviewTarget);
  if (!ready) {
    out.reason = PlainError(ready.error());
    return out;
  }
  // Two different refusals: an error above carries its own text, while an empty answer here is
  // reported as missing tools.
  if (!*ready) {
    out.reason = std::string(kPreviewNeedsTools);
    return out;
  }
  out.origin = origin;
  out.question = std::move(q);
  return out;
}

void launchPreview(Project& p, std::shared_ptr<const CaptureQuestion> q) { launchMirror(p, std::move(q), true); }

void LiveScreens::closing() {
  // The timers stop before the mirror is released, so neither the dwell nor the idle end fires
  // into a run being taken down.
  previewClosed(p_);
  releaseMirror(p_);
}

}  // namespace tandrel::app
