// A mutex-and-deque loop: posters push under the lock and wake the drainer.
#include "app/testing/loop.h"

#include <algorithm>

#include "base/format.h"

namespace tandrel::app::testing {

Loop::Loop() : state_(std::make_shared<State>()) {}

PostFunc Loop::Poster() {
  // The state outlives the loop in every poster a worker still holds.
  return [st = state_](Closure f) {
    std::lock_guard lock(st->mu);
    if (st->stopped) return;
    st->queue.push_back(std::move(f));
    st->cv.notify_all();
  };
}

bool Loop::runOne(std::unique_lock<std::mutex>& lock) {
  if (state_->queue.empty()) return false;
  Closure f = std::move(state_->queue.front());
  state_->queue.pop_front();
  lock.unlock();
  f();
  ++ran_;
  lock.lock();
  return true;
}

void Loop::RunUntilIdle() {
  std::unique_lock lock(state_->mu);
  while (runOne(lock)) {
  }
}

base::Status Loop::RunUntil(const std::function<bool()>& pred, std::string_view what,
                            std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state_->mu);
  for (;;) {
    lock.unlock();
    bool done = pred();
    lock.lock();
    if (done) return base::Ok();
    if (state_->queue.empty()) {
      // A predicate may turn on another thread's state (a worker reaching a
      // wait of the fake clock), not only on a post: look again every
      // millisecond while nothing is posted.
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return base::Fail(base::Errorf("timed out waiting for %s", what));
      state_->cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(1)));
      continue;
    }
    runOne(lock);
  }
}

int Loop::Ran() const { return ran_; }

void Loop::Stop() {
  std::deque<Closure> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->stopped = true;
    dropped.swap(state_->queue);
  }
}

}  // namespace tandrel::app::testing
