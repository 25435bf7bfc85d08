// Where the capture service and its manager keep their files. Every path lies
// below TANDREL_CAPTURE_ROOT when it is set and not empty, so tests run a whole
// service in a temporary folder; service, manager and probe read it alike.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/service/svcmgr.h"

namespace tandrel::netfence {

inline constexpr const char* kServiceName = "TandrelCapture";

// The service folder: the installed program is ServiceDirectory/tandrel-capture.
base::Result<std::string> ServiceDirectory();
// The storage folder, under which the workspaces are made.
base::Result<std::string> StorageDirectory();
// The socket the service listens on, in the manager's run folder.
std::string SocketPath();
// The service manager's folders: the entry and the status file.
platform::svcmgr::Layout ManagerLayout();

}  // namespace tandrel::netfence
