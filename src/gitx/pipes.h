// Reading and writing a git child's pipes under time limits, without the
// SIGPIPE that a write to a vanished reader raises reaching the process.
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "gitx/reading.h"

namespace tandrel::gitx::detail {

// Blocks SIGPIPE on this thread while it lives, so a write to a pipe whose
// reader has gone fails with EPIPE instead of ending the process; a SIGPIPE
// raised meanwhile is taken back out of the pending set before unblocking.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_mask_;
  bool was_pending_;
};

// Writes all of data to a pipe; a reader that has gone is the error EPIPE.
// When the pipe stays full past deadline, on_deadline runs once (it kills the
// reader, so the write then fails).
base::Status WriteAll(int fd, std::string_view data,
                      std::optional<base::Clock::time_point> deadline = std::nullopt,
                      const std::function<void()>& on_deadline = {});

// A source over a child's output pipe that notices time limits while it
// waits: when the context's deadline or the extra deadline passes, kill runs
// and the read then sees the pipe close. Cancellation is the caller's to
// arrange (Context::OnDone), since nothing wakes a waiting poll for it.
class PipeSource : public ByteSource {
 public:
  PipeSource(int fd, base::Context ctx, std::function<void()> kill,
             std::optional<base::Clock::time_point> deadline = std::nullopt);
  base::Result<size_t> Read(std::span<char> buf) override;
  // Sets the limits of the next request on a long-lived child.
  void SetLimits(base::Context ctx, std::optional<base::Clock::time_point> deadline);
  // True when the extra deadline passed and the child was killed for it.
  bool TimedOut() const { return timed_out_; }

 private:
  int fd_;
  base::Context ctx_;
  std::function<void()> kill_;
  std::optional<base::Clock::time_point> deadline_;
  bool timed_out_ = false;
};

// Milliseconds from now to t for poll(), rounded up; -1 without a time.
int PollTimeout(std::optional<base::Clock::time_point> t);

}  // namespace tandrel::gitx::detail
