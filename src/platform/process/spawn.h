// Starting child processes. Every child is forked by one spawner thread that
// lives as long as the program, because the parent-death signal each child
// asks for fires when the thread that forked it ends, not the process: a child
// forked by a short-lived worker would be killed when that worker returned.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/process/exit_status.h"

namespace tandrel::platform {

struct SpawnSpec {
  std::string path;               // the program, as execve takes it
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // the whole environment
  std::string dir;                // working folder; empty: this program's
  // Descriptors for the child's 0, 1 and 2; -1 gives /dev/null. They stay the
  // caller's; every other descriptor is closed in the child.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Makes the child the leader of a new process group (setpgid(0, 0)).
  bool new_group = false;
  // The child starts a session of its own (setsid) and carries no
  // parent-death signal: it lives on when this program dies. Only a group's
  // guardian is started so.
  bool outlives_owner = false;
  // When set, the program run is this descriptor's file (execveat); path
  // then only names it in errors.
  int exec_fd = -1;
};

// Which step of starting a child failed; carried by Spawn's error.
enum class SpawnStep { kPrepare, kFork, kSetpgid, kParentDeath, kStreams, kChdir, kExec };
struct SpawnFailure {
  SpawnStep step;
  int code;  // errno
};

// A started child. It is reaped exactly once, by Reap (or the destructor,
// which kills a child that is still running): only the children this program
// started are ever waited for, never "any child".
class Child {
 public:
  Child(pid_t pid, int pidfd);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Readable once the child has ended; stays open until the Child is gone.
  int Pidfd() const { return pidfd_; }

  // How it ended, without reaping it (a zombie keeps its pid, and so its
  // process group id, from being reused). Poll does not wait.
  std::optional<RawExit> Poll();
  RawExit Await();
  // Waits for it to end and reaps it; later calls give the same answer.
  RawExit Reap();
  bool Reaped();

  // Sends sig to this process alone (through its pidfd, so a reused pid is
  // never hit); ErrProcessDone once it has ended.
  base::Status Kill(int sig);

 private:
  std::optional<RawExit> collect(int flags);
  const pid_t pid_;
  const int pidfd_;
  std::mutex mu_;
  std::optional<RawExit> exit_;
  bool reaped_ = false;
};

// Starts the child on the spawner thread. A failure before exec is reported
// with its step and errno (base::As<SpawnFailure>), the child reaped:
// "fork/exec PATH: REASON", "chdir DIR: REASON", "setpgid: REASON".
base::Result<std::shared_ptr<Child>> Spawn(const SpawnSpec& request);

}  // namespace tandrel::platform
