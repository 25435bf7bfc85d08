// Mutual exclusion between processes (and between handles inside one) over a
// lock file beside a shared resource. A lock is exclusive, belongs to one open
// handle and lasts until that handle is closed or its process ends; there is
// no unlock call.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "platform/filelock/ofd_lock.h"

namespace tandrel::filelock {

// The error TryLock returns while another handle holds the lock.
using platform::ErrLockViolation;

// An open lock file. Closing it (or destroying it) frees a lock it holds.
class File {
 public:
  File() = default;
  // Takes ownership of an open descriptor.
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the handle, freeing its lock; closing a closed File does nothing.
  base::Status Close();

 private:
  int fd_ = -1;
};

// Opens path for reading and writing, creating it with mode when missing.
// The descriptor is close-on-exec, so a started program cannot keep the lock alive.
base::Result<File> OpenLockFile(std::string_view path, mode_t mode = 0600);

// Takes the exclusive lock, waiting as long as another handle holds it. A
// thread that holds it through another handle waits for itself forever.
base::Status Lock(const File& file);
// Takes the exclusive lock or fails at once with ErrLockViolation.
base::Status TryLock(const File& file);
// True when err is, or wraps, ErrLockViolation.
bool Busy(const base::Error& err);
// Tries TryLock at once and then every interval (counted from the previous
// try's timer start) until it succeeds, fails otherwise, or ctx ends; then
// ctx's error. No limit of its own: the caller bounds it with ctx.
base::Status Wait(const base::Context& ctx, const File& file,
                  std::chrono::steady_clock::duration interval);

}  // namespace tandrel::filelock
