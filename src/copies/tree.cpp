// Walks, file writes, link rules, the plain tree copy, run-folder moves and
// tree removal for project copies.
#include "copies/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "base/format.h"
#include "base/scope_exit.h"
#include "corejob/keys.h"
#include "coreproc/contained.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/root.h"

namespace tandrel::copies {
namespace {

// Copies and removes file trees through open folder descriptors, so that a link met on the way is
// handled as a link and not entered. walkTree drives walkDir, which hands each entry to a visitor;
// copyTree, removeLinksOut and copyRunFolder are such visitors, writing through writeFileFrom and
// makeLink. Removal has its own recursion in removeAt, which goes children first where the walk
// goes parents first. A project copy needs two passes: copyTree judges a link by its text, then
// removeLinksOut follows what was copied. Run folders are renamed where possible and copied across
// file systems otherwise.
constexpr std::array<std::string_view, 14> kSkippedFolders = {
    ".git",  ".gradle", ".idea",      ".kotlin",     ".next",       ".swiftpm", ".build",
    ".turbo", ".venv",  ".worktrees", "__pycache__", "DerivedData", "node_modules", "venv"};
constexpr std::string_view kTracesFolder = ".tandrel/traces";
constexpr int kPauseEvery = 256;

std::string joined(std::string_view a, std::string_view b) {
  return paths::Join(a, b);
}

// The names in the folder open at fd, sorted; fd stays the caller's.
base::Result<std::vector<std::string>> namesIn(int fd, std::string_view shown) {
  // A fresh descriptor for the listing: fd may be a path-only handle.
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return base::Fail(base::PathErrno("open", shown, errno));
  // On success the DIR owns the descriptor and closedir closes it; on failure it is still ours to
  // close, with errno saved first because close may change it.
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    const int err = errno;
    ::close(copy);
    return base::Fail(base::PathErrno("open", shown, err));
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, so errno must be zero beforehand to tell
  // the two apart.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return base::Fail(base::PathErrno("readdirent", shown, err));
  // The whole listing is in memory before a caller acts on any name, so removing entries later
  // cannot disturb the reading, and the order does not depend on the file system.
  std::sort(names.begin(), names.end());
  return names;
}

// Depth-first recursion with a descriptor held open for each level being walked. The prefix grows
// while root_name stays: in root "p" with prefix "a", the entry "l" gets rel "a/l", and errors
// show "p/a/l". A walkEntry's dir_fd is borrowed and valid only during its visit.
base::Status walkDir(int dir_fd, const std::string& prefix, std::string_view root_name,
                     const std::function<base::Result<bool>(const walkEntry&)>& visit) {
  const std::string shown = prefix.empty() ? std::string(root_name) : joined(root_name, prefix);
  for (const std::string& name : TRY(namesIn(dir_fd, shown))) {
    walkEntry e;
    e.rel = prefix.empty() ? name : prefix + "/" + name;
    e.dir_fd = dir_fd;
    e.name = name;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return base::Fail(base::PathErrno("lstat", joined(root_name, e.rel), errno));
    }
    e.type = st.st_mode & S_IFMT;
    // The visit comes before the folder is opened, so a copying visitor can create the target
    // folder before its contents arrive. For anything but a folder the returned bool has no
    // effect.
    const bool enter = TRY(visit(e));
    if (e.type != S_IFDIR || !enter) continue;
    // O_NOFOLLOW matters although the type was just checked: if the folder is swapped for a link
    // in between, the open fails instead of leading elsewhere.
    const int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return base::Fail(base::PathErrno("open", joined(root_name, e.rel), errno));
    auto close_sub = base::ScopeExit([sub] { ::close(sub); });
    TRY_STATUS(walkDir(sub, e.rel, root_name, visit));
  }
  return base::Ok();
}

// readlinkat cuts a long text silently and adds no terminator, so a completely filled buffer
// counts as possibly cut. A 256-byte text fills the first buffer, is read again into 512 bytes,
// and is then trimmed to 256.
base::Result<std::string> readLinkAt(int dir_fd, const std::string& name, std::string_view shown) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), buf.data(), buf.size());
    if (n < 0) return base::Fail(base::PathErrno("readlink", shown, errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Fails when something already exists at the path; unlike writeFileFrom it does not clear the
// place first. The text is stored as given, whether or not it leads anywhere.
base::Status makeLink(std::string_view text, const std::string& at) {
  if (::symlink(std::string(text).c_str(), at.c_str()) != 0) {
    return base::Fail(base::PathErrno("symlink", at, errno));
  }
  return base::Ok();
}

// Closes the root whatever the result was, so a walk must end here and not return early. A lone
// failure is passed on as it is; if both the work and the close failed, the error joins the two.
base::Status joinClose(base::Status result, platform::Root& root) {
  auto closed = root.Close();
  if (closed) return result;
  if (result) return closed;
  return base::Fail(base::Join({result.error(), closed.error()}));
}

// Removes one name below an open parent, children before their folder. The count is shared by
// reference through the whole recursion, so the pause falls on the 256th, 512th and so on path
// overall, not per folder. Something that vanishes meanwhile counts as removed.
base::Status removeAt(const base::Context& ctx, int parent, const std::string& name,
                      const std::string& shown, int64_t& count) {
  if (++count % kPauseEvery == 0) (void)ctx.WaitDone(std::chrono::milliseconds(1));
  TRY_STATUS(ctx.Err());
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return base::Ok();
    return base::Fail(base::PathErrno("lstat", shown, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    // Listing a folder needs read and search rights, and emptying it needs write, so missing owner
    // bits are added first: 0055 becomes 0755 and 0000 becomes 0700.
    if ((st.st_mode & 0700) != 0700 &&
        ::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | 0700, 0) != 0 && errno != ENOENT) {
      return base::Fail(base::PathErrno("chmod", shown, errno));
    }
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return base::Ok();
      return base::Fail(base::PathErrno("open", shown, errno));
    }
    auto close_fd = base::ScopeExit([fd] { ::close(fd); });
    auto names = namesIn(fd, shown);
    if (!names) return base::Fail(names.error());
    for (const std::string& n : *names) {
      TRY_STATUS(removeAt(ctx, fd, n, joined(shown, n), count));
    }
  }
  // The flag follows the type seen above, since unlinkat removes a folder only with AT_REMOVEDIR
  // and a file or link only without it. By now the folder's listed contents are gone.
  if (::unlinkat(parent, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
      errno != ENOENT) {
    return base::Fail(base::PathErrno("remove", shown, errno));
  }
  return base::Ok();
}

}  // namespace

// The empty prefix makes the first level's rel paths bare names and leaves the root itself
// unvisited. root_fd stays open and remains the caller's.
base::Status walkTree(int root_fd, std::string_view root_name,
                      const std::function<base::Result<bool>(const walkEntry&)>& visit) {
  return walkDir(root_fd, "", root_name, visit);
}

// The reader borrows fd, which must stay open as long as the reader is used. The context is
// checked once per call, so a cancelled copy stops between blocks; an interrupted read is simply
// repeated.
Reader contextReader(const base::Context& ctx, int fd) {
  return [ctx, fd](char* buf, size_t len) -> base::Result<size_t> {
    TRY_STATUS(ctx.Err());
    for (;;) {
      const ssize_t n = ::read(fd, buf, len);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return base::Fail(base::ErrnoError(errno));
    }
  };
}

// Failures are gathered rather than returned at once, so the descriptor is closed on each path and
// a close failure is reported along with an earlier one. A failed copy leaves the partly written
// file at path for the caller to deal with.
base::Status writeFileFrom(std::string_view path, const Reader& reader, mode_t perm) {
  const std::string p(path);
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(base::PathErrno("remove", p, errno));
  }
  // Owner read and write are added so the copy stays usable: 0444 becomes 0644, while 04755 loses
  // its setuid bit and becomes 0755.
  const mode_t mode = (perm & 0777) | 0600;
  // O_EXCL makes the open fail if anything, even a dangling link, has appeared since the unlink,
  // so the data goes into a new file.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::Fail(base::PathErrno("open", p, errno));
  std::vector<base::Error> errs;
  // Exact bits whatever the umask; never setuid, setgid or sticky.
  if (::fchmod(fd, mode) != 0) errs.push_back(base::PathErrno("chmod", p, errno));
  std::vector<char> buf(size_t{256} << 10);
  while (errs.empty()) {
    auto n = reader(buf.data(), buf.size());
    if (!n) {
      errs.push_back(n.error());
      break;
    }
    if (*n == 0) break;
    // A write may take less than offered. With 1000 bytes read and 600 taken, the next round
    // offers the 400 from offset 600.
    for (size_t off = 0; off < *n;) {
      const ssize_t w = ::write(fd, buf.data() + off, *n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        errs.push_back(base::PathErrno("write", p, errno));
        break;
      }
      off += static_cast<size_t>(w);
    }
  }
  // Some file systems report a failed write only at close, so this result counts like the others.
  if (::close(fd) != 0) errs.push_back(base::PathErrno("close", p, errno));
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

// Resolves the text lexically from the link's own folder: for "a/l" the text "../x" gives "x" and
// stays, while for "l" it gives "../x" and does not. Other links on the way are not consulted;
// removeLinksOut does that on the finished copy.
bool symlinkStaysInside(std::string_view rel, std::string_view link_text) {
  if (link_text.empty() || link_text.front() == '/' || link_text.front() == '\\') return false;
  if (link_text.size() >= 2 && link_text[1] == ':') return false;  // a drive name
  return paths::IsLocal(paths::Clean(paths::Join(paths::Dir(rel), link_text)));
}

// Walks the project and decides by entry type. The visitor returning false means "go on without
// entering", while an error ends the copy and leaves what was already written in dest.
base::Status copyTree(const base::Context& ctx, std::string_view project, std::string_view dest) {
  platform::Root root = TRY(platform::Root::Open(project));
  auto result = walkTree(root.Fd(), root.Name(), [&](const walkEntry& e) -> base::Result<bool> {
    TRY_STATUS(ctx.Err());
    const std::string to = joined(dest, e.rel);
    switch (e.type) {
      case S_IFDIR:
        // The names match folders at any depth, but a regular file with such a name is still
        // copied. The traces folder is compared by its whole path, so "sub/.tandrel/traces" is
        // kept.
        if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), e.name) !=
                kSkippedFolders.end() ||
            e.rel == kTracesFolder) {
          return false;
        }
        // Must happen before the contents are visited, since writeFileFrom and makeLink create no
        // parent folders.
        TRY_STATUS(paths::EnsurePrivateDir(to));
        return true;
      case S_IFLNK: {
        const std::string text = TRY(readLinkAt(e.dir_fd, e.name, joined(project, e.rel)));
        if (symlinkStaysInside(e.rel, text)) TRY_STATUS(makeLink(text, to));
        return false;
      }
      case S_IFREG: {
        auto file = coreproc::OpenRootRegular(root, e.rel);
        if (!file) {
          const auto* no = base::As<base::Errno>(file.error());
          // Only a refused permission leaves the file out; any other failure to open ends the
          // whole copy.
          if (no != nullptr && no->code == EACCES) return false;
          return base::Fail(file.error());
        }
        TRY_STATUS(writeFileFrom(to, contextReader(ctx, file->fd.Get()), file->info.st_mode));
        return false;
      }
      default:
        return false;  // devices, FIFOs, sockets
    }
  });
  return joinClose(std::move(result), root);
}

// Links are collected during the walk and deleted after it, so each is judged against the same
// unchanged tree. Deleting at once could change how a later link that passes through an earlier
// one resolves. The first failed removal stops the rest.
base::Status removeLinksOut(std::string_view dest) {
  platform::Root root = TRY(platform::Root::Open(dest));
  std::vector<std::string> out;
  auto walked = walkTree(root.Fd(), root.Name(), [&](const walkEntry& e) -> base::Result<bool> {
    if (e.type == S_IFLNK && !coreproc::followInside(dest, e.rel).inside) out.push_back(e.rel);
    return true;
  });
  if (walked) {
    for (const std::string& rel : out) {
      if (auto removed = root.Remove(rel); !removed) {
        walked = removed;
        break;
      }
    }
  }
  return joinClose(std::move(walked), root);
}

// Opens the parent and removes the last name relative to it, so a link at path is itself removed.
// A missing parent means there is nothing to remove and succeeds.
base::Status removeTree(const base::Context& ctx, std::string_view path) {
  const std::string p = paths::Clean(path);
  const std::string parent = paths::Dir(p);
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return base::Ok();
    return base::Fail(base::PathErrno("open", parent, errno));
  }
  auto close_fd = base::ScopeExit([fd] { ::close(fd); });
  int64_t count = 0;
  return removeAt(ctx, fd, paths::Base(p), p, count);
}

// Only renames, so the contents remain under the new name, and root must lie on the same file
// system as path; otherwise the rename's error is returned.
base::Status moveToTrash(std::string_view root, std::string_view path) {
  const std::string from(path);
  const std::string to = joined(root, ".trash-" + corejob::jobKey());
  if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(base::PathErrno("rename", from, errno));
  }
  return base::Ok();
}

// With "run" and "run-2" present, base "run" gives "run-3". lstat makes a dangling link count as
// taken. The name is only found, not reserved, and a failure other than ENOENT ends the search.
base::Result<std::string> freeRunName(std::string_view folder, std::string_view base) {
  for (int n = 1; n <= 9999; ++n) {
    const std::string name = n == 1 ? std::string(base) : base::Sprintf("%s-%d", base, n);
    const std::string candidate = joined(folder, name);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    if (errno == ENOENT) return candidate;
    return base::Fail(base::Errorf("run folder %s: %w", candidate,
                                   base::PathErrno("lstat", candidate, errno)));
  }
  return base::Fail(base::Errorf("no free name for run folder %s in %s", base, folder));
}

// Stricter than copyTree: no folder is skipped, links keep their text wherever it leads, and an
// unreadable or special entry fails the copy instead of being left out. A failure leaves a partial
// dest, which moveRunFolder clears away.
base::Status copyRunFolder(std::string_view source, std::string_view dest) {
  platform::Root root = TRY(platform::Root::Open(source));
  auto copyDir = [&](std::string_view rel, const std::string& to) -> base::Status {
    auto st = root.Lstat(rel.empty() ? "." : rel);
    if (!st) return base::Fail(st.error());
    if (!S_ISDIR(st->st_mode)) {
      return base::Fail(base::Errorf("%s is no longer a folder", rel.empty() ? "." : rel));
    }
    // mkdir refuses an existing folder, which is what makes an existing dest an error. The owner
    // bits let the copy be filled: 0555 becomes 0755. The chmod below then restores bits the umask
    // took away.
    if (::mkdir(to.c_str(), (st->st_mode & 0777) | 0700) != 0) {
      return base::Fail(base::PathErrno("mkdir", to, errno));
    }
    return ::chmod(to.c_str(), (st->st_mode & 0777) | 0700) == 0
               ? base::Ok()
               : base::Fail(base::PathErrno("chmod", to, errno));
  };
  auto result = copyDir("", std::string(dest));
  if (result) {
    result = walkTree(root.Fd(), root.Name(), [&](const walkEntry& e) -> base::Result<bool> {
      const std::string to = joined(dest, e.rel);
      switch (e.type) {
        case S_IFDIR:
          TRY_STATUS(copyDir(e.rel, to));
          return true;
        case S_IFLNK:
          TRY_STATUS(makeLink(TRY(readLinkAt(e.dir_fd, e.name, joined(source, e.rel))), to));
          return false;
        case S_IFREG: {
          auto file = TRY(coreproc::OpenRootRegular(root, e.rel));
          TRY_STATUS(writeFileFrom(to, contextReader(base::Background(), file.fd.Get()),
                                   file.info.st_mode));
          return false;
        }
        default:
          return base::Fail(base::Errorf("%s is not a file, folder or link", e.rel));
      }
    });
  }
  return joinClose(std::move(result), root);
}

// Tries a rename first and copies only on EXDEV, the error for two different file systems. The
// source is deleted after the copy has fully succeeded, so a failed copy leaves the run where it
// was.
base::Result<std::string> moveRunFolder(std::string_view run, std::string_view out) {
  TRY_STATUS(paths::EnsurePrivateDir(out));
  const std::string dest = TRY(freeRunName(out, paths::Base(run)));
  const std::string from(run);
  if (::rename(from.c_str(), dest.c_str()) == 0) return dest;
  if (errno != EXDEV) return base::Fail(base::PathErrno("rename", from, errno));
  if (auto copied = copyRunFolder(run, dest); !copied) {
    (void)removeTree(base::Background(), dest);
    return base::Fail(copied.error());
  }
  (void)removeTree(base::Background(), run);
  return dest;
}

}  // namespace tandrel::copies
