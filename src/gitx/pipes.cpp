// Pipe reads with time limits and writes without SIGPIPE.
#include "gitx/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tandrel::gitx::detail {
namespace {

// Writes a whole buffer and reads a pipe piece by piece, waiting in poll when the descriptor isn't
// ready. PollTimeout turns a deadline into the wait for both. A passed limit doesn't end either
// loop: it is dropped, the callback runs, and the loop goes on until the descriptor finishes or
// fails.
sigset_t pipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  sigset_t set = pipeSet(), pending;
  // Asked before blocking, so that the destructor can tell an earlier SIGPIPE from one raised
  // under the guard.
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
}

SigpipeGuard::~SigpipeGuard() {
  sigset_t set = pipeSet(), pending;
  sigpending(&pending);
  if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
    timespec zero{0, 0};
    // Takes the signal without waiting. It must be gone before the old mask returns, or it would
    // be delivered then.
    while (::sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

base::Status WriteAll(int fd, std::string_view data,
                      std::optional<base::Clock::time_point> deadline,
                      const std::function<void()>& on_deadline) {
  SigpipeGuard guard;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Comes from non-blocking descriptors; on a blocking one the write itself waits and the
      // deadline isn't consulted.
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, PollTimeout(deadline)) == 0) {
          deadline.reset();
          if (on_deadline) on_deadline();
        }
        continue;
      }
      return base::Fail(base::PathErrno("write", "|1", errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

int PollTimeout(std::optional<base::Clock::time_point> t) {
  if (!t) return -1;
  auto now = base::Clock::now();
  if (*t <= now) return 0;
  // Rounded up: 0.4 ms cut to 0 would make poll return at once, before the deadline.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*t - now).count();
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

PipeSource::PipeSource(int fd, base::Context ctx, std::function<void()> kill,
                       std::optional<base::Clock::time_point> deadline)
    : fd_(fd), ctx_(std::move(ctx)), kill_(std::move(kill)), deadline_(deadline) {
  // Non-blocking, so that a read costs one call while output is waiting and
  // only an empty pipe pays for the poll that watches the limits.
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

// Needed to set limits again after one has passed, since Read clears both.
void PipeSource::SetLimits(base::Context ctx, std::optional<base::Clock::time_point> deadline) {
  ctx_ = std::move(ctx);
  deadline_ = deadline;
  timed_out_ = false;
}

base::Result<size_t> PipeSource::Read(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    // Zero is the end of the pipe.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return base::Fail(base::PathErrno("read", "|0", errno));

    std::optional<base::Clock::time_point> until = ctx_.Deadline();
    if (deadline_ && (!until || *deadline_ < *until)) until = deadline_;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, PollTimeout(until)) != 0) continue;
    // A limit passed. Noticing the context's deadline also runs its callbacks.
    bool ctx_ended = !ctx_.Err().has_value();
    if (!ctx_ended && deadline_ && base::Clock::now() >= *deadline_) timed_out_ = true;
    if (ctx_ended || timed_out_) {
      // Killed once; from here the pipe's end is what we wait for.
      deadline_.reset();
      // Without any deadline the next polls wait indefinitely, so kill_ isn't called again.
      ctx_ = base::Background();
      if (kill_) kill_();
    }
  }
}

}  // namespace tandrel::gitx::detail
