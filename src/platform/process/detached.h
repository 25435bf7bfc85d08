// Starting a program that outlives its starter: a double fork with setsid, so
// the program belongs to no session, group or parent of ours and carries no
// parent-death signal (the group spawner's children carry one; a service or a
// relauncher must not).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace tandrel::platform {

struct DetachedSpec {
  std::string path;               // the program, as execve takes it
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // the whole environment
  std::string dir = "/";          // working folder
  // Runs in the middle child with the grandchild's pid before that pid is
  // sent, so a test can hold it back (async-signal-safe calls only).
  void (*before_pid_sent)(pid_t grandchild) = nullptr;
};

// Starts the program with its standard streams on /dev/null, every other
// descriptor closed and default signal handling, and returns its pid once it
// has exec'd. A failure before exec is returned ("fork/exec PATH: REASON",
// "chdir DIR: REASON"); nothing of it is left running.
base::Result<pid_t> StartDetached(const DetachedSpec& spec);

}  // namespace tandrel::platform
