// The times and hooks of the capture service. The program uses the defaults;
// unit tests shorten the times and inject listeners and exemption programs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/unixsock/unixsock.h"

namespace tandrel::capturesvc {

using Duration = std::chrono::steady_clock::duration;

struct Options {
  Duration deadline = std::chrono::seconds(30);  // a connection's first steps; provisioning
  Duration wait = std::chrono::seconds(45);      // the commands' state waits
  Duration poll = std::chrono::milliseconds(50);
  Duration tool_timeout = std::chrono::seconds(30);
  Duration undo_timeout = std::chrono::seconds(15);
  int places = 8;  // leases at once
  // The loopback exemption program and its undo, each run with the lease's
  // uid appended; empty: none, which succeeds.
  std::vector<std::string> exempt_add;
  std::vector<std::string> exempt_remove;
  // Makes the service's listener; empty: the socket of netfence::SocketPath.
  std::function<base::Result<std::unique_ptr<platform::unixsock::Listener>>()> listen;
  // This program's own path; empty: /proc/self/exe resolved.
  std::string self_path;
  // Draws the lease tokens; empty: randomToken. Tests plant folders ahead.
  std::function<std::string()> token;
};

}  // namespace tandrel::capturesvc
