// The mirror view of each project, its question, and the mirror run: trust,
// the core's capture job on a mirror target, its events, its trace landed
// while it grows, the stop and the end.
#include "app/live/mirror.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/capture/capturing.h"
#include "app/live/live_screens.h"
#include "app/live/web_live.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "coreproc/contained.h"
#include "ingest/follow.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "recorder/run_folder.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"
#include "trace/errors.h"
#include "trace/reader.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

constexpr size_t kMirrorLog = 40;

// Cancelling and running out of time both count as an ending, not a failure, so mirrorEndErr shows
// no sentence for either.
bool isCancel(const base::Error& e) { return base::Is(e, base::ErrCanceled) || base::Is(e, base::ErrDeadlineExceeded); }

// Finds or makes the view, so it never returns null, but it also adds an entry for a project that
// had none. Code that must not do so, such as mirrorRunning, searches the table itself.
std::shared_ptr<mirrorView> viewOf(const Project& p) {
  mirrorViews& t = theMirrorViews();
  std::lock_guard lock(t.mu);
  auto [it, added] = t.views.try_emplace(&p);
  if (added) it->second = std::make_shared<mirrorView>();
  return it->second;
}

// Removes the view of key when it is still that view; it dies outside the lock.
void dropView(const Project* key, const std::shared_ptr<mirrorView>& view) {
  // Declared before the lock so that it is destroyed after the unlock. Destroying a view can
  // destroy its run, whose destructor joins threads, and that wait must not hold up the table.
  std::shared_ptr<mirrorView> gone;
  mirrorViews& t = theMirrorViews();
  std::lock_guard lock(t.mu);
  auto it = t.views.find(key);
  // The key is only an address and may have been reused by a newer project. Comparing the view
  // keeps a late ending from removing that project's entry.
  if (it == t.views.end() || (view && it->second != view)) return;
  gone = std::move(it->second);
  t.views.erase(it);
}

std::string coreName(const coreproc::Core& core) {
  if (!core.Manifest) return "";
  return core.Manifest->Name.empty() ? core.Manifest->ID : core.Manifest->Name;
}

}  // namespace

// The strings are the JSON keys and needn't match the members: RoundMs travels as roundTripMs.
// Renaming a member leaves the format alone, changing a string doesn't.
TANDREL_JSON_DEFINE(MirrorTiming, (Step, "step"), (Kind, "kind"), (Element, "element"), (HitNanos, "hitNanos"),
                    (RoundMs, "roundTripMs"), (ShownMs, "shownMs"), (ForwardMs, "forwardMs"),
                    (SettleMs, "settleMs"), (Settled, "settled"))

mirrorViews& theMirrorViews() {
  static mirrorViews* table = new mirrorViews;  // never freed: views may end after static destruction began
  return *table;
}

// Workers hold a raw pointer to the run, so they must end before its members go. The last
// reference must therefore not be dropped on one of these workers, as a thread can't join itself.
mirrorRun::~mirrorRun() { joinAll(); }

// Returns false once joinAll has begun, and fn is then never run. Flag and list share one lock, so
// no thread can slip in after the list was taken.
bool mirrorRun::go(std::function<void()> fn) {
  std::lock_guard lock(workersMu_);
  if (joined_) return false;
  workers_.emplace_back(std::move(fn));
  return true;
}

void mirrorRun::joinAll() {
  std::vector<std::jthread> all;
  {
    std::lock_guard lock(workersMu_);
    joined_ = true;
    // The threads are moved out and joined without the lock. A worker that calls go meanwhile gets
    // false; with the lock held it would wait for joinAll while joinAll waited for it. A second
    // call finds an empty list.
    all = std::move(workers_);
    workers_.clear();
  }
  for (std::jthread& t : all) {
    if (t.joinable()) t.join();
  }
}

// Before the job is published, stopping means ending the run's context, which runMirror checks
// around the start. Afterwards only the job is cancelled and the context lives on, so the rest of
// the trace can still land.
void mirrorRun::stop() {
  std::shared_ptr<corejob::Job> j;
  std::shared_ptr<corehost::Session> s;
  {
    // Held just for the copies: Cancel below may take up to 60 seconds, and the UI thread takes
    // the same lock in startLiveDisplay.
    std::lock_guard lock(mu);
    j = job;
    s = session;
  }
  if (!j || !s) {
    cancel();
    return;
  }
  // A context of its own: the run's may already have ended.
  auto [limited, end] = base::WithTimeout(base::Background(), 60s);
  auto got = s->Cancel(limited, j);
  end();
  if (!got) base::Log("app", "mirror: stop: %v", got.error());
}

// One ask counts at a time: the earlier one is cancelled and its number outdated. If ask 3 is
// under way, this returns 4, and whatever 3 still posts is ignored.
std::pair<base::Context, uint64_t> mirrorView::prepareAsk(const base::Context& ctx) {
  if (cancelAsk) cancelAsk();
  ++ask;
  auto [asked, cancel] = base::WithCancel(ctx);
  cancelAsk = cancel;
  return {asked, ask};
}

void LiveScreens::mirrorWork(std::function<void()> fn) { mirrorWorkers_.start(std::move(fn)); }

// The reference lives only as long as the table keeps the view, so fetch it anew in each posted
// callback.
mirrorView& mv(Project& p) { return *viewOf(p); }

MirrorState& Mirror(Project& p) { return mv(p).state; }

bool mirrorRunning(const Project& p) {
  mirrorViews& t = theMirrorViews();
  std::lock_guard lock(t.mu);
  auto it = t.views.find(&p);
  // A preview doesn't count as walking; capturing learns of previews through a hook of their own.
  // A project without a view is simply not walking, and none is made for it.
  return it != t.views.end() && it->second->state.Running && !it->second->state.Preview;
}

void releaseMirror(Project& p) {
  std::shared_ptr<mirrorView> gone;
  mirrorViews& t = theMirrorViews();
  std::lock_guard lock(t.mu);
  auto it = t.views.find(&p);
  // A view whose run is still held stays, because the run's final post has yet to write to it.
  // That post drops the view if the project has closed by then.
  if (it == t.views.end() || it->second->run) return;
  gone = std::move(it->second);
  t.views.erase(it);
}


// Lets worker threads change the state: the change is posted and applied only if run is still the
// view's run. Until then the address is merely compared, so the post may outlive the run. The
// change is lost without notice if the project closed.
void updateMirror(Project& p, const mirrorRun& run, std::function<void(MirrorState&)> change) {
  const mirrorRun* at = &run;
  p.postCapture([at, change = std::move(change)](Project& q) {
    if (q.Closed()) return;
    mirrorView& v = mv(q);
    if (v.run.get() != at) return;
    change(v.state);
  });
}

void OpenMirror(Project& p) {
  p.app().assertUI();
  // 1, 2.
  if (isGuest(p)) return;
  mirrorView& v = mv(p);
  if (v.state.Preview) {
    std::weak_ptr<Project> self = p.weak_from_this();
    // The whole call is repeated after the preview has made way, because state and settings may
    // have changed by then.
    PreemptPreview(p, [self] {
      if (auto q = self.lock(); q && !q->Closed()) OpenMirror(*q);
    });
    return;
  }
  // 3, 4.
  v.state.Open = true;
  if (v.state.Running || v.state.Asking) return;
  v.state = MirrorState{};
  v.state.Open = true;
  v.state.Asking = true;
  // 5, 6.
  auto [ctx, n] = v.prepareAsk(p.context());
  // The map's commit wins, then the capture's, then HEAD. With an empty MapCommit and a
  // CaptureCommit of abc the question is prepared for abc.
  std::string commit = p.settings.MapCommit;
  if (commit.empty()) commit = p.settings.CaptureCommit;
  if (commit.empty()) commit = "HEAD";
  // 7. The worker works on copies of what belongs to the UI thread.
  const coreproc::Core* core = p.Core;
  app::CaptureSettings held = p.settings.Capture.held();
  std::vector<std::string> approved = p.settings.AllowedHosts;
  base::CancelFunc cancel = v.cancelAsk;
  p.live().mirrorWork([&p, ctx, n, core, commit, held, approved, cancel] {
    base::Result<CaptureQuestion> q = p.capturing().prepareCapture(ctx, core, commit, held, approved);
    std::shared_ptr<const CaptureQuestion> out;
    std::string err;
    if (q) {
      out = std::make_shared<const CaptureQuestion>(std::move(*q));
    } else {
      err = q.error().Message();
    }
    // 8.
    p.postCapture([n, out, err](Project& q) {
      if (q.Closed()) return;
      mirrorView& v = mv(q);
      // An answer counts only for the latest ask and only while one is awaited; StopMirror ends
      // both conditions.
      if (v.ask != n || !v.state.Asking) return;
      v.state.Asking = false;
      if (!out) {
        v.state.Err = err;
      } else {
        v.state.Question = out;
      }
    });
    // Frees the context whether or not preparing worked; the answer already posted doesn't depend
    // on it.
    cancel();
  });
}

void StartMirror(Project& p, std::shared_ptr<const CaptureQuestion> q) {
  p.app().assertUI();
  // 1-3.
  if (isGuest(p) || !q) return;
  mirrorView& v = mv(p);
  if (v.state.Preview) {
    std::weak_ptr<Project> self = p.weak_from_this();
    PreemptPreview(p, [self, q] {
      if (auto sp = self.lock(); sp && !sp->Closed()) StartMirror(*sp, q);
    });
    return;
  }
  // Only a hand walk or live session can reach this, since a preview was handled above. A second
  // start is ignored without an error.
  if (v.state.Running) return;
  // 4.
  if (p.capturing().Capture.Running) {
    v.state.Err = "A capture is running. Walk by hand once it ends";
    return;
  }
  if (p.capturing().deletingJourneys()) {
    v.state.Err = "Journeys are being deleted. Walk by hand once that ends";
    return;
  }
  // 5.
  const std::string by = "person:" + p.app().Person();
  // Trust is recorded request by request and the walk starts only after all of it. If the second
  // of three fails, the first stays recorded and nothing is launched.
  for (const coreproc::Request& r : q->Needed) {
    if (auto g = p.app().trust()->Allow(r, by); !g) {
      v.state.Err = "Couldn't record your trust: " + g.error().Message();
      return;
    }
  }
  // 6.
  launchMirror(p, std::move(q), false);
}

// Works without a run too, where it merely withdraws the question. With a run it returns at once:
// the state says stopping, and Running stays true until the launch worker's final post.
void StopMirror(Project& p) {
  p.app().assertUI();
  mirrorView& v = mv(p);
  // 1, 2.
  ++v.ask;
  if (v.cancelAsk) v.cancelAsk();
  v.cancelAsk = nullptr;
  v.state.Asking = false;
  v.state.LiveReady = false;
  v.state.Question = nullptr;
  // 3.
  if (!v.run) return;
  // Set before stop looks for the job. Either stop finds the job, or runMirror, which publishes
  // the job first and checks this flag afterwards, stops it itself.
  v.run->stopped = true;
  v.state.Message = "Stopping: deleting the emulator";
  v.state.Ready = false;
  mirrorRun* run = v.run.get();
  // The display sends what was queued before the stop and closes; the job's end comes later.
  if (run->display) run->display->End();
  // On a worker because cancelling can wait up to a minute, which would freeze the UI thread. The
  // raw pointer holds since the run joins its workers before it dies.
  run->go([run] { run->stop(); });
}

void CloseMirror(Project& p) {
  StopMirror(p);
  mv(p).state.Open = false;
}

// Puts a new run and a fresh state into the view, then leaves the work to a worker. That worker
// and its final post hold view and run by shared pointer, so both last until the ending is
// written, even if the project closes first.
void launchMirror(Project& p, std::shared_ptr<const CaptureQuestion> q, bool preview) {
  p.app().assertUI();
  if (!q) return;
  // 1.
  auto [ctx, cancel] = base::WithCancel(p.context());
  // 2.
  // A live session runs on the question's target as it is.
  std::string target;
  if (q->live) {
    target = q->Target;
  } else {
    for (const CaptureTarget& t : q->Targets) {
      // An ID that matches an entry not marked Mirror gives no target. The empty string then makes
      // mirrorTarget take the first mirror device the core reports.
      if (t.ID == q->Target && t.Mirror) {
        target = t.ID;
        break;
      }
    }
  }
  // 3.
  auto run = std::make_shared<mirrorRun>(target, preview, q->Commit, ctx, cancel);
  run->reloads = std::make_shared<reloadThrottle>();
  run->reloads->every = 2s;
  run->origin = q->live;
  std::shared_ptr<mirrorView> view = viewOf(p);
  view->run = run;
  // 4.
  MirrorState fresh;
  fresh.Running = true;
  fresh.Phase = "copy";
  fresh.Message = "Starting the core";
  fresh.Open = !preview;
  fresh.Preview = preview;
  fresh.Started = p.app().clock().Now();
  fresh.Live = q->live;
  view->state = std::move(fresh);
  // 5.
  const coreproc::Core* core = q->core;
  std::weak_ptr<Project> self = p.weak_from_this();
  App* app = &p.app();
  const Project* key = &p;
  p.live().mirrorWork([&p, self, app, key, view, run, core, commit = q->Commit] {
    auto [outcome, err] = runMirror(p, run->ctx, *run, core, commit);
    // Every worker of the run ends before its end shows: the job has ended,
    // so what still waits on the core is only cut short.
    run->cancel();
    run->joinAll();
    const std::string text = mirrorEndErr(err, run->stopped.load());
    app->postUI([self, app, key, view, run, outcome, text] {
      // The project may be gone by now, so the post works on the captured view and uses key only
      // to look it up.
      std::shared_ptr<Project> sp = self.lock();
      if (run->display) run->display->End();
      // 1-3.
      if (view->run == run) view->run.reset();
      MirrorState& s = view->state;
      s.Running = false;
      s.Ready = false;
      s.Sending = false;
      s.LiveReady = false;
      s.Ended = app->clock().Now();
      s.Outcome = outcome;
      // 4.
      if (!text.empty()) {
        s.Err = text;
        base::Log("app", "mirror: %s", text);
        // A preview's failure is its screen's reason, never the walk's error.
        if (run->preview && run->origin) {
          previewFailed(*view, run->origin->CanvasID, text);
          // A preview's error has gone to its screen and to the log, so it is taken back out of
          // the shared state.
          s.Err.clear();
        }
      }
      // 5.
      s.Phase = "ended";
      s.Message = "The walk ended and its emulator is gone";
      s.Preview = false;
      // 6.
      previewEnded(*view);
      // 7.
      if (!sp || sp->Closed()) {
        dropView(key, view);
      } else if (!run->preview) {
        // Only hand walks land a trace in the store; a preview brings nothing new to load.
        sp->reload();
      }
    });
  });
}

// Runs on the launch worker from opening the session to the job's end. Returns the job's status
// with the error to show, and "failed" for whatever goes wrong before a job exists.
std::pair<std::string, base::Status> runMirror(Project& p, const base::Context& ctx, mirrorRun& run,
                                               const coreproc::Core* core, const std::string& commit) {
  // 1.
  if (!core) return {"failed", base::Fail(base::Error("no core in this app fits this project"))};
  // 2.
  const auto& sup = p.app().supervisor();
  if (!sup) return {"failed", base::Fail(base::Error("app: no core supervisor"))};
  auto opened = sup->Session(*core, p.capturing().sessionProject(core));
  if (!opened) return {"failed", base::Fail(opened.error())};
  std::shared_ptr<corehost::Session> session = *opened;
  // 3.
  auto target = mirrorTarget(ctx, *session, run.target);
  if (!target) return {"failed", base::Fail(target.error())};
  // 4. Started under the project's context: a start given up half-way would
  // leave the core's job running unseen; a stop that came meanwhile stops
  // the job once it has started.
  if (ctx.Ended()) return {"failed", ctx.Err()};
  coreproto::JobParams params;
  params.Target = *target;
  params.Commit = commit;
  params.Options = mirrorOptions(run);
  auto started = session->StartJob(p.context(), "capture", params, mirrorEvents(p, run));
  if (!started) return {"failed", base::Fail(started.error())};
  std::shared_ptr<corejob::Job> job = *started;
  // 5.
  const std::string outDir = job->Params().OutDir;
  {
    // Session and job are published together under the lock, so stop and startLiveDisplay can pair
    // them. Until this point a stop can only end the context.
    std::lock_guard lock(run.mu);
    run.session = session;
    run.job = job;
    run.runDir = outDir;
  }
  // 6.
  updateMirror(p, run, [id = job->ID()](MirrorState& s) { s.JobID = id; });
  // 7.
  base::Signal done = watchMirrorJob(p, ctx, run);
  // Catches a stop that came while the job was starting, when stop found no job to cancel.
  if (ctx.Ended() || run.stopped.load()) run.stop();
  // 8.
  if (run.preview) {
    done.Wait();
    return {job->Outcome().Status, mirrorFailure(base::Ok(), job->Outcome())};
  }
  // 9.
  base::Status err = base::Ok();
  std::string traceDir;
  auto trace = waitForTrace(ctx, p.app().clock(), outDir, done);
  if (!trace) {
    err = base::Fail(trace.error());
  } else {
    traceDir = *trace;
    err = followMirrorTrace(p, ctx, run, traceDir, done);
  }
  // 10.
  job->Done().Wait();
  done.Wait();
  corejob::JobOutcome out = job->Outcome();
  // 11.
  if (err && !traceDir.empty()) {
    if (auto st = platform::RemoveTree(base::Background(), paths::Join(traceDir, "artifacts")); !st) {
      base::Log("app", "mirror: remove artifacts: %v", st.error());
    }
  }
  // 12.
  return {out.Status, mirrorFailure(err, out)};
}

// Needs both input and frames from the core, then takes the first mirror target that fits. With
// targets of kind web, mirror, mirror and an empty wanted, the second is chosen; a wanted ID that
// isn't offered is an error, with no fallback.
base::Result<std::string> mirrorTarget(const base::Context& ctx, corehost::Session& session,
                                       std::string_view wanted) {
  // 1, 2.
  corehost::Capabilities caps = TRY(session.Capabilities(ctx));
  const std::string name = coreName(session.Core());
  if (!caps.Has("mirror/input") || !caps.Has("mirror/frame")) {
    return base::Fail(base::Errorf("%s has no device mirror", name));
  }
  // 3-5.
  coreproto::DetectResult found = TRY(session.DetectStack(ctx));
  for (const coreproto::Target& t : found.Targets) {
    if (t.Kind == "mirror" && (wanted.empty() || t.ID == wanted)) return t.ID;
  }
  return base::Fail(base::Errorf("%s offers no device to mirror for this project", name));
}

coreproto::StringMap mirrorOptions(const mirrorRun& run) {
  coreproto::StringMap o{{"seed", "b1"}, {"lang", "en"}};
  // Replaces the defaults above instead of adding to them. The preview flag is set afterwards, or
  // this assignment would wipe it.
  if (run.origin) o = webBrowserOptions(nullptr, run.origin->options);
  if (run.preview) o["preview"] = "1";
  return o;
}

corejob::Subscriber mirrorEvents(Project& p, const mirrorRun& run) {
  // Called on the job's delivery thread while the job runs; the run's
  // launch worker, which the project joins, waits for the job's end.
  const mirrorRun* at = &run;
  return [&p, at](const corejob::Event& e) {
    if (e.Kind == corejob::kEventLog && e.Log) {
      updateMirror(p, *at, [text = e.Log->Text](MirrorState& s) {
        s.Log.push_back(text);
        // Keeps the newest 40 lines: when the 41st arrives, the oldest one is erased.
        if (s.Log.size() > kMirrorLog) s.Log.erase(s.Log.begin(), s.Log.end() - kMirrorLog);
      });
    } else if (e.Kind == corejob::kEventProgress && e.Progress) {
      updateMirror(p, *at, [phase = e.Progress->Phase, message = e.Progress->Message](MirrorState& s) {
        // Startup progress no longer matters once the device is ready, so late events can't
        // overwrite the phase and message.
        if (s.Ready) return;
        if (!phase.empty()) s.Phase = phase;
        if (!message.empty()) s.Message = message;
      });
    }
  };
}

// Starts three workers on the run and returns a signal that is raised when the job ends. The job
// must already be published in run, since the first worker waits on it without a null check.
base::Signal watchMirrorJob(Project& p, const base::Context& ctx, mirrorRun& run) {
  base::Signal done;
  std::shared_ptr<corejob::Job> job;
  {
    std::lock_guard lock(run.mu);
    job = run.job;
  }
  mirrorRun* r = &run;
  // 1.
  r->go([job, done] {
    job->Done().Wait();
    done.Raise();
  });
  // 2.
  r->go([r, ctx, done] {
    base::Select({done.Case(), ctx.Case()});
    // Both cases may be ready together. Checking done keeps a job that has already ended from
    // being cancelled; otherwise the ended context is passed on to the job as a stop.
    if (!done.Raised()) r->stop();
  });
  // 3.
  r->go([&p, r, ctx, done] { followMirror(p, ctx, *r, done); });
  return done;
}

// Reads only the first record. A missing file, an unreadable record or one without Meta gives an
// empty id, which landingRunID answers with a fresh one.
std::string mirrorRunID(const std::string& folder) {
  auto file = coreproc::OpenRegular(paths::Join(folder, "trace.ndjson"));
  if (!file) return "";
  std::string id;
  {
    // The inner scope ends the reader before its descriptor is closed below.
    trace::Reader reader = trace::NewReader(file->fd.Get());
    if (auto rec = reader.Next(); rec && rec->Meta) id = rec->Meta->Run;
  }
  // Release gives the descriptor up, so it is closed once, here, where a failure can be logged.
  // The id is returned either way.
  if (::close(file->fd.Release()) != 0) {
    base::Log("app", "close mirror trace: %v", base::PathErrno("close", paths::Join(folder, "trace.ndjson"), errno));
  }
  return id;
}

namespace {

// The id the walk lands under. A core's run id is not trusted to be new: a
// trace under an id the store holds already would land nothing, so such a
// walk, and one whose id could not be read yet, lands under a fresh id.
base::Result<std::string> landingRunID(const base::Context& ctx, store::Store& st, const std::string& id) {
  if (id.empty()) return recorder::newRunID();
  auto had = store::GetRun(ctx, st, id);
  // Only a clear not-found shows that the id is free. Another store error ends the landing, since
  // going on could hit an id that is taken.
  if (!had && base::Is(had.error(), store::ErrNotFound)) return id;
  if (!had) return base::Fail(had.error());
  std::string fresh = recorder::newRunID();
  base::Log("app", "mirror: the store holds run %s already; this walk lands as %s", id, fresh);
  return fresh;
}

}  // namespace

base::Status followMirrorTrace(Project& p, const base::Context& ctx, mirrorRun& run, const std::string& folder,
                               const base::Signal& done) {
  // 1.
  const std::string declared = mirrorRunID(folder);
  const std::string id = TRY(landingRunID(ctx, p.store(), declared));
  updateMirror(p, run, [id](MirrorState& s) { s.RunID = id; });
  // Noted before any of it lands, so no reload takes the walk for a capture.
  p.postCapture([id](Project& q) {
    if (q.Closed()) return;
    auto& walked = q.settings.WalkedByHand;
    // Keeps the list free of duplicates and spares a save when the id is already noted.
    if (std::find(walked.begin(), walked.end(), id) != walked.end()) return;
    walked.push_back(id);
    q.saveSettings();
  });
  // 2, 3.
  std::shared_ptr<reloadThrottle> throttle = run.reloads;
  const mirrorRun* at = &run;
  ingest::Options opt;
  opt.KeepSource = true;
  // Overrides the trace's own id only when another was chosen. If the trace says r7 and the store
  // already has r7, the walk lands under the new id.
  if (id != declared) opt.RunID = id;
  opt.OnBatch = [&p, at, throttle](const store::IngestCounters& c) {
    p.postCapture([at, throttle, steps = c.Steps](Project& q) {
      if (!q.Closed()) {
        mirrorView& v = mv(q);
        if (v.run.get() == at) v.state.Steps = steps;
      }
      // Outside the run check on purpose: the step count belongs to the current run only, but the
      // batch is in the store and worth a reload even if the run has left the view.
      throttle->soon(q);
    });
  };
  ingest::Outcome followed = ingest::Follow(ctx, p.store(), folder, opt, std::chrono::nanoseconds{0}, done);
  // 4.
  return followed.Err;
}

// Chooses the more telling of two errors. If no trace appeared and the job failed with its own
// text, that text wins, as it explains the missing trace. If the job was cancelled, ErrNoTrace is
// kept, so mirrorEndErr can silence it.
base::Status mirrorFailure(base::Status err, const corejob::JobOutcome& out) {
  // 1.
  if (!err && (!base::Is(err.error(), ErrNoTrace) || out.Status == "cancelled")) return err;
  // 2.
  if (!out.Error.empty() && out.Status != "passed") return base::Fail(base::Error(out.Error));
  // 3.
  return err;
}

// An empty result means nothing to show. A missing trace is expected when the walk was stopped
// early, but without a stop it is reported.
std::string mirrorEndErr(const base::Status& err, bool stopped) {
  if (err) return "";
  if (isCancel(err.error())) return "";
  if (stopped && base::Is(err.error(), ErrNoTrace)) return "";
  return err.error().Message();
}

}  // namespace tandrel::app
