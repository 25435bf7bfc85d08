// RemoveTree: a depth-first walk through folder descriptors, each entry
// looked at and opened relative to its folder with O_NOFOLLOW.
#include "platform/confined/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform {

namespace {

struct walk {
  const base::Context& ctx;
  std::string top;
  int64_t count = 0;

  // The pause after every 256 entries, ending early with the context.
  base::Status pace() {
    if (++count % 256 != 0) return {};
    ctx.WaitDone(std::chrono::milliseconds(1));
    return ctx.Err();
  }

  // Removes name inside the folder dirfd (AT_FDCWD for the top); shown is
  // its path for messages.
  base::Status remove(int dirfd, const std::string& name, const std::string& shown) {
    TRY_STATUS(pace());
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return std::unexpected(base::PathErrno("lstat", shown, errno));
    }
    if (S_ISDIR(st.st_mode)) TRY_STATUS(empty(dirfd, name, shown, st));
    int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(dirfd, name.c_str(), flags) != 0 && errno != ENOENT)
      return std::unexpected(base::PathErrno("remove", shown, errno));
    return {};
  }

  base::Status empty(int dirfd, const std::string& name, const std::string& shown,
                     const struct stat& st) {
    // Held by an O_PATH descriptor first, so the chmod reaches this folder
    // even if a link took its name meanwhile.
    UniqueFd at(::openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at.Valid()) {
      if (errno == ENOENT) return {};
      return std::unexpected(base::PathErrno("open", shown, errno));
    }
    if ((st.st_mode & 0700) != 0700)
      ::chmod(("/proc/self/fd/" + std::to_string(at.Get())).c_str(), (st.st_mode & 07777) | 0700);
    UniqueFd dir(::openat(at.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) return std::unexpected(base::PathErrno("open", shown, errno));
    std::vector<std::string> names = TRY(ListNames(dir.Get(), shown));
    for (const std::string& n : names) TRY_STATUS(remove(dir.Get(), n, shown + "/" + n));
    return {};
  }
};

}  // namespace

base::Result<std::vector<std::string>> ListNames(int dirfd, std::string_view shown) {
  int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
  if (d == nullptr) {
    int e = errno;
    if (dup >= 0) ::close(dup);
    return std::unexpected(base::PathErrno("readdir", shown, e));
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

base::Status RemoveTree(const base::Context& ctx, std::string_view path) {
  walk w{ctx, std::string(path)};
  return w.remove(AT_FDCWD, w.top, w.top);
}

}  // namespace tandrel::platform
