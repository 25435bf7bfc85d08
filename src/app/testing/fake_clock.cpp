// The fake clock's queue of due times; nothing here ever waits.
#include "app/testing/fake_clock.h"

#include <algorithm>

namespace tandrel::app::testing {

struct FakeClock::Handle : Timer {
  Handle(FakeClock* c, Key k) : clock(c), key(k) {}
  bool Stop() override {
    std::lock_guard lock(clock->mu_);
    return clock->due_.erase(key) == 1;
  }
  FakeClock* clock;
  Key key;
};

FakeClock::FakeClock() : now_(std::chrono::sys_seconds(std::chrono::seconds(1767323045))) {}

WallTime FakeClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

FakeClock::Key FakeClock::add(Duration d, std::function<void()> f) {
  std::lock_guard lock(mu_);
  Key k{now_ + std::chrono::duration_cast<WallTime::duration>(d), next_++};
  due_.emplace(k, Due{d, std::move(f)});
  return k;
}

base::Signal FakeClock::After(Duration d) {
  base::Signal sig;
  if (d <= Duration::zero()) {
    sig.Raise();
    return sig;
  }
  add(d, [sig] { sig.Raise(); });
  return sig;
}

std::unique_ptr<Timer> FakeClock::AfterFunc(Duration d, std::function<void()> f) {
  return std::make_unique<Handle>(this, add(d, std::move(f)));
}

void FakeClock::Advance(Duration d) {
  std::unique_lock lock(mu_);
  const WallTime until = now_ + std::chrono::duration_cast<WallTime::duration>(d);
  // Each due entry runs with the time set to its own due time, so a timer
  // that sets another sees the time it would have seen.
  while (!due_.empty() && due_.begin()->first.first <= until) {
    auto first = due_.begin();
    now_ = std::max(now_, first->first.first);
    auto f = std::move(first->second.f);
    due_.erase(first);
    lock.unlock();
    f();
    lock.lock();
  }
  now_ = until;
}

int FakeClock::Waiting() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(due_.size());
}

int FakeClock::Waiting(Duration asked) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count_if(due_.begin(), due_.end(), [&](const auto& e) { return e.second.asked == asked; }));
}

}  // namespace tandrel::app::testing
