// Process groups: a started command together with every process it starts in
// turn, ended as a whole, asked whether any member lives, and waited for under
// a context with a grace time. Tool probes, cores, coding agents and capture
// scripts each run in a fresh group; git's children do not (see command.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "procgroup/command.h"

namespace tandrel::procgroup {

// Accepted for the callers' sake (0: the coding-agent client, 1: the others);
// both start a new process group and neither takes a controlling terminal.
using TerminalMode = uint8_t;

inline constexpr int kSignalTerminate = 15;
inline constexpr int kSignalKill = 9;

// One group holds one started command. Start once; then WaitContext, Signal
// and Probe from any thread; Close last (WaitContext closes it itself).
// Destroying a group closes it.
class Group {
 public:
  Group();
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // Starts cmd in a new group. A failure leaves the group new, with the child
  // (if one was made) killed and reaped.
  base::Status Start(Cmd& cmd, TerminalMode mode);

  // Waits for cmd (started by Start) to end, or for ctx to end: then the
  // members get signal 15, up to `grace` (zero or less: 3 s) to end, then 9.
  // Members that still hold cmd's output a grace after cmd itself ended are
  // ended the same way, so its Wait can finish. Returns cmd's Wait result,
  // or the context's error when it ended first. On every way out the
  // remaining members are killed and the group closed.
  base::Status WaitContext(const base::Context& ctx, Cmd& cmd, std::chrono::nanoseconds grace);

  // 15 or 9 ends every member (each reported with exit code 1223); any other
  // number is ErrUnsupported. Without a started group: ErrProcessDone.
  base::Status Signal(int sig);

  // No error while a member is alive; ErrProcessDone when none is (or the
  // group was never started or is closed).
  base::Status Probe();

  // Kills every remaining member, including processes that left the group
  // (setsid) but carry its run token, and reaps the started command.
  void Close();

  // The live members' process ids (those that left the group included).
  base::Result<std::vector<uint64_t>> Processes();
  // Descriptions ("pid 123 (sleep)") of live processes that left the group.
  std::vector<std::string> LeftGroup();

  // The group's id (the started command's pid), 0 before Start.
  int64_t Id();

 private:
  std::mutex mu_;
  std::unique_ptr<platform::ProcessGroup> job_;
};

}  // namespace tandrel::procgroup
