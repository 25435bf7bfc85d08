// The capture script runner: a daemon, a traces folder and the command in a
// process group of its own; a live ingester lands each ended run folder every
// 250 ms, and the rest land once the command has ended.
#include "recorder/script.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/sync.h"
#include "ingest/cache.h"
#include "procgroup/command.h"
#include "procgroup/procgroup.h"
#include "recorder/daemon.h"
#include "store/capture/derive.h"
#include "upkeep/run_cache.h"
#include "store/store.h"
#include "text/unicode.h"
#include "toolenv/credentials.h"
#include "toolenv/resolution.h"
#include "wording/wording.h"

// Runs a capture command against a recorder daemon started for it and collects what was recorded.
// RunScript starts the daemon, builds the environment from its addresses, launches the command and
// waits under a deadline, while a tailRing keeps the last output lines and a liveIngester thread
// lands run folders. Once the wait returns, the thread is stopped before the remaining folders are
// landed on the calling thread, because the two share unlocked state. Summary and FailureErr then
// turn the collected runs into counts and one error.
extern char** environ;

namespace tandrel::recorder {

namespace {

constexpr auto kScriptTimeout = std::chrono::minutes(15);
constexpr auto kGrace = std::chrono::seconds(3);
constexpr auto kPoll = std::chrono::milliseconds(250);
constexpr size_t kTailLines = 200;
constexpr int64_t kTailLineBytes = 500;

const char* const kScriptVars[] = {
    "TANDREL_RECORDER_URL", "TANDREL_RECORDER_TOKEN", "TANDREL_ATTRIBUTION_URL",
    "TANDREL_PROJECT_ROOT", "TANDREL_COMMIT",         "TANDREL_TRACES_DIR",
    "TANDREL_DIFF_SCOPED",  "TANDREL_AFFECTED_JOURNEYS", "TANDREL_CHANGED_FILES",
};

std::string joinComma(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

// The first run-error issue with a non-blank detail wins; without one the run's status is the
// reason, and an empty status reads as "failed".
std::string ingestedRunReason(const ingest::Result& r) {
  for (const store::Issue& i : r.Issues) {
    std::string_view d = text::TrimSpace(i.Detail);
    if (i.Kind == "run-error" && !d.empty()) return std::string(d);
  }
  return r.Status.empty() ? "failed" : r.Status;
}

// Lands ended run folders of one traces folder while the command runs.
class liveIngester {
 public:
  liveIngester(store::Store& st, std::string watch_dir, tailRing& log)
      : st_(st), watch_dir_(std::move(watch_dir)), log_(log), cache_(ingest::NewCache()) {}

  void start(const base::Context& ctx) {
    thread_ = std::thread([this, ctx] {
      // Index 2 is the timer, the last case in the list, so the loop goes on only after a poll
      // interval has passed; a raised stop or an ended context leaves it.
      while (base::Select({stop_.Case(), ctx.Case(), base::AfterCase(kPoll)}) == 2) {
        auto ready = readyDirs(watch_dir_, true);
        if (!ready.empty()) ingestBatch(ctx, ready);
      }
    });
  }
  // Waits for a batch in progress to finish. It has to run before finalize, which touches the same
  // unlocked members, and before destruction, since destroying a joinable std::thread terminates
  // the process.
  void stop() {
    stop_.Raise();
    if (thread_.joinable()) thread_.join();
  }
  // The run folders that failed to land.
  int64_t failed() const { return failed_; }

  const std::vector<std::string>& resent() const { return resent_; }

  std::pair<std::vector<ingest::Result>, base::Status> finalize(const base::Context& ctx,
                                                                const std::vector<std::string>& dirs) {
    std::vector<std::string> all;
    for (const std::string& d : dirs) {
      // With false, folders whose trace never got its end are taken too: the command is gone, so
      // waiting longer would not complete them.
      auto more = readyDirs(d, false);
      all.insert(all.end(), more.begin(), more.end());
    }
    if (!all.empty()) ingestBatch(ctx, all);
    // One derive covers the live batches and this last one. Runs the store already held count here
    // as well, since they set the flag too.
    if (any_ingested_) {
      if (auto s = store::Derive(ctx, st_); !s) errs_.push_back(base::Errorf("derive after ingest: %w", s.error()));
    }
    base::Status err = base::Ok();
    if (!errs_.empty()) err = base::Fail(base::Join(errs_));
    return {ingested_, err};
  }

 private:
  std::vector<std::string> readyDirs(const std::string& dir, bool ended_only) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".") || !e.is_directory(ec)) continue;
      names.push_back(name);
    }
    // Directory iteration has no defined order. Sorting makes the landing order within a folder
    // repeatable, and with it the failure that Summary meets first.
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const std::string& name : names) {
      std::string path = dir + "/" + name;
      // The key is the whole path, so folders of the same name under two parents are told apart.
      if (seen_.contains(path)) continue;
      std::string trace = path + "/trace.ndjson";
      if (!std::filesystem::is_regular_file(trace, ec)) continue;
      if (ended_only && !upkeep::TraceEnded(trace)) continue;
      out.push_back(path);
    }
    return out;
  }
  void ingestBatch(const base::Context& ctx, const std::vector<std::string>& dirs) {
    auto bulk = st_.BulkWrite(ctx, [&]() -> base::Status {
      for (const std::string& d : dirs) {
        // Marked before the attempt, so a folder that fails is tried once and not again on each
        // poll or in finalize.
        seen_.insert(d);
        auto [res, err] = ingest::RunWith(ctx, st_, d, ingest::BulkOptions(cache_.get()));
        // The status is true on success, so this is the failure branch. It records the error and
        // moves on, and one bad folder does not keep the others in the batch from landing.
        if (!err) {
          base::Error e = base::Errorf("ingest %s: %v", std::filesystem::path(d).filename().string(), err.error());
          log_.Write(e.Message() + "\n");
          errs_.push_back(e);
          ++failed_;
          continue;
        }
        any_ingested_ = true;
        if (res.Skipped) {
          // Only the id is kept, which leaves a resent run out of the counts made by Summary.
          resent_.push_back(res.RunID);
        } else {
          ingested_.push_back(std::move(res));
        }
      }
      return base::Ok();
    });
    if (!bulk) errs_.push_back(bulk.error());
  }

  store::Store& st_;
  std::string watch_dir_;
  // Held by reference, so the ring must outlive this object; RunScript declares it first.
  tailRing& log_;
  std::unique_ptr<ingest::Cache> cache_;
  std::set<std::string> seen_;
  std::vector<ingest::Result> ingested_;
  std::vector<std::string> resent_;  // runs the store already held
  std::vector<base::Error> errs_;
  bool any_ingested_ = false;
  int64_t failed_ = 0;
  base::Signal stop_;
  std::thread thread_;
};

// When traces equals repo_traces, no temporary folder could be made. RunScript compares the two to
// decide whether the folder may be deleted.
struct preparedEnv {
  std::string work_dir;
  std::string repo_traces;
  std::string traces;
  std::vector<std::string> env;
};

preparedEnv prepareScriptEnv(const ScriptOptions& o, const Daemon& d) {
  preparedEnv p;
  p.work_dir = o.WorkDir.empty() ? o.RepoRoot : o.WorkDir;
  p.repo_traces = p.work_dir + "/.tandrel/traces";
  std::string parent = o.CacheDir.empty() ? std::filesystem::temp_directory_path().string() : o.CacheDir;
  auto make = [&]() -> std::string {
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable string, and a
    // fresh one for each attempt.
    std::string tmpl = parent + "/script-traces-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return "";
    return tmpl;
  };
  p.traces = make();
  // The first attempt may fail because the parent does not exist yet, so the parent is created and
  // the attempt repeated once before falling back to the folder in the work directory.
  if (p.traces.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    p.traces = make();
  }
  if (p.traces.empty()) p.traces = p.repo_traces;
  std::map<std::string, std::string> vars = {
      {"TANDREL_RECORDER_URL", d.URL()},
      {"TANDREL_RECORDER_TOKEN", d.Token()},
      {"TANDREL_ATTRIBUTION_URL", d.AttributionURL()},
      {"TANDREL_PROJECT_ROOT", o.RepoRoot},
      {"TANDREL_COMMIT", o.Commit},
      {"TANDREL_TRACES_DIR", p.traces},
      {"TANDREL_DIFF_SCOPED", o.DiffScoped ? "1" : ""},
      {"TANDREL_AFFECTED_JOURNEYS", joinComma(o.AffectedJourneys)},
      {"TANDREL_CHANGED_FILES", joinComma(o.ChangedFiles)},
  };
  p.env = buildSafeScriptEnv(o.Env, vars);
  return p;
}

}  // namespace

// An empty base stands for this process's own environment. Entries from the base that have no name
// are dropped, as are credentials, except that names starting with TANDREL_ skip the credential
// test.
std::vector<std::string> buildSafeScriptEnv(const std::vector<std::string>& base,
                                            const std::map<std::string, std::string>& set) {
  std::vector<std::string> from = base;
  if (from.empty()) {
    for (char** e = environ; e && *e; ++e) from.emplace_back(*e);
  }
  std::vector<std::string> out;
  for (const std::string& entry : from) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = entry.substr(0, eq);
    // A name in set hides the inherited entry even if its new value is empty. With DiffScoped
    // false, an inherited TANDREL_DIFF_SCOPED=1 is dropped here and nothing replaces it below.
    if (set.contains(name)) continue;
    if (!name.starts_with("TANDREL_") && toolenv::IsCredential(name, std::string_view(entry).substr(eq + 1))) {
      continue;
    }
    out.push_back(entry);
  }
  for (const auto& [name, value] : set) {
    if (!value.empty()) out.push_back(name + "=" + value);
  }
  return out;
}

// The name matches in any letter case and the last match wins: PATH=/a followed by Path=/b gives
// /b.
std::string envPath(const std::vector<std::string>& env) {
  std::string path;
  for (const std::string& entry : env) {
    size_t eq = entry.find('=');
    if (eq != 4) continue;
    std::string name = entry.substr(0, 4);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name == "PATH") path = entry.substr(5);
  }
  return path;
}

// A name containing a slash or backslash is returned unchanged and not looked up. A bare name is
// searched on the PATH the script will get, not the one of this process.
base::Result<std::string> resolveScriptProgram(std::string_view program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string_view::npos || program.find('\\') != std::string_view::npos) {
    return std::string(program);
  }
  std::string found = toolenv::LookPath(program, envPath(env));
  if (found.empty()) return base::Fail(base::Errorf("%q is not on PATH", program));
  return found;
}

// Chunks may end in the middle of a line. Writing "ab\ncd" pushes "ab" and leaves "cd" in the
// buffer until a later newline or flush.
void tailRing::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  buf_.append(bytes);
  size_t start = 0;
  for (size_t nl; (nl = buf_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = buf_.substr(start, nl - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    pushLocked(std::move(line));
  }
  buf_.erase(0, start);
}

void tailRing::flush() {
  std::lock_guard lock(mu_);
  std::string rest = std::move(buf_);
  buf_.clear();
  // Taken before trimming, so a leftover "\r" still counts as one empty line while an empty buffer
  // adds none.
  bool had = !rest.empty();
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
  if (had) pushLocked(std::move(rest));
}

std::vector<std::string> tailRing::lines() const {
  std::lock_guard lock(mu_);
  return kept_;
}

// The caller holds mu_, and the callback runs under it too, so a slow callback holds up the other
// writers. It receives the clipped line.
void tailRing::pushLocked(std::string line) {
  if (static_cast<int64_t>(line.size()) > kTailLineBytes) line = wording::Clip(line, kTailLineBytes);
  kept_.push_back(line);
  // At 201 lines this drops exactly the oldest one.
  if (kept_.size() > kTailLines) kept_.erase(kept_.begin(), kept_.end() - kTailLines);
  if (on_line_) on_line_(line);
}

// Recorded runs come before ingested ones, so their failure is preferred as the first. Within a
// run its own FirstFailure beats the status, and failed steps count even if the run passed.
ScriptSummary ScriptResult::Summary() const {
  ScriptSummary s;
  for (const FinishResult& r : Runs) {
    ++s.Runs;
    s.Steps += r.Steps;
    s.FailedSteps += r.FailedSteps;
    if (s.FirstFailure.empty()) s.FirstFailure = r.FirstFailure;
    if (r.Status != "passed") {
      ++s.FailedRuns;
      if (s.FirstFailure.empty()) s.FirstFailure = r.Status.empty() ? "failed" : r.Status;
    }
  }
  for (const ingest::Result& r : IngestedRuns) {
    ++s.Runs;
    s.Steps += r.Steps;
    s.FailedSteps += r.FailedSteps;
    if (s.FirstFailure.empty()) s.FirstFailure = r.FirstFailure;
    if (r.Status != "passed") {
      ++s.FailedRuns;
      if (s.FirstFailure.empty()) s.FirstFailure = ingestedRunReason(r);
    }
  }
  return s;
}

base::Status FailureErr(const ScriptSummary& s) {
  if (s.FailedSteps == 0 && s.FailedRuns == 0) return base::Ok();
  std::string msg;
  if (s.FailedSteps == 0) {
    msg = "capture recorded " + wording::Count(s.FailedRuns, "failed run");
  } else {
    // Failed steps can occur in runs that passed. With 2 failed steps and 0 failed runs, the
    // maximum makes the message speak of 1 run.
    msg = "capture recorded " + wording::Count(s.FailedSteps, "failed step") + " across " +
          wording::Count(std::max<int64_t>(s.FailedRuns, 1), "failed run");
  }
  if (!s.FirstFailure.empty()) msg += ": " + s.FirstFailure;
  return base::Fail(base::Error(msg));
}

ScriptOutcome RunScript(const base::Context& ctx, const ScriptOptions& opts) {
  if (opts.Command.empty() || text::TrimSpace(opts.Command.front()).empty()) {
    return {{}, base::Fail(base::Error("capture command is empty"))};
  }
  auto timeout = opts.Timeout.count() > 0 ? opts.Timeout : std::chrono::nanoseconds(kScriptTimeout);
  // The deadline bounds only the wait for the command. Ingesting uses ctx, so runs can still land
  // after the script has timed out.
  auto [dctx, dcancel] = base::WithTimeout(ctx, timeout);

  DaemonOptions dopts;
  dopts.RepoRoot = opts.RepoRoot;
  dopts.Store = opts.Store;
  dopts.CacheDir = opts.CacheDir;
  dopts.AllowedHosts = opts.AllowedHosts;
  dopts.BrowserPath = opts.BrowserPath;
  dopts.CEFHost = opts.CEFHost;
  dopts.Commit = opts.Commit;
  dopts.Driver = opts.Driver;
  auto started = StartDaemon(std::move(dopts));
  if (!started) {
    dcancel();
    return {{}, base::Fail(started.error())};
  }
  std::unique_ptr<Daemon> daemon = std::move(*started);
  preparedEnv env = prepareScriptEnv(opts, *daemon);
  auto cleanup = [&] {
    if (env.traces != env.repo_traces) {
      std::error_code ec;
      std::filesystem::remove_all(env.traces, ec);
    }
  };
  auto program = resolveScriptProgram(opts.Command.front(), env.env);
  if (!program) {
    (void)daemon->Close();
    cleanup();
    dcancel();
    return {{}, base::Fail(base::Errorf("start capture script: %w", program.error()))};
  }

  // Declared before the ingester and outliving it, because the ingester and both output sinks keep
  // references to this ring.
  tailRing tail(opts.OnLine);
  procgroup::Cmd cmd(*program, std::vector<std::string>(opts.Command.begin() + 1, opts.Command.end()));
  cmd.dir = env.work_dir;
  cmd.env = env.env;
  cmd.stdout_to = procgroup::Output::Sink([&tail](std::string_view b) { tail.Write(b); });
  cmd.stderr_to = procgroup::Output::Sink([&tail](std::string_view b) { tail.Write(b); });
  auto began = std::chrono::steady_clock::now();
  procgroup::Group group;
  if (auto s = group.Start(cmd, 0); !s) {
    (void)daemon->Close();
    cleanup();
    dcancel();
    return {{}, base::Fail(base::Errorf("start capture script: %w", s.error()))};
  }
  std::unique_ptr<liveIngester> live;
  if (opts.Store) {
    live = std::make_unique<liveIngester>(*opts.Store, env.traces, tail);
    live->start(ctx);
  }
  base::Status waited = group.WaitContext(dctx, cmd, kGrace);
  tail.flush();
  if (live) live->stop();
  base::Status closed = daemon->Close();

  ScriptOutcome out;
  base::Status fin = base::Ok();
  if (live) {
    std::vector<std::string> dirs = {env.traces};
    // The folders are gathered from all listed parents before any is marked as seen, so listing
    // the same parent twice would ingest its runs twice.
    if (env.repo_traces != env.traces) dirs.push_back(env.repo_traces);
    auto [results, err] = live->finalize(ctx, dirs);
    out.Result.IngestedRuns = std::move(results);
    out.Result.ResentRuns = live->resent();
    fin = err;
  }
  out.Result.Runs = daemon->Runs();
  out.Result.LogTail = tail.lines();
  out.Result.Duration = std::chrono::steady_clock::now() - began;

  std::vector<base::Error> errs;
  if (!waited) {
    int code = procgroup::ExitCodeOf(waited.error());
    bool own_exit = procgroup::ExitStatusOf(waited.error()).has_value();
    // An error that carries no exit status of the script itself is reported as 1.
    out.Result.ExitCode = own_exit ? code : 1;
    errs.push_back(base::Errorf("capture script failed: %w", waited.error()));
  }
  if (!closed) errs.push_back(closed.error());
  if (!fin) errs.push_back(fin.error());
  // A folder that did not land may be the only copy of its run: the traces stay.
  if (live && live->failed() > 0 && env.traces != env.repo_traces) {
    errs.push_back(base::Errorf("capture traces kept in %s: %d run folders did not land", env.traces, live->failed()));
  } else {
    cleanup();
  }
  // The result is filled in even when Err is set. Failed runs or steps alone do not set it;
  // FailureErr reports those from the summary.
  if (!errs.empty()) out.Err = base::Fail(base::Join(std::move(errs)));
  dcancel();
  return out;
}

}  // namespace tandrel::recorder
