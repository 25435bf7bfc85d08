// The two signals a desktop program must handle itself: a write to a closed
// pipe must never end it, and a hang-up quits it cleanly.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace tandrel::platform::desktop {

// Gives SIGPIPE an empty handler. Unlike SIG_IGN, a handler is reset to the
// default across exec, so the programs we start get the usual disposition.
void CatchBrokenPipes();

// Calls on_hangup once, on a thread of its own, at the first SIGHUP; nothing
// at all when the program started with SIGHUP ignored (as under nohup).
class HangupWatcher {
 public:
  explicit HangupWatcher(std::function<void()> on_hangup);
  // Stops watching and joins the thread; SIGHUP's disposition is put back.
  ~HangupWatcher();
  HangupWatcher(const HangupWatcher&) = delete;
  HangupWatcher& operator=(const HangupWatcher&) = delete;
  bool Watching() const { return watching_; }

 private:
  bool watching_ = false;
  int wake_[2] = {-1, -1};
  std::jthread thread_;
};

}  // namespace tandrel::platform::desktop
