// One lock guards all state; the engine's Check, Install and Relaunch run
// without it, on tasks the manager owns and Stop joins.
#include "updater/manager.h"


#include "base/format.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "updater/settings.h"

namespace tandrel::updater {
namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kFirstCheckDelay = std::chrono::seconds(20);
constexpr nanoseconds kCheckInterval = std::chrono::hours(24);
constexpr nanoseconds kRetryDelay = std::chrono::hours(1);

// Zero or negative durations count as not set, so a caller cannot ask for a delay of 0.
ManagerOptions withDefaults(ManagerOptions o) {
  if (o.FirstCheckDelay <= nanoseconds(0)) o.FirstCheckDelay = kFirstCheckDelay;
  if (o.CheckInterval <= nanoseconds(0)) o.CheckInterval = kCheckInterval;
  if (o.RetryDelay <= nanoseconds(0)) o.RetryDelay = kRetryDelay;
  if (!o.Now) o.Now = [] { return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now()); };
  if (o.DownloadPage.empty()) o.DownloadPage = DownloadPage(BuildSite());
  return o;
}

}  // namespace

std::string EncodePrefs(const Prefs& p) {
  std::string out;
  base::JsonWriter w(out);
  w.BeginObject();
  if (p.AutomaticChecks) {
    w.Key("automaticChecks");
    // An unset choice writes no key, so it stays distinct from an explicit true or false when the
    // file is read back.
    w.Bool(*p.AutomaticChecks);
  }
  if (p.AutomaticDownloads) {
    w.Key("automaticDownloads");
    w.Bool(true);
  }
  if (!p.SkippedVersion.empty()) {
    w.Key("skippedVersion");
    w.String(p.SkippedVersion);
  }
  w.Key("lastCheck");
  w.String(FormatTime(p.LastCheck));
  w.EndObject();
  auto indented = base::IndentJson(out, "", "  ");
  return (indented ? *indented : out) + "\n";
}

// A null document gives default preferences, and a null field is passed over. Unknown keys are
// ignored, but a known key of the wrong kind fails the whole decode.
base::Result<Prefs> DecodePrefs(std::string_view text) {
  TRY_STATUS(base::ValidateJson(text));
  base::JsonValue j = base::JsonValue::parse(text, nullptr, false);
  if (j.is_null()) return Prefs{};
  if (!j.is_object()) return base::Fail(base::JsonWrongKind(j, "an object"));
  Prefs p;
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    const base::JsonValue& v = item.value();
    auto wrong = [&](const char* want) {
      return base::json_detail::InField(base::JsonWrongKind(v, want), key);
    };
    if (base::json_detail::FoldEqual(key, "automaticChecks")) {
      if (v.is_null()) continue;
      if (!v.is_boolean()) return base::Fail(wrong("true or false"));
      p.AutomaticChecks = v.get<bool>();
    } else if (base::json_detail::FoldEqual(key, "automaticDownloads")) {
      if (v.is_null()) continue;
      if (!v.is_boolean()) return base::Fail(wrong("true or false"));
      p.AutomaticDownloads = v.get<bool>();
    } else if (base::json_detail::FoldEqual(key, "skippedVersion")) {
      if (v.is_null()) continue;
      if (!v.is_string()) return base::Fail(wrong("a string"));
      p.SkippedVersion = v.get<std::string>();
    } else if (base::json_detail::FoldEqual(key, "lastCheck")) {
      if (v.is_null()) continue;
      if (!v.is_string()) return base::Fail(wrong("a time"));
      std::string t = v.get<std::string>();
      // ParseTime returns none both for the zero time and for text it cannot read, so the zero
      // text that EncodePrefs writes for "no check yet" is told apart here.
      if (t != "0001-01-01T00:00:00Z" && !ParseTime(t)) {
        return base::Fail(base::Errorf("%s: want a time such as \"2006-01-02T15:04:05Z\", got %q", key, t));
      }
      p.LastCheck = ParseTime(t);
    }
  }
  return p;
}

Manager::Manager(ManagerOptions opts) : opts_(withDefaults(std::move(opts))) {
  // Without a data directory prefsFile_ stays empty: nothing is loaded, and save does nothing.
  if (!opts_.DataDir.empty()) prefsFile_ = paths::Join(opts_.DataDir, "updater.json");
  if (!prefsFile_.empty()) {
    if (auto text = paths::ReadRegularFile(prefsFile_, 1 << 20)) {
      if (auto p = DecodePrefs(*text)) {
        prefs_ = *p;
      } else {
        // The default preferences stay in force. A file that cannot be read at all is passed over
        // without a log line.
        base::Log("updater", "reading preferences: %v", p.error());
      }
    }
  }
  status_ = (!opts_.Engine || opts_.Engine->Mode() == ModeOff) ? StatusUnavailable : StatusIdle;
}

// The threads use this object, and destroying a std::thread that is still joinable ends the
// program, so all are joined first.
Manager::~Manager() { Stop(); }

void Manager::Start() {
  Lock lk(mu_);
  if (stopped_ || started_) return;
  started_ = true;
  // The new thread blocks on mu_ until Start returns, so it first looks at the timer after
  // schedule has set it.
  timer_ = std::thread([this] { timerLoop(); });
  schedule();
}

// Must not run on a task or the timer thread, which would then join itself; that includes an
// OnChange called from one. A second call returns at once, even while the first is still joining.
void Manager::Stop() {
  std::vector<std::thread> tasks;
  std::thread timer;
  {
    Lock lk(mu_);
    if (stopped_) return;
    stopped_ = true;
    timerArmed_ = false;
    if (cancel_) cancel_();
    cancel_ = nullptr;
    active_ = 0;
    // Makes the operation in progress stale, so its result is dropped when it comes back.
    ++activeOp_;
    tasks.swap(tasks_);
    timer.swap(timer_);
  }
  timerCv_.notify_all();
  // The joins happen without mu_, because the threads need it to finish.
  if (timer.joinable()) timer.join();
  for (auto& t : tasks) t.join();
  // A task that was finishing may have started no other, but join any it did.
  Lock lk(mu_);
  tasks.clear();
  tasks.swap(tasks_);
  lk.unlock();
  for (auto& t : tasks) t.join();
}

// Works the due time out again from opts_.Now, whereas a timer already armed counts on the steady
// clock.
void Manager::Wake() {
  Lock lk(mu_);
  if (started_ && !stopped_) schedule();
}

// Needs mu_ held. Replaces any armed timer, or leaves it disarmed when no background check is
// wanted: checks switched off, an update already staged, or an operation running, which schedules
// again when it ends if checks are still needed.
void Manager::schedule() {
  timerArmed_ = false;
  timerCv_.notify_all();
  if (stopped_ || !started_ || opts_.DisableBackground || !opts_.Engine || opts_.Engine->Mode() == ModeOff ||
      installed_ || !prefs_.ChecksAutomatically() || active_ != 0) {
    return;
  }
  nanoseconds delay = opts_.FirstCheckDelay;
  // Until the first check since launch, FirstCheckDelay applies however recent the last one was.
  if (launchChecked_) {
    Time now = opts_.Now();
    std::optional<Time> next;
    // A LastCheck in the future, as after the clock was set back, counts as now, so the wait
    // cannot exceed one interval.
    if (prefs_.LastCheck) next = std::min(*prefs_.LastCheck, now) + opts_.CheckInterval;
    if (failedAt_) {
      Time retryAt = *failedAt_ + std::min(opts_.RetryDelay, opts_.CheckInterval);
      // A failure can push the next check later but not bring it forward. With the default delays,
      // a last success 30 h ago and a failure just now give 1 h; a success 2 h ago and the same
      // failure give 22 h.
      if (!next || retryAt > *next) next = retryAt;
    }
    if (next) delay = std::max(*next - now, opts_.FirstCheckDelay);
  }
  timerDelay_ = delay;
  timerDue_ = std::chrono::steady_clock::now() + delay;
  timerArmed_ = true;
}

void Manager::timerLoop() {
  Lock lk(mu_);
  while (!stopped_) {
    if (!timerArmed_) {
      timerCv_.wait(lk);
    } else if (std::chrono::steady_clock::now() >= timerDue_) {
      // Disarmed before the call, since startCheck can return early without touching the timer and
      // the loop would then fire again at once.
      timerArmed_ = false;
      lk.unlock();
      startCheck(false);
      lk.lock();
    } else {
      timerCv_.wait_until(lk, timerDue_);
    }
  }
}

// Gives the whole delay as it was computed, not the time left.
std::optional<nanoseconds> Manager::ArmedDelayForTest() {
  Lock lk(mu_);
  if (!timerArmed_) return std::nullopt;
  return timerDelay_;
}

void Manager::FireTimerForTest() {
  Lock lk(mu_);
  if (!timerArmed_) return;
  timerDue_ = std::chrono::steady_clock::now();
  timerCv_.notify_all();
}

void Manager::spawn(std::function<void()> fn) { tasks_.emplace_back(std::move(fn)); }

// True when a later operation, Cancel or Stop has overtaken op, so its result must not touch the
// state. If op 5 runs and Cancel raises activeOp_ to 6, 5 no longer matches.
bool Manager::superseded(const base::Context& ctx, uint64_t op) const {
  return op != activeOp_ || !ctx.Err() || stopped_;
}

// On false the lock is already released and the caller must return without touching state. On true
// it is still held, and no operation counts as active.
bool Manager::finishLocked(Lock& lk, const base::Context& ctx, uint64_t op, const base::CancelFunc& cancel) {
  if (superseded(ctx, op)) {
    lk.unlock();
    cancel();
    return false;
  }
  cancel_ = nullptr;
  active_ = 0;
  return true;
}

void Manager::CheckNow() { startCheck(true); }

void Manager::startCheck(bool manual) {
  Lock lk(mu_);
  if (stopped_) return;
  if (!opts_.Engine || opts_.Engine->Mode() == ModeOff) {
    status_ = StatusUnavailable;
    return notify(lk);
  }
  if (installed_) {
    status_ = StatusReady;
    return notify(lk);
  }
  // active_ is 0 for none, 1 for a background check, 2 for a manual check and 3 for an install. A
  // background check gives way to whatever is running, while a manual one replaces a background
  // check but not the other two.
  if (!manual && active_ != 0) return;
  if (manual) {
    if (active_ == 2 || active_ == 3) return;
    if (active_ == 1 && cancel_) {
      cancel_();
      cancel_ = nullptr;
    }
  }
  timerArmed_ = false;
  launchChecked_ = true;
  auto [ctx, cancel] = base::WithCancel(base::Background());
  uint64_t op = ++activeOp_;
  cancel_ = cancel;
  if (manual) {
    active_ = 2;
    status_ = StatusChecking;
    errMsg_.clear();
  } else {
    // A background check leaves the status alone and tells no one until it has a result.
    active_ = 1;
  }
  // The task outlives this call, so it takes its own copies of the context and cancel function.
  spawn([this, ctx = ctx, cancel = cancel, op, manual] { runCheck(ctx, cancel, op, manual); });
  if (manual) return notify(lk);
}

void Manager::runCheck(base::Context ctx, base::CancelFunc cancel, uint64_t op, bool manual) {
  auto result = opts_.Engine->Check(ctx, opts_.CurrentVersion);
  Lock lk(mu_);
  if (!finishLocked(lk, ctx, op, cancel)) return;
  if (!result) {
    // Manual failures count too and delay the next background check; a background failure is
    // otherwise silent.
    failedAt_ = opts_.Now();
    if (manual) {
      status_ = StatusFailed;
      errMsg_ = result.error().Message();
    }
    schedule();
    if (manual) {
      notify(lk);
    } else {
      lk.unlock();
    }
    cancel();
    return;
  }
  failedAt_.reset();
  prefs_.LastCheck = opts_.Now();
  save();
  std::optional<Release> rel = std::move(*result);
  // A version that is malformed or not newer counts as no update: with 1.2.3 running, 1.2.3+build5
  // compares equal and is not offered.
  if (!rel || !ValidVersion(rel->Version) || CompareVersions(rel->Version, opts_.CurrentVersion) <= 0) {
    release_.reset();
    if (manual) {
      status_ = StatusUpToDate;
    } else if (status_ != StatusReady) {
      status_ = StatusIdle;
    }
    errMsg_.clear();
    schedule();
    notify(lk);
    cancel();
    return;
  }
  rel->Notes = SanitizeNotes(rel->Notes);
  InstallMode mode = opts_.Engine->Mode();
  // Skipping holds for background checks only; asking by hand offers the version again.
  if (!manual && rel->Version == prefs_.SkippedVersion) {
    schedule();
  } else {
    release_ = rel;
    errMsg_.clear();
    if (mode == ModeManual || rel->Manual) {
      status_ = StatusManual;
      schedule();
    } else if (mode == ModeAutomatic && !manual && prefs_.AutomaticDownloads) {
      // No schedule here, as active_ is now 3; the install schedules if it fails.
      startInstallLocked(*rel, false);
    } else {
      status_ = StatusAvailable;
      schedule();
    }
  }
  // notify releases lk. The cancel after it ends this check's own context, not that of an install
  // just started.
  notify(lk);
  cancel();
}

void Manager::Install() {
  Lock lk(mu_);
  // A staged update whose relaunch failed is still installed: nothing to download.
  if (stopped_ || !opts_.Engine || !release_ || active_ == 2 || active_ == 3 || installed_) return;
  InstallMode mode = opts_.Engine->Mode();
  if (mode != ModeAutomatic && mode != ModeOnRequest) return;
  if (active_ == 1 && cancel_) {
    cancel_();
    cancel_ = nullptr;
  }
  timerArmed_ = false;
  startInstallLocked(*release_, true);
  notify(lk);
}

// Needs mu_ held and leaves notify to the caller. The task gets a copy of release, so release_ may
// change during the download.
void Manager::startInstallLocked(const Release& release, bool manual) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  uint64_t op = ++activeOp_;
  active_ = 3;
  cancel_ = cancel;
  status_ = StatusDownloading;
  downloaded_ = total_ = 0;
  errMsg_.clear();
  spawn([this, ctx = ctx, cancel = cancel, op, release, manual] { runInstall(ctx, cancel, op, release, manual); });
}

void Manager::runInstall(base::Context ctx, base::CancelFunc cancel, uint64_t op, Release release, bool manual) {
  auto progress = [this, ctx, op](int64_t done, int64_t total) {
    Lock lk(mu_);
    // Progress that arrives after a cancel is dropped, or it would overwrite the newer status.
    if (superseded(ctx, op)) return;
    downloaded_ = done;
    total_ = total;
    // 500 of 1000 is downloading and 1000 of 1000 is verifying; with an unknown total (0 or less)
    // it stays downloading. Cancel does nothing while verifying.
    status_ = (total <= 0 || done < total) ? StatusDownloading : StatusVerifying;
    notify(lk);
  };
  base::Status st = opts_.Engine->Install(ctx, release, progress);
  Lock lk(mu_);
  if (!finishLocked(lk, ctx, op, cancel)) return;
  if (!st) {
    if (manual) {
      status_ = StatusFailed;
      errMsg_ = st.error().Message();
    } else {
      // An install nobody asked for fails quietly: the release is simply offered.
      status_ = StatusAvailable;
    }
    downloaded_ = total_ = 0;
    schedule();
  } else {
    // Once this is set, further checks and installs are turned away, so there is nothing to
    // schedule.
    installed_ = release;
    release_ = release;
    status_ = StatusReady;
    errMsg_.clear();
  }
  notify(lk);
  cancel();
}

void Manager::Cancel() {
  Lock lk(mu_);
  if (active_ == 0 || !cancel_ || status_ == StatusVerifying) return;
  cancel_();
  cancel_ = nullptr;
  active_ = 0;
  // The task may still be running; the new number makes its late result stale. The status then
  // falls back to what is still known: a staged update, an offered release or neither.
  ++activeOp_;
  InstallMode mode = opts_.Engine ? opts_.Engine->Mode() : ModeOff;
  if (installed_) {
    status_ = StatusReady;
  } else if (release_) {
    status_ = (mode == ModeManual || release_->Manual) ? StatusManual : StatusAvailable;
  } else {
    status_ = mode != ModeOff ? StatusIdle : StatusUnavailable;
  }
  downloaded_ = total_ = 0;
  schedule();
  notify(lk);
}

void Manager::SkipVersion() {
  Lock lk(mu_);
  if (!release_ || installed_) return;
  prefs_.SkippedVersion = release_->Version;
  save();
  status_ = StatusIdle;
  release_.reset();
  errMsg_.clear();
  schedule();
  notify(lk);
}

void Manager::SetAutomaticChecks(bool on) {
  Lock lk(mu_);
  if (stopped_) return;
  prefs_.AutomaticChecks = on;
  save();
  // Switching off disarms the timer, switching on arms it.
  schedule();
  notify(lk);
}

void Manager::SetAutomaticDownloads(bool on) {
  Lock lk(mu_);
  if (stopped_) return;
  // Read when a background check finds a release, so a release already on offer does not start
  // downloading.
  prefs_.AutomaticDownloads = on;
  save();
  notify(lk);
}

base::Status Manager::Relaunch() {
  Lock lk(mu_);
  std::shared_ptr<updater::Engine> engine = opts_.Engine;
  std::optional<Release> staged = installed_;
  // The engine runs without the lock, on copies taken under it. Success changes no state and tells
  // no one.
  lk.unlock();
  if (!engine || !staged) return base::Fail(base::Error("no staged update to install"));
  base::Status st = engine->Relaunch(*staged);
  if (st) return st;
  lk.lock();
  errMsg_ = st.error().Message();
  status_ = StatusFailed;
  // After other errors installed_ stays, so Relaunch can be tried again without a new download.
  if (base::Is(st.error(), ErrStagedRejected) && installed_) {
    // The staged file is gone: the release is offered for download again.
    if (!release_) release_ = installed_;
    installed_.reset();
    schedule();
  }
  notify(lk);
  return st;
}

updater::Snapshot Manager::Snapshot() {
  Lock lk(mu_);
  return snapshotLocked();
}

updater::Snapshot Manager::snapshotLocked() const {
  updater::Snapshot s;
  s.Status = status_;
  s.Mode = opts_.Engine ? opts_.Engine->Mode() : ModeOff;
  s.CurrentVersion = opts_.CurrentVersion;
  s.Downloaded = downloaded_;
  s.Total = total_;
  s.Err = errMsg_;
  s.Prefs = prefs_;
  s.CanAutoDownload = s.Mode == ModeAutomatic;
  s.CanInstall = s.Mode == ModeAutomatic || s.Mode == ModeOnRequest;
  if (opts_.Engine) s.ManualReason = opts_.Engine->ManualReason();
  // A staged update is shown ahead of a release on offer.
  const std::optional<Release>& shown = installed_ ? installed_ : release_;
  if (shown) {
    s.Version = shown->Version;
    s.Notes = shown->Notes;
    s.Date = shown->Date;
    s.DownloadURL = shown->DownloadURL;
  }
  if (s.DownloadURL.empty()) s.DownloadURL = opts_.DownloadPage;
  return s;
}

// Takes lk held and returns with it released, so callers touch no state afterwards. OnChange runs
// under toldMu_ but not mu_, so it can call Snapshot.
void Manager::notify(Lock& lk) {
  // Queued under mu_, so the queue holds the snapshots in the order they
  // were taken. Two threads may notify at once (the person's call and the
  // check that ends): whichever tells first tells every snapshot queued, in
  // that order, so none is told after a later one and none is lost.
  untold_.push_back(snapshotLocked());
  lk.unlock();
  std::lock_guard told(toldMu_);
  std::vector<updater::Snapshot> now;
  {
    // mu_ is taken inside toldMu_, so toldMu_ must not be locked while mu_ is held. The queue may
    // be empty if another thread has already told this snapshot.
    Lock again(mu_);
    now.swap(untold_);
  }
  if (opts_.OnChange)
    for (const updater::Snapshot& s : now) opts_.OnChange(s);
}

// Its callers hold mu_, so two saves cannot write out of order.
void Manager::save() {
  if (prefsFile_.empty()) return;
  (void)paths::WriteFileAtomic(prefsFile_, EncodePrefs(prefs_), 0600);
}

}  // namespace tandrel::updater
