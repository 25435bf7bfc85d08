// Live sessions: the ask that turns a captured frame into a mirror run
// carrying its origin, and the project's side of the run's live display.
#include <optional>

#include "app/capture/capturing.h"
#include "app/live/live_screens.h"
#include "app/live/mirror.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/log.h"

namespace tandrel::app {

namespace {

// The project's mirror run when it is open and the run has not stopped.
mirrorRun* liveRunOf(Project& p) {
  // Checked first because mv makes a view when the table has none, so asking on behalf of a closed
  // project would put an entry back after it was dropped.
  if (p.Closed()) return nullptr;
  mirrorView& v = mv(p);
  if (!v.run || v.run->stopped.load()) return nullptr;
  // A borrowed pointer: the view owns the run, and the post that ends a launch resets it, so use
  // it within one UI call and don't keep it.
  return v.run.get();
}

// A post of the display that changes the state only while run is still the
// project's mirror run.
void onLiveRun(const std::weak_ptr<Project>& self, const mirrorRun* at, const std::function<void(Project&)>& fn) {
  // The run's address is only compared here. A callback may therefore arrive after its run is
  // gone, and fn may use that address because the view has just been shown to hold the run.
  std::shared_ptr<Project> sp = self.lock();
  if (!sp || sp->Closed()) return;
  if (mv(*sp).run.get() != at) return;
  fn(*sp);
}

}  // namespace

// Runs in two halves: the UI part marks the state as asking, a worker then opens the origin,
// prepares the question and finds the target, and a post brings the result back. Nothing is
// returned, so a guest, a running walk or a running capture makes the call end silently.
void OpenLive(Project& p, std::optional<std::map<std::string, std::string>> options, MapFrame frame) {
  p.app().assertUI();
  // 1.
  if (isGuest(p)) return;
  mirrorView& v = mv(p);
  // 2.
  if (v.state.Preview) {
    // The call is repeated from the start once the preview has given way, so each later check sees
    // the state of that moment. The weak pointer covers a project that closes while waiting.
    std::weak_ptr<Project> self = p.weak_from_this();
    PreemptPreview(p, [self, options, frame] {
      if (auto q = self.lock(); q && !q->Closed()) OpenLive(*q, options, frame);
    });
    return;
  }
  // 3.
  if (v.state.Running || v.state.Asking || p.capturing().Capture.Running) return;
  // 4.
  v.state = MirrorState{};
  v.state.Open = true;
  v.state.Asking = true;
  // The number n ties the coming answer to this ask; a later ask or a stop raises v.ask and so
  // makes this answer stale.
  auto [ctx, n] = v.prepareAsk(p.context());
  // 5. The worker works on copies of what belongs to the UI thread.
  const coreproc::Core* core = p.Core;
  app::CaptureSettings held = p.settings.Capture.held();
  std::vector<std::string> approved = p.settings.AllowedHosts;
  base::CancelFunc cancel = v.cancelAsk;
  p.live().mirrorWork([&p, ctx, n, core, held, approved, cancel, options = std::move(options),
                 frame = std::move(frame)] {
    // 6.
    std::shared_ptr<CaptureQuestion> q;
    // The steps build on each other and the first failure fills err. If the origin fails, q stays
    // null; if only liveTarget fails, q and origin are both set, yet err still keeps the run from
    // starting.
    std::shared_ptr<const LiveOrigin> origin;
    bool ready = false;
    std::string err;
    if (auto o = openLiveOrigin(ctx, p.store(), frame, options); !o) {
      err = PlainError(o.error());
    } else {
      origin = std::make_shared<const LiveOrigin>(std::move(*o));
      if (auto asked = p.capturing().prepareCapture(ctx, core, origin->Commit, held, approved); !asked) {
        err = PlainError(asked.error());
      } else {
        q = std::make_shared<CaptureQuestion>(std::move(*asked));
        q->live = origin;
        if (auto r = liveTarget(p, *q, origin->Platform, origin->Target); !r) {
          err = PlainError(r.error());
        } else {
          ready = *r;
        }
      }
    }
    // 7.
    p.postCapture([n, q, origin, ready, err](Project& pp) {
      if (pp.Closed()) return;
      mirrorView& v = mv(pp);
      // Example: ask 4 is under way and StopMirror raises the count to 5; the answer carrying 4 is
      // dropped here and can't bring back a question that was withdrawn.
      if (v.ask != n || !v.state.Asking) return;
      v.state.Asking = false;
      v.state.Question = q;
      if (!err.empty()) {
        v.state.Err = err;
        return;
      }
      v.state.Live = origin;
      // With no trust left to ask for and the target ready, nothing needs the person's answer, so
      // the run starts at once. Otherwise the question stays in the state.
      if (q && q->Needed.empty() && ready) StartMirror(pp, q);
    });
    // Releases the ask's context on success as well. The posted answer is judged by its number, so
    // this doesn't disturb it.
    cancel();
  });
}

// May be called repeatedly: the display is made once and later calls only start it again. While
// the launch worker hasn't published the session and job, the call does nothing, so it has to be
// made again later.
void startLiveDisplay(Project& p, mirrorRun& run) {
  p.app().assertUI();
  if (run.stopped.load() || !run.origin) return;
  if (!run.display) {
    std::shared_ptr<corehost::Session> session;
    std::string job;
    {
      // The launch worker writes session and job under this lock, so both are copied out here and
      // used without it.
      std::lock_guard lock(run.mu);
      session = run.session;
      if (run.job) job = run.job->ID();
    }
    if (!session || job.empty()) return;
    std::weak_ptr<Project> self = p.weak_from_this();
    App* app = &p.app();
    const mirrorRun* at = &run;
    LiveRun lr;
    lr.Call = [session](const base::Context& ctx, std::string_view verb, const base::RawJson& params) {
      return session->Call(ctx, verb, params);
    };
    lr.JobID = job;
    // The run's context ends once its job has ended, which ends the display quietly.
    lr.Context = run.ctx;
    lr.Post = [app](Closure c) {
      // The shared pointer lets the posted lambda be copied without copying the closure inside it.
      app->postUI([c = std::make_shared<Closure>(std::move(c))] { (*c)(); });
    };
    lr.Stop = [self, at](std::string sentence) {
      onLiveRun(self, at, [&](Project& q) {
        MirrorState& s = mv(q).state;
        // An empty sentence leaves an earlier error standing, and StopMirror doesn't clear Err, so
        // the sentence set here survives the stop.
        if (!sentence.empty()) s.Err = sentence;
        s.LiveReady = false;
        StopMirror(q);
      });
    };
    lr.Shown = [self, at] {
      onLiveRun(self, at, [&](Project& q) {
        if (at->stopped.load()) return;
        MirrorState& s = mv(q).state;
        // Remembered before LiveReady is set, so previewReady runs on the change to ready and not
        // again for each later call.
        const bool first = !s.LiveReady;
        s.LiveReady = true;
        s.Open = false;
        if (first && s.Preview && s.Running) previewReady(q);
      });
    };
    lr.InputOnly = liveInputOnly(*run.origin);
    run.display = LiveDisplay::Make(std::move(lr));
  }
  run.display->startLiveDisplay();
}

LiveFrame TakeLiveFrame(Project& p) {
  p.app().assertUI();
  // Unlike liveRunOf this doesn't look at stopped: a stopping run's display is still asked until
  // the run leaves the view.
  mirrorRun* run = p.Closed() ? nullptr : mv(p).run.get();
  if (!run || !run->display) return nullptr;
  return run->display->TakeLiveFrame();
}

void ReleaseLiveFrame(Project& p, LiveFrame f) {
  p.app().assertUI();
  mirrorRun* run = p.Closed() ? nullptr : mv(p).run.get();
  if (!run || !run->display) return;
  run->display->ReleaseLiveFrame(std::move(f));
}

// True means the display took the input. The order matters: invalid input has no effect at all,
// while typing that is refused still counts as use of a preview and leaves its sentence in Err.
bool SendLive(Project& p, coreproto::DisplayInput in) {
  p.app().assertUI();
  // 1, 2.
  mirrorRun* run = liveRunOf(p);
  if (!run || !in.Validate()) return false;
  // 3. Even an input refused for its text keeps the preview alive.
  MirrorState& s = mv(p).state;
  if (s.Preview && s.Running) previewTouch(p);
  // 4, 5.
  const std::string platform = run->origin ? run->origin->Platform : "";
  if (std::string no = liveTypingRefusal(platform, s.Frame && s.Frame->TextSafeOnly, in); !no.empty()) {
    s.Err = std::move(no);
    return false;
  }
  // 6, 7, 9.
  std::shared_ptr<LiveDisplay> display = run->display;
  if (!display || !display->SendLive(std::move(in))) return false;
  // 8.
  if (s.Err == kLiveAsciiOnly || s.Err == kLiveKeepTyped) s.Err.clear();
  return true;
}

// Reports through done on every path: at once when no live run or display exists, otherwise when
// the display answers.
void CopyLive(Project& p, bool cut, std::function<void(std::string, base::Status)> done) {
  p.app().assertUI();
  mirrorRun* run = liveRunOf(p);
  if (!run) {
    done("", base::Fail(Problem{"Live has stopped.", "", ""}.Err()));
    return;
  }
  if (!run->display) {
    done("", base::Fail(Problem{"Live is still starting.", "", ""}.Err()));
    return;
  }
  std::weak_ptr<Project> self = p.weak_from_this();
  const mirrorRun* at = run;
  run->display->CopyLive(cut, [self, at, done = std::move(done)](std::string text, base::Status st) {
    // Stays false if the project closed, the run was replaced or a stop came while the copy was
    // under way; the copied text is then discarded and done still gets an error.
    bool current = false;
    onLiveRun(self, at, [&](Project&) { current = !at->stopped.load(); });
    if (!current) {
      done("", base::Fail(Problem{"Live has stopped.", "", ""}.Err()));
      return;
    }
    done(std::move(text), std::move(st));
  });
}

bool LatestLiveFrame(Project& p, MapFrame& out) {
  p.app().assertUI();
  const app::Snapshot snap = p.Snapshot();  // keeps the view alive while it is read
  return latestLiveFrame(snap.View.get(), snap.Map.get(), Mirror(p).RunID, out);
}

}  // namespace tandrel::app
