// The run folder's handle: the platform's confined root for lookups and
// changes, the trace package's run folder for opening artifacts, and a
// listing read through the root's own descriptor.
#include "ingest/root.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tandrel::ingest {

// Holds the run folder through two handles, the platform's confined root and the trace package's
// run folder, and Root::Open succeeds only when both open. Artifacts are opened through folder_,
// while the listing goes through root_'s descriptor. Close drops folder_ first, after which
// OpenFile answers with EBADF. openPlainFile needs no Root and takes a path directly.
base::Result<trace::FileHandle> openPlainFile(const std::string& path) {
  platform::RegularFile f = TRY(platform::OpenRegularFile(path, false));
  return trace::FileHandle(f.fd.Release(), f.info.st_size, f.info.st_dev, f.info.st_ino);
}

base::Result<Root> Root::Open(std::string_view dir) {
  platform::Root root = TRY(platform::Root::Open(dir));
  trace::RunFolder folder = TRY(trace::RunFolder::Open(dir));
  return Root(std::move(root), std::move(folder), std::string(dir));
}

base::Result<trace::FileHandle> Root::OpenFile(std::string_view rel) const {
  if (!folder_) return base::Fail(base::PathErrno("open", rel, EBADF));
  return folder_->OpenArtifact(rel);
}

base::Result<std::vector<Root::Entry>> Root::List() const {
  int fd = ::openat(root_.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", dir_, errno));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // The close below may overwrite errno, so it is saved first. fdopendir takes the descriptor
    // over only on success, which is why it is closed here.
    int e = errno;
    ::close(fd);
    return base::Fail(base::PathErrno("open", dir_, e));
  }
  std::vector<Entry> out;
  // readdir returns null at the end and on failure alike; only errno tells them apart, so it must
  // start at zero.
  errno = 0;
  while (dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    bool dir = ent->d_type == DT_DIR;
    // Some file systems do not report the type; the entry is then looked up without following a
    // link.
    if (ent->d_type == DT_UNKNOWN) {
      struct stat st;
      dir = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), dir});
    errno = 0;
  }
  int e = errno;
  ::closedir(d);
  if (e != 0) return base::Fail(base::PathErrno("readdir", dir_, e));
  return out;
}

base::Status Root::Close() {
  folder_.reset();
  return root_.Close();
}

}  // namespace tandrel::ingest
