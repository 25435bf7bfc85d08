// Opening a run folder's files through the folder's handle. The kernel's
// RESOLVE_BENEATH keeps every lookup inside the folder, links included; where
// openat2 is missing, the lookup walks the path and refuses every link on it.
#include "trace/run_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/format.h"
#include "paths/paths.h"
#include "trace/beneath.h"
#include "trace/errors.h"

namespace tandrel::trace {

namespace detail {

int WalkWithoutLinks(int root, const std::string& path, int flags) {
  int dir = root;
  size_t pos = 0;
  for (;;) {
    size_t slash = path.find('/', pos);
    std::string part =
        path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (slash == std::string::npos) {
      struct stat st;
      if (!(flags & O_NOFOLLOW) && ::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        if (dir != root) ::close(dir);
        return -ELOOP;
      }
      int fd = ::openat(dir, part.c_str(), flags);
      int e = errno;
      if (dir != root) ::close(dir);
      return fd >= 0 ? fd : -e;
    }
    struct stat st;
    int next = -ELOOP;
    if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      next = -errno;
    } else if (!S_ISLNK(st.st_mode)) {
      next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) next = -errno;
    }
    if (dir != root) ::close(dir);
    if (next < 0) return next;
    dir = next;
    pos = slash + 1;
  }
}

int OpenBeneath(int root, const std::string& path, int flags) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // Kernels before 5.6 lack openat2; some container filters answer EPERM for it.
  if (errno != ENOSYS && errno != EPERM) return -errno;
  return WalkWithoutLinks(root, path, flags);
}

}  // namespace detail

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The names a Windows system opens as devices whatever folder they are in:
// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with a superscript digit),
// CONIN$ and CONOUT$; anything after a dot is ignored, as are trailing spaces.
bool reservedName(std::string_view element) {
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() == 3) {
    for (std::string_view dev : {"CON", "PRN", "AUX", "NUL"}) {
      if (equalFoldASCII(base, dev)) return true;
    }
  }
  if (base.size() >= 4 &&
      (equalFoldASCII(base.substr(0, 3), "COM") || equalFoldASCII(base.substr(0, 3), "LPT"))) {
    std::string_view n = base.substr(3);
    return (n.size() == 1 && n[0] >= '1' && n[0] <= '9') || n == "\u00b9" || n == "\u00b2" ||
           n == "\u00b3";
  }
  return equalFoldASCII(base, "CONIN$") || equalFoldASCII(base, "CONOUT$");
}

base::Error refuse(std::string_view path, const base::Error& why) {
  return base::Errorf("trace: artifact %q: %w", path, why);
}

base::Result<struct stat> statFd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::Fail(base::ErrnoError(errno));
  return st;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    dev_ = o.dev_;
    ino_ = o.ino_;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FileHandle::Release() { return std::exchange(fd_, -1); }

base::Status FileHandle::Close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0)
    return base::Fail(base::Errorf("close: %w", base::ErrnoError(errno)));
  return base::Ok();
}

base::Result<FileHandle> OpenRegular(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", p, errno));
  FileHandle file(fd, 0, 0, 0);
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::Fail(base::PathErrno("stat", p, errno));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("trace: %s: %w", p, ErrNotPlainFile));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return FileHandle(file.Release(), st.st_size, st.st_dev, st.st_ino);
}

base::Status CheckArtifactPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos ||
      path.find(':') != std::string_view::npos) {
    return base::Fail(ErrLeavesRunFolder);
  }
  for (size_t pos = 0; pos <= path.size();) {
    size_t slash = std::min(path.find('/', pos), path.size());
    if (reservedName(path.substr(pos, slash - pos))) return base::Fail(ErrLeavesRunFolder);
    pos = slash + 1;
  }
  std::string clean = paths::Clean(path);
  if (clean == ".." || clean.starts_with("../")) return base::Fail(ErrLeavesRunFolder);
  return base::Ok();
}

base::Result<RunFolder> RunFolder::Open(std::string_view dir) {
  std::string d(dir);
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", d, errno));
  return RunFolder(fd, std::move(d));
}

RunFolder& RunFolder::operator=(RunFolder&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    dir_ = std::move(o.dir_);
  }
  return *this;
}

RunFolder::~RunFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// A regular file below the folder, opened for reading. The path is looked at
// first without being opened (O_PATH), so a device or FIFO is never opened.
base::Result<FileHandle> RunFolder::openInside(std::string_view path, bool follow_last) const {
  std::string clean = paths::Clean(path);
  std::string shown = paths::Join(dir_, clean);
  const int nofollow = follow_last ? 0 : O_NOFOLLOW;
  int probe = detail::OpenBeneath(fd_, clean, O_PATH | nofollow | O_CLOEXEC);
  if (probe == -EXDEV) return base::Fail(ErrLeavesRunFolder);
  if (probe < 0) return base::Fail(base::PathErrno("open", shown, -probe));
  FileHandle probed(probe, 0, 0, 0);
  struct stat want = TRY(statFd(probe));
  if (!S_ISREG(want.st_mode)) return base::Fail(ErrNotPlainFile);

  int fd = detail::OpenBeneath(fd_, clean, O_RDONLY | nofollow | O_NONBLOCK | O_CLOEXEC);
  if (fd == -EXDEV) return base::Fail(ErrLeavesRunFolder);
  if (fd < 0) return base::Fail(base::PathErrno("open", shown, -fd));
  FileHandle file(fd, 0, 0, 0);
  struct stat got = TRY(statFd(fd));
  // Swapped between the look and the open: refuse rather than read something else.
  if (!S_ISREG(got.st_mode) || got.st_dev != want.st_dev || got.st_ino != want.st_ino) {
    return base::Fail(ErrNotPlainFile);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return FileHandle(file.Release(), got.st_size, got.st_dev, got.st_ino);
}

base::Result<FileHandle> RunFolder::OpenTrace() const {
  // A link to a file elsewhere in the folder is followed; out of it, refused.
  auto file = openInside(kTraceFileName, true);
  if (!file)
    return base::Fail(
        base::Errorf("trace: %s: %w", paths::Join(dir_, kTraceFileName), file.error()));
  return file;
}

base::Result<FileHandle> RunFolder::OpenArtifact(std::string_view path) const {
  if (base::Status s = CheckArtifactPath(path); !s) return base::Fail(refuse(path, s.error()));
  auto file = openInside(path, false);
  if (!file) return base::Fail(refuse(path, file.error()));
  // Compared by identity, so "./trace.ndjson" or a hard link is caught too.
  struct stat st;
  std::string trace_path(kTraceFileName);
  if (::fstatat(fd_, trace_path.c_str(), &st, 0) == 0 && file->SameFile(st.st_dev, st.st_ino)) {
    return base::Fail(refuse(path, ErrNamesTrace));
  }
  return file;
}

}  // namespace tandrel::trace
