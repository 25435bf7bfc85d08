// The file-tree steps of a project copy: a walk that never follows links or
// climbs out, files written fresh (never through what was there), the links
// that may stay, the plain tree copy, run-folder moves, and removal that
// never enters a link.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::copies {

// One entry met by walkTree: its path relative to the root ("/"-separated),
// the folder it lies in (an open descriptor) and its name there, and its own
// status (a link not followed).
struct walkEntry {
  std::string rel;
  int dir_fd = -1;
  std::string name;
  mode_t type = 0;  // S_IFDIR, S_IFLNK, S_IFREG, ...
};

// Visits every entry below root (not root itself), names sorted in each
// folder, a folder before what it holds. visit returns false to leave a
// folder unentered. Folders are entered by descriptor without following
// links, so the walk cannot leave root. A listing or status failure ends it.
base::Status walkTree(int root_fd, std::string_view root_name,
                      const std::function<base::Result<bool>(const walkEntry&)>& visit);

// Reads into the buffer: bytes read, 0 at the end, or the failure.
using Reader = std::function<base::Result<size_t>(char* buf, size_t len)>;
// Reads fd, failing with the context's error once it has ended.
Reader contextReader(const base::Context& ctx, int fd);

// Removes whatever is at path, creates the file exclusively with perm & 0777
// and owner read and write, and copies the reader into it.
base::Status writeFileFrom(std::string_view path, const Reader& reader, mode_t perm);

// A link at rel with that text stays inside the tree, judged by the text alone.
bool symlinkStaysInside(std::string_view rel, std::string_view link_text);

// The plain copy of a project folder: skipped tool and dependency folders,
// `.tandrel/traces` at the top, links leading out, special and unreadable
// files left out.
base::Status copyTree(const base::Context& ctx, std::string_view project, std::string_view dest);
// Deletes every link in dest that, followed link by link, leaves it.
base::Status removeLinksOut(std::string_view dest);

// Removes a file or a folder tree without following links, making folders
// owner-accessible first and pausing briefly every 256 paths.
base::Status removeTree(const base::Context& ctx, std::string_view path);
// Renames path into root as ".trash-" and a job key; a missing path is no error.
base::Status moveToTrash(std::string_view root, std::string_view path);

// The first of base, base-2 … base-9999 in folder at which nothing exists.
base::Result<std::string> freeRunName(std::string_view folder, std::string_view base);
// Copies a run folder (files, folders, links) to dest, which must not exist.
base::Status copyRunFolder(std::string_view source, std::string_view dest);
// Moves the run folder into out under a free name, copying across file systems.
base::Result<std::string> moveRunFolder(std::string_view run, std::string_view out);

}  // namespace tandrel::copies
