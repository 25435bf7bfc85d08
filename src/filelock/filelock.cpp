// Lock, TryLock, Busy and Wait over the platform's byte-0 handle lock.
#include "filelock/filelock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tandrel::filelock {

// The old handle is closed first, which frees its lock; an error from that close is dropped. The
// self check keeps a self-move from closing the descriptor it is about to keep.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { (void)Close(); }

base::Status File::Close() {
  if (fd_ < 0) return base::Ok();
  const int fd = fd_;
  // Cleared before close, so the File counts as closed even when close fails, and the destructor
  // cannot close a number that may by then belong to another open file.
  fd_ = -1;
  // Not retried on EINTR: Linux has released the descriptor either way.
  if (::close(fd) != 0) return base::Fail(base::ErrnoError(errno));
  return base::Ok();
}

base::Result<File> OpenLockFile(std::string_view path, mode_t mode) {
  const std::string name(path);
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return base::Fail(base::PathErrno("open", name, errno));
  return File(fd);
}

base::Status Lock(const File& file) {
  return platform::LockExclusive(file.Fd(), platform::LockWait::kBlock);
}

base::Status TryLock(const File& file) {
  return platform::LockExclusive(file.Fd(), platform::LockWait::kFailImmediately);
}

bool Busy(const base::Error& err) { return base::Is(err, ErrLockViolation); }

base::Status Wait(const base::Context& ctx, const File& file,
                  std::chrono::steady_clock::duration interval) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point fires = Clock::now() + interval;
  for (;;) {
    auto tried = TryLock(file);
    if (tried || !Busy(tried.error())) return tried;
    const Clock::duration left = std::max(fires - Clock::now(), Clock::duration::zero());
    if (ctx.WaitDone(left)) {
      if (auto err = ctx.Err(); !err) return err;
    }
    // Restarted after the wait and before the next try, so the try's own time counts: with a 10 ms
    // interval and a 3 ms try, the next wait is 7 ms.
    fires = Clock::now() + interval;
  }
}

}  // namespace tandrel::filelock
