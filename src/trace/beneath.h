// Opening a path below a folder's descriptor without ever leaving the folder:
// the kernel's RESOLVE_BENEATH where openat2 exists, else a walk that refuses
// every link on the way. Used by RunFolder; declared here so both ways are tested.
#pragma once

#include <string>

namespace tandrel::trace::detail {

// A cleaned local path below root opened with `flags`; the descriptor, or
// -errno (-EXDEV when the path leads out of the folder).
int OpenBeneath(int root, const std::string& path, int flags);

// The walk alone: every element but the last must be a folder and not a
// link; the last is opened with `flags` and, unless they hold O_NOFOLLOW,
// must not be a link either (-ELOOP).
int WalkWithoutLinks(int root, const std::string& path, int flags);

}  // namespace tandrel::trace::detail
