// The sweep's steps, with the seams their tests use. Not for use outside
// src/store.
#pragma once

#include "store/capture/drop.h"

namespace tandrel::store {

// Removes orphan blob files (a valid hash name with no row) modified at least
// min_age ago and not after not_after; the counts so far come with an error.
struct orphanSweep {
  int64_t files = 0;
  int64_t bytes = 0;
};
base::Result<orphanSweep> sweepOrphanBlobFiles(const base::Context& ctx, Store& store,
                                               std::chrono::seconds min_age,
                                               std::chrono::system_clock::time_point not_after);
// Renames from to to unless to exists (renameat2 with RENAME_NOREPLACE): 0,
// or -1 with errno set.
using noReplaceRename = std::function<int(const char* from, const char* to)>;
int renameNoReplace(const char* from, const char* to);

// What became of a blob file the sweep meant to remove.
enum class removal { removed, kept, gone };
// Moves the file at path aside, then removes it unless keep says otherwise,
// in which case it goes back to path through rename (a file that arrived
// there meanwhile holds the same content and is left as it is). size gets the
// size of a removed file.
base::Result<removal> removeUnlessFresh(const std::string& blob_dir, const std::string& path,
                                        const std::function<bool(const struct stat&)>& keep,
                                        int64_t* size,
                                        const noReplaceRename& rename = renameNoReplace);

// Vacuums when at least 64 MiB are free and they are a quarter of the file or
// at least 256 MiB.
bool mostlyFree(const DBStats& stats);

}  // namespace tandrel::store
