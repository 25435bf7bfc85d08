// The real clock's timer thread: a queue of deadlines on the steady clock.
#include "app/root/clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tandrel::app {
namespace {

// Callers on other threads put callbacks into due_ under mu_, and run, on thread_, sleeps until
// the earliest key is due, then takes that entry out and calls it. Callbacks run one at a time, so
// a slow one delays those behind it. Destruction waits for a running callback and drops entries
// still queued.
class RealClock : public Clock, public std::enable_shared_from_this<RealClock> {
 public:
  RealClock() : thread_([this](std::stop_token stop) { run(stop); }) {}
  ~RealClock() override {
    thread_.request_stop();
    {
      // run tests the stop with mu_ held, so taking it here keeps the notify from falling between
      // that test and the wait.
      std::lock_guard lock(mu_);
      cv_.notify_all();
    }
    thread_.join();
  }

  WallTime Now() override { return std::chrono::system_clock::now(); }

  base::Signal After(Duration d) override {
    base::Signal sig;
    if (d <= Duration::zero()) {
      sig.Raise();
      return sig;
    }
    add(d, [sig] { sig.Raise(); });
    return sig;
  }

  std::unique_ptr<Timer> AfterFunc(Duration d, std::function<void()> f) override {
    return std::make_unique<Handle>(this, add(d, std::move(f)));
  }

 private:
  using Key = std::pair<base::Clock::time_point, uint64_t>;

  struct Handle : Timer {
    Handle(RealClock* c, Key k) : clock(c), key(k) {}
    bool Stop() override {
      std::lock_guard lock(clock->mu_);
      // Erases nothing once run has taken the entry, so the result is false even while f is still
      // running.
      return clock->due_.erase(key) == 1;
    }
    RealClock* clock;
    Key key;
  };

  Key add(Duration d, std::function<void()> f) {
    std::lock_guard lock(mu_);
    // The counter keeps equal deadlines apart: numbers 4 and 5 at one instant both stay queued and
    // fire in that order.
    Key k{base::Clock::now() + std::chrono::duration_cast<base::Clock::duration>(d), next_++};
    due_.emplace(k, std::move(f));
    cv_.notify_all();
    return k;
  }

  void run(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      // A copy: a Stop while this waits may free the entry.
      const base::Clock::time_point when = first->first.first;
      if (when > base::Clock::now()) {
        // An add wakes this early, and the loop then picks the first entry afresh.
        cv_.wait_until(lock, when);
        continue;
      }
      auto f = std::move(first->second);
      due_.erase(first);
      // f runs without mu_, so it can itself add or stop timers.
      lock.unlock();
      f();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, std::function<void()>> due_;
  uint64_t next_ = 0;
  // Declared last: the thread starts in the constructor and uses the members above at once.
  std::jthread thread_;
};

}  // namespace

std::shared_ptr<Clock> NewRealClock() { return std::make_shared<RealClock>(); }

}  // namespace tandrel::app
