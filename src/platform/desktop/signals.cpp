// The hang-up handler only writes a byte to a pipe; the watcher thread reads
// it and calls back outside the signal's context.
#include "platform/desktop/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tandrel::platform::desktop {
namespace {

std::atomic<int> g_hangup_fd{-1};
struct sigaction g_previous {};

void onBrokenPipe(int) {}

void onHangup(int) {
  int saved = errno;
  int fd = g_hangup_fd.load();
  if (fd >= 0) {
    char c = 1;
    (void)!::write(fd, &c, 1);
  }
  errno = saved;
}

}  // namespace

void CatchBrokenPipes() {
  struct sigaction sa {};
  sa.sa_handler = onBrokenPipe;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &sa, nullptr);
}

HangupWatcher::HangupWatcher(std::function<void()> on_hangup) {
  struct sigaction now {};
  if (sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // wake_[1] is the handler's; the stop request closes it and the read end
  // then sees the end of the pipe.
  g_hangup_fd = wake_[1];
  struct sigaction sa {};
  sa.sa_handler = onHangup;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &sa, &g_previous);
  watching_ = true;
  thread_ = std::jthread([fd = wake_[0], on_hangup = std::move(on_hangup)](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      ssize_t n = ::read(fd, &c, 1);
      if (n == 1) {
        if (on_hangup) on_hangup();
        return;  // once
      }
      if (n == 0) return;
    }
  });
}

HangupWatcher::~HangupWatcher() {
  if (!watching_) return;
  sigaction(SIGHUP, &g_previous, nullptr);
  g_hangup_fd = -1;
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

}  // namespace tandrel::platform::desktop
