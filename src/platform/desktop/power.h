// Noticing that the machine woke from sleep: logind's PrepareForSleep(false)
// on the system bus when there is one, and in any case a jump in the time
// the machine spent suspended (CLOCK_BOOTTIME − CLOCK_MONOTONIC), which needs
// no bus and works in containers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tandrel::platform::bus {
class Connection;
}

namespace tandrel::platform::desktop {

class ResumeWatcher {
 public:
  struct Options {
    std::function<void()> on_resume;  // on the watcher's thread or the bus's; once a resume
    bus::Connection* system = nullptr;  // the system bus, for logind; may be null
    std::chrono::milliseconds every = std::chrono::seconds(15);
    std::chrono::milliseconds jump = std::chrono::seconds(5);
    std::function<int64_t()> suspended_ns;  // empty: CLOCK_BOOTTIME − CLOCK_MONOTONIC
  };
  explicit ResumeWatcher(Options options);
  // Stops and joins the thread.
  ~ResumeWatcher();
  ResumeWatcher(const ResumeWatcher&) = delete;
  ResumeWatcher& operator=(const ResumeWatcher&) = delete;

  // One look at the clocks, as the thread makes every `every`.
  void Check();

 private:
  void resumed(int64_t suspended);
  Options options_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  int64_t last_ = 0;      // the suspended time at the last look
  int64_t reported_ = -1;  // and at the last resume told
  std::jthread thread_;
};

}  // namespace tandrel::platform::desktop
