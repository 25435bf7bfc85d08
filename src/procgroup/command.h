// One outside program run as a child: its argument list, environment, folder
// and standard streams, started, waited for (optionally under a context that
// kills it) and its exit reported. Alone it runs as a single process (git's
// children); started through a Group (procgroup.h) it runs in a process group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "platform/process/exit_status.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {
class ProcessGroup;
}

namespace tandrel::procgroup {

using platform::ExitStatus;
using platform::UniqueFd;
// The exit code of a member that its group ended (Signal, Close, WaitContext).
inline constexpr int kExitEndedByGroup = platform::kExitEndedByGroup;

using platform::ErrProcessDone;
inline const base::Error ErrUnsupported = base::Sentinel("unsupported operation");
inline const base::Error ErrWaitDelay =
    base::Sentinel("exec: WaitDelay expired before I/O complete");
inline const base::Error ErrNotStarted = base::Sentinel("exec: not started");
inline const base::Error ErrAlreadyStarted = base::Sentinel("exec: already started");
// A program that is not there, matched through any wrapping: a bare name
// not on the PATH (the error wraps it), or a path exec found nothing at.
extern const base::Error ErrNotFound;

// Where a child's standard input comes from.
struct Input {
  enum class Kind { kNull, kBytes, kPipe, kFd };
  Kind kind = Kind::kNull;
  std::string bytes;
  int fd = -1;

  static Input Null() { return {}; }
  // The bytes are written to the child, then its input is closed.
  static Input Bytes(std::string b) { return {Kind::kBytes, std::move(b), -1}; }
  // The caller writes: StdinPipe() hands over the writing end after Start.
  static Input Pipe() { return {Kind::kPipe, {}, -1}; }
  // A descriptor the caller keeps owning (it is duplicated into the child).
  static Input Fd(int fd) { return {Kind::kFd, {}, fd}; }
};

// Where a child's standard output or standard error goes.
struct Output {
  enum class Kind { kNull, kCapture, kPipe, kFd, kSink };
  Kind kind = Kind::kNull;
  // kCapture: at most limit bytes are kept (negative: no limit); what is past
  // the limit is read and dropped, and on_full runs once, on the copying thread.
  int64_t limit = -1;
  std::function<void()> on_full;
  // kSink: called with each chunk as it arrives, on the copying thread.
  std::function<void(std::string_view)> sink;
  int fd = -1;

  static Output Null() { return {}; }
  static Output Capture(int64_t limit = -1, std::function<void()> on_full = {}) {
    Output o;
    o.kind = Kind::kCapture;
    o.limit = limit;
    o.on_full = std::move(on_full);
    return o;
  }
  // The caller reads: StdoutPipe() / StderrPipe() hand over the reading end.
  static Output Pipe() {
    Output o;
    o.kind = Kind::kPipe;
    return o;
  }
  // A descriptor the caller keeps owning (Fd(2) shares this program's stderr).
  static Output Fd(int fd) {
    Output o;
    o.kind = Kind::kFd;
    o.fd = fd;
    return o;
  }
  static Output Sink(std::function<void(std::string_view)> fn) {
    Output o;
    o.kind = Kind::kSink;
    o.sink = std::move(fn);
    return o;
  }
};

namespace detail {
struct CmdState;
}
class Group;

// A command, set up through its public fields, then Start and Wait (or Run).
// Neither copyable nor movable: a started command has a thread that points
// at it. Destroying a started command that was never waited for kills it.
class Cmd {
 public:
  // path: the program; a bare name (no "/") is looked up at Start on the PATH
  // of env, or of this program when env is unset. args: the arguments after
  // the program's own name.
  Cmd(std::string path, std::vector<std::string> args);
  ~Cmd();
  Cmd(const Cmd&) = delete;
  Cmd& operator=(const Cmd&) = delete;

  std::string path;
  std::vector<std::string> args;
  // The child's first command-line word; the path when empty.
  std::string argv0;
  // Working folder; empty: this program's.
  std::string dir;
  // The whole environment as NAME=value entries; unset: this program's.
  std::optional<std::vector<std::string>> env;
  Input stdin_from;
  Output stdout_to;
  Output stderr_to;

  // When set, the child is ended by `cancel` once this context ends (by
  // default it is killed singly with SIGKILL), and Wait reports the context's
  // error when that stopped it.
  std::optional<base::Context> ctx;
  // Replaces the default kill on the context's end. An error wrapping
  // ErrProcessDone means the child had already finished.
  std::function<base::Status()> cancel;
  // After the child exits or is cancelled, how long Wait keeps copying
  // output that grandchildren may still hold open; zero: until it closes.
  std::chrono::nanoseconds wait_delay{0};

  // Starts the child. A bare program name that is not on the PATH fails with
  // `exec: "name": executable file not found in $PATH`; a failed exec with
  // "fork/exec PATH: REASON".
  base::Status Start();
  // Waits for the child to end and its captured output to be copied.
  // Success when it exited with 0; otherwise an error carrying ExitStatus
  // ("exit status 3", "signal: segmentation fault"), or the context's error
  // when the context ended it, or ErrWaitDelay.
  base::Status Wait();
  // Start, then Wait.
  base::Status Run();
  // Blocks until the started child has ended, neither reaping it nor
  // waiting for its output; returns at once when it was never started.
  void AwaitExit();

  // After Start: the child's process id.
  pid_t Pid() const;
  // After Wait: how the child ended.
  std::optional<ExitStatus> Exit() const;
  // After Wait: what kCapture kept.
  const std::string& Stdout() const;
  const std::string& Stderr() const;
  // True once a kCapture stream reached its limit.
  bool StdoutFull() const;
  bool StderrFull() const;

  // After Start, once each: the caller's end of a kPipe stream.
  UniqueFd StdinPipe();
  UniqueFd StdoutPipe();
  UniqueFd StderrPipe();

  // Sends a signal to the child alone; ErrProcessDone once it has ended.
  base::Status Signal(int sig);
  base::Status Kill() { return Signal(9); }

 private:
  friend class Group;
  base::Status start(platform::ProcessGroup* group);
  std::unique_ptr<detail::CmdState> st_;
};

// Writes all of data to fd (a child's StdinPipe), blocking, also when fd is
// O_NONBLOCK. A child that has stopped reading gives an EPIPE error instead of
// the SIGPIPE that would end this program.
base::Status WriteAll(int fd, std::string_view data);
// WriteAll without waiting on an O_NONBLOCK fd: as much as the pipe takes
// now, possibly nothing.
base::Result<size_t> WriteSome(int fd, std::string_view data);

// The exit code carried by an error from Wait, or -1 when it carries none
// (a start failure, a signal death, a context error).
int ExitCodeOf(const base::Error& err);
// How the child ended, when the error from Wait carries it.
std::optional<ExitStatus> ExitStatusOf(const base::Error& err);

}  // namespace tandrel::procgroup
