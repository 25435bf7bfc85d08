// Exclusive OFD locks on byte 0 through fcntl(F_OFD_SETLK / F_OFD_SETLKW).
#include "platform/filelock/ofd_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tandrel::platform {

base::Status LockExclusive(int fd, LockWait wait) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  region.l_pid = 0;  // must be 0 for OFD locks
  const int cmd = wait == LockWait::kBlock ? F_OFD_SETLKW : F_OFD_SETLK;
  for (;;) {
    if (::fcntl(fd, cmd, &region) == 0) return base::Ok();
    const int code = errno;
    if (code == EINTR) continue;
    if (code == EAGAIN || code == EACCES) return base::Fail(ErrLockViolation);
    return base::Fail(base::ErrnoError(code));
  }
}

}  // namespace tandrel::platform
