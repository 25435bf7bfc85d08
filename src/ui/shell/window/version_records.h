// The records made once per project version that walk every step or frame
// (the looks the menus offer): made on a thread of their own, so that a
// large project's first frames never wait for them, and installed on the UI
// thread only while the snapshot they were made from is still the current one.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/root/post.h"

namespace tandrel::ui::shell {

// One thread that runs the latest job asked of it: a job asked while another
// one runs replaces any still waiting, so a burst of versions costs one record
// more, not one per version. What a job returns is posted, to run on the UI
// thread.
class recordWorker {
 public:
  using Job = std::function<app::Closure()>;
  explicit recordWorker(std::function<void(app::Closure)> post);
  // Drops a waiting job and waits for the running one.
  ~recordWorker();
  recordWorker(const recordWorker&) = delete;
  recordWorker& operator=(const recordWorker&) = delete;

  void Ask(Job job);

 private:
  void run(std::stop_token stop);

  std::function<void(app::Closure)> post_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<Job> next_;
  std::jthread thread_;  // last: started once the rest is made
};

}  // namespace tandrel::ui::shell
