/*
 * Adds up the bytes of regular files below a path and finds the newest mtime of its entries,
 * without following links. DirStats hands a folder to walk, which opens subfolders relative to
 * their parent's descriptor and passes other entries to note. What cannot be read is left out of
 * the sums.
 */
#include "upkeep/joined/dir_stats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/confined/remove_tree.h"

namespace tandrel::upkeep::joined {

TANDREL_JSON_DEFINE(Pruned, (Rooms, "rooms"), (Orphans, "orphans"), (Copies, "copies"),
                    (Bytes, "bytes"))

TimePoint mtimeOf(const struct stat& st) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

namespace {

void note(DirStat& out, const struct stat& st) {
  if (S_ISREG(st.st_mode)) out.Bytes += st.st_size;
  const TimePoint t = mtimeOf(st);
  // Empty marks the first entry, whose time is taken whatever Newest held before.
  if (out.Empty || t > out.Newest) out.Newest = t;
  out.Empty = false;
}

// dirfd is owned here and closed before returning.
void walk(int dirfd, DirStat& out) {
  auto names = platform::ListNames(dirfd, "");
  if (names) {
    for (const std::string& name : *names) {
      struct stat st {};
      if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        note(out, st);
        continue;
      }
      const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, out);
    }
  }
  ::close(dirfd);
}

}  // namespace

DirStat DirStats(std::string_view path) {
  DirStat out;
  const std::string p(path);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return out;
  if (!S_ISDIR(st.st_mode)) {
    note(out, st);
    return out;
  }
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) walk(fd, out);
  // The folder's own mtime counts only when no entry was noted; times of subfolders are not used.
  if (out.Empty) out.Newest = mtimeOf(st);
  return out;
}

}  // namespace tandrel::upkeep::joined
