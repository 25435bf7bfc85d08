#include "platform/desktop/power.h"

#include <time.h>

#include "platform/desktop/bus/bus.h"

namespace tandrel::platform::desktop {
namespace {

int64_t suspendedNow() {
  timespec boot{}, mono{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return (static_cast<int64_t>(boot.tv_sec) - mono.tv_sec) * 1'000'000'000 + (boot.tv_nsec - mono.tv_nsec);
}

}  // namespace

ResumeWatcher::ResumeWatcher(Options options) : options_(std::move(options)) {
  if (!options_.suspended_ns) options_.suspended_ns = suspendedNow;
  last_ = options_.suspended_ns();
  if (options_.system) {
    (void)options_.system->OnSignal(
        {"/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep"},
        [this](const std::vector<bus::Value>& values) {
          if (values.empty() || !std::holds_alternative<bool>(values[0]) || std::get<bool>(values[0])) return;
          resumed(options_.suspended_ns());
        });
  }
  thread_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait_for(lock, stop, options_.every, [] { return false; });
      if (stop.stop_requested()) return;
      lock.unlock();
      Check();
      lock.lock();
    }
  });
}

ResumeWatcher::~ResumeWatcher() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void ResumeWatcher::Check() {
  const int64_t now = options_.suspended_ns();
  bool jumped;
  {
    std::lock_guard lock(mu_);
    jumped = now - last_ > std::chrono::nanoseconds(options_.jump).count();
    if (!jumped) last_ = now;
  }
  if (jumped) resumed(now);
}

void ResumeWatcher::resumed(int64_t suspended) {
  {
    // One sleep seen both ways is one resume: the second finds the same
    // suspended time already reported.
    std::lock_guard lock(mu_);
    if (suspended == reported_) return;
    reported_ = last_ = suspended;
  }
  if (options_.on_resume) options_.on_resume();
}

}  // namespace tandrel::platform::desktop
