// Confined lookups on Linux. openat2 with RESOLVE_BENEATH lets the kernel keep
// a lookup below the folder, links included; kernels before 5.6 (and some
// container filters) lack it, and then a walk refuses every link on the way.
#include "platform/confined/root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "base/random.h"
#include "paths/paths.h"

namespace tandrel::platform {

namespace detail {

// Holds one intermediate folder at a time: for "a/b/c" it opens a, opens b from a, closes a, then
// opens c with the caller's flags. root belongs to the caller, which is why every close is guarded
// by dir != root.
int WalkWithoutLinks(int root, const std::string& path, int flags, mode_t mode) {
  int dir = root;
  size_t pos = 0;
  for (;;) {
    size_t slash = path.find('/', pos);
    std::string part =
        path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (slash == std::string::npos) {
      struct stat st;
      // With O_NOFOLLOW the decision is left to openat: an ordinary open fails with ELOOP on a
      // link, while a bare O_PATH open yields the link itself for the caller to examine.
      if (!(flags & O_NOFOLLOW) && ::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        if (dir != root) ::close(dir);
        return -ELOOP;
      }
      int fd = ::openat(dir, part.c_str(), flags, mode);
      // Kept before the close, which may overwrite errno.
      int e = errno;
      if (dir != root) ::close(dir);
      return fd >= 0 ? fd : -e;
    }
    struct stat st;
    // Stays -ELOOP when the element turns out to be a link; the other branches replace it with a
    // descriptor or their own error.
    int next = -ELOOP;
    if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      next = -errno;
    } else if (!S_ISLNK(st.st_mode)) {
      // O_NOFOLLOW still matters after the check above: an element replaced by a link in between
      // makes the open fail instead of being followed.
      next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) next = -errno;
    }
    if (dir != root) ::close(dir);
    if (next < 0) return next;
    dir = next;
    pos = slash + 1;
  }
}

int OpenBeneath(int root, const std::string& path, int flags, mode_t mode) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags);
  if (flags & (O_CREAT | O_TMPFILE)) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // Any other error is the lookup's real answer and is returned, -EXDEV for an escape among them.
  // A genuine EPERM also takes the walk, whose result then stands.
  if (errno != ENOSYS && errno != EPERM) return -errno;
  return WalkWithoutLinks(root, path, flags, mode);
}

}  // namespace detail

namespace {

base::Error notRegular(std::string_view op, std::string_view path) {
  return base::PathError(op, path, ErrNotRegularFile);
}

// The cleaned name, or ErrPathEscapes when it is absolute or climbs out.
base::Result<std::string> cleanInside(std::string_view op, std::string_view name) {
  // The comparison with "../" includes the slash so that a plain name such as "..data" is
  // accepted. A NUL is refused because system calls stop at it: "a\0b" would be checked as one
  // name and opened as "a".
  std::string clean = paths::Clean(name);
  if (name.empty() || paths::IsAbs(clean) || clean == ".." || clean.starts_with("../") ||
      name.find('\0') != std::string_view::npos) {
    return base::Fail(base::PathError(op, name, ErrPathEscapes));
  }
  return clean;
}

// Looks at the file first without opening it (O_PATH), so a FIFO or a device
// is never opened itself, then opens it and checks that the same regular file
// was reached: one swapped in between is refused rather than read.
template <class OpenFn>
base::Result<RegularFile> openRegular(std::string_view shown, bool follow_last, OpenFn open) {
  const int nofollow = follow_last ? 0 : O_NOFOLLOW;
  // open must return a descriptor or -errno; both callers supply a function that keeps to this,
  // and errno itself is not read for it.
  int probe = open(O_PATH | nofollow | O_CLOEXEC);
  if (probe == -EXDEV) return base::Fail(base::PathError("openat", shown, ErrPathEscapes));
  if (probe < 0) return base::Fail(base::PathErrno("open", shown, -probe));
  // The probe stays open until the comparison below, which keeps its inode number from being
  // reused by a new file in the meantime.
  UniqueFd probed(probe);
  struct stat want;
  if (::fstat(probe, &want) != 0) return base::Fail(base::PathErrno("stat", shown, errno));
  if (!S_ISREG(want.st_mode)) return base::Fail(notRegular("open", shown));

  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name since the
  // probe, and O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd = open(O_RDONLY | O_NOCTTY | nofollow | O_NONBLOCK | O_CLOEXEC);
  // The probe has just reached a regular file, so a link met now appeared in between and is
  // reported as the wrong kind of file.
  if (fd == -ELOOP) return base::Fail(notRegular("open", shown));
  if (fd == -EXDEV) return base::Fail(base::PathError("openat", shown, ErrPathEscapes));
  if (fd < 0) return base::Fail(base::PathErrno("open", shown, -fd));
  RegularFile file{UniqueFd(fd), {}};
  if (::fstat(fd, &file.info) != 0) return base::Fail(base::PathErrno("stat", shown, errno));
  // Both numbers are needed, since an inode number is unique only within its device.
  if (!S_ISREG(file.info.st_mode) || file.info.st_dev != want.st_dev ||
      file.info.st_ino != want.st_ino) {
    return base::Fail(notRegular("open", shown));
  }
  // Reads of the regular file it is may block as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

}  // namespace

base::Result<RegularFile> OpenRegularFile(std::string_view path, bool follow_last) {
  std::string p(path);
  return openRegular(p, follow_last, [&](int flags) {
    int fd = ::open(p.c_str(), flags);
    return fd >= 0 ? fd : -errno;
  });
}

base::Result<Root> Root::Open(std::string_view dir) {
  std::string d(dir);
  // An O_PATH handle needs no read permission on the folder and is enough as the base of the *at
  // calls. It cannot be listed itself, so ReadDir opens the folder again.
  int fd = ::open(d.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", d, errno));
  return Root(UniqueFd(fd), std::move(d));
}

std::string Root::shown(std::string_view name) const { return paths::Join(name_, name); }

base::Result<UniqueFd> Root::OpenFile(std::string_view name, int flags, mode_t mode) const {
  std::string clean = TRY(cleanInside("openat", name));
  int fd = detail::OpenBeneath(fd_.Get(), clean, flags | O_CLOEXEC, mode);
  // An escape is reported with the name as the caller gave it; other failures show the cleaned
  // name joined to the root's.
  if (fd == -EXDEV) return base::Fail(base::PathError("openat", name, ErrPathEscapes));
  if (fd < 0) return base::Fail(base::PathErrno("open", shown(clean), -fd));
  return UniqueFd(fd);
}

base::Result<RegularFile> Root::OpenRegular(std::string_view name, bool follow_last) const {
  std::string clean = TRY(cleanInside("openat", name));
  // The function runs twice, for the probe and for the real open, and each run resolves the name
  // afresh below the root.
  return openRegular(shown(clean), follow_last,
                     [&](int flags) { return detail::OpenBeneath(fd_.Get(), clean, flags); });
}

// Splits a name so that the last element can be handed to an *at call: "a/b/c" becomes a
// descriptor for a/b and the base "c". Only the folder part is resolved here, so a link at the end
// is left for the operation itself.
base::Result<Root::parentDir> Root::parent(std::string_view op, std::string_view name) const {
  std::string clean = TRY(cleanInside(op, name));
  // The root has no parent that may be reached from here, so operations needing one refuse it with
  // EINVAL.
  if (clean == ".") return base::Fail(base::PathErrno(op, shown(clean), EINVAL));
  std::string dir = paths::Dir(clean);
  int fd = detail::OpenBeneath(fd_.Get(), dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd == -EXDEV) return base::Fail(base::PathError(op, name, ErrPathEscapes));
  if (fd < 0) return base::Fail(base::PathErrno(op, shown(clean), -fd));
  return parentDir{UniqueFd(fd), paths::Base(clean)};
}

base::Result<struct stat> Root::Lstat(std::string_view name) const {
  std::string clean = TRY(cleanInside("lstat", name));
  struct stat st;
  // parent() refuses the root itself, so its status comes from the descriptor already held.
  if (clean == ".") {
    if (::fstat(fd_.Get(), &st) != 0) return base::Fail(base::PathErrno("lstat", name_, errno));
    return st;
  }
  parentDir p = TRY(parent("lstat", clean));
  if (::fstatat(p.fd.Get(), p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::Fail(base::PathErrno("lstat", shown(clean), errno));
  }
  return st;
}

base::Status Root::Rename(std::string_view from, std::string_view to) const {
  parentDir a = TRY(parent("rename", from));
  parentDir b = TRY(parent("rename", to));
  // Unlike RenameNoReplace, this replaces a file already at the target name.
  if (::renameat(a.fd.Get(), a.base.c_str(), b.fd.Get(), b.base.c_str()) != 0) {
    return base::Fail(base::Errorf("rename %s %s: %w", shown(from), shown(to),
                                   base::ErrnoError(errno)));
  }
  return base::Ok();
}

base::Status Root::RenameNoReplace(std::string_view from, std::string_view to) const {
  return renameWith("rename", from, to, RENAME_NOREPLACE);
}

base::Status Root::Exchange(std::string_view a, std::string_view b) const {
  return renameWith("exchange", a, b, RENAME_EXCHANGE);
}

// Both parents are resolved before anything changes, so a bad second name leaves the first entry
// untouched.
base::Status Root::renameWith(std::string_view op, std::string_view from, std::string_view to,
                              unsigned flags) const {
  parentDir a = TRY(parent(op, from));
  parentDir b = TRY(parent(op, to));
  if (::renameat2(a.fd.Get(), a.base.c_str(), b.fd.Get(), b.base.c_str(), flags) != 0) {
    return base::Fail(base::Errorf("%s %s %s: %w", op, shown(from), shown(to), base::ErrnoError(errno)));
  }
  return base::Ok();
}

base::Status Root::Link(std::string_view from, std::string_view to) const {
  parentDir a = TRY(parent("link", from));
  parentDir b = TRY(parent("link", to));
  // With flags 0 linkat does not follow a link at from: the new name refers to the link itself. An
  // existing entry at to fails with EEXIST.
  if (::linkat(a.fd.Get(), a.base.c_str(), b.fd.Get(), b.base.c_str(), 0) != 0) {
    return base::Fail(base::Errorf("link %s %s: %w", shown(from), shown(to),
                                   base::ErrnoError(errno)));
  }
  return base::Ok();
}

base::Status Root::Remove(std::string_view name) const {
  parentDir p = TRY(parent("remove", name));
  if (::unlinkat(p.fd.Get(), p.base.c_str(), 0) == 0) return base::Ok();
  int e = errno;
  // Unlinking a folder gives EISDIR on Linux and EPERM under POSIX, so both lead to a second try
  // as a folder. ENOTDIR there means it was no folder, and the first error is kept; otherwise the
  // second error is the useful one, such as ENOTEMPTY for a folder with entries.
  if (e == EISDIR || e == EPERM) {
    if (::unlinkat(p.fd.Get(), p.base.c_str(), AT_REMOVEDIR) == 0) return base::Ok();
    if (errno != ENOTDIR) e = errno;
  }
  return base::Fail(base::PathErrno("remove", shown(name), e));
}

base::Status Root::Mkdir(std::string_view name, mode_t mode) const {
  parentDir p = TRY(parent("mkdir", name));
  if (::mkdirat(p.fd.Get(), p.base.c_str(), mode) == 0) return base::Ok();
  int e = errno;
  struct stat st;
  // A folder that already exists keeps its own mode; the mode argument is not applied to it.
  if (e == EEXIST && ::fstatat(p.fd.Get(), p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    return base::Ok();
  }
  return base::Fail(base::PathErrno("mkdir", shown(name), e));
}

base::Result<Root> Root::Sub(std::string_view name) const {
  std::string clean = TRY(cleanInside("openat", name));
  if (clean == ".") {
    // The new Root gets a descriptor of its own, so closing either one leaves the other usable.
    int fd = ::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return base::Fail(base::PathErrno("open", name_, errno));
    return Root(UniqueFd(fd), name_);
  }
  UniqueFd fd = TRY(OpenFile(clean, O_PATH | O_DIRECTORY | O_NOFOLLOW));
  return Root(std::move(fd), shown(clean));
}

base::Status Root::WriteAtomic(std::string_view name, std::string_view bytes, mode_t mode) const {
  parentDir p = TRY(parent("write", name));
  // The temporary file shares the target's folder, which keeps the rename within one file system.
  // For "a/conf" it is named ".conf.HEX.tmp", HEX being the random part.
  std::string tmp = "." + p.base + "." + base::RandomHex(6) + ".tmp";
  int fd = ::openat(p.fd.Get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::Fail(base::PathErrno("open", shown(paths::Join(paths::Dir(name), tmp)), errno));
  UniqueFd file(fd);
  // Used only once the temporary file exists. The error number arrives by value, so the unlink
  // cannot disturb the one reported.
  auto fail = [&](std::string_view op, int e) {
    ::unlinkat(p.fd.Get(), tmp.c_str(), 0);
    return base::Fail(base::PathErrno(op, shown(name), e));
  };
  // write may take only part of the bytes, so the loop goes on from done. Empty input skips it and
  // still produces an empty file.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write", errno);
    done += static_cast<size_t>(n);
  }
  // Must come before the rename, or a crash could leave the name pointing at a file whose bytes
  // never reached the disk.
  if (::fsync(fd) != 0) return fail("fsync", errno);
  // Release comes first so that UniqueFd does not close the same number again. A failing close
  // still stops the rename.
  if (::close(file.Release()) != 0) return fail("close", errno);
  if (::renameat(p.fd.Get(), tmp.c_str(), p.fd.Get(), p.base.c_str()) != 0) return fail("rename", errno);
  return base::Ok();
}

base::Result<std::vector<DirEntry>> Root::ReadDir(std::string_view name) const {
  std::string clean = TRY(cleanInside("readdir", name));
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // The walk is used directly, not OpenBeneath, because openat2 would follow links that stay
  // inside the root and a listing refuses those too.
  int fd = clean == "." ? ::openat(fd_.Get(), ".", flags)
                        : detail::WalkWithoutLinks(fd_.Get(), clean, flags);
  // openat reports through errno while the walk returns -errno; this brings both to the second
  // form.
  if (clean == "." && fd < 0) fd = -errno;
  if (fd < 0) return base::Fail(base::PathErrno("readdir", shown(clean), -fd));
  // On success the stream owns fd and closedir closes it; on failure fd is still this method's to
  // close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int e = errno;
    ::close(fd);
    return base::Fail(base::PathErrno("readdir", shown(clean), e));
  }
  std::vector<DirEntry> out;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared again after each stored entry because the calls in the loop body may set it.
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (n == "." || n == "..") continue;
    DirEntry e{std::string(n), d->d_type == DT_DIR, d->d_type == DT_LNK};
    // Some file systems do not give the type in the listing, so it is looked up. If that fails,
    // the entry is still listed, with both flags false.
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        e.Dir = S_ISDIR(st.st_mode);
        e.Link = S_ISLNK(st.st_mode);
      }
    }
    out.push_back(std::move(e));
    errno = 0;
  }
  int e = errno;
  ::closedir(dir);
  if (e != 0) return base::Fail(base::PathErrno("readdir", shown(clean), e));
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return out;
}

base::Status Root::Close() {
  // The descriptor is given up before the close, so the destructor cannot close it a second time
  // even when close reports an error.
  int fd = fd_.Release();
  if (fd >= 0 && ::close(fd) != 0) return base::Fail(base::PathErrno("close", name_, errno));
  return base::Ok();
}

}  // namespace tandrel::platform
