// POSIX access lists on folders (libacl): the private workspaces of the
// capture service and the search entries it adds to their ancestors.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace tandrel::platform::acl {

// Sets the access and default lists of the open folder to owner rwx, the
// given users rwx, nothing to group or others.
base::Status SetPrivate(int dir_fd, const std::vector<uid_t>& users);
// True when the file's access list (links not followed) or its default list
// holds more than its mode says.
base::Result<bool> HasExtended(const std::string& path);
// The named users in the folder's access list.
base::Result<std::vector<uid_t>> NamedUsers(const std::string& path);
// Whether uid (with gid equal to it and no other group) may search the folder,
// by its mode and access list.
base::Result<bool> CanSearch(const std::string& path, uid_t uid);
// Adds the entry u:UID:--x (with the mask widened to let it work).
base::Status AddSearch(const std::string& path, uid_t uid);
// Removes uid's named entry; with no named entry left, the list goes back to
// the mode alone.
base::Status RemoveUser(const std::string& path, uid_t uid);

}  // namespace tandrel::platform::acl
