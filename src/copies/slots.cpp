// Slot names, slot locks, building a copy whole or not at all, and the lease.
#include "copies/slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "base/log.h"
#include "base/sha256.h"
#include "corejob/keys.h"
#include "coreproc/display.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/root.h"

namespace tandrel::copies {
namespace {

// Gives a job its own copy of a project: a reusable slot when a commit can be resolved, otherwise
// a plain copy made for that one lease. leaseCaptureCopy makes the choice; leaseCommitCopy walks
// the slots, claims a lock file, and has the copy checked or built while that lock is held. The
// lock then travels in the captureCopy until release closes it. Two marker files carry a slot's
// state from job to job: one says the build finished, the other takes the slot out of use.
bool isRegularAt(std::string_view path) {
  struct stat st {};
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

base::Status writeEmpty(std::string_view path) {
  Reader none = [](char*, size_t) -> base::Result<size_t> { return size_t{0}; };
  return writeFileFrom(path, none, 0644);
}

base::Status closeLock(filelock::File& file) {
  if (auto closed = file.Close(); !closed) {
    return base::Fail(base::Errorf("release copy slot: %w", closed.error()));
  }
  return base::Ok();
}

}  // namespace

std::string slotName(std::string_view commit, std::string_view core, int n) {
  std::string name = std::string(commit) + "-" + std::string(core);
  if (n >= 2) name += base::Sprintf("+%d", n);
  return name;
}

std::string plainCopyName(std::string_view project, std::string_view core) {
  base::Sha256 sum;
  sum.Update(project);
  return "plain-" + sum.HexSum().substr(0, 12) + "-" + std::string(core) + "-" + corejob::jobKey();
}

int64_t changeTime(const struct stat& st) {
  return int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
}

// Opens by base name inside the lock's folder, creating the file when absent; O_NOFOLLOW refuses a
// symbolic link in its place. If closing the folder fails, the descriptor just opened is closed
// too, so a failed call leaves no lock file open.
base::Result<filelock::File> openCopySlotLock(std::string_view path) {
  auto root = platform::Root::Open(paths::Dir(path));
  if (!root) return base::Fail(root.error());
  // Read and write: an OFD write lock needs a writable descriptor. Never blocking.
  auto fd = root->OpenFile(paths::Base(path), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  auto closed = root->Close();
  std::vector<base::Error> errs;
  if (!fd) errs.push_back(fd.error());
  if (!closed) errs.push_back(closed.error());
  if (errs.empty()) return filelock::File(fd->Release());
  if (fd) {
    if (::close(fd->Release()) != 0) errs.push_back(base::ErrnoError(errno));
  }
  return base::Fail(base::Join(std::move(errs)));
}

// lstat looks at the entry itself, so a symbolic link at the path does not match the file behind
// it. A path that is gone counts as no longer named.
bool lockStillNamed(const filelock::File& file, std::string_view path) {
  struct stat open_st {}, path_st {};
  if (::fstat(file.Fd(), &open_st) != 0) return false;
  if (::lstat(std::string(path).c_str(), &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

base::Result<std::optional<filelock::File>> claimSlot(std::string_view path) {
  filelock::File file = TRY(openCopySlotLock(path));
  // A pruner may have removed the file between the open and the lock: a lock
  // on a file that no longer carries the name guards nothing.
  if (filelock::TryLock(file) && lockStillNamed(file, path)) {
    return std::optional<filelock::File>(std::move(file));
  }
  TRY_STATUS(closeLock(file));
  return std::optional<filelock::File>();
}

base::Result<bool> slotCopyReady(const base::Context& ctx, std::string_view project,
                                 std::string_view root, std::string_view slot,
                                 std::string_view hash, const projectGit& git) {
  // Tested before the complete marker, because a finished slot that setAside marked in place
  // carries both.
  if (isRegularAt(paths::Join(slot, kKeptMarker))) return false;
  struct stat st {};
  if (::stat(paths::Join(slot, kCompleteMarker).c_str(), &st) == 0) return true;
  // A slot that was never built also comes this way. If an unfinished one cannot be moved aside,
  // the caller goes on to the next slot instead of failing.
  if (!moveToTrash(root, slot)) return false;
  TRY(buildCopy(ctx, project, root, slot, hash, git));
  return true;
}

base::Result<std::string> buildCopy(const base::Context& ctx, std::string_view project,
                                    std::string_view root, std::string_view final_dir,
                                    std::string_view commit, const projectGit& git) {
  // Made in root, beside the final folder, so that a plain rename can publish it.
  const std::string tmp = TRY(paths::MakeTempDir(root, ".copy-"));
  auto built = [&]() -> base::Result<std::string> {
    std::string hash = TRY(copyProject(ctx, project, tmp, commit, git));
    const std::string kept = paths::Join(tmp, kKeptMarker);
    // The project may itself contain a file with the kept marker's name; copied along, it would
    // make the new slot unusable at once.
    if (isRegularAt(kept) && ::unlink(kept.c_str()) != 0) {
      return base::Fail(base::PathErrno("remove", kept, errno));
    }
    // Written only after the copying has succeeded, so a slot that has this marker is whole.
    TRY_STATUS(writeEmpty(paths::Join(tmp, kCompleteMarker)));
    if (::chmod(tmp.c_str(), 0755) != 0) return base::Fail(base::PathErrno("chmod", tmp, errno));
    const std::string to(final_dir);
    if (::rename(tmp.c_str(), to.c_str()) != 0) {
      return base::Fail(base::PathErrno("rename", tmp, errno));
    }
    return hash;
  }();
  // After a rename nothing is left; after a failure the partial copy goes.
  auto removed = removeTree(base::Background(), tmp);
  // The cleanup runs under a background context, so it is not cut short when ctx ends. Its error
  // is reported only together with a build error; a published copy is returned regardless.
  if (!built && !removed) return base::Fail(base::Join({built.error(), removed.error()}));
  return built;
}

base::Result<captureCopy> leaseCommitCopy(const base::Context& ctx, std::string_view project,
                                          std::string_view root, std::string_view core,
                                          std::string_view hash, const projectGit& git) {
  const std::string locks = paths::Join(root, kLocksFolder);
  TRY_STATUS(paths::EnsurePrivateDir(locks));
  // Slots are tried in order, so jobs that run one after another share slot 1, and slot 2 is built
  // only when slot 1 is busy or unusable.
  for (int n = 1; n <= kSlots; ++n) {
    const std::string name = slotName(hash, core, n);
    const std::string lock_path = paths::Join(locks, name);
    std::optional<filelock::File> lock = TRY(claimSlot(lock_path));
    if (!lock) continue;
    const std::string slot = paths::Join(root, name);
    auto ready = slotCopyReady(ctx, project, root, slot, hash, git);
    if (!ready) {
      if (auto closed = lock->Close(); !closed) {
        return base::Fail(base::Join({ready.error(), closed.error()}));
      }
      return base::Fail(ready.error());
    }
    if (*ready) {
      // The pruner reads the lock file's times as the slot's last use.
      (void)::futimens(lock->Fd(), nullptr);
      captureCopy lease;
      lease.dir = slot;
      lease.commit = std::string(hash);
      lease.lock = std::move(*lock);
      return lease;
    }
    TRY_STATUS(closeLock(*lock));
  }
  return base::Fail(
      base::Errorf("%d jobs are already running on commit %s with this core", kSlots, hash));
}

base::Result<captureCopy> leaseCaptureCopy(const base::Context& ctx, std::string_view project,
                                           std::string_view root, std::string_view core,
                                           const toolenv::Toolenv* env, std::string_view commit) {
  TRY_STATUS(paths::EnsurePrivateDir(root));
  const projectGit git = gitFor(ctx, env, project);
  if (git.found()) {
    auto hash = git.revParse(ctx, project, commit.empty() ? std::string_view("HEAD") : commit);
    if (hash) return leaseCommitCopy(ctx, project, root, core, *hash, git);
    // Only a missing commit falls through to a plain copy. The requested name is still passed on,
    // so buildCopy can refuse it rather than copy the present state in its place.
    if (!base::Is(hash.error(), ErrNoSuchCommit)) return base::Fail(hash.error());
  }
  captureCopy lease;
  lease.dir = paths::Join(root, plainCopyName(project, core));
  lease.commit = TRY(buildCopy(ctx, project, root, lease.dir, commit, git));
  lease.removable = true;
  return lease;
}

void captureCopy::release(bool keep) {
  if (removable && !keep) (void)removeTree(base::Background(), dir);
  if (lock.IsOpen()) {
    if (auto closed = lock.Close(); !closed) {
      base::Log("coreproc", "release capture lock: %s",
                coreproc::escapeForDisplay(closed.error().Message(), false));
    }
  }
}

base::Status captureCopy::setAside() {
  if (removable) return base::Ok();
  const std::string root = paths::Dir(dir);
  const std::string to = paths::Join(root, "kept-" + paths::Base(dir) + "-" + corejob::jobKey());
  // commitCopyOf finds no commit in a name that starts with "kept-", so the pruner passes it by,
  // and the slot name is free for a new build. The lock stays held until release.
  if (::rename(dir.c_str(), to.c_str()) == 0) {
    dir = to;
    return base::Ok();
  }
  return writeEmpty(paths::Join(dir, kKeptMarker));
}

}  // namespace tandrel::copies
