// The model root's side of the registry agents: which catalog operation runs
// on which thread, the one install at a time and how often its progress
// reaches the UI thread. The operations themselves are `App`'s (app.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "agentcatalog/install.h"
#include "app/root/agent_install.h"
#include "app/root/clock.h"

namespace tandrel::app {

// Which progress reports of a download reach the UI thread: the first, then
// one at least 100 ms of the clock after the last that passed, and always
// the one that says the download is complete, so a fast download can't
// flood the UI thread's queue.
class progressGate {
 public:
  explicit progressGate(Clock& clock) : clock_(clock) {}
  bool pass(int64_t done, int64_t total);

 private:
  Clock& clock_;
  std::optional<WallTime> last_;
};

// The stamp of the catalog's three files (the Zed settings, the cached feed
// and Tandrel's own agents file): each one's device, inode, size and change
// and modification times, or "-" when it can't be looked at. A file written
// again, in place or by a rename, changes it.
std::string agentsStamp();

// An install's progress function: each report the gate passes goes to post.
agentcatalog::Progress gatedProgress(Clock& clock, std::function<void(int64_t done, int64_t total)> post);

}  // namespace tandrel::app
