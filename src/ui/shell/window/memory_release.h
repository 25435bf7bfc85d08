// Gives freed memory back to the system after a project was dropped.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tandrel::ui::shell {

// Gives freed memory back to the system at 2, 8 and 30 s after a project
// was dropped, from one thread that the workspace owns and joins.
class memoryRelease {
 public:
  ~memoryRelease() { cancel(); }
  void start();
  void cancel();
  bool running() const { return thread_.joinable(); }
  // Each release; glibc's malloc_trim(0) unless replaced (tests).
  std::function<void()> release;

 private:
  std::jthread thread_;
};

inline constexpr std::chrono::milliseconds kReleaseDelays[] = {std::chrono::seconds(2),
                                                                 std::chrono::seconds(8),
                                                                 std::chrono::seconds(30)};

}  // namespace tandrel::ui::shell
