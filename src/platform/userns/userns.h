// The user namespace a capture lease hands its worker: owned by the worker's
// uid and mapping the lease's uid and gid to themselves alone, so the worker's
// child can take the lease identity without any privilege of its own.
#pragma once

#include <sys/types.h>

#include "base/result.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform::userns {

// Makes the namespace (a child takes the owner's uid, keeping CAP_SYS_ADMIN,
// and unshares; this process writes the maps) and returns a descriptor of it.
// Needs root.
base::Result<UniqueFd> MakeLeaseNamespace(uid_t owner, uid_t lease);

// In the process that is to run as the lease: joins the namespace, drops every
// group and takes the lease's uid and gid. After exec it holds no capability.
base::Status JoinLeaseNamespace(int ns_fd, uid_t lease);

}  // namespace tandrel::platform::userns
