// Finding a process group's live members and the processes that left it but
// carry its run token, by one pass over /proc, and killing them all. Shared
// by ProcessGroup and the guardian program, which is built without the rest
// of the tree: this needs nothing beyond the C++ library and system calls.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/unique_fd.h"

namespace tandrel::platform {

// The environment variable that carries run tokens; nested groups append
// theirs after a ":" so an outer group still finds its inner ones' escapees.
inline constexpr std::string_view kRunTokenVar = "TANDREL_GROUP_RUN";

// A live process seen by a scan of /proc.
struct ProcessInfo {
  pid_t pid = 0;
  std::string name;  // the kernel's command name
};

// When a group's leader started: its start time in clock ticks, and two
// clocks read just before it was spawned, by which a scan knows old processes.
struct GroupStart {
  unsigned long long ticks = 0;
  long long real_ns = 0;  // CLOCK_REALTIME_COARSE, the clock of /proc's inode times
  long long boot_ns = 0;  // CLOCK_BOOTTIME, which tells when the other was set
};

namespace detail {

long long NowNs(clockid_t clock);
// The two clocks of GroupStart, read now (ticks left 0).
GroupStart ClocksNow();
// The start time in clock ticks of a process, 0 when it cannot be read.
unsigned long long StartTicks(pid_t pid);

// A process outside the group that carries the token, held by a pidfd opened
// before its environment was read, so a reused pid is never signalled.
struct Escapee {
  ProcessInfo info;
  int pidfd;
};

// One pass over /proc: the group's live members and the escapees. Each costs
// a read of its stat file, so the callers scan as few times as they can.
// pgid 0 (a group not yet known) finds escapees only.
struct Scan {
  std::vector<ProcessInfo> members;
  std::vector<Escapee> escapees;

  Scan() = default;
  Scan(Scan&& o) noexcept = default;
  Scan& operator=(Scan&&) = delete;
  ~Scan();
  bool Empty() const { return members.empty() && escapees.empty(); }
};
Scan ScanGroup(pid_t pgid, const GroupStart& since, std::string_view token);

// Kills the group and the escapees a scan finds until one finds nobody or
// give_up passes; keeps the pidfds of the escapees it killed in killed.
// True when the last scan found nobody.
bool KillUntilNoneFound(pid_t pgid, const GroupStart& since, std::string_view token,
                        std::chrono::steady_clock::time_point give_up,
                        std::vector<UniqueFd>& killed);

}  // namespace detail
}  // namespace tandrel::platform
