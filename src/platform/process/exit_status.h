// How a child process ended, as the system reports it. A member that its own
// process group ended is reported as Windows reports a job's members
// (exit code 1223, no signal), so the callers' outcome rules hold unchanged;
// any other death by a signal is reported as that signal.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace tandrel::platform {

// ERROR_CANCELLED, the code a Windows job gives the processes it terminates.
inline constexpr int kExitEndedByGroup = 1223;

// Signalling or waiting for a process that has already ended.
inline const base::Error ErrProcessDone = base::Sentinel("os: process already finished");

// What the kernel said about a child's end.
struct RawExit {
  bool exited = false;  // true: code is the exit code; false: signal ended it
  int code = 0;
  int signal = 0;
};

struct ExitStatus {
  // The exit code; -1 when a signal ended the process.
  int code = -1;
  // The signal that ended the process; 0 when it exited (or its group ended it).
  int signal = 0;

  bool Success() const { return code == 0; }
  // "exit status 3" or "signal: segmentation fault".
  std::string String() const;
};

// The set of signals a group has sent to its members, as a bit per number.
using SentSignals = uint64_t;
inline constexpr SentSignals SentBit(int sig) {
  return sig > 0 && sig < 64 ? SentSignals{1} << sig : 0;
}

// The one rule for reporting a member's end: killed by a signal the group
// itself sent → ended by the group (1223); any other signal stays that signal.
ExitStatus DecideExit(const RawExit& raw, SentSignals sent_by_group);

// "SIGSEGV" for 11; "signal 77" for numbers without a name.
std::string SignalName(int sig);
// The lower-case description Go's process states use ("segmentation fault").
std::string SignalText(int sig);

}  // namespace tandrel::platform
