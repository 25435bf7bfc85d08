// The update manager: the state machine between the person and the update
// engine. It checks on its schedule and when asked, downloads and stages a
// release, relaunches into it, keeps the person's preferences in
// updater.json, and reports every change through a callback.
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "updater/download.h"
#include "updater/feed.h"

namespace tandrel::updater {

enum InstallMode : int { ModeOff = 0, ModeAutomatic = 1, ModeOnRequest = 2, ModeManual = 3 };

enum Status : int {
  StatusIdle = 0,
  StatusChecking = 1,
  StatusUpToDate = 2,
  StatusAvailable = 3,
  StatusDownloading = 4,
  StatusVerifying = 5,
  StatusReady = 6,
  StatusManual = 7,
  StatusFailed = 8,
  StatusUnavailable = 9,
};

struct Release {
  std::string Version;
  std::string Notes;
  std::optional<Time> Date;
  std::string DownloadURL;  // the page for downloading by hand
  bool Manual = false;      // only installable by hand
  std::any Payload;         // the engine's own; shared by the copies of a release
};

// An engine's Relaunch error wraps this when the staged file failed its
// checks and was removed: the manager then offers the release again.
inline const base::Error ErrStagedRejected = base::Sentinel("the staged update was rejected");

class Engine {
 public:
  virtual ~Engine() = default;
  // The newest release when it is newer than current; none when nothing is.
  virtual base::Result<std::optional<Release>> Check(const base::Context& ctx, const std::string& current) = 0;
  virtual base::Status Install(const base::Context& ctx, const Release& release, const Progress& progress) = 0;
  virtual std::string ManualReason() = 0;
  // Called with the manager's lock held: it must answer at once.
  virtual InstallMode Mode() = 0;
  virtual base::Status Relaunch(const Release& release) = 0;
};

struct Prefs {
  std::optional<bool> AutomaticChecks;  // absent: on
  bool AutomaticDownloads = false;
  std::string SkippedVersion;
  std::optional<Time> LastCheck;

  bool ChecksAutomatically() const { return AutomaticChecks.value_or(true); }
  bool operator==(const Prefs&) const = default;
};

// updater.json's text: two-space indent and a line end.
std::string EncodePrefs(const Prefs& p);
base::Result<Prefs> DecodePrefs(std::string_view text);

struct Snapshot {
  updater::Status Status = StatusIdle;
  InstallMode Mode = ModeOff;
  std::string CurrentVersion;
  std::string Version;
  std::string Notes;
  std::optional<Time> Date;
  int64_t Downloaded = 0;
  int64_t Total = 0;
  std::string ManualReason;
  std::string DownloadURL;
  std::string Err;
  updater::Prefs Prefs;
  bool CanAutoDownload = false;
  bool CanInstall = false;

  bool HasAttention() const { return Status == StatusAvailable || Status == StatusReady || Status == StatusManual; }
};

struct ManagerOptions {
  std::shared_ptr<updater::Engine> Engine;  // may be none
  std::string CurrentVersion;
  std::string DataDir;             // empty: no preferences file
  bool DisableBackground = false;  // no background checks
  std::chrono::nanoseconds FirstCheckDelay{0};  // 0: 20 s
  std::chrono::nanoseconds CheckInterval{0};    // 0: 24 h
  std::chrono::nanoseconds RetryDelay{0};       // 0: 1 h
  std::function<Time()> Now;                    // none: the system clock
  std::function<void(const Snapshot&)> OnChange;
  std::string DownloadPage;  // empty: the build's
};

class Manager {
 public:
  explicit Manager(ManagerOptions opts);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  void Start();
  // Final; returns once the running tasks have ended.
  void Stop();
  void Wake();
  void CheckNow();
  void SetAutomaticChecks(bool on);
  void SetAutomaticDownloads(bool on);
  void SkipVersion();
  void Install();
  void Cancel();
  base::Status Relaunch();
  updater::Snapshot Snapshot();

  // Test hooks: the delay of the armed background-check timer, and firing it now.
  std::optional<std::chrono::nanoseconds> ArmedDelayForTest();
  void FireTimerForTest();

 private:
  using Lock = std::unique_lock<std::mutex>;
  void startCheck(bool manual);
  void runCheck(base::Context ctx, base::CancelFunc cancel, uint64_t op, bool manual);
  void startInstallLocked(const Release& release, bool manual);
  void runInstall(base::Context ctx, base::CancelFunc cancel, uint64_t op, Release release, bool manual);
  void schedule();  // lock held
  void save();      // lock held
  void spawn(std::function<void()> fn);  // lock held
  void timerLoop();
  updater::Snapshot snapshotLocked() const;
  void notify(Lock& lk);  // releases the lock
  bool superseded(const base::Context& ctx, uint64_t op) const;
  // A task's end under the lock: false (lock released, result dropped) when
  // a newer operation or Stop superseded it; else it is no longer running.
  bool finishLocked(Lock& lk, const base::Context& ctx, uint64_t op, const base::CancelFunc& cancel);

  const ManagerOptions opts_;
  std::string prefsFile_;

  std::mutex mu_;
  bool stopped_ = false;
  bool started_ = false;
  bool launchChecked_ = false;
  std::optional<Time> failedAt_;
  updater::Prefs prefs_;
  updater::Status status_ = StatusIdle;
  std::optional<Release> release_;
  std::optional<Release> installed_;
  int64_t downloaded_ = 0;
  int64_t total_ = 0;
  std::string errMsg_;
  base::CancelFunc cancel_;
  uint64_t activeOp_ = 0;
  int active_ = 0;  // 0 nothing, 1 background check, 2 the person's check, 3 install
  std::vector<updater::Snapshot> untold_;  // taken for OnChange, in order, under mu_

  // OnChange runs outside mu_, one call at a time, in the order its
  // snapshots were taken, each told once.
  std::mutex toldMu_;

  bool timerArmed_ = false;
  std::chrono::steady_clock::time_point timerDue_;
  std::chrono::nanoseconds timerDelay_{0};
  std::condition_variable timerCv_;
  std::thread timer_;
  std::vector<std::thread> tasks_;
};

}  // namespace tandrel::updater
