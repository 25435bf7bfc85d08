// Interrupts reach the watcher through a pipe: the signal handler may only
// do async-signal-safe work, so it writes one byte and the watcher thread,
// which owns the cancel operation, does the rest. Signal masks of other
// threads are left alone, so this works whatever threads already run.
#include "cli/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

namespace tandrel::cli {

namespace {

// The write end the handler reports to; -1 while nothing watches. A signal
// handler can reach nothing else, so this one process-wide slot is needed.
std::atomic<int> reportFd{-1};

constexpr char kRequest = 'r';
constexpr char kStop = 's';

void onRequest(int) {
  int saved = errno;
  int fd = reportFd.load();
  if (fd >= 0) {
    char c = kRequest;
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  }
  errno = saved;
}

struct watch {
  int pipe_[2] = {-1, -1};
  struct sigaction old_int {}, old_term {};
  std::jthread watcher;
  std::once_flag stopped;

  void stop() {
    std::call_once(stopped, [&] {
      ::sigaction(SIGINT, &old_int, nullptr);
      ::sigaction(SIGTERM, &old_term, nullptr);
      reportFd.store(-1);
      char c = kStop;
      [[maybe_unused]] ssize_t n = ::write(pipe_[1], &c, 1);
      if (watcher.joinable()) watcher.join();
      ::close(pipe_[0]);
      ::close(pipe_[1]);
    });
  }
  ~watch() { stop(); }
};

void watchLoop(int fd, const std::function<void()>& cancel, LaterRequests later) {
  int requests = 0;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == kStop) return;
    if (++requests == 1) {
      cancel();
    } else if (later == LaterRequests::kExit130) {
      ::_exit(130);
    }
  }
}

}  // namespace

std::function<void()> interruptible(std::function<void()> cancel, LaterRequests later) {
  auto w = std::make_shared<watch>();
  if (::pipe2(w->pipe_, O_CLOEXEC) != 0) return [] {};
  // A full pipe drops further requests rather than blocking the handler.
  ::fcntl(w->pipe_[1], F_SETFL, O_NONBLOCK);
  reportFd.store(w->pipe_[1]);
  w->watcher = std::jthread(
      [fd = w->pipe_[0], cancel = std::move(cancel), later] { watchLoop(fd, cancel, later); });
  struct sigaction sa {};
  sa.sa_handler = onRequest;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &w->old_int);
  ::sigaction(SIGTERM, &sa, &w->old_term);
  return [w] { w->stop(); };
}

}  // namespace tandrel::cli
