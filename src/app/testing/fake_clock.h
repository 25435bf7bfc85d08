// A clock that moves only when told: Advance closes the signals and fires
// the timers that fall due, in the order of their times, on the calling thread.
#pragma once

#include <map>
#include <mutex>

#include "app/root/clock.h"

namespace tandrel::app::testing {

class FakeClock : public Clock {
 public:
  // Starts at 2026-01-02T03:04:05Z, a time no test mistakes for "now".
  FakeClock();
  explicit FakeClock(WallTime start) : now_(start) {}

  WallTime Now() override;
  base::Signal After(Duration d) override;
  std::unique_ptr<Timer> AfterFunc(Duration d, std::function<void()> f) override;

  void Advance(Duration d);
  // Signals and timers waiting, so a test knows a worker reached its wait;
  // with a length, only those asked for that long, so a test can tell one
  // worker's wait from the others'.
  int Waiting() const;
  int Waiting(Duration asked) const;

 private:
  using Key = std::pair<WallTime, uint64_t>;
  struct Handle;
  Key add(Duration d, std::function<void()> f);

  mutable std::mutex mu_;
  WallTime now_;
  struct Due {
    Duration asked;
    std::function<void()> f;
  };
  std::map<Key, Due> due_;
  uint64_t next_ = 0;
};

}  // namespace tandrel::app::testing
