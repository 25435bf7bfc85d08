// Moving files to the desktop's trash in the freedesktop.org Trash layout, so
// that file managers, `gio trash` and trash-cli list and restore them. Nothing
// is ever deleted: when no trash can take a file, the error goes back to the
// caller and the file stays where it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::platform::trash {

struct TrashOptions {
  std::string data_home;  // the XDG data home; empty: $XDG_DATA_HOME, else ~/.local/share
  uid_t uid = static_cast<uid_t>(-1);  // the owner of the trash folders; -1: getuid()
  time_t now = 0;                      // the deletion time; 0: the clock
};

// Moves path (a file, a folder, or a link as itself) into the home trash when
// it lies on the data home's file system, else into its mount's
// "$topdir/.Trash/$uid" (when .Trash is a sticky folder and no link) or
// "$topdir/.Trash-$uid". The info file is made first; it goes again when the
// move fails. Fails with "trash PATH: REASON".
base::Status MoveToTrash(const std::string& path, const TrashOptions& options = {});

// The path's bytes with all but letters, digits, "/", "-", "_", "." and "~"
// percent-encoded, as an info file's Path= and a file URI write them.
std::string PercentEncodedPath(std::string_view path);

}  // namespace tandrel::platform::trash
