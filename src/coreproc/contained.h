// Two small rules guard every file whose name comes from outside (a core, a
// project, a trace): followInside says whether a relative path, followed link
// by link, stays inside its root; the opening operations open a file only when
// it is a plain regular file and, in their strict form, refuse a link even
// when it leads to one. Opens never block: a FIFO is refused, not waited on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/confined/root.h"

namespace tandrel::coreproc {

// Matches every "%s is not a regular file" refusal below.
inline const base::Error ErrNotRegular = base::Sentinel("not a regular file");

// One link met while following a path: its path relative to the root (the
// components joined with "/") and its target exactly as read.
struct linkHop {
  std::string path;
  std::string target;
  bool operator==(const linkHop&) const = default;
};

struct insideAnswer {
  bool inside = false;
  std::vector<linkHop> hops;  // in the order met, also when outside
};

// Follows rel from root one component at a time, reading every link on the
// way (at most 64); opens nothing. Outside: a ".." above the root, a link
// that cannot be read, an absolute target (or one beginning with a separator
// or naming a volume), more than 64 links. A missing entry counts as plain.
insideAnswer followInside(std::string_view root, std::string_view rel);

// An open file the caller owns, with its status.
using RegularFile = platform::RegularFile;

// Opens path for reading with a link at its last component taken as itself,
// so it is refused; links in the folders above are followed. Anything but a
// regular file: "%s is not a regular file" (ErrNotRegular) with path as given.
base::Result<RegularFile> OpenRegular(std::string_view path);
// The same through an opened root: a name that leaves the root (".." or a
// link on the way) is refused by the confined open (platform::ErrPathEscapes).
base::Result<RegularFile> OpenRootRegular(const platform::Root& root, std::string_view name);
// Links followed, at the end too; then only checkedRegular.
base::Result<RegularFile> openRegularFollowing(std::string_view path);

// The checks after an open, given the name as opened and the open's result: a
// failed open is returned unchanged; a status that fails, or shows anything
// but a regular file, closes the file (a close failure is joined) and refuses.
base::Result<RegularFile> checkedRegular(std::string_view name,
                                         base::Result<platform::UniqueFd> opened);
// checkedRegular, then the reparse-point test, which has nothing to find on Linux.
base::Result<RegularFile> checkedUnlinkedRegular(std::string_view name,
                                                 base::Result<platform::UniqueFd> opened);

}  // namespace tandrel::coreproc
