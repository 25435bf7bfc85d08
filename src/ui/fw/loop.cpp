#include "ui/fw/loop.h"

namespace tandrel::ui::fw {

Loop::Loop(std::function<void()> wake) : wake_(std::move(wake)) {}

bool Loop::Post(std::function<void()> closure) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
    queue_.push_back(std::move(closure));
    wake = !woken_;
    woken_ = true;
  }
  cv_.notify_one();
  if (wake && wake_) wake_();
  return true;
}

void Loop::Invalidate() {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    invalidated_ = true;
    wake = !woken_;
    woken_ = true;
  }
  cv_.notify_one();
  if (wake && wake_) wake_();
}

void Loop::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  // Destroyed outside the lock: a closure's captures may post again.
}

bool Loop::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

size_t Loop::Drain(const std::function<void()>& redraw) {
  size_t ran = 0;
  // Only what was queued when the drain began: workers that post as fast as
  // frames are drawn would otherwise keep the host from its input (and its
  // driver) for as long as they go on.
  size_t budget = 0;
  {
    std::lock_guard lock(mu_);
    budget = queue_.size();
  }
  while (true) {
    std::function<void()> next;
    bool invalidated = false, more = false;
    {
      std::lock_guard lock(mu_);
      if (stopped_) return ran;
      if (queue_.empty()) {
        invalidated = invalidated_;
        invalidated_ = false;
        woken_ = false;
      } else if (ran == budget) {
        more = true;  // woken_ stays set: this wake stands for the rest
      } else {
        next = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (more) {
      if (wake_) wake_();
      return ran;
    }
    if (!next) {
      if (invalidated && redraw) redraw();
      return ran;
    }
    next();
    ++ran;
    if (redraw) redraw();
  }
}

void Loop::Run(const std::function<void()>& redraw) {
  while (true) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopped_ || !queue_.empty() || invalidated_; });
      if (stopped_) return;
    }
    Drain(redraw);
  }
}

}  // namespace tandrel::ui::fw
