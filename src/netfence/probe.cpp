// The probe sends no byte, so the service ends the connection without making
// a lease.
#include "netfence/probe.h"

#include "base/format.h"
#include "netfence/folders.h"

namespace tandrel::netfence {

namespace svcmgr = platform::svcmgr;

base::Status Available(const base::Context& ctx, const ProbeOptions& options) {
  auto conn = TRY(connect(ctx, options));
  conn.Shutdown();
  return base::Ok();
}

base::Result<platform::unixsock::Conn> connect(const base::Context& ctx, const ProbeOptions& options) {
  auto [limited, cancel] = base::WithTimeout(ctx, options.connect_timeout);
  auto conn = platform::unixsock::Dial(limited, SocketPath(), options.connect_timeout);
  cancel();
  if (!conn) return std::unexpected(base::Errorf("connect to the Tandrel Capture service: %w", conn.error()));
  // Only root can serve the socket's folder; the credentials say who does.
  auto verified = [&]() -> base::Status {
    auto peer = TRY(conn->Peer());
    if (peer.uid != 0) return std::unexpected(ErrNotServed);
    return verifyService(peer.pid);
  }();
  if (!verified) {
    conn->Shutdown();
    return std::unexpected(base::Errorf("verify the Tandrel Capture service: %w", verified.error()));
  }
  return std::move(*conn);
}

base::Status verifyService(pid_t pid) {
  svcmgr::Layout layout = ManagerLayout();
  // The probe needs no manager rights: it reads the entry and the status as
  // anyone may, and believes a status file only when root alone can write it.
  std::string entry = layout.EntryPath(kServiceName);
  if (::access(entry.c_str(), F_OK) != 0) return std::unexpected(svcmgr::CodeError(svcmgr::kServiceDoesNotExist));
  auto status = TRY(svcmgr::ReadStatus(layout.StatusPath(kServiceName)));
  if (pid == 0 || status.pid != pid || status.state != svcmgr::kRunning) {
    return std::unexpected(ErrNotServed);
  }
  return base::Ok();
}

}  // namespace tandrel::netfence
