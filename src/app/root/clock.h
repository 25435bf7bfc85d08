// The model's clock: the present time, one-shot timers and signals that close
// after a duration. Every wait the model times goes through one, so tests
// pass a fake clock and move it by hand instead of sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/sync.h"

namespace tandrel::app {

using Duration = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;

// A one-shot timer; Stop keeps it from firing.
class Timer {
 public:
  virtual ~Timer() = default;
  // True when the timer had not fired yet and now never will.
  virtual bool Stop() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime Now() = 0;
  // A signal raised once d has passed (at once for d <= 0).
  virtual base::Signal After(Duration d) = 0;
  // Calls f once d has passed, on a thread of the clock's, unless stopped
  // first. A timer must not outlive its clock.
  virtual std::unique_ptr<Timer> AfterFunc(Duration d, std::function<void()> f) = 0;
};

// The real clock: the system's time, and one timer thread of its own that the
// returned clock owns and joins when it is destroyed.
std::shared_ptr<Clock> NewRealClock();

}  // namespace tandrel::app
