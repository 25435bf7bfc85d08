// The freeing thread: values handed over are freed in the order they came,
// outside the lock, so a value whose destructor hands over another never waits.
#include "app/root/freer.h"

namespace tandrel::app {

Freer::Freer() : thread_([this] { run(); }) {}

Freer::~Freer() {
  {
    std::lock_guard lock(q_->mu);
    q_->stopping = true;
  }
  q_->cv.notify_one();
  thread_.join();
}

size_t Freer::freed() const {
  std::lock_guard lock(q_->mu);
  return q_->freed;
}

void Freer::queue::hand(void* p, void (*free)(void*)) {
  {
    std::lock_guard lock(mu);
    if (!closed) {
      items.emplace_back(p, free);
      cv.notify_one();
      return;
    }
  }
  free(p);
}

void Freer::run() {
  queue& q = *q_;
  std::vector<std::pair<void*, void (*)(void*)>> batch;
  while (true) {
    {
      std::unique_lock lock(q.mu);
      q.freed += batch.size();
      batch.clear();
      q.cv.wait(lock, [&] { return q.stopping || !q.items.empty(); });
      if (q.items.empty()) {
        // Stopping with nothing left; the lock makes a later hand see closed.
        q.closed = true;
        return;
      }
      batch.swap(q.items);
    }
    for (auto& [p, free] : batch) free(p);
  }
}

}  // namespace tandrel::app
