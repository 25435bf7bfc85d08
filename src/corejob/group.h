// The process group of a program the core host starts: one program with all
// it starts in turn, a run token in its environment, a reaper task, the
// holds and exit flags of its owner, the signals sent, notes of processes
// that left the group, and the words for how the program ended.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/sync.h"
#include "procgroup/command.h"
#include "procgroup/procgroup.h"

namespace tandrel::corejob {

// The grace times of an escalation: interrupt, terminate, kill.
struct Graces {
  std::chrono::milliseconds interrupt{3000};
  std::chrono::milliseconds terminate{3000};
  std::chrono::milliseconds kill{2000};
};

inline constexpr std::string_view kCoreRunVar = "TANDREL_CORE_RUN";
inline constexpr size_t kMaxLeftNotes = 16;
inline constexpr std::string_view kTerminateJob = "terminate job";

// "was killed by SIG…" when signal is set, else "exited with status %d".
std::string exitText(int64_t code, std::string_view signal);

// How a program ended: a signal's name, or its exit code (-1 before the end).
struct exitInfo {
  int64_t Code = -1;
  std::string Signal;
  std::string String() const;
};

class procGroup {
 public:
  // Starts argv (its program first, absolute) in a new group; stdin, stdout
  // and stderr go to the given descriptors, or nowhere when negative. With no
  // env this process's own; TANDREL_CORE_RUN and the token come last.
  static base::Result<std::unique_ptr<procGroup>> startGroup(
      const std::vector<std::string>& argv, std::string dir,
      std::optional<std::vector<std::string>> env, int in_fd, int out_fd, int err_fd);
  ~procGroup();
  procGroup(const procGroup&) = delete;
  procGroup& operator=(const procGroup&) = delete;

  const std::string& token() const { return token_; }
  int64_t pgid() const { return pgid_; }
  // Raised once the program has been reaped.
  base::Signal done() const { return done_; }

  // Gives the start hold back (once, however often called).
  void started();
  // A hold for the length of a call; the release gives it back once.
  std::function<void()> busy();
  int64_t holds() const { return holds_->load(); }

  // Counts the end as expected only while it has not been reaped yet.
  void expectExit();
  bool expectedExit() const { return (exit_.load() & kExpected) != 0; }
  bool exited() const { return (exit_.load() & kReaped) != 0; }

  // Some member lives (an unreadable member list counts as alive).
  bool groupAlive();
  // As groupAlive, sticky once the group was seen empty.
  bool alive();
  // Notes outsiders, records name and sends sig to the group; nothing once gone.
  void signal(int sig, std::string_view name);
  bool waitGone(std::chrono::milliseconds limit);
  // Gone within 200 ms, or, with no member left in the group, within 5 s.
  bool settle();
  // One at a time: ends the whole group at once and waits the kill grace.
  bool escalate(const Graces& g);

  std::vector<std::string> signalsSent();
  std::vector<std::string> leftGroup();
  void noteOutsiders();
  void noteLeft(pid_t pid);

  // Ends member tracking and closes the group: what still runs is killed.
  void release();
  exitInfo exitStatus() const;

 private:
  procGroup() = default;
  static constexpr int kExpected = 1;
  static constexpr int kReaped = 2;

  procgroup::Group native_;
  std::unique_ptr<procgroup::Cmd> cmd_;
  int64_t pgid_ = 0;
  std::string token_;
  base::Signal done_;
  std::atomic<int> exit_{0};
  std::atomic<bool> gone_{false};
  std::mutex stop_mu_;
  // Shared with the releases busy() hands out, which a job may call after
  // the group (and the process that owned it) is gone.
  std::shared_ptr<std::atomic<int64_t>> holds_ = std::make_shared<std::atomic<int64_t>>(0);
  std::atomic<bool> start_hold_{true};
  std::once_flag released_;

  std::mutex mu_;
  std::vector<std::string> signals_;
  std::map<pid_t, std::pair<std::string, bool>> outside_;  // start time, noted
  std::vector<std::string> left_;

  std::thread reaper_;
};

}  // namespace tandrel::corejob
