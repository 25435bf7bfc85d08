// Threads a model object starts one after another and joins before what they
// reach goes. Each carries an end flag; those that ended are joined and
// dropped whenever another starts, so the list stays as long as what runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace tandrel::app {

class Workers {
 public:
  void start(std::function<void()> fn) {
    std::erase_if(threads_, [](auto& w) {
      if (!w.second->load()) return false;
      w.first.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread t([fn = std::move(fn), done] {
      fn();
      done->store(true);
    });
    threads_.emplace_back(std::move(t), std::move(done));
    ++started_;
  }
  // Waits for every thread still kept.
  void joinAll() {
    for (auto& [t, done] : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // Those running, and at most the ones that ended since the last start.
  size_t size() const { return threads_.size(); }
  // Every thread started so far.
  size_t started() const { return started_; }

 private:
  size_t started_ = 0;
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> threads_;
};

}  // namespace tandrel::app
