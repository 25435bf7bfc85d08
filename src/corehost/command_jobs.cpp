// Level-0 and level-1 jobs: one command per job, run in the working folder
// or a throw-away copy of the project, watched until it ends, its outcome
// decided by the table below, and a level-0 core's run folders moved out of
// its copy.
#include <unistd.h>

#include <filesystem>

#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "copies/pruner.h"
#include "copies/slots.h"
#include "copies/tree.h"
#include "corehost/process.h"
#include "corejob/keys.h"
#include "corejob/run_folders.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::corehost {

namespace {

// Runs a level-0 or level-1 command as a job, from choosing its folder to settling its outcome.
// startJobCommand prepares the folder, arguments and environment, starts the process group,
// records the job under mu_ and hands it to a watchCommandJob task. The watcher waits for the
// group, then inside the job's finish step calls endCommandJob, which moves run folders and gives
// the copy back, and commandOutcome, which picks the status. A commandGroup is shared by watcher,
// canceller and shutdown, with its own mutex keeping signals and release apart.
std::string trimmed(std::string_view s) {
  const char* blank = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(blank);
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(blank);
  return std::string(s.substr(b, e - b + 1));
}

void setOutcome(corejob::JobOutcome& out, std::string status, std::string error) {
  out.Status = std::move(status);
  out.Error = std::move(error);
}

}  // namespace

// The first rule that matches decides, so the order is the table. Process facts come before trace
// facts: a core that wrote a "passed" end record but exited with code 3 has failed.
void commandOutcome(const commandEnd& f, corejob::JobOutcome& out, const trace::End* end) {
  const bool capture = f.verb == "capture";
  const std::string trace(corejob::kTraceName);
  // Must come first: stopping a cancelled job usually ends it by a signal, which the next rule
  // would report as a crash.
  if (f.cancelled) return setOutcome(out, "cancelled", "");
  if (!f.signal.empty())
    return setOutcome(out, "crashed", "the core " + f.exit + " with the job unfinished");
  if (f.code != 0) {
    return setOutcome(
        out, "failed",
        "the core " + f.exit + (f.tail.empty() ? "" : "\nits stderr ends with:\n" + f.tail));
  }
  // Only a capture has to leave a trace. A known write problem explains the absence better than
  // the general message, which names the place where that level should have written.
  if (capture && out.TracePath.empty()) {
    if (!f.writeProblem.empty()) {
      out.TraceProblem = f.writeProblem;
      return setOutcome(out, "failed", f.writeProblem);
    }
    if (f.level == 1) {
      return setOutcome(out, "failed",
                        base::Sprintf("the core exited without writing %s in %s", trace, f.outDir));
    }
    return setOutcome(
        out, "failed",
        base::Sprintf("the core exited without writing %s/<run>/%s", ".tandrel/traces", trace));
  }
  if (capture && !out.TraceProblem.empty()) return setOutcome(out, "failed", out.TraceProblem);
  // Without an end record, the exit code 0 established above is enough for other verbs, but a
  // capture counts as cut short.
  if (end == nullptr) {
    if (!capture) return setOutcome(out, "passed", "");
    return setOutcome(
        out, "failed",
        base::Sprintf("the core exited with no end record in %s, so the run looks cut short",
                      trace));
  }
  if (end->Status == "cancelled") return setOutcome(out, "cancelled", end->Error);
  if (end->Status == "passed") return setOutcome(out, "passed", "");
  // Any other status is a failure. With an empty Error the text would end in a blank after the
  // full stop, which the trimming removes.
  setOutcome(out, "failed",
             trimmed(base::Sprintf("the trace ends with status %q. %s", end->Status, end->Error)));
}

// Once released, the group is reported as gone without sending a signal, since its process number
// may by then belong to something else. The lock is held for the whole escalation, so release
// waits for it to end.
bool Session::commandGroup::escalate(const corejob::Graces& g) {
  std::lock_guard lock(mu);
  if (released) return true;
  return group->escalate(g);
}

void Session::commandGroup::release() {
  std::lock_guard lock(mu);
  group->release();
  released = true;
}

// The counterpart of joinVerbs: lowers the count and wakes those waiting on it, on each way out of
// the verb. It must be built only after joinVerbs has succeeded, or the count drops below the
// number of running verbs.
Session::verbRun::~verbRun() {
  std::lock_guard lock(s.mu_);
  s.verbs_--;
  s.verbs_cv_.notify_all();
}

// The stopped check and the increment share one lock, so no verb can join after stopped_ has been
// set under it.
base::Status Session::joinVerbs() {
  std::lock_guard lock(mu_);
  if (stopped_) return base::Fail(ErrShutDown);
  verbs_++;
  return base::Ok();
}

// A fixed WorkDir is used as it stands, with the commit passed in and no copy, and endCommandJob
// then has nothing to move or give back. Otherwise the leased copy's own commit is reported, which
// callers use when they named none.
base::Result<workFolder> Session::jobWorkDir(const base::Context& ctx, const std::string& commit) {
  if (!project_.WorkDir.empty()) return workFolder{project_.WorkDir, commit, nullptr};
  const Options& o = sup_->options();
  copies::captureCopy lease = TRY(copies::leaseCaptureCopy(ctx, project_.Root, o.CaptureRoot,
                                                           core_.Manifest->ID, o.Toolenv, commit));
  auto copy = std::make_shared<copies::captureCopy>(std::move(lease));
  if (!copy->removable) sup_->requestPrune(core_.Manifest->ID, copy->commit);
  return workFolder{copy->dir, copy->commit, copy};
}

// Each step before the process starts can return early, and the guards undo what was done so far:
// the verb count and the leased copy. After the start there is no failing return; the job is
// recorded, begun and left to its watcher.
base::Result<std::shared_ptr<corejob::Job>> Session::startJobCommand(
    const base::Context& caller, std::string_view verb, coreproto::JobParams params,
    corejob::Subscriber subscriber) {
  const coreproc::Manifest& m = *core_.Manifest;
  const std::string& id = m.ID;
  TRY_STATUS(joinVerbs());
  verbRun counted{*this};
  sessionContext bound(caller, shutdown_ctx_);
  const base::Context& ctx = bound.ctx;

  coreproc::Argv argv;
  // Level 1 looks the verb up in its manifest and level 0 knows only capture. Any other
  // combination leaves argv empty and ends as unsupported, before a copy is made.
  if (m.Level == 1) {
    if (auto it = m.Commands.find(std::string(verb)); it != m.Commands.end()) argv = it->second;
  } else if (m.Level == 0 && verb == "capture") {
    argv = runCommand();
  }
  if (argv.empty()) return base::Fail(MakeUnsupported(id, std::string(verb)));
  argv = TRY(resolveArgv(std::move(argv)));

  base::Result<workFolder> got = jobWorkDir(ctx, params.Commit);
  if (!got) {
    return base::Fail(base::Errorf("core %s: making a throwaway copy of the project: %w", id,
                                   stoppedOr(got.error())));
  }
  const workFolder wf = std::move(*got);
  // Until the command has started the copy is this start's to give back.
  struct copyGuard {
    // Shares ownership with wf. Resetting this pointer after the start disarms the guard, while wf
    // keeps the copy alive.
    std::shared_ptr<copies::captureCopy> copy;
    ~copyGuard() {
      if (copy) copy->release(false);
    }
  } guard{wf.copy};

  // Filled in before the parameters are turned into JSON, so the arguments, the environment and
  // the job's own record all name the same commit.
  if (params.Commit.empty()) params.Commit = wf.commit;
  base::RawJson raw;
  raw.text = TRY(base::ToJson(params));
  argv = expandArgv(std::move(argv), argvVars(raw, wf.dir));

  auto job = std::make_shared<corejob::Job>(
      *this, corejob::JobSpec{std::string(verb), params, std::move(subscriber)});
  if (m.Level == 0) job->setCandidates([dir = wf.dir] { return corejob::tracesUnder(dir); });
  job->ignoreWhatIsThere();
  // Shared by the hook below, which fills it, and the watcher, which reads it when the outcome is
  // decided; a local variable would be gone by then.
  auto write_problem = std::make_shared<std::string>();
  // The job is captured as a plain pointer, because a shared one inside the job's own hook would
  // keep the job alive through itself. Level 0 adds the run folders in its working folder, as it
  // does not write straight to OutDir.
  job->setAfterFollow(
      [job_ptr = job.get(), write_problem, out = params.OutDir, dir = wf.dir, level = m.Level] {
        std::vector<std::string> folders{out};
        if (level == 0) {
          for (std::string& run : corejob::RunFolders(dir)) folders.push_back(std::move(run));
        }
        *write_problem = corejob::traceWriteProblem(folders);
        job_ptr->setWriteProblem(*write_problem);
      });

  base::Result<std::unique_ptr<corejob::outputSink>> made = corejob::outputSink::make(*log_);
  if (!made) return base::Fail(made.error());
  std::shared_ptr<corejob::outputSink> sink = std::move(*made);
  std::vector<std::string> extra = {
      "TANDREL_OUT_DIR=" + params.OutDir, "TANDREL_PROJECT_ROOT=" + wf.dir,
      "TANDREL_COMMIT=" + params.Commit,  "TANDREL_JOURNEY=" + params.Journey,
      "TANDREL_TARGET=" + params.Target,  "TANDREL_DEVICE=" + params.Device,
  };
  for (std::string& e : paramEnv(raw)) extra.push_back(std::move(e));
  base::Result<std::unique_ptr<corejob::procGroup>> started = corejob::procGroup::startGroup(
      argv, wf.dir, childEnv(extra), -1, sink->writeFd(), sink->writeFd());
  if (!started) {
    sink->abort();
    return base::Fail(
        base::Errorf("core %s: %s: could not start %s: %w", id, verb, argv[0], started.error()));
  }
  sink->started();
  guard.copy.reset();  // the job's now: endCommandJob gives it back
  auto group = std::make_shared<commandGroup>();
  group->group = std::move(*started);
  group->group->started();
  logLine(base::Sprintf("started pid %d for %s: %s", group->group->pgid(), verb, base::Join(argv, " ")));
  job->setID(std::string(verb) + "-" + corejob::jobKey());
  // The closure shares the group, so a cancel arriving after this function has returned still has
  // a valid object, and after release it does nothing.
  job->setGroup(group->group->pgid(), [group](corejob::Graces g) { return group->escalate(g); });

  bool stopped, taken;
  {
    // Recording the job and reading both flags happen under one lock, so the flags describe the
    // moment the job became visible. They are acted on below, after the lock is dropped.
    std::lock_guard lock(mu_);
    cmd_jobs_[job.get()] = commandJob{job, group};
    starts_++;
    stopped = stopped_;
    taken = jobs_taken_;
  }
  job->begin();
  commandEnd facts;
  facts.verb = std::string(verb);
  facts.level = m.Level;
  facts.outDir = params.OutDir;
  // Everything is captured by value, since this call returns long before the command ends. The
  // copy of wf keeps the leased folder's handle alive for endCommandJob.
  tasks_.go([this, job, group, sink, wf, facts, write_problem] {
    watchCommandJob(job, group, sink, wf, facts, write_problem);
  });
  // The session may have stopped while the copy was being made, after joinVerbs let this verb in;
  // the new job is then cancelled at once.
  if (stopped) job->requestCancel();
  // When the list of jobs was already taken, this one was not on it, so its group is stopped here.
  // It runs as a task so the caller does not wait out the graces.
  if (taken) tasks_.go([group, g = graces()] { (void)group->escalate(g); });
  return job;
}

// The order matters: wait for the command, clear what remains of its group, finish the output,
// release the group, then settle the job. Exit code, signal and tail are added here to the facts
// begun at the start.
void Session::watchCommandJob(std::shared_ptr<corejob::Job> job,
                              std::shared_ptr<commandGroup> group,
                              std::shared_ptr<corejob::outputSink> sink, workFolder wf,
                              commandEnd facts, std::shared_ptr<std::string> write_problem) {
  corejob::procGroup& g = *group->group;
  g.done().Wait();
  bool leftovers = false;
  if (!g.settle()) {
    // Processes still there after a cancel are expected and not counted; only those outliving a
    // command that ended by itself are reported as leftovers.
    leftovers = !job->cancelRequested();
    if (!group->escalate(graces()))
      logLine(base::Sprintf("something in group %d outlasted SIGKILL", g.pgid()));
  }
  // Finished before the log tail is taken below, so that the tail quoted for a failed command can
  // include its last output.
  sink->finish(Duration(1000));
  group->release();
  const corejob::exitInfo ex = g.exitStatus();
  const std::string exit = ex.String();
  {
    std::lock_guard lock(mu_);
    last_exit_ = exit;
  }
  const std::vector<std::string> signals = g.signalsSent();
  logLine(base::Sprintf("pid %d %s, signals [%s]", g.pgid(), exit, base::Join(signals, " ")));
  corejob::JobOutcome o;
  o.Exit = exit;
  o.Signals = signals;
  o.Leftovers = leftovers;
  o.Escaped = g.leftGroup();
  facts.exit = exit;
  facts.signal = ex.Signal;
  facts.code = ex.Code;
  if (ex.Code != 0 || !ex.Signal.empty()) facts.tail = log_->tail(10);
  job->finish(
      [&](corejob::JobOutcome& out, const trace::End* end) {
        // Must run before commandOutcome, which works on the outcome with its paths already
        // rewritten. The cancel flag is read after the moves, so a cancel arriving during them
        // still counts.
        endCommandJob(out, *job, wf);
        facts.cancelled = job->cancelRequested();
        facts.writeProblem = *write_problem;
        commandOutcome(facts, out, end);
      },
      std::move(o));
}

// For a level-0 job in a leased copy, moves each run folder to OutDir and rewrites the outcome's
// paths to match. Other jobs only give back a copy if they have one.
void Session::endCommandJob(corejob::JobOutcome& out, const corejob::Job& job,
                            const workFolder& wf) {
  const std::string& outDir = job.Params().OutDir;
  const bool level0 = core_.Manifest->Level == 0;
  bool keep = false;
  if (level0 && wf.copy) {
    // The end records stay with the job under the paths it read; the outcome
    // names the run folders where they now are.
    std::map<std::string, std::string> moved;
    std::vector<std::string> unmoved;
    // Each trace path lies directly in its run folder, so the parent is what gets moved. A failed
    // move is logged and the rest go on; moved maps each old path to its new one.
    for (const std::string& path : out.TracePaths) {
      base::Result<std::string> to = copies::moveRunFolder(paths::Dir(path), outDir);
      if (to) {
        moved[path] = paths::Join(*to, corejob::kTraceName);
      } else {
        logLine(base::Sprintf("could not move a run folder out of its copy: %v", to.error()));
        unmoved.push_back(path);
      }
    }
    if (!unmoved.empty()) {
      keep = true;
      // setAside may change the copy's dir, so the old one is noted to work out relative paths. A
      // trace at .tandrel/traces/run below the old folder is then reported at the same place below
      // the new one. wf.dir still holds the earlier path and would not do here.
      const std::string before = wf.copy->dir;
      if (base::Status s = wf.copy->setAside(); !s) {
        logLine(base::Sprintf("could not keep the copy %s out of use: %v", before, s.error()));
      }
      for (const std::string& path : unmoved) {
        base::Result<std::string> rel = paths::Rel(before, path);
        if (rel && !rel->starts_with("..")) moved[path] = paths::Join(wf.copy->dir, *rel);
      }
    }
    const std::string old_first = out.TracePath;
    for (std::string& p : out.TracePaths) {
      if (auto it = moved.find(p); it != moved.end()) p = it->second;
    }
    if (auto it = moved.find(old_first); it != moved.end()) {
      out.TracePath = it->second;
      // Compared with the old path, as TracePath has just been overwritten. A RunDir that points
      // elsewhere is left alone.
      if (out.RunDir == paths::Dir(old_first)) out.RunDir = paths::Dir(it->second);
    }
  }
  // Given back only after the moves, which still read from the copy. keep is true when a run
  // folder could not be moved out.
  if (wf.copy) wf.copy->release(keep);
  if (level0) (void)::rmdir(outDir.c_str());  // only an empty folder goes
}

// Stops the groups side by side, one thread each, so the total wait is about that of the slowest
// group and not the sum. The threads use locals by reference, which is why all are joined before
// returning.
void Session::stopJobGroups(const std::vector<commandJob>& jobs, ShutdownReport& report) {
  std::mutex report_mu;
  std::vector<std::thread> running;
  const corejob::Graces g = graces();
  for (const commandJob& j : jobs) {
    if (!j.group) continue;
    running.emplace_back([&, group = j.group] {
      // Runs outside the report's lock; holding it here would make the groups wait for one
      // another. The lock is taken only to add this group's results.
      const bool gone = group->escalate(g);
      std::lock_guard lock(report_mu);
      if (!gone) report.Survivors = true;
      for (std::string& s : group->group->signalsSent()) report.Signals.push_back(std::move(s));
      for (std::string& e : group->group->leftGroup()) report.Escaped.push_back(std::move(e));
      report.Clean = false;
    });
  }
  for (std::thread& t : running) t.join();
}

}  // namespace tandrel::corehost
