// The test loop of every model test, and of tandrel-appdrive: the UI thread
// is the thread that drains it. Each closure run stands for one frame.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string_view>

#include "app/root/post.h"
#include "base/result.h"

namespace tandrel::app::testing {

class Loop {
 public:
  Loop();
  // As Options.Post: callable from any thread; drops closures after Stop.
  PostFunc Poster();

  // Runs posted closures until none is queued, on the calling thread.
  void RunUntilIdle();
  // Runs closures as they come until pred holds (checked before the first,
  // after each, and every millisecond while none is posted); fails "timed out
  // waiting for WHAT" after limit of real time. The limit only catches a
  // fault: a test never relies on it.
  base::Status RunUntil(const std::function<bool()>& pred, std::string_view what,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Closures run so far: the frames a shell would have drawn.
  int Ran() const;
  // From now on posts are dropped; what is queued is dropped too.
  void Stop();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Closure> queue;
    bool stopped = false;
  };
  bool runOne(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<State> state_;
  int ran_ = 0;
};

}  // namespace tandrel::app::testing
