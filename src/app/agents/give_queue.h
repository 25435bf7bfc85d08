// The queue of the give questions' kept worker (give.cpp). Copies share one
// queue, so the worker holds it past the project's own member.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tandrel::app {

// Never full, so a give never waits. A push wakes the worker only when it
// sleeps, and only after letting the lock go: woken under the lock, the
// worker would block on it at once and the giving thread pay a second wake
// when it unlocked. base::Chan pokes under its locks, which its hand-over
// needs and this queue does not.
class giveQueue {
 public:
  // False once closed: the job is not taken.
  bool Push(std::function<void()> job) const {
    bool wake = false;
    {
      std::lock_guard lock(s_->mu);
      if (s_->closed) return false;
      s_->jobs.push_back(std::move(job));
      wake = s_->sleeping;
    }
    if (wake) s_->cv.notify_one();
    return true;
  }

  // Waits for the next job; none once closed and drained.
  std::optional<std::function<void()>> Recv() const {
    std::unique_lock lock(s_->mu);
    while (s_->jobs.empty() && !s_->closed) {
      s_->sleeping = true;
      s_->cv.wait(lock);
      s_->sleeping = false;
    }
    if (s_->jobs.empty()) return std::nullopt;
    std::optional<std::function<void()>> job(std::move(s_->jobs.front()));
    s_->jobs.pop_front();
    return job;
  }

  // Jobs pushed before still run; later pushes are refused.
  void Close() const {
    {
      std::lock_guard lock(s_->mu);
      s_->closed = true;
    }
    s_->cv.notify_all();
  }

 private:
  struct state {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    bool sleeping = false;  // the worker waits on cv
  };
  std::shared_ptr<state> s_ = std::make_shared<state>();
};

}  // namespace tandrel::app
