// Counted background tasks.
#include "lspserver/tasks.h"

#include <thread>

namespace tandrel::lspserver {

// Runs each task on a detached thread and lets Wait block until the count is zero. The count rises
// before the thread starts, so a Wait right after Go can't miss the task. The group must outlive
// its tasks, since they use its mutex.
void taskGroup::Go(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  std::thread([this, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(mu_);
    if (--running_ == 0) cv_.notify_all();
  }).detach();
}

void taskGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace tandrel::lspserver
