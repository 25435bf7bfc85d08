// Copy slots: up to eight reusable copies of one commit for one core in the
// copies root, each guarded by a lock file locked for the life of a lease;
// plain copies for projects without a commit, removed on release.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "copies/project.h"
#include "filelock/filelock.h"

namespace tandrel::copies {

inline constexpr int kSlots = 8;
inline constexpr std::string_view kLocksFolder = ".locks";
inline constexpr std::string_view kCompleteMarker = ".tandrel-copy-complete";
inline constexpr std::string_view kKeptMarker = ".tandrel-copy-kept";

// The lease of one copy held by a job.
struct captureCopy {
  std::string dir;
  std::string commit;     // empty for a plain copy of a working folder
  bool removable = false;  // a plain copy, deleted on release
  filelock::File lock;     // the slot's, locked; closed for plain copies

  // Deletes a plain copy unless kept and frees the slot.
  void release(bool keep);
  // Keeps the copy out of reuse and pruning: a slot is renamed "kept-…", or
  // marked in place when that fails (then the marker's write error).
  base::Status setAside();
};

// The lease for one job; commit may be empty (the present state).
base::Result<captureCopy> leaseCaptureCopy(const base::Context& ctx, std::string_view project,
                                           std::string_view root, std::string_view core,
                                           const toolenv::Toolenv* env, std::string_view commit);
base::Result<captureCopy> leaseCommitCopy(const base::Context& ctx, std::string_view project,
                                          std::string_view root, std::string_view core,
                                          std::string_view hash, const projectGit& git);

// "<commit>-<core>" for slot 1, then "+n".
std::string slotName(std::string_view commit, std::string_view core, int n);
// "plain-" and 12 hex digits of the project path's digest, the core, a job key.
std::string plainCopyName(std::string_view project, std::string_view core);

base::Result<filelock::File> openCopySlotLock(std::string_view path);
// The open file and the path name the same file (device and inode).
bool lockStillNamed(const filelock::File& file, std::string_view path);
// The slot's lock, or none when another holds it.
base::Result<std::optional<filelock::File>> claimSlot(std::string_view path);

// A kept slot is not ready; an incomplete one is trashed and rebuilt.
base::Result<bool> slotCopyReady(const base::Context& ctx, std::string_view project,
                                 std::string_view root, std::string_view slot,
                                 std::string_view hash, const projectGit& git);
// Builds in a ".copy-*" folder of root and publishes it at final by one rename.
base::Result<std::string> buildCopy(const base::Context& ctx, std::string_view project,
                                    std::string_view root, std::string_view final_dir,
                                    std::string_view commit, const projectGit& git);

// The change time of the entry in nanoseconds since the epoch.
int64_t changeTime(const struct stat& st);

}  // namespace tandrel::copies
