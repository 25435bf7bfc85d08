// A core's tree hash, the name grants give its exact code: every file's
// relative path, executable flag and content and every link's target, with
// the result cached per folder while a signature of the tree's metadata holds.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::coreproc {

// One entry of a core's tree.
struct coreEntry {
  std::string rel;  // "/" between segments
  bool exec = false;
  bool link = false;
  std::string target;  // a link's target as read; empty for files
  struct stat info {};
};

// The entries below the real folder, depth first in name order, every one
// included (.git folders and .DS_Store files too: a core's scripts can load
// code from anywhere in its folder). A link that leads out of the folder, or
// anything that is neither a file, a folder nor a link, stops the walk.
base::Result<std::vector<coreEntry>> readCoreTree(const base::Context& ctx, std::string_view real_folder);

// SHA-256 (in hex) over each entry's quoted path and target, size, mode,
// modification and change times; it never leaves the process.
std::string treeSignature(const std::vector<coreEntry>& entries);

// The file's SHA-256 in lower-case hex, read in 1 MiB chunks; a link or
// anything but a plain regular file is refused.
base::Result<std::string> hashFileContext(const base::Context& ctx, std::string_view path);

// The tree hash of the folder (links in its path resolved), from the cache
// when the tree's signature is unchanged.
base::Result<std::string> hashCoreContext(const base::Context& ctx, std::string_view folder);

}  // namespace tandrel::coreproc
