// The UI thread's queue of posted closures and its wake-ups. Any thread may
// Post or Invalidate; only the loop's own thread runs Drain. The host wakes
// the loop through the function it passes in (an SDL user event), and a
// headless caller may run the loop with Run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tandrel::ui::fw {

class Loop {
 public:
  // wake is called from any thread, outside the loop's lock, when work arrives.
  explicit Loop(std::function<void()> wake = {});

  // Queues a closure; false (and dropped) once the loop has stopped.
  bool Post(std::function<void()> closure);
  // Asks for one redraw; calls before the loop takes it are one.
  void Invalidate();
  // Ends the loop: the closures still queued are dropped, and so is any later post.
  void Stop();
  bool Stopped() const;

  // Runs the closures queued when it begins, one at a time in posting order,
  // calling redraw after each, then redraw once more for a pending
  // invalidation. Closures posted meanwhile are left for the next drain,
  // with a wake of their own, so the host reads its events in between.
  // Never call it from inside a frame build: a closure must not run within
  // one. Returns the number of closures run.
  size_t Drain(const std::function<void()>& redraw);
  // Drains until Stop, waiting for work in between (the headless host).
  void Run(const std::function<void()>& redraw);

 private:
  std::function<void()> wake_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool invalidated_ = false;
  bool stopped_ = false;
  bool woken_ = false;  // a wake is outstanding: coalesce further ones
};

}  // namespace tandrel::ui::fw
