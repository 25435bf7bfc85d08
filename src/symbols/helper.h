// The parent's side of helper processes (parse workers and outline servers,
// both this program run again): starting one with pipes and waiting for its
// greeting, ending it politely or at once, and the one error that says what
// was being done, how the child ended and what it last said on stderr.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "platform/process/unique_fd.h"
#include "procgroup/command.h"
#include "symbols/helper_io.h"

namespace tandrel::symbols {

inline constexpr size_t kStderrLimit = 32 * 1024;
inline constexpr size_t kHelperReadBuffer = 256 * 1024;

// A child's error output: the first half of the limit ever written, and the
// last half after it.
class StderrTail {
 public:
  size_t Write(std::string_view bytes);
  std::string String() const;

 private:
  mutable std::mutex mu_;
  std::string head_;
  std::string tail_;
  size_t limit_ = kStderrLimit;
};

struct HelperError {
  std::string Op;
  std::string Helper;
  std::string Exit;
  std::string Stderr;
  std::optional<base::Error> Err;
  bool Crashed = false;
  std::string Summary() const;
  std::string Error() const;
};
// The error carrying e as its payload and wrapping e.Err.
base::Error MakeHelperError(HelperError e);

// The telling line of a child's error output.
std::string stderrSummary(std::string_view text);

class HelperProcess {
 public:
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Closes the input, gives the child 2 s to end, then kills it. Safe twice.
  void Stop();
  void Kill();
  // Stops the child and describes it.
  base::Error Fail(std::string op, base::Error err);
  // -1 while running or after a signal; else the exit status.
  int ExitCode() const;
  bool WasKilled() const { return killed_.load(); }
  pid_t PID() const { return pid_; }
  bool exited() const;
  int signal() const;

  int In() const { return in_.Get(); }
  fdReader& Reader() { return *reader_; }
  const ServeHello& Hello() const { return hello_; }
  const StderrTail& Stderr() const { return *stderr_; }

 private:
  friend base::Result<std::unique_ptr<HelperProcess>> StartHelper(
      const base::Context&, std::string, std::string, std::vector<std::string>,
      std::vector<std::string>, std::chrono::nanoseconds);
  HelperProcess() = default;
  bool waitDone(std::optional<std::chrono::nanoseconds> limit);

  std::string helper_;
  std::shared_ptr<StderrTail> stderr_ = std::make_shared<StderrTail>();
  std::unique_ptr<procgroup::Cmd> cmd_;
  platform::UniqueFd in_;
  platform::UniqueFd out_;
  std::unique_ptr<fdReader> reader_;
  ServeHello hello_;
  pid_t pid_ = -1;

  mutable std::mutex mu_;
  std::condition_variable doneCv_;
  bool done_ = false;
  std::optional<base::Error> exit_;
  std::optional<procgroup::ExitStatus> status_;
  std::atomic<bool> killed_{false};
  std::mutex stopMu_;
  bool stopped_ = false;
  std::thread waiter_;
  std::thread greeter_;
};

// Runs on_fire on a task of its own once `limit` passes, unless stopped first.
class killTimer {
 public:
  killTimer(std::chrono::nanoseconds limit, std::function<void()> on_fire);
  ~killTimer() { stop(); }
  killTimer(const killTimer&) = delete;
  killTimer& operator=(const killTimer&) = delete;
  // Whether it had fired.
  bool stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  bool fired_ = false;
  std::thread task_;
};

// Starts helper with args (env empty: this process's environment), tied to
// ctx, and waits up to `wait` for a ready greeting. Failures are HelperErrors.
base::Result<std::unique_ptr<HelperProcess>> StartHelper(const base::Context& ctx, std::string op,
                                                         std::string helper,
                                                         std::vector<std::string> args,
                                                         std::vector<std::string> env,
                                                         std::chrono::nanoseconds wait);

}  // namespace tandrel::symbols
