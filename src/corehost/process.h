// One started level-2 core process: its group, pipes, reading chain and
// connection, and the flags its watchers set.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/sync.h"
#include "corehost/gate.h"
#include "corehost/host.h"
#include "corehost/lane.h"
#include "corejob/group.h"
#include "corejob/log.h"
#include "corejob/record_blocks.h"
#include "coreproto/conn.h"

namespace tandrel::corehost {

// A context that ends with the caller's or at the session's shutdown, and
// is cancelled when it goes.
struct sessionContext {
  base::Context ctx;
  base::CancelFunc cancel;
  base::Context::Registration link;
  sessionContext(const base::Context& caller, const base::Context& shutdown) {
    auto [c, stop] = base::WithCancel(caller);
    ctx = c;
    cancel = stop;
    link = shutdown.OnDone(cancel);
  }
  ~sessionContext() { cancel(); }
  sessionContext(const sessionContext&) = delete;
  sessionContext& operator=(const sessionContext&) = delete;
};

// A step note's "jobId" when it is a string, else empty; valid_json lets a
// quick scan answer for the common shape.
std::string noteJobID(std::string_view params, bool valid_json);

// A stream that ended under a call reads "core exited before answering".
base::Error describeCallError(const base::Error& err);

struct coreProcess {
  ~coreProcess();

  std::unique_ptr<corejob::procGroup> group;
  int stdin_fd = -1;
  int stdout_fd = -1;
  std::unique_ptr<stoppableFd> pipe;
  std::unique_ptr<stdoutGate> gate;
  std::unique_ptr<coreproto::FdSink> sink;
  std::unique_ptr<coreproto::Conn> conn;
  // The step records read from stdout are built here by the delivery lane's
  // thread, which owns the blocks while it runs: a record is too large for
  // the allocator's per-thread caches.
  const std::unique_ptr<corejob::RecordBlocks, corejob::RecordBlocks::Hold> records =
      corejob::RecordBlocks::Make();
  // What the reading thread routes to jobs runs here, in order; closed before
  // `served` is raised, so every note read has reached its job by then.
  std::unique_ptr<deliveryLane> lane;
  std::unique_ptr<corejob::outputSink> stderr_sink;
  Clock::time_point startedAt;
  bool trusted = false;
  std::string code;
  int64_t pid = 0;
  std::atomic<bool> ready{false};
  coreproto::InitializeResult info;
  Capabilities caps;
  std::atomic<bool> leftovers{false};
  std::atomic<bool> survivors{false};
  // Under the session's mu: the watcher has counted this process's end as a
  // crash, whose words then stay the session's last error.
  bool crash_noted = false;
  base::Signal gone;
  base::Signal served;  // the reading loop has returned
  base::CancelFunc stop_serving;
  std::atomic<int> secret_calls{0};

  std::once_flag stdin_once;
  base::Status stdin_err = base::Ok();
  base::Status closeStdin();
};

}  // namespace tandrel::corehost
