// The Linux stand-in for a Windows job object: the started command leads a
// new process group, and every process it starts stays in that group unless
// it leaves (setsid, setpgid). Those that leave are found by the run token the
// group puts in the leader's environment, which their descendants inherit.
// Signal and Close reach both. The leader is kept unreaped (a zombie) until
// Close, so its pid, and with it the group id, cannot be reused meanwhile.
// A guardian process (guardian.h) ends the whole group when this program dies
// without closing it, as a job object's last handle does.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/process/exit_status.h"
#include "platform/process/proc_scan.h"
#include "platform/process/spawn.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {

// What a group remembers of the signals it sent, shared with the commands it
// started so that their exit is reported by the group's own bookkeeping.
class GroupLedger {
 public:
  void NoteSent(int sig) { sent_.fetch_or(SentBit(sig)); }
  ExitStatus Decide(const RawExit& raw) const { return DecideExit(raw, sent_.load()); }

 private:
  std::atomic<SentSignals> sent_{0};
};

class ProcessGroup {
 public:
  using Started = GroupStart;
  ProcessGroup();
  ~ProcessGroup();
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  // 24 lower-case hexadecimal digits, fresh for each group.
  const std::string& Token() const { return token_; }

  // Has the guardian note the group, then starts the leader: the request
  // gets a new process group and the token. Once. "process group guardian:
  // REASON" when no guardian can be started; nothing is started then.
  base::Result<std::shared_ptr<Child>> Start(SpawnSpec request);

  // The group id (the leader's pid); 0 before Start.
  pid_t Id() const { return pgid_; }
  const std::shared_ptr<GroupLedger>& Ledger() const { return ledger_; }

  // Sends sig to the whole group and to the processes that left it, noting
  // it as sent by the group. ErrProcessDone when closed or never started.
  base::Status Signal(int sig);

  // Live processes of the group (zombies are not alive), then those that left it.
  base::Result<std::vector<ProcessInfo>> Members() const;
  // Live processes outside the group that carry its token.
  std::vector<ProcessInfo> Escapees() const;

  // Kills every member and escapee, repeating while new ones appear, waits
  // (briefly) until none is alive, then reaps the leader. Idempotent.
  void Close();
  bool Closed() const { return closed_.load(); }

 private:
  void killAll();
  void releaseGuard();
  // Each scan notes when it found nobody: with no member and no escapee left
  // none can appear (only a live one could start them), so Close need not
  // look again.
  bool noteScan(bool empty) const;
  std::string token_;
  pid_t pgid_ = 0;
  Started started_;
  std::shared_ptr<Child> leader_;
  bool guarded_ = false;  // the guardian was told of the group
  std::shared_ptr<GroupLedger> ledger_ = std::make_shared<GroupLedger>();
  std::atomic<bool> closed_{false};
  mutable std::atomic<bool> seen_empty_{false};
  // Pidfds of the escapees Signal reached. One that is exiting has lost its
  // environment, so no later scan knows it; Close waits on these as well.
  std::mutex signalled_mu_;
  std::vector<std::pair<pid_t, UniqueFd>> signalled_;
};

// The environment with token added to its run-token variable.
std::vector<std::string> WithRunToken(std::vector<std::string> env, std::string_view token);

}  // namespace tandrel::platform
