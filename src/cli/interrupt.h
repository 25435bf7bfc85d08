// Interrupt and terminate requests (SIGINT, SIGTERM) while a command runs:
// the first cancels its work, a second ends the process at once with 130.
#pragma once

#include <functional>

namespace tandrel::cli {

enum class LaterRequests {
  kExit130,  // gc: a second request ends the process, no clean-up
  kIgnore,   // mcp, lsp, index: caught and ignored until the command returns
};

// Starts catching both requests (two are queued) and one watcher thread,
// which calls cancel on the first. The returned stop ends the watching and
// restores the default handling; the caller calls cancel and stop itself on
// every way out too.
std::function<void()> interruptible(std::function<void()> cancel,
                                    LaterRequests later = LaterRequests::kExit130);

}  // namespace tandrel::cli
