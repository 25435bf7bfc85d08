// Landing run folders while a capture runs: claims so each folder lands
// once, the periodic lander, the counts posted as maxima, the reload
// throttle, the wait for a first trace, and the resumed landings at a start.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/capture/capture.h"
#include "app/capture/capture_log.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/log.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/runs.h"
#include "text/utf8.h"
#include "upkeep/run_cache.h"

namespace tandrel::app {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Limits the list of failed runs, those from before this lander included. The failed count itself
// goes on past it.
constexpr size_t kFailedRuns = 50;
// The longest reason in characters, the closing ellipsis included.
constexpr size_t kReasonRunes = 400;

std::string trimmed(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// The first n characters of s.
std::string runes(std::string_view s, size_t n) {
  // Steps by whole decoded characters, so a multibyte one is not split: two characters of "néz"
  // are three bytes. The minimum of 1 keeps the loop moving.
  size_t at = 0;
  for (size_t i = 0; i < n && at < s.size(); ++i) at += std::max<size_t>(text::DecodeRune(s.substr(at)).size, 1);
  return std::string(s.substr(0, at));
}

// Directory iteration has no set order, so the names are sorted to make "first" mean the same on
// each call. A folder that cannot be read gives an empty list.
std::vector<std::string> sortedEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat, so a symbolic link to a folder does not count as one.
bool isDir(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Joins bursts of requests into few reloads. If every were 5 s and the last reload 2 s ago, a
// timer is set for 3 s, and requests until it fires return at once. The callers in
// runLander::count and landCapture are themselves posted changes, which is why pending and last
// have no lock.
void reloadThrottle::soon(Project& p) {
  if (pending) return;
  const WallTime now = p.app().clock().Now();
  const Duration wait = every - (now - last);
  if (wait <= Duration{0}) {
    last = now;
    fire(p);
    return;
  }
  pending = true;
  // The clock keeps the throttle until the timer fires, so a lander that
  // ended still gets its last reload.
  std::shared_ptr<reloadThrottle> self = shared_from_this();
  // Held weakly, so a waiting timer does not keep a closed project alive.
  std::weak_ptr<Project> project = p.weak_from_this();
  timer = p.app().clock().AfterFunc(wait, [self, project] {
    auto q = project.lock();
    if (!q) return;
    // The timer posts the reload instead of running it in its own callback, so pending and last
    // change in the same place as soon() changes them.
    q->postCapture([t = self](Project& q) {
      t->pending = false;
      t->last = q.app().clock().Now();
      t->fire(q);
    });
  });
}

// A reload function that has been set replaces the project's own reload.
void reloadThrottle::fire(Project& p) {
  if (reload) return reload(p);
  p.reload();
}

runLander::runLander(Project& p, capturePass* pass, std::string out_dir, base::Signal exited, tally base,
                     std::vector<FailedRun> base_failed)
    : p_(p),
      pass_(pass),
      outDir_(std::move(out_dir)),
      exited_(std::move(exited)),
      base_(base),
      baseFailed_(std::move(base_failed)) {}

// True for the first caller only. A claim is not given back, so a folder whose landing failed is
// not tried again by this lander. Folders are compared as plain text.
bool runLander::claim(const std::string& folder) {
  std::lock_guard lock(mu_);
  return taken_.insert(folder).second;
}

// An Ok can also mean that the folder was claimed earlier, so it does not prove a good landing;
// failed() tells that. The ingest runs without the lock, so other threads can claim and count
// meanwhile.
base::Status runLander::land(const base::Context& ctx, const std::string& folder) {
  if (!claim(folder)) return base::Ok();
  ingest::Outcome got = ingest::RunWith(ctx, p_.store(), folder, ingest::Options{});
  if (!got.Err) {
    base::Log("app", "land %s: %v", folder, got.Err.error());
    std::lock_guard lock(mu_);
    // True while no failure is stored, so the first one is kept and later ones are only logged.
    if (err_) err_ = got.Err;
    return got.Err;
  }
  count(got.Result);
  return base::Ok();
}

// The caller must hold mu_. Earlier failed runs come first.
std::vector<FailedRun> runLander::allFailedLocked() const {
  std::vector<FailedRun> out = baseFailed_;
  out.insert(out.end(), failedRuns_.begin(), failedRuns_.end());
  return out;
}

// Adds one landed result and posts the new totals. The totals are copied under the lock and posted
// after it is released. A result without a run ID adds no run, failure or journey, but its steps
// still count.
void runLander::count(const ingest::Result& r) {
  tally total;
  std::vector<FailedRun> failed;
  {
    std::lock_guard lock(mu_);
    if (!r.RunID.empty()) {
      ++n_.runs;
      // Anything but "passed" is a failed run, "crashed" included.
      if (r.Status != "passed") {
        ++n_.failed;
        if (baseFailed_.size() + failedRuns_.size() < kFailedRuns) {
          failedRuns_.push_back(FailedRun{r.RunID, failedRunReason(r)});
        }
      }
      n_.journeys += r.Journeys;
      if (pass_) pass_->landed();
    }
    // Replayed steps are left out: 12 steps of which 5 are replays add 7.
    n_.steps += r.Steps - r.ReplaySteps;
    total = tally{base_.runs + n_.runs, base_.failed + n_.failed, base_.steps + n_.steps,
                  base_.journeys + n_.journeys};
    failed = allFailedLocked();
  }
  std::shared_ptr<reloadThrottle> throttle = reloads;
  p_.postCapture([total, failed = std::move(failed), throttle](Project& p) {
    CaptureState& s = p.capturing().Capture;
    // The live follower and the watcher post from different threads, so an older total may arrive
    // after a newer one. Taking the maximum keeps the shown counts from falling.
    s.Runs = std::max(s.Runs, total.runs);
    s.Failed = std::max(s.Failed, total.failed);
    s.Walked = std::max(s.Walked, total.journeys);
    s.Steps = std::max(s.Steps, total.steps);
    // The list only grows, so a longer one is a newer one.
    if (failed.size() > s.FailedRuns.size()) s.FailedRuns = failed;
    throttle->soon(p);
  });
}

// Includes the base, unlike landed(), which gives this lander's own counts.
int64_t runLander::steps() {
  std::lock_guard lock(mu_);
  return base_.steps + n_.steps;
}

tally runLander::landed() {
  std::lock_guard lock(mu_);
  return n_;
}

std::vector<FailedRun> runLander::allFailed() {
  std::lock_guard lock(mu_);
  return allFailedLocked();
}

base::Status runLander::failed() {
  std::lock_guard lock(mu_);
  return err_;
}

// Looks at once and then at each 2 second tick. When the job exits or ctx ends it stops without
// another look; landCapture then lands whatever the job's outcome names and nobody has claimed.
void runLander::watch(const base::Context& ctx) {
  for (;;) {
    for (const std::string& folder : endedRuns(outDir_)) {
      // A cancel is noticed between folders, but a landing runs under the project's context, so
      // one already begun is not cut off by it.
      if (ctx.Ended()) return;
      (void)land(p_.context(), folder);
    }
    base::Signal tick = p_.app().clock().After(2s);
    if (base::Select({tick.Case(), exited_.Case(), ctx.Case()}) != 0) return;
  }
}

// Uses the first "run-error" issue with words in its detail, then the run's status, then "failed".
std::string failedRunReason(const ingest::Result& r) {
  for (const store::Issue& i : r.Issues) {
    if (i.Kind != "run-error" || trimmed(i.Detail).empty()) continue;
    std::string reason = plainLine(i.Detail);
    // Cuts to 399 characters and adds the ellipsis, which makes 400.
    if (text::RuneCount(reason) > kReasonRunes) reason = runes(reason, kReasonRunes - 1) + "…";
    return reason;
  }
  return plainLine(r.Status.empty() ? "failed" : r.Status);
}

// Takes direct subfolders only, and only once their trace has its end, so a run still being
// written is left for a later look.
std::vector<std::string> endedRuns(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : sortedEntries(folder)) {
    const std::string dir = paths::Join(folder, name);
    if (isDir(dir) && upkeep::TraceEnded(paths::Join(dir, "trace.ndjson"))) out.push_back(dir);
  }
  return out;
}

bool isFile(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The folder's own trace comes before those of its subfolders, where the first by name is taken.
// The trace need not have ended, since it is to be followed live.
std::optional<std::string> traceFolder(const std::string& folder) {
  if (isFile(paths::Join(folder, "trace.ndjson"))) return folder;
  for (const std::string& name : sortedEntries(folder)) {
    const std::string dir = paths::Join(folder, name);
    if (isDir(dir) && isFile(paths::Join(dir, "trace.ndjson"))) return dir;
  }
  return std::nullopt;
}

}  // namespace

base::Result<std::string> waitForTrace(const base::Context& ctx, Clock& clock, const std::string& folder,
                                       const base::Signal& exited) {
  for (;;) {
    if (auto got = traceFolder(folder)) return *got;
    base::Signal tick = clock.After(150ms);
    int which = base::Select({tick.Case(), exited.Case(), ctx.Case()});
    if (which == 1) {
      // The trace may have been written between the last look and the job's exit, so it looks once
      // more before giving up with ErrNoTrace, the error runCapture tells apart from others.
      if (auto got = traceFolder(folder)) return *got;
      return base::Fail(ErrNoTrace);
    }
    if (which == 2) return base::Fail(ctx.Err().error());
  }
}

void resumeLandings(Project& p) {
  if (p.capturing().leftLanding_.empty()) return;
  // The thread works on a copy because startedHere() clears leftLanding_ right after this returns.
  std::vector<store::IngestState> left = p.capturing().leftLanding_;
  p.capturing().resumer_ = std::jthread([&p, left] { p.capturing().resumeLandings(p.context(), left); });
}

void Capturing::resumeLandings(const base::Context& ctx, const std::vector<store::IngestState>& left) {
  // 1. Compared after cleaning, so "runs/../elsewhere" is not inside.
  const std::string prefix = paths::Clean(paths::Join(paths::CacheDir(), "runs")) + "/";
  bool changed = false;
  for (const store::IngestState& s : left) {
    // 2.
    if (ctx.Ended()) return;
    const std::string trace = paths::Join(s.RunDir, "trace.ndjson");
    // 3.
    if (isFile(trace)) {
      // A crashed run whose trace has not changed since it was stored would land the same again,
      // so it is passed over.
      if (crashedAsTaken(ctx, trace, s)) continue;
      ingest::Options opt;
      // Only folders inside the cache's runs folder may lose their files after landing. The prefix
      // ends in a slash, so a neighbour such as "runs-old" does not match.
      opt.KeepSource = !paths::Clean(s.RunDir).starts_with(prefix);
      // The run it began landing as: a walk may land under another id than its trace names.
      opt.RunID = s.RunID;
      ingest::Outcome got = ingest::RunWith(ctx, *p_.st_, s.RunDir, opt);
      if (!got.Err) {
        base::Log("app", "finish landing run %s from %s: %v", s.RunID, s.RunDir, got.Err.error());
      } else if (!(got.Result.Skipped && got.Result.Issues.empty() && got.Result.Status == s.Status)) {
        base::Log("app", "finished landing run %s, which the last session left %s: %d steps, %s", s.RunID, s.Status,
                  got.Result.Steps, got.Result.Status);
        changed = true;
      }
      continue;
    }
    // 4.
    if (s.Status == "running") {
      // With the trace gone nothing more can land, so a run still marked running is closed as
      // crashed. Runs with another status are left as they are.
      if (auto st = store::FinishRun(ctx, *p_.st_, s.RunID, "crashed", ""); !st) {
        base::Log("app", "run %s, whose folder %s has gone: %v", s.RunID, s.RunDir, st.error());
      }
      changed = true;
    }
  }
  // 5.
  if (changed) p_.postCapture([](Project& p) { p.reload(); });
}

// True when the trace on disk is taken to be the one already stored for a crashed run. Size and
// time stand in for comparing contents, and anything missing or unreadable gives false, which
// makes the caller land the folder again.
bool Capturing::crashedAsTaken(const base::Context& ctx, const std::string& trace, const store::IngestState& s) {
  // 1.
  if (s.Status != "crashed" || s.TraceSHA.empty()) return false;
  // 2.
  auto run = store::GetRun(ctx, *p_.st_, s.RunID);
  if (!run || run->TraceBlob != s.TraceSHA) return false;
  // 3.
  auto blob = store::GetBlob(ctx, *p_.st_, s.TraceSHA);
  if (!blob) return false;
  const WallTime created = parseStamp(blob->CreatedAt);
  if (created == WallTime{}) return false;
  // 4, 5.
  struct stat st{};
  if (::lstat(trace.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != blob->Size) return false;
  const WallTime modified{std::chrono::duration_cast<WallTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))};
  // Strictly earlier: a trace modified at the very moment its blob was created counts as changed
  // and lands again.
  return modified < created;
}

void Capturing::startedHere() {
  // A demo project resumes no landings and has no tools checked.
  if (p_.Demo) return;
  app::resumeLandings(p_);
  leftLanding_.clear();
  // The doctor checks the tools this project's captures need.
  p_.app().checkProjectTools(p_.Root, p_.Name);
}

}  // namespace tandrel::app
