// The owner of the doctor's tasks. The doctor answers at its deadline while a
// check may still run (a probe stuck in the kernel must not hold the report),
// so its threads outlive the call that started them; they belong to the tool
// environment's shared state, which joins each once it is done (at the next
// start) and all of them when the last copy of the environment goes.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tandrel::toolenv {

class Tasks {
 public:
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  // Joins every task. A task that lets the last copy of the environment go
  // is itself ending, and cannot join itself: it alone is left to finish.
  ~Tasks() {
    std::list<task> all;
    {
      std::lock_guard lock(mu_);
      all.swap(running_);
    }
    for (task& t : all) {
      if (t.thread.get_id() == std::this_thread::get_id()) {
        t.thread.detach();
      } else if (t.thread.joinable()) {
        t.thread.join();
      }
    }
  }

  void Start(std::function<void()> fn) {
    std::list<task> finished;
    std::lock_guard lock(mu_);
    for (auto it = running_.begin(); it != running_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), running_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    running_.push_back({std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
    // Threads already done are joined here, outside the list but under the
    // lock, which none of them takes again.
    for (task& t : finished) t.thread.join();
  }

 private:
  struct task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::list<task> running_;
};

}  // namespace tandrel::toolenv
