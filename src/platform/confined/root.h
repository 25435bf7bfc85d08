// The Linux stand-in for folder-confined file access: a handle on one folder
// through which every look-up, open, rename, hard link and removal stays
// inside it. The kernel's RESOLVE_BENEATH (openat2) keeps each lookup below
// the folder, links included; where openat2 is missing, a walk refuses every
// link on the way. Every open is O_CLOEXEC, and the regular-file opens are
// O_NONBLOCK, so a FIFO planted where a file was expected cannot hang a reader.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {

// A name that climbs above the root, is absolute, or passes through a link
// leading out of it.
inline const base::Error ErrPathEscapes = base::Sentinel("path escapes from parent");
// A folder, a link at the end of the path, a FIFO, a socket or a device.
inline const base::Error ErrNotRegularFile = base::Sentinel("not a regular file");

// One entry of a folder listing, as the folder holds it: a link is a link,
// whatever it points at.
struct DirEntry {
  std::string Name;
  bool Dir = false;   // a folder (never a link to one)
  bool Link = false;  // a symbolic link
};

// An open regular file and its status at the moment it was opened.
struct RegularFile {
  UniqueFd fd;
  struct stat info {};
};

// Opens path (links followed by the system as usual, except at the end when
// follow_last is false) as a regular file for reading. It is looked at first
// without being opened (O_PATH), so a FIFO or device is never opened itself;
// the open that follows must reach the same file. Refusals: ErrNotRegularFile
// as "open PATH: not a regular file"; a missing file matches base::ErrNotExist.
base::Result<RegularFile> OpenRegularFile(std::string_view path, bool follow_last);

class Root {
 public:
  // Opens dir as a root; its name prefixes the paths in error messages.
  static base::Result<Root> Open(std::string_view dir);

  Root() = default;
  Root(Root&&) noexcept = default;
  Root& operator=(Root&&) noexcept = default;

  const std::string& Name() const { return name_; }
  int Fd() const { return fd_.Get(); }
  bool Valid() const { return fd_.Valid(); }

  // Opens name below the root with flags (O_CLOEXEC added). A link at the end
  // is followed, inside the root only, unless flags hold O_NOFOLLOW. mode is
  // used with O_CREAT. A name that escapes: "openat NAME: path escapes from
  // parent" (ErrPathEscapes).
  base::Result<UniqueFd> OpenFile(std::string_view name, int flags, mode_t mode = 0) const;
  // OpenRegularFile inside the root; a name that escapes is ErrPathEscapes.
  base::Result<RegularFile> OpenRegular(std::string_view name, bool follow_last) const;

  // The status of name without following a link at its end.
  base::Result<struct stat> Lstat(std::string_view name) const;
  // Neither follows a link at the end of either name.
  base::Status Rename(std::string_view from, std::string_view to) const;
  // Renames only while to is missing (renameat2 RENAME_NOREPLACE): an entry
  // there fails as "rename FROM TO: file exists" (base::ErrExist).
  base::Status RenameNoReplace(std::string_view from, std::string_view to) const;
  // Swaps the entries at a and b in one step (renameat2 RENAME_EXCHANGE);
  // both must exist. A file system without either flag answers EINVAL.
  base::Status Exchange(std::string_view a, std::string_view b) const;
  base::Status Link(std::string_view from, std::string_view to) const;
  // The entries of folder name ("." for the root itself) in byte order of
  // their names, "." and ".." left out. No link is followed on the way or at
  // the end: a link there is refused, so a listing never leaves the root.
  base::Result<std::vector<DirEntry>> ReadDir(std::string_view name) const;

  // A file, a link (not what it points at) or an empty folder.
  base::Status Remove(std::string_view name) const;

  // Makes folder name with mode; a folder already there is fine, while a
  // link or any other entry in the way fails as "mkdir NAME: file exists"
  // (base::ErrExist).
  base::Status Mkdir(std::string_view name, mode_t mode) const;
  // The folder name below the root as a root of its own; a link at its end
  // is refused ("open NAME: too many levels of symbolic links").
  base::Result<Root> Sub(std::string_view name) const;
  // Writes bytes to name whole or not at all: into a new hidden file beside it
  // (created exclusively, mode), flushed to disk, then renamed over name. The
  // rename replaces a link at name, never what it points at; the temporary
  // file is removed on every failure.
  base::Status WriteAtomic(std::string_view name, std::string_view bytes, mode_t mode) const;

  base::Status Close();

 private:
  Root(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}
  // The folder holding name's last element, and that element.
  struct parentDir {
    UniqueFd fd;
    std::string base;
  };
  base::Result<parentDir> parent(std::string_view op, std::string_view name) const;
  // renameat2 with flags, failing as "OP FROM TO: CAUSE".
  base::Status renameWith(std::string_view op, std::string_view from, std::string_view to, unsigned flags) const;
  std::string shown(std::string_view name) const;

  UniqueFd fd_;
  std::string name_;
};

namespace detail {

// A cleaned relative path below the folder descriptor root opened with flags;
// the descriptor, or -errno (-EXDEV when the path leads out of the folder).
int OpenBeneath(int root, const std::string& path, int flags, mode_t mode = 0);

// The walk alone: every element but the last must be a folder and not a
// link; the last is opened with flags and, unless they hold O_NOFOLLOW, must
// not be a link either (-ELOOP). Stricter than openat2: no link on the way,
// even one that stays inside.
int WalkWithoutLinks(int root, const std::string& path, int flags, mode_t mode = 0);

}  // namespace detail

}  // namespace tandrel::platform
