// Removing a file or a folder tree without ever following a link: a link is
// removed itself, never what it points at, so a planted link cannot steer the
// removal outside the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::platform {

// Removes path and, for a folder, everything below it. Each folder is made
// owner-readable, writable and searchable before it is read; after every 256
// entries the removal pauses up to 1 ms, or until ctx ends, and then returns
// ctx's error. Entries that vanish meanwhile are no error; a missing path is
// success.
base::Status RemoveTree(const base::Context& ctx, std::string_view path);

// The entry names of the open folder dirfd ("." and ".." left out), in byte
// order; dirfd stays open and its position is not used. shown names the
// folder in an error.
base::Result<std::vector<std::string>> ListNames(int dirfd, std::string_view shown);

}  // namespace tandrel::platform
