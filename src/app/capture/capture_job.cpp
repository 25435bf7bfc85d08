// One device's capture job from its session to its outcome: routes declared,
// the plan checked, the pass opened, the job's events into the status, its
// runs landed while it runs and after, what it found kept, its folder tidied.
#include "app/capture/capture.h"
#include "app/capture/capture_log.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/log.h"
#include "coreproc/tree_hash.h"
#include "ingest/follow.h"
#include "paths/paths.h"
#include "store/capture/routes.h"
#include "upkeep/run_cache.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// A null core, or one without a manifest, leaves the options null. With a manifest they are an
// existing map, which stays empty when the project has no root commit to find the kept flows by.
corehost::Project Capturing::sessionProject(const coreproc::Core* core) const {
  std::shared_ptr<const coreproto::StringMap> options;
  if (core && core->Manifest) {
    coreproto::StringMap m;
    if (!p_.RootCommit.empty()) m["keptFlows"] = RecipeFile(p_.RootCommit, core->Manifest->ID);
    options = std::make_shared<const coreproto::StringMap>(std::move(m));
  }
  return corehost::Project{p_.Root, "", options, std::nullopt};
}

// This is best effort: a core that does not provide "discover" is not asked, and a failed question
// or a failed store write is logged without stopping the capture.
void Capturing::declareRoutes(const base::Context& ctx, corehost::Session& session, const coreproc::Core* core) {
  if (!core || !core->Manifest) return;
  const auto& provides = core->Manifest->Capabilities.Provides;
  if (std::find(provides.begin(), provides.end(), "discover") == provides.end()) return;
  auto [limited, cancel] = base::WithTimeout(ctx, 120s);
  coreproto::DiscoverParams params;
  params.Mode = "static";
  auto got = session.Discover(limited, params);
  // Called before the result is looked at, so the 120 second limit is released on the failing path
  // too.
  cancel();
  if (!got) {
    base::Log("app", "discover: %v", got.error());
    return;
  }
  // An empty answer returns before SetRoutes, so it does not touch the routes stored for this
  // core.
  if (got->AllRoutes.empty()) return;
  if (auto st = store::SetRoutes(ctx, *p_.st_, core->Manifest->ID, got->AllRoutes); !st) {
    base::Log("app", "routes: %v", st.error());
  }
}

// The two parts differ in weight. Trouble with the crawl's discovery is only logged, while a
// failed import of the map's routes is returned, and runCapture reports it if the landing itself
// had no error.
base::Status Capturing::keepWhatItFound(captureRun& run, const coreproc::Core* core, const std::string& out_dir,
                                        const captureSpec& wanted) {
  // 1.
  if (auto read = readDiscovery(out_dir); !read) {
    base::Log("app", "what the crawl found: %v", read.error());
  } else if (read->found) {
    // A copy is made so that its Core can be set to the manifest's ID. The run gets this copy even
    // when keeping it in the store failed.
    auto d = std::make_shared<Discovery>(*read->found);
    if (core && core->Manifest) d->Core = core->Manifest->ID;
    if (auto st = keepDiscovery(*d, read->raw); !st) base::Log("app", "keep what the crawl found: %v", st.error());
    run.discovery = d;
  }
  // 2.
  if (!wanted.Way && isFile(paths::Join(out_dir, "map.json")) && core && core->Manifest) {
    auto routes = importMapRoutes(p_.ctx_, *p_.st_, out_dir, core->Manifest->ID);
    if (!routes) return base::Fail(base::Errorf("the map's routes: %w", routes.error()));
    run.mapRoutes = *routes;
  }
  return base::Ok();
}

// Picks the error a capture ends with. A real landing error wins over the job's own error. The
// job's error is used when landing went well or found no trace: a job with status "failed" and
// error "device lost" whose traces landed cleanly ends with "device lost".
base::Status endErr(base::Status err, std::string_view commit, const corejob::JobOutcome& out) {
  // When the disagreement is the whole of the job's error it is only logged, and the landing's
  // result stands.
  if (!out.Disagreement.empty() && out.Disagreement == out.Error) {
    base::Log("app", "capture at %s: %s", shortCommit(commit), out.Disagreement);
    return err;
  }
  // A Status is true when it holds no error, so err.error() is read only once err is known to have
  // failed.
  if ((err || base::Is(err.error(), ErrNoTrace)) && !out.Error.empty()) {
    // A passed job's error text does not replace the landing's result, so a missing trace still
    // reaches runCapture as ErrNoTrace.
    if (out.Status == "passed") return err;
    return base::Fail(base::Error(out.Error));
  }
  return err;
}

// Returns the outcome word with the error behind it. The steps up to the job's start return
// "failed" at once; from there on the outcome is the job's own status, except for a passed job
// that left no trace.
std::pair<std::string, base::Status> Capturing::runCapture(const base::Context& ctx, captureRun& run,
                                                           const coreproc::Core* core, const std::string& commit,
                                                           const deviceRun* dev, const captureSpec& wanted) {
  using Change = std::function<void(CaptureState&)>;
  // Changes to the capture state go through postCapture instead of being written here. The changes
  // passed in hold copies of their values, so they do not depend on this call's locals.
  auto update = [this](Change change) {
    p_.postCapture([change = std::move(change)](Project& p) { change(p.capturing().Capture); });
  };
  if (!core) return {"failed", base::Fail(base::Error("no core to capture with"))};
  // 1.
  auto opened = p_.app_->supervisor() ? p_.app_->supervisor()->Session(*core, sessionProject(core))
                                   : base::Result<std::shared_ptr<corehost::Session>>(
                                         base::Fail(base::Error("app: no core supervisor")));
  if (!opened) return {"failed", base::Fail(opened.error())};
  corehost::Session& session = **opened;
  // 2.
  declareRoutes(ctx, session, core);
  // 3.
  if (!core->Dir.empty()) {
    // Hashed under the background context, so a cancel does not cut it short. A failed hash leaves
    // CoreHash as it was and the capture goes on.
    if (auto hash = coreproc::hashCoreContext(base::Background(), core->Dir)) {
      update([h = *hash](CaptureState& s) { s.CoreHash = h; });
    }
  }
  // 4.
  if (auto st = samePlan(ctx, session, wanted); !st) return {"failed", st};
  // 5.
  auto pass = newPass(ctx, commit, wanted.Whole);
  if (!pass) return {"failed", base::Fail(pass.error())};
  if (dev) (*pass)->device = dev->device.ID;
  // 6.
  update([now = p_.app_->clock().Now()](CaptureState& s) { s.hear("start", "Starting the capture", now); });
  // 7.
  coreproto::JobParams params;
  params.Target = wanted.Target;
  params.Journey = wanted.Journey;
  params.Commit = commit;
  params.Options = wanted.Options.value_or(coreproto::StringMap{});
  params.CompactReplay = true;
  params.Way = wanted.Way;
  std::optional<deviceRun> devCopy;
  if (dev) devCopy = *dev;
  Clock& clock = p_.app_->clock();
  // Called for the job's events. Any event counts as a sign of life through run.hear(), but only
  // log and progress events change the state. The device is captured as a copy, while run and the
  // clock are references that must outlive the subscription.
  corejob::Subscriber events = [&run, update, devCopy, &clock](const corejob::Event& e) {
    run.hear();
    if (e.Kind == corejob::kEventLog && e.Log) {
      update([now = clock.Now(), level = e.Log->Level.empty() ? std::string("info") : e.Log->Level,
              text = e.Log->Text](CaptureState& s) { s.say(now, "", level, text); });
    } else if (e.Kind == corejob::kEventProgress && e.Progress) {
      // Zero means the event carries no figure, so Done and Flows keep their last values when a
      // progress event brings only a message.
      const double done = e.Progress->Done > 0 ? shareOf(devCopy ? &*devCopy : nullptr, e.Progress->Done) : 0;
      update([now = clock.Now(), phase = e.Progress->Phase, message = e.Progress->Message, done,
              flows = e.Progress->Flows](CaptureState& s) {
        s.hear(phase, message, now);
        if (done > 0) s.Done = done;
        if (flows > 0) s.Flows = flows;
      });
    }
  };
  // Started under the project's context: the host gives up a start whose
  // context ends, which would leave the core's job running unseen; a cancel
  // that came meanwhile stops the job once it has started (step 9).
  auto started = session.StartJob(p_.ctx_, "capture", params, events);
  if (!started) return {"failed", base::Fail(started.error())};
  std::shared_ptr<corejob::Job> job = *started;
  // 8.
  {
    std::lock_guard lock(run.mu);
    run.job = job;
  }
  const std::string outDir = job->Params().OutDir;
  update([outDir](CaptureState& s) { s.Dir = outDir; });
  // 9.
  if (ctx.Ended()) run.stopJob(job);
  // 10.
  jobLanded got = landCapture(ctx, run, **pass, job);
  // 11.
  update([now = p_.app_->clock().Now()](CaptureState& s) {
    // Saved before the "replace" phase is announced. Timeline() looks for this phase to mark the
    // step the job ended in, which would otherwise be the deleting step.
    s.EndedIn = s.Phase;
    s.hear("replace", "Deleting what this capture replaced", now);
  });
  // 12.
  (*pass)->end(p_.ctx_);
  // 13, 14.
  base::Status kept = keepWhatItFound(run, core, outDir, wanted);
  // The landing's error comes first; what keeping the findings reported is used only when landing
  // had none.
  base::Status err = !got.err ? got.err : kept;
  // 15.
  const corejob::JobOutcome& out = got.outcome;
  // True when landing went well and some, but not all, of this job's runs failed. With 3 runs and
  // 1 failed no log is attached; with 3 of 3 failed the log is attached.
  const bool onlyDisagreement =
      !out.Disagreement.empty() && err && got.got.failed > 0 && got.got.failed < got.got.runs;
  // Must come before the cleanup below, which works on the folder this log is read from.
  if (out.Status != "passed" && !onlyDisagreement) run.failLog = lastLog(outDir);
  // 16.
  upkeep::CleanupCaptureOutDir(paths::Join(paths::CacheDir(), "runs"), outDir, out.Status == "passed" && err);
  // 17. A job stopped before it wrote anything was cancelled, not broken.
  if (out.Status == "cancelled" && !err && base::Is(err.error(), ErrNoTrace)) err = base::Ok();
  base::Status ended = endErr(err, commit, out);
  // A job that says it passed but landed no trace captured nothing: that is
  // a failure, with the missing trace as its reason.
  if (out.Status == "passed" && !ended && base::Is(ended.error(), ErrNoTrace)) return {"failed", ended};
  return {out.Status, ended};
}

// Three threads share the work. This one follows the first trace live, watcher lands other folders
// as their traces end, and doneWatch turns the job's end into the exited signal. The lander's
// claims keep two of them from landing the same folder.
Capturing::jobLanded Capturing::landCapture(const base::Context& ctx, captureRun& run, capturePass& pass,
                                            const std::shared_ptr<corejob::Job>& job) {
  // 1.
  base::Signal exited;
  std::jthread doneWatch([job, exited] {
    job->Done().Wait();
    exited.Raise();
  });
  // 2.
  tally base;
  std::vector<FailedRun> baseFailed;
  {
    std::lock_guard lock(run.mu);
    // What the capture had landed before this job, so the counts shown continue from there. The
    // local named base does not hide the namespace in base::Status, because a name before :: is
    // looked up without regard to variables.
    base = run.landed;
    baseFailed = run.failedRuns;
  }
  const std::string outDir = job->Params().OutDir;
  runLander lander(p_, &pass, outDir, exited, base, baseFailed);
  // 3.
  std::jthread watcher([&lander, ctx] { lander.watch(ctx); });
  // 4, 5.
  base::Status err;
  // Waits under the project's context, not ctx: after a cancel the wait goes on until a trace
  // appears or the job exits, so what a stopped job wrote still lands.
  auto first = waitForTrace(p_.ctx_, p_.app_->clock(), outDir, exited);
  if (!first) {
    err = base::Fail(first.error());
  } else if (lander.claim(*first)) {
    std::shared_ptr<reloadThrottle> throttle = lander.reloads;
    ingest::Options opt;
    // Posts the live step count while the trace is followed. With 40 steps already counted by the
    // lander and 3 in this trace, 43 is shown; the maximum keeps a late, lower figure from setting
    // it back.
    opt.OnCapturedSteps = [this, &pass, &lander, throttle](int64_t steps) {
      pass.landed();
      const int64_t shown = steps + lander.steps();
      p_.postCapture([shown, throttle](Project& p) {
        p.capturing().Capture.Steps = std::max(p.capturing().Capture.Steps, shown);
        throttle->soon(p);
      });
    };
    ingest::Outcome followed = ingest::Follow(p_.ctx_, *p_.st_, *first, opt, std::chrono::nanoseconds{0}, exited);
    // Counted even when following failed, so the steps that did land are in the totals.
    lander.count(followed.Result);
    if (!followed.Err) err = followed.Err;
  }
  // 6, 7.
  job->Done().Wait();
  corejob::JobOutcome outcome = job->Outcome();
  exited.Raise();
  // The watcher uses the lander by reference and may still be landing a folder. Joining it first
  // means the landings below and the final counts see its finished work.
  watcher.join();
  doneWatch.join();
  // 8.
  for (const std::string& trace : outcome.TracePaths) {
    (void)lander.land(p_.ctx_, paths::Dir(trace));
  }
  // 9.
  if (err) err = lander.failed();
  // 10.
  tally got = lander.landed();
  {
    std::lock_guard lock(run.mu);
    // The lander's landed() leaves out the base it was given, so adding it here does not count
    // earlier runs twice.
    run.landed.runs += got.runs;
    run.landed.failed += got.failed;
    run.landed.steps += got.steps;
    run.landed.journeys += got.journeys;
    // Assigned, not appended, because allFailed() already begins with the earlier failed runs.
    run.failedRuns = lander.allFailed();
  }
  // 11.
  return jobLanded{got, err, outcome};
}

}  // namespace tandrel::app
