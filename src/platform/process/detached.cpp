// The double fork behind StartDetached. The middle child only calls setsid
// and forks again, so the program is adopted by init and can never regain a
// controlling terminal. The middle child sends the grandchild's pid down one
// close-on-exec pipe and the grandchild a chdir or exec failure down another:
// nothing orders the two writes, so they never share a pipe.
#include "platform/process/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {
namespace {

std::vector<char*> cArray(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// What the grandchild's pipe carries, only when chdir or exec failed.
struct Report {
  int step;  // 1 chdir, 2 exec
  int code;
};

void writeAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = ::write(fd, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    c += w;
    n -= static_cast<size_t>(w);
  }
}

size_t readAll(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, c + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

[[noreturn]] void runGrandchild(const DetachedSpec& spec, char* const* argv, char* const* envp,
                                int report_fd) {
  ::prctl(PR_SET_PDEATHSIG, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
  }
  // Every descriptor above 2 except the report pipe goes, so the program holds
  // none of its starter's sockets or locks.
  int keep = report_fd;
  if (keep > 3) ::syscall(SYS_close_range, 3, keep - 1, 0);
  ::syscall(SYS_close_range, keep + 1, ~0U, 0);
  if (::chdir(spec.dir.c_str()) != 0) {
    Report r{1, errno};
    writeAll(report_fd, &r, sizeof r);
    ::_exit(127);
  }
  ::execve(spec.path.c_str(), argv, envp);
  Report r{2, errno};
  writeAll(report_fd, &r, sizeof r);
  ::_exit(127);
}

}  // namespace

base::Result<pid_t> StartDetached(const DetachedSpec& spec) {
  std::vector<char*> argv = cArray(spec.argv);
  std::vector<char*> envp = cArray(spec.env);
  int pid_fds[2], report_fds[2];
  if (::pipe2(pid_fds, O_CLOEXEC) != 0) return std::unexpected(base::PathErrno("fork/exec", spec.path, errno));
  UniqueFd pid_rd(pid_fds[0]), pid_wr(pid_fds[1]);
  if (::pipe2(report_fds, O_CLOEXEC) != 0) return std::unexpected(base::PathErrno("fork/exec", spec.path, errno));
  UniqueFd report_rd(report_fds[0]), report_wr(report_fds[1]);

  pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(base::PathErrno("fork/exec", spec.path, errno));
  if (middle == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) runGrandchild(spec, argv.data(), envp.data(), report_wr.Get());
    if (grandchild > 0 && spec.before_pid_sent) spec.before_pid_sent(grandchild);
    writeAll(pid_wr.Get(), &grandchild, sizeof grandchild);
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  pid_wr.Reset();
  report_wr.Reset();
  // The pid pipe ends when the middle child does; the report pipe when the
  // grandchild has exec'd or exited.
  pid_t pid = -1;
  size_t got = readAll(pid_rd.Get(), &pid, sizeof pid);
  Report report{};
  size_t failed = readAll(report_rd.Get(), &report, sizeof report);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof pid || pid <= 0) return std::unexpected(base::PathErrno("fork/exec", spec.path, EAGAIN));
  if (failed == sizeof report) {
    if (report.step == 1) return std::unexpected(base::PathErrno("chdir", spec.dir, report.code));
    return std::unexpected(base::PathErrno("fork/exec", spec.path, report.code));
  }
  return pid;
}

}  // namespace tandrel::platform
