// The service's side of the manager stand-in: what connects a program started
// by svcmgr's Start to its status file and turns SIGTERM into the stop control.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "base/sync.h"
#include "platform/service/svcmgr.h"

namespace tandrel::platform::svcmgr {

enum class Control { kStop, kShutdown, kInterrogate };

// Writes the service's current state to its status file (with this process's
// pid), as the runtime's status updates do.
using Reporter = std::function<void(State state)>;

// The service's main loop: takes control requests, reports states, returns the
// Win32 exit code the runtime reports with the final state stopped.
using Handler = std::function<uint32_t(const base::Chan<Control>& requests, const Reporter& report)>;

// Runs the handler as the service `name`: fails with 1063 ("the service process
// could not connect to the service controller") unless this process was
// started by the manager's Start. SIGTERM becomes kStop. Returns when the
// handler has returned and the state stopped is written.
base::Status RunService(const Layout& layout, const std::string& name, const Handler& handler);

}  // namespace tandrel::platform::svcmgr
