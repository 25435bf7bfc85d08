// Process groups over setpgid, killpg and scans of /proc.
#include "platform/process/process_group.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "base/format.h"
#include "base/random.h"
#include "platform/process/guardian.h"
#include "platform/process/pidfd.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {

using detail::Scan;
using detail::ScanGroup;

std::vector<std::string> WithRunToken(std::vector<std::string> env, std::string_view token) {
  const std::string prefix = std::string(kRunTokenVar) + "=";
  for (auto& entry : env) {
    if (entry.starts_with(prefix)) {
      entry += (entry.size() > prefix.size() ? ":" : "") + std::string(token);
      return env;
    }
  }
  env.push_back(prefix + std::string(token));
  return env;
}

ProcessGroup::ProcessGroup() : token_(base::RandomHex(12)) {}

ProcessGroup::~ProcessGroup() { Close(); }

base::Result<std::shared_ptr<Child>> ProcessGroup::Start(SpawnSpec launch) {
  static_assert(detail::kTokenSize == 24, "a run token is 24 hexadecimal digits");
  launch.new_group = true;
  launch.env = WithRunToken(std::move(launch.env), token_);
  const Started clocks = detail::ClocksNow();
  // The guardian hears of the group first, so no moment of the leader's life
  // is unguarded: until it hears the group's id it knows it by the token.
  if (const int e = detail::GuardGroup(token_, 0, clocks); e != 0) {
    return base::Fail(base::Errorf("process group guardian: %w", base::ErrnoError(e)));
  }
  guarded_ = true;
  auto child = Spawn(launch);
  if (!child) {
    releaseGuard();
    return child;
  }
  leader_ = *child;
  pgid_ = leader_->Pid();
  if (const unsigned long long ticks = detail::StartTicks(pgid_); ticks != 0) {
    started_ = clocks;
    started_.ticks = ticks;
  }
  // A failure here leaves the token note, which still finds the whole tree.
  (void)detail::GuardGroup(token_, pgid_, started_.ticks != 0 ? started_ : clocks);
  return child;
}

void ProcessGroup::releaseGuard() {
  if (!guarded_) return;
  guarded_ = false;
  detail::ReleaseGroup(token_);
}

base::Status ProcessGroup::Signal(int sig) {
  if (!leader_ || closed_.load()) return base::Fail(ErrProcessDone);
  // Noted first: a member that dies of it is then already known as ended by us.
  ledger_->NoteSent(sig);
  base::Status result;
  if (::killpg(pgid_, sig) != 0 && errno != ESRCH) result = base::Fail(base::ErrnoError(errno));
  const Scan found = ScanGroup(pgid_, started_, token_);
  noteScan(found.Empty());
  std::lock_guard lock(signalled_mu_);
  for (const auto& e : found.escapees) {
    detail::PidfdSendSignal(e.pidfd, sig);
    const bool known = std::any_of(signalled_.begin(), signalled_.end(),
                                   [&](const auto& s) { return s.first == e.info.pid; });
    if (!known) signalled_.emplace_back(e.info.pid, UniqueFd(::fcntl(e.pidfd, F_DUPFD_CLOEXEC, 0)));
  }
  return result;
}

base::Result<std::vector<ProcessInfo>> ProcessGroup::Members() const {
  std::vector<ProcessInfo> out;
  if (!leader_ || closed_.load()) return out;
  if (::access("/proc/self/stat", R_OK) != 0) return base::Fail(base::PathErrno("open", "/proc", errno));
  Scan found = ScanGroup(pgid_, started_, token_);
  noteScan(found.Empty());
  out = std::move(found.members);
  for (const auto& e : found.escapees) out.push_back(e.info);
  return out;
}

std::vector<ProcessInfo> ProcessGroup::Escapees() const {
  std::vector<ProcessInfo> out;
  if (!leader_ || closed_.load()) return out;
  const Scan found = ScanGroup(pgid_, started_, token_);
  noteScan(found.Empty());
  for (const auto& e : found.escapees) out.push_back(e.info);
  return out;
}

bool ProcessGroup::noteScan(bool empty) const {
  if (empty) seen_empty_.store(true);
  return empty;
}

void ProcessGroup::killAll() {
  using namespace std::chrono_literals;
  ledger_->NoteSent(SIGKILL);
  // An escapee that is exiting has lost its environment before it is a
  // zombie, so a scan no longer knows it: the pidfds kept from the scans
  // that found it tell when it is gone.
  std::vector<UniqueFd> killed;
  {
    std::lock_guard lock(signalled_mu_);
    for (auto& [pid, fd] : signalled_) {
      if (fd.Valid()) detail::PidfdSendSignal(fd.Get(), SIGKILL);
      killed.push_back(std::move(fd));
    }
    signalled_.clear();
  }
  const auto give_up = std::chrono::steady_clock::now() + 2s;
  // A scan already found the group and its escapees gone: the group's kill
  // stays (it is cheap), the scan of /proc, most of the cost of a short
  // command's group, is not repeated.
  if (seen_empty_.load()) {
    ::killpg(pgid_, SIGKILL);
  } else {
    noteScan(detail::KillUntilNoneFound(pgid_, started_, token_, give_up, killed));
  }
  for (const UniqueFd& fd : killed) {
    if (!fd.Valid()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd p{.fd = fd.Get(), .events = POLLIN, .revents = 0};
    while (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) < 0 &&
           errno == EINTR) {
    }
  }
}

void ProcessGroup::Close() {
  if (!leader_ || closed_.exchange(true)) return;
  killAll();
  // Released while the unreaped leader still holds the group's id, so the
  // guardian can never act on a group id that was reused.
  releaseGuard();
  leader_->Reap();
}

}  // namespace tandrel::platform
