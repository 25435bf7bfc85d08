// The fixed Linux folders of the capture service, under an optional root.
#include "netfence/folders.h"

#include <cstdlib>

namespace tandrel::netfence {
namespace {

std::string root() {
  const char* r = std::getenv("TANDREL_CAPTURE_ROOT");
  return r != nullptr ? std::string(r) : std::string();
}

}  // namespace

base::Result<std::string> ServiceDirectory() { return root() + "/opt/tandrel-capture"; }
base::Result<std::string> StorageDirectory() { return root() + "/var/lib/tandrel-capture"; }
std::string SocketPath() { return root() + "/run/tandrel-capture/TandrelCapture.v1.sock"; }
platform::svcmgr::Layout ManagerLayout() {
  return {root() + "/etc/tandrel-capture", root() + "/run/tandrel-capture"};
}

}  // namespace tandrel::netfence
