// The Linux stand-in for LockFileEx: an exclusive open-file-description lock
// on byte 0 of a file. It belongs to the open file description, so two opens
// of one file conflict even inside one process, and it ends when the last
// descriptor of that description is closed or its process dies. Classic
// F_SETLK locks would not do: they are per process and any close drops them.
#pragma once

#include "base/error.h"
#include "base/result.h"

namespace tandrel::platform {

// What an immediate-failure lock returns while another handle holds the lock.
inline const base::Error ErrLockViolation =
    base::Sentinel("filelock: the lock is held by another handle");

enum class LockWait {
  kBlock,            // wait until the lock is granted
  kFailImmediately,  // ErrLockViolation at once when it is held elsewhere
};

// Takes the exclusive lock on byte 0 of the open file fd (the byte may lie
// beyond the end of the file). Any other failure is the system error itself.
// A descriptor inherited by a forked child shares the lock, so lock files
// are opened O_CLOEXEC.
base::Status LockExclusive(int fd, LockWait wait);

}  // namespace tandrel::platform
