// The core tree walk, its signature, file hashing and the per-process cache.
#include "coreproc/tree_hash.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "base/format.h"
#include "base/sha256.h"
#include "coreproc/contained.h"
#include "coreproc/display.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::coreproc {

namespace {

// Reduces a folder to one SHA-256 over its relative paths, executable flags, file contents and
// link targets. A walk through open folder descriptors collects the entries, and a digest of their
// metadata is compared with the one stored in a mutex-guarded map. Only on a mismatch are the
// files read and their sorted lines hashed. A second walk must then give the same metadata digest
// before the sum is stored. The context is checked between entries and between reads, so a long
// hash can be cancelled.
int64_t nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The names of an open folder, sorted, without "." and "..".
base::Result<std::vector<std::string>> names(int fd, const std::string& shown) {
  // closedir also closes the descriptor its stream was built on, so the stream gets a duplicate
  // and fd stays open for the walk's fstatat and openat calls.
  int dup = ::dup(fd);
  if (dup < 0) return base::Fail(base::PathErrno("open", shown, errno));
  DIR* d = ::fdopendir(dup);
  if (d == nullptr) {
    int e = errno;
    ::close(dup);
    return base::Fail(base::PathErrno("open", shown, e));
  }
  std::vector<std::string> out;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // zeroed before each call.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") out.emplace_back(n);
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return base::Fail(base::PathErrno("readdirent", shown, err));
  std::sort(out.begin(), out.end());
  return out;
}

// Folders get no entry of their own, so an empty one leaves no trace in the signature or the sum.
struct walker {
  const base::Context& ctx;
  std::string root;
  std::vector<coreEntry> out;

  // prefix is the folder's path below root, empty for root itself: "run" under "bin" becomes
  // "bin/run". fd is borrowed, and the caller closes it.
  base::Status folder(int fd, const std::string& prefix) {
    std::vector<std::string> list = TRY(names(fd, paths::Join(root, prefix)));
    for (const std::string& name : list) {
      TRY_STATUS(ctx.Err());
      const std::string rel = prefix.empty() ? name : prefix + "/" + name;
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return base::Fail(base::PathErrno("lstat", paths::Join(root, rel), errno));
      }
      if (S_ISDIR(st.st_mode)) {
        // With O_NOFOLLOW the open fails if the name was swapped for a link after fstatat, instead
        // of walking into the link's target.
        int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return base::Fail(base::PathErrno("open", paths::Join(root, rel), errno));
        // The status is held until sub is closed; returning it straight from the call would leak a
        // descriptor at each level on failure.
        base::Status s = folder(sub, rel);
        ::close(sub);
        TRY_STATUS(s);
        continue;
      }
      coreEntry e;
      e.rel = rel;
      e.info = st;
      if (S_ISLNK(st.st_mode)) {
        // The spare byte tells a whole target from a cut one: 11 bytes get a buffer of 12, and a
        // result of 11 proves nothing is missing. A reported size of 0 starts at 257, and a filled
        // buffer is doubled and read again.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        for (;;) {
          ssize_t n = ::readlinkat(fd, name.c_str(), target.data(), target.size());
          if (n < 0) return base::Fail(base::PathErrno("readlink", paths::Join(root, rel), errno));
          if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
          }
          target.resize(target.size() * 2);
        }
        // A link is recorded by its target and not walked, so content behind it counts only
        // through its own path in the tree. Content outside would not be hashed at all.
        if (!followInside(root, rel).inside) {
          return base::Fail(base::Errorf(
              "%s is a symlink out of the core's folder, to %s, so a grant can't cover what it "
              "runs. Copy what it points at into the core",
              escapeForDisplay(rel, false), escapeForDisplay(target, false)));
        }
        e.link = true;
        e.target = std::move(target);
      } else if (S_ISREG(st.st_mode)) {
        // One execute bit is enough, whoever it is for: 0755 and 0100 count as executable, 0644
        // does not.
        e.exec = (st.st_mode & 0111) != 0;
      } else {
        return base::Fail(base::Errorf("%s is neither a file, a folder nor a symlink", escapeForDisplay(rel, false)));
      }
      out.push_back(std::move(e));
    }
    return base::Ok();
  }
};

struct cacheEntry {
  std::string signature;
  std::string sum;
};

// The per-process cache of tree hashes, by real folder path.
struct hashCache {
  std::mutex mu;
  std::map<std::string, cacheEntry, std::less<>> entries;
};

hashCache& cache() {
  static hashCache c;
  return c;
}

}  // namespace

base::Result<std::vector<coreEntry>> readCoreTree(const base::Context& ctx, std::string_view real_folder) {
  walker w{ctx, std::string(real_folder), {}};
  int fd = ::open(w.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", w.root, errno));
  TRY_STATUS(ctx.Err());
  base::Status s = w.folder(fd, "");
  ::close(fd);
  TRY_STATUS(s);
  return std::move(w.out);
}

// The digest depends on the order of entries, which the sorted walk makes repeatable. Quoting
// keeps a space or newline in a name from passing for a field or line break.
std::string treeSignature(const std::vector<coreEntry>& entries) {
  base::Sha256 c;
  for (const coreEntry& e : entries) {
    std::string line = base::Sprintf("%q %q %d %o %d %d\n", e.rel, e.target,
                                     static_cast<int64_t>(e.info.st_size),
                                     static_cast<int64_t>(e.info.st_mode), nanos(e.info.st_mtim),
                                     nanos(e.info.st_ctim));
    c.Update(line);
  }
  return c.HexSum();
}

namespace {

// Reads an open file into the hash through a buffer the caller keeps.
base::Result<std::string> hashOpen(const base::Context& ctx, int fd, std::string_view path, std::vector<char>& buf) {
  base::Sha256 sum;
  for (;;) {
    TRY_STATUS(ctx.Err());
    // buf must not be empty: a read of zero bytes returns 0, which the loop takes for the end of
    // the file.
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("read", path, errno));
    }
    if (n == 0) break;
    sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  return sum.HexSum();
}

// Takes over fd and closes it whether or not hashing worked. A failed close turns even a good sum
// into an error, and if both failed the two errors are joined.
base::Result<std::string> closing(base::Result<std::string> hashed, int fd, std::string_view path) {
  if (::close(fd) != 0) {
    base::Error e = base::PathErrno("close", path, errno);
    return base::Fail(hashed ? e : base::Join({hashed.error(), e}));
  }
  return hashed;
}

// A file of the walk: opened without following a link and refused unless it
// is still the regular file the walk saw, then hashed.
base::Result<std::string> hashWalked(const base::Context& ctx, const std::string& path, const struct stat& seen,
                                     std::vector<char>& buf) {
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place; fstat then
  // refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", path, errno));
  struct stat st;
  // Device and inode together identify a file, so a different regular file under the same name is
  // refused too. An edit in place passes here and is left to the second walk in hashCoreContext.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != seen.st_ino || st.st_dev != seen.st_dev) {
    ::close(fd);
    return base::Fail(base::Errorf("%s is not a regular file", path));
  }
  return closing(hashOpen(ctx, fd, path, buf), fd, path);
}

constexpr size_t kChunk = 1 << 20;

}  // namespace

base::Result<std::string> hashFileContext(const base::Context& ctx, std::string_view path) {
  RegularFile f = TRY(OpenRegular(path));
  std::vector<char> buf(kChunk);
  return closing(hashOpen(ctx, f.fd.Get(), path, buf), f.fd.Release(), path);
}

base::Result<std::string> hashCoreContext(const base::Context& ctx, std::string_view folder) {
  base::Result<std::string> abs = paths::Abs(folder);
  if (!abs) return base::Fail(abs.error());
  char* real = ::realpath(abs->c_str(), nullptr);
  if (real == nullptr) return base::Fail(base::PathErrno("realpath", *abs, errno));
  const std::string root(real);
  ::free(real);

  std::vector<coreEntry> entries = TRY(readCoreTree(ctx, root));
  const std::string sig = treeSignature(entries);
  {
    // The lock covers only the lookup, so threads hashing other folders don't wait for file reads.
    // Two threads that miss on one folder both compute it.
    std::lock_guard lock(cache().mu);
    auto it = cache().entries.find(root);
    if (it != cache().entries.end() && it->second.signature == sig) return it->second.sum;
  }

  std::vector<std::string> lines;
  lines.reserve(entries.size());
  std::vector<char> buf(kChunk);
  for (const coreEntry& e : entries) {
    if (e.link) {
      lines.push_back(base::Sprintf("link %q %q", e.rel, e.target));
    } else {
      std::string h = TRY(hashWalked(ctx, root + "/" + e.rel, e.info, buf));
      lines.push_back(base::Sprintf("%s %q %s", e.exec ? "exec" : "file", e.rel, h));
    }
  }
  // The kind leads each line, so this order differs from the walk's: exec lines first, then file,
  // then link.
  std::sort(lines.begin(), lines.end());
  base::Sha256 sum;
  for (std::string& l : lines) {
    l.push_back('\n');
    sum.Update(l);
  }
  std::string hex = sum.HexSum();

  // A tree that changed while it was hashed is never cached.
  base::Result<std::vector<coreEntry>> again = readCoreTree(ctx, root);
  // If the second walk fails, the sum is still returned and only the caching is skipped.
  if (again && treeSignature(*again) == sig) {
    std::lock_guard lock(cache().mu);
    // The map is emptied rather than trimmed: the 257th folder still fits, and the next store
    // clears them all and leaves one entry.
    if (cache().entries.size() > 256) cache().entries.clear();
    cache().entries.insert_or_assign(root, cacheEntry{sig, hex});
  }
  return hex;
}

}  // namespace tandrel::coreproc
