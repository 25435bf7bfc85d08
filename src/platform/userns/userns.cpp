// The namespace is made by a forked child, which only makes raw system calls:
// the service that forks it has many threads.
#include "platform/userns/userns.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/format.h"

namespace tandrel::platform::userns {
namespace {

// The order carries the capability across: KEEPCAPS lets the permitted set survive the change from
// root to owner, which still clears the effective set, and capset then makes CAP_SYS_ADMIN
// effective and drops the rest. unshare comes last, so the namespace belongs to owner. The parent
// is sent 0, or the errno of the call that failed.
[[noreturn]] void makeInChild(uid_t owner, int report_fd, int hold_fd) {
  int code = 0;
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  const unsigned admin = CAP_SYS_ADMIN;
  data[admin / 32].effective = data[admin / 32].permitted = 1u << (admin % 32);
  if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::syscall(SYS_setresuid, owner, owner, owner) != 0 ||
      ::syscall(SYS_capset, &head, data) != 0 || ::unshare(CLONE_NEWUSER) != 0) {
    code = errno;
  }
  (void)!::write(report_fd, &code, sizeof code);
  // Nothing is written to hold_fd; the read returns 0 when the parent closes its end.
  char b;
  // Held until the parent has the descriptor.
  while (::read(hold_fd, &b, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

// Maps one id to itself, as in "1000 1000 1": first id inside, first id outside, count. The kernel
// takes a map in a single write, so a short one counts as a failure.
base::Status writeMap(pid_t pid, const char* which, uid_t id) {
  std::string path = "/proc/" + std::to_string(pid) + "/" + which;
  std::string line = std::to_string(id) + " " + std::to_string(id) + " 1\n";
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd || ::write(fd.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return std::unexpected(base::PathErrno("write", path, errno));
  }
  return base::Ok();
}

}  // namespace

base::Result<UniqueFd> MakeLeaseNamespace(uid_t owner, uid_t lease) {
  int report[2], hold[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(base::Errorf("user namespace: %w", base::ErrnoError(errno)));
  UniqueFd report_rd(report[0]), report_wr(report[1]);
  if (::pipe2(hold, O_CLOEXEC) != 0) return std::unexpected(base::Errorf("user namespace: %w", base::ErrnoError(errno)));
  UniqueFd hold_rd(hold[0]), hold_wr(hold[1]);
  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(base::Errorf("user namespace: %w", base::ErrnoError(errno)));
  // The child drops its copy of hold's writing end, or its read would not end when the parent
  // closes its own.
  if (pid == 0) {
    ::close(hold[1]);
    makeInChild(owner, report[1], hold[0]);
  }
  // With this copy closed, a child that dies before reporting gives end of file, and the read
  // below turns into EIO instead of a hang.
  report_wr.Reset();
  hold_rd.Reset();
  // A lambda, so that a failed step still reaches the release and the waitpid below and leaves
  // neither a held child nor a zombie.
  auto made = [&]() -> base::Result<UniqueFd> {
    int code = -1;
    ssize_t n;
    do n = ::read(report_rd.Get(), &code, sizeof code);
    while (n < 0 && errno == EINTR);
    if (n != sizeof code) code = EIO;
    if (code != 0) return std::unexpected(base::Errorf("user namespace: %w", base::ErrnoError(code)));
    TRY_STATUS(writeMap(pid, "uid_map", lease));
    TRY_STATUS(writeMap(pid, "gid_map", lease));
    std::string path = "/proc/" + std::to_string(pid) + "/ns/user";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(base::PathErrno("open", path, errno));
    return fd;
  }();
  hold_wr.Reset();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return made;
}

// The process must have a single thread, or setns refuses a user namespace. Joining grants
// capabilities inside it, which allow the id changes; lease is the one id mapped there. An error
// after setns leaves the process half changed, so it must not carry on as the lease.
base::Status JoinLeaseNamespace(int ns_fd, uid_t lease) {
  if (::setns(ns_fd, CLONE_NEWUSER) != 0) return std::unexpected(base::Errorf("join the lease's user namespace: %w", base::ErrnoError(errno)));
  if (::setgroups(0, nullptr) != 0 || ::setresgid(lease, lease, lease) != 0 || ::setresuid(lease, lease, lease) != 0) {
    return std::unexpected(base::Errorf("take the lease identity: %w", base::ErrnoError(errno)));
  }
  return base::Ok();
}

}  // namespace tandrel::platform::userns
