// The spawner thread, the child's side of starting a program, and waiting
// for one child.
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include "platform/process/pidfd.h"
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <thread>

#include "base/format.h"

namespace tandrel::platform {

namespace {

// Everything the child needs, built before the clone: the child shares this
// program's memory until it execs, so it only reads this and makes system calls.
struct Prepared {
  const char* path = nullptr;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* dir = nullptr;
  int fds[3] = {-1, -1, -1};
  bool new_group = false;
  bool outlives_owner = false;
  int exec_fd = -1;
  pid_t parent = 0;
};

// The kernel's signal set size, for the raw rt_sigprocmask calls that also
// reach the C library's internal signals.
constexpr size_t kSigsetBytes = _NSIG / 8;

struct ChildReport {
  int step;
  int code;
};

// The child runs on a stack of its own inside this program's memory (as
// posix_spawn does), which the sanitizers' bookkeeping does not know.
#define TANDREL_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

[[noreturn]] TANDREL_CHILD_CODE void failInChild(int report_fd, SpawnStep step) {
  const ChildReport r{static_cast<int>(step), errno};
  ssize_t n;
  do {
    n = ::write(report_fd, &r, sizeof r);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

[[noreturn]] TANDREL_CHILD_CODE void childMain(const Prepared& p, int report_fd) {
  // Every signal is blocked (see forkChild) until the handlers are reset: a
  // handler of this program must not run in the child. The dispositions this
  // program set must not reach the tool either (an ignored SIGPIPE would break
  // its pipelines), since ignored signals survive exec.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);

  if (p.new_group && ::setpgid(0, 0) != 0) failInChild(report_fd, SpawnStep::kSetpgid);
  if (p.outlives_owner) {
    if (::setsid() < 0) failInChild(report_fd, SpawnStep::kSetpgid);
  } else {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(report_fd, SpawnStep::kParentDeath);
    // The owner may have died before the request above took effect.
    if (::getppid() != p.parent) ::_exit(127);
  }

  // Move the three sources above 2 first, so that one landing on another's
  // target cannot clobber it; dup2 then clears close-on-exec on 0, 1 and 2.
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    moved[i] = ::fcntl(p.fds[i], F_DUPFD_CLOEXEC, 3);
    if (moved[i] < 0) failInChild(report_fd, SpawnStep::kStreams);
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(moved[i], i) < 0) failInChild(report_fd, SpawnStep::kStreams);
  }
  // Whatever another thread opened without O_CLOEXEC stays out of the tool.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) {
      if (fd != report_fd && fd != p.exec_fd) ::close(fd);
    }
  }
  if (p.dir != nullptr && ::chdir(p.dir) != 0) failInChild(report_fd, SpawnStep::kChdir);

  sigset_t none;
  sigemptyset(&none);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kSigsetBytes);
  if (p.exec_fd >= 0) {
    ::syscall(SYS_execveat, p.exec_fd, "", p.argv.data(), p.envp.data(), AT_EMPTY_PATH);
  } else {
    ::execve(p.path, p.argv.data(), p.envp.data());
  }
  failInChild(report_fd, SpawnStep::kExec);
}

struct ChildArgs {
  const Prepared* p;
  int report_fd;
};

TANDREL_CHILD_CODE int childEntry(void* arg) {
  const auto* a = static_cast<const ChildArgs*>(arg);
  childMain(*a->p, a->report_fd);
}

struct SpawnResult {
  pid_t pid = -1;
  int pidfd = -1;
  std::optional<SpawnFailure> failure;
};

// Starts one child from the calling thread and waits until it has exec'd (or
// failed, then reaps it). Like posix_spawn it shares this program's memory
// until exec (CLONE_VM | CLONE_VFORK): no page tables are copied, so a large
// program starts children as fast as a small one.
SpawnResult forkChild(const Prepared& p) {
  SpawnResult out;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    out.failure = SpawnFailure{SpawnStep::kFork, errno};
    return out;
  }
  constexpr size_t kStackSize = 64 * 1024;
  void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    out.failure = SpawnFailure{SpawnStep::kFork, errno};
    ::close(report[0]);
    ::close(report[1]);
    return out;
  }
  // All signals, the C library's own included, stay blocked across the clone
  // and in the child until it has reset the handlers.
  sigset_t all, old;
  sigfillset(&all);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &old, kSigsetBytes);
  ChildArgs args{&p, report[1]};
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer cannot follow a child that shares its memory: a plain
  // fork gives it a copy instead.
  const pid_t pid = ::fork();
  if (pid == 0) childEntry(&args);
#else
  const pid_t pid = ::clone(childEntry, static_cast<char*>(stack) + kStackSize,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
#endif
  const int fork_errno = errno;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old, nullptr, kSigsetBytes);
  ::munmap(stack, kStackSize);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    out.failure = SpawnFailure{SpawnStep::kFork, fork_errno};
    return out;
  }
  // Also from this side, so the group exists before anyone signals it. After
  // the child's exec this fails harmlessly.
  if (p.new_group) ::setpgid(pid, pid);

  ChildReport r{};
  ssize_t n;
  do {
    n = ::read(report[0], &r, sizeof r);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == 0) {
    out.pid = pid;
    out.pidfd = static_cast<int>(detail::PidfdOpen(pid));
    if (out.pidfd < 0) {
      const int e = errno;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      out.pid = -1;
      out.failure = SpawnFailure{SpawnStep::kFork, e};
    }
    return out;
  }
  out.failure = n == static_cast<ssize_t>(sizeof r)
                    ? SpawnFailure{static_cast<SpawnStep>(r.step), r.code}
                    : SpawnFailure{SpawnStep::kExec, EIO};
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

// The one thread that starts children. It is made on first use and lives until the
// program ends; its end (and so the program's) kills the children it forked.
class Spawner {
 public:
  static Spawner& Get() {
    static Spawner spawner;
    return spawner;
  }

  SpawnResult Run(const Prepared& p) {
    Task task;
    task.p = &p;
    {
      std::lock_guard lock(mu_);
      queue_.push_back(&task);
    }
    cv_.notify_all();
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return task.done; });
    return task.result;
  }

 private:
  struct Task {
    const Prepared* p = nullptr;
    bool done = false;
    SpawnResult result;
  };

  Spawner() : thread_([this](std::stop_token stop) { loop(stop); }) {}

  void loop(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested
      Task* t = queue_.front();
      queue_.pop_front();
      lock.unlock();
      SpawnResult r = forkChild(*t->p);
      lock.lock();
      t->result = r;
      t->done = true;
      done_cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::condition_variable done_cv_;
  std::deque<Task*> queue_;
  std::jthread thread_;  // last: it starts after the members above exist
};

base::Error failureError(const SpawnSpec& request, SpawnFailure f) {
  std::string reason = std::strerror(f.code);
  std::string text;
  switch (f.step) {
    case SpawnStep::kChdir:
      text = base::Sprintf("chdir %s: %s", request.dir, reason);
      break;
    case SpawnStep::kSetpgid:
      text = base::Sprintf("setpgid: %s", reason);
      break;
    case SpawnStep::kParentDeath:
      text = base::Sprintf("prctl PR_SET_PDEATHSIG: %s", reason);
      break;
    default:
      text = base::Sprintf("fork/exec %s: %s", request.path, reason);
      break;
  }
  return base::WithPayload(text, f, {base::ErrnoError(f.code)});
}

std::vector<char*> cStrings(const std::vector<std::string>& list) {
  std::vector<char*> out;
  out.reserve(list.size() + 1);
  for (const auto& s : list) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

base::Result<std::shared_ptr<Child>> Spawn(const SpawnSpec& request) {
  if (request.argv.empty()) {
    return base::Fail(base::WithPayload(base::Sprintf("fork/exec %s: no arguments", request.path),
                                        SpawnFailure{SpawnStep::kPrepare, EINVAL}));
  }
  Prepared p;
  p.path = request.path.c_str();
  p.argv = cStrings(request.argv);
  p.envp = cStrings(request.env);
  p.dir = request.dir.empty() ? nullptr : request.dir.c_str();
  p.new_group = request.new_group;
  p.outlives_owner = request.outlives_owner;
  p.exec_fd = request.exec_fd;
  p.parent = ::getpid();

  int null_fd = -1;
  const int given[3] = {request.stdin_fd, request.stdout_fd, request.stderr_fd};
  for (int i = 0; i < 3; ++i) {
    if (given[i] >= 0) {
      p.fds[i] = given[i];
      continue;
    }
    if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return base::Fail(base::PathErrno("open", "/dev/null", errno));
    p.fds[i] = null_fd;
  }

  SpawnResult r = Spawner::Get().Run(p);
  if (null_fd >= 0) ::close(null_fd);
  if (r.failure) return base::Fail(failureError(request, *r.failure));
  return std::make_shared<Child>(r.pid, r.pidfd);
}

Child::Child(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

Child::~Child() {
  if (!Reaped()) {
    (void)Kill(SIGKILL);
    Reap();
  }
  ::close(pidfd_);
}

std::optional<RawExit> Child::collect(int flags) {
  if (exit_ && (reaped_ || (flags & WNOWAIT) != 0)) return exit_;
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | flags);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 || info.si_pid == 0) return exit_;
  RawExit e;
  if (info.si_code == CLD_EXITED) {
    e.exited = true;
    e.code = info.si_status;
  } else {
    e.signal = info.si_status;
  }
  if (!exit_) exit_ = e;
  if ((flags & WNOWAIT) == 0) reaped_ = true;
  return exit_;
}

namespace {
void awaitReadable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
  }
}
}  // namespace

std::optional<RawExit> Child::Poll() {
  std::lock_guard lock(mu_);
  return collect(WNOWAIT);
}

RawExit Child::Await() {
  while (true) {
    if (auto e = Poll()) return *e;
    awaitReadable(pidfd_);
  }
}

RawExit Child::Reap() {
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (reaped_) return *exit_;
      collect(0);
      if (reaped_) return *exit_;
    }
    awaitReadable(pidfd_);
  }
}

bool Child::Reaped() {
  std::lock_guard lock(mu_);
  return reaped_;
}

base::Status Child::Kill(int sig) {
  std::lock_guard lock(mu_);
  if (collect(WNOWAIT)) return base::Fail(ErrProcessDone);
  if (detail::PidfdSendSignal(pidfd_, sig) != 0) {
    if (errno == ESRCH) return base::Fail(ErrProcessDone);
    return base::Fail(base::ErrnoError(errno));
  }
  return base::Ok();
}

}  // namespace tandrel::platform
