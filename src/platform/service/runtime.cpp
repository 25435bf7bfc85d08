// SIGTERM is blocked before any thread of the service starts, so the signal
// thread's signalfd alone receives it.
#include "platform/service/runtime.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform::svcmgr {

base::Status RunService(const Layout& layout, const std::string& name, const Handler& handler) {
  const char* marker = std::getenv(kStartMarker);
  // Start puts the service's name in the marker, so a program started for "A" is refused when it
  // asks to run as "B".
  if (marker == nullptr || name != marker) return std::unexpected(CodeError(kCannotConnect));
  ::unsetenv(kStartMarker);

  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // The caller's mask is kept here and put back on the failure path as well as after a full run.
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &term, &old);
  UniqueFd sig_fd(::signalfd(-1, &term, SFD_CLOEXEC));
  UniqueFd quit_fd(::eventfd(0, EFD_CLOEXEC));
  if (!sig_fd || !quit_fd) {
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return std::unexpected(base::Errorf("service runtime: %w", base::ErrnoError(errno)));
  }

  const std::string status_path = layout.StatusPath(name);
  const pid_t pid = ::getpid();
  const int64_t start_time = ProcessStartTime(pid);
  std::mutex write_mu;
  // A stopped report carries pid 0 and start time 0, so readers have no process left to check.
  auto write = [&](State state, int exit_code) {
    std::lock_guard lock(write_mu);
    (void)ReportStatus(status_path, Status{state, state == kStopped ? 0 : pid,
                                          state == kStopped ? 0 : start_time, exit_code});
  };

  base::Chan<Control> requests(8);
  std::jthread signals([&] {
    for (;;) {
      // The thread sleeps on both descriptors without a timeout; quit_fd is what wakes it when no
      // signal comes.
      pollfd p[2] = {{sig_fd.Get(), POLLIN, 0}, {quit_fd.Get(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents & POLLIN) return;
      signalfd_siginfo info;
      if (::read(sig_fd.Get(), &info, sizeof info) == sizeof info) requests.TrySend(Control::kStop);
    }
  });

  Reporter report = [&](State state) { write(state, 0); };
  uint32_t code = handler(requests, report);
  // Makes quit_fd readable so that the join below can finish.
  uint64_t one = 1;
  (void)!::write(quit_fd.Get(), &one, sizeof one);
  signals.join();
  // Written after the join, as the last report: a handler returning 123 leaves state 1, pid 0 and
  // exit code 123.
  write(kStopped, static_cast<int>(code));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return base::Ok();
}

}  // namespace tandrel::platform::svcmgr
