// The probe the tool and the application use to learn whether the capture
// service is there and genuine: connect to its socket, check that the process
// serving it is the installed service in the running state, hang up.
#pragma once

#include <sys/types.h>

#include <chrono>

#include "base/context.h"
#include "base/result.h"
#include "platform/unixsock/unixsock.h"

namespace tandrel::netfence {

inline const base::Error ErrNotServed =
    base::Sentinel("the capture socket is not served by the installed service");

struct ProbeOptions {
  std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(3);
};

// No error when the service answers and is verified; otherwise connect's.
base::Status Available(const base::Context& ctx, const ProbeOptions& options = {});
// "connect to the Tandrel Capture service: %w" or
// "verify the Tandrel Capture service: %w".
base::Result<platform::unixsock::Conn> connect(const base::Context& ctx, const ProbeOptions& options = {});
// The server's pid (from its credentials) must be the running service's.
base::Status verifyService(pid_t pid);

}  // namespace tandrel::netfence
