// Large values whose last holder may be the UI thread (a window memo letting go
// of a replaced snapshot's view), freed on a thread of their own instead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tandrel::app {

class Freer {
 public:
  Freer();
  // Frees everything handed over so far and joins its thread; a value let go
  // of after that is freed at once by whoever lets go of it.
  ~Freer();
  Freer(const Freer&) = delete;
  Freer& operator=(const Freer&) = delete;

  // A T made of args, shared like make_shared's; whoever drops the last
  // pointer hands it to this thread. The pointers hold no reference to the
  // Freer, so they may outlive it.
  template <class T, class... Args>
  std::shared_ptr<T> Make(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...),
                              [q = q_](T* p) { q->hand(p, [](void* v) { delete static_cast<T*>(v); }); });
  }

  // Values freed on its thread so far.
  size_t freed() const;

 private:
  struct queue {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<void*, void (*)(void*)>> items;
    bool stopping = false;  // free what is left, then close
    bool closed = false;    // the thread has ended: hand frees at once
    size_t freed = 0;
    void hand(void* p, void (*free)(void*));
  };
  void run();

  std::shared_ptr<queue> q_ = std::make_shared<queue>();
  std::jthread thread_;
};

}  // namespace tandrel::app
