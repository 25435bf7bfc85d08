// Atomic writes, limited reads, containment tests and private folder creation.
#include "paths/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/random.h"
#include "paths/paths.h"

namespace tandrel::paths {
namespace {

// Folders that get 0700 when made: the data and cache folders, absolute and cleaned.
struct PrivateTops {
  std::optional<std::vector<std::string>> list;
  const std::vector<std::string>& get() {
    if (!list) {
      list.emplace();
      for (const std::string& top : {DataDir(), CacheDir()}) {
        if (auto abs = Abs(top)) list->push_back(*abs);
      }
    }
    return *list;
  }
};

base::Status mkdirAll(const std::string& path, PrivateTops& tops) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", path, ENOTDIR));
  }
  if (const std::string parent = Dir(path); parent != path && parent != ".") {
    TRY_STATUS(mkdirAll(parent, tops));
  }
  mode_t mode = 0755;
  if (auto abs = Abs(path); abs && std::ranges::find(tops.get(), *abs) != tops.get().end()) {
    mode = 0700;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int code = errno;
    // Someone else may have made it meanwhile.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", path, code));
  }
  return base::Ok();
}

base::Result<uint32_t> randomNumber() {
  uint32_t v = 0;
  for (;;) {
    ssize_t n = ::getrandom(&v, sizeof v, 0);
    if (n == static_cast<ssize_t>(sizeof v)) return v;
    if (n < 0 && errno != EINTR)
      return base::Fail(base::Errorf("getrandom: %w", base::ErrnoError(errno)));
  }
}

// Creates a new file dir/prefix<random> exclusively, mode 0600; returns its fd and name.
base::Result<std::pair<int, std::string>> createTemp(const std::string& dir,
                                                     const std::string& prefix) {
  for (int attempt = 0; attempt < 10000; attempt++) {
    const std::string name = Join(dir, prefix + std::to_string(TRY(randomNumber())));
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, name};
    if (const int code = errno; code != EEXIST) {
      return base::Fail(base::PathErrno("open", Join(dir, prefix + "*"), code));
    }
  }
  return base::Fail(base::PathError("createtemp", Join(dir, prefix + "*"), base::ErrExist));
}

base::Status writeAll(int fd, std::string_view content, const std::string& name) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("write", name, errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Status closeFile(int fd, std::string_view name) {
  if (::close(fd) != 0) return base::Fail(base::PathErrno("close", name, errno));
  return base::Ok();
}

// The given error, still matching as before, now also carrying what was read.
base::Error withBytes(base::Error err, LimitedRead got) {
  std::string text = err.Message();
  return base::Error::Make(std::move(text), {std::move(err)}, std::move(got));
}

base::Result<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
  if (r == nullptr) return base::Fail(base::PathErrno("realpath", path, errno));
  return std::string(r.get());
}

// The longest existing prefix of an absolute path resolved through links,
// with the missing components appended in the order they stood.
std::string resolveExisting(const std::string& abs) {
  std::vector<std::string> tail;
  std::string p = abs;
  for (;;) {
    if (auto resolved = realPath(p)) {
      std::string out = *resolved;
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) out = Join(out, *it);
      return out;
    }
    std::string parent = Dir(p);
    if (parent == p) return abs;
    tail.push_back(Base(p));
    p = std::move(parent);
  }
}

}  // namespace

base::Status EnsurePrivateDir(std::string_view path) {
  PrivateTops tops;
  return mkdirAll(Clean(path), tops);
}

base::Status WriteFileAtomic(std::string_view path, std::string_view content, mode_t mode) {
  const std::string target(path);
  const std::string dir = Dir(target);
  TRY_STATUS(EnsurePrivateDir(dir));
  std::string prefix = Base(target);
  prefix.insert(0, 1, '.').append(".tmp-");
  auto [fd, tmp] = TRY(createTemp(dir, prefix));

  std::vector<base::Error> errs;
  if (auto st = writeAll(fd, content, tmp); !st) {
    errs.push_back(st.error());
  } else if (::fchmod(fd, mode & 07777) != 0) {
    // Through the descriptor, not the name: the name could be swapped for a link meanwhile.
    errs.push_back(base::PathErrno("chmod", tmp, errno));
  }
  if (auto st = closeFile(fd, tmp); !st) errs.push_back(st.error());
  if (errs.empty() && ::rename(tmp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    errs.push_back(base::PathErrno("rename", tmp + " " + target, code));
  }
  if (errs.empty()) return base::Ok();
  if (::unlink(tmp.c_str()) != 0) errs.push_back(base::PathErrno("remove", tmp, errno));
  return base::Fail(base::Join(std::move(errs)));
}

base::Result<LimitedRead> ReadUpTo(int fd, int64_t limit) {
  if (limit < 0) return base::Fail(base::Error("negative file size limit"));
  // One byte past the limit tells a stream that is exactly the limit from a longer one.
  const uint64_t cap = limit == std::numeric_limits<int64_t>::max()
                           ? static_cast<uint64_t>(limit)
                           : static_cast<uint64_t>(limit) + 1;
  LimitedRead out;
  uint64_t got = 0;
  size_t chunk = 32 * 1024;
  // A regular file says its size: the buffer starts at that size and one
  // byte more (within the cap), so a whole file is read with no regrowth.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    chunk = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) + 1, cap));
  }
  // The buffer grows without being cleared: only the bytes read are kept.
  auto grow = [&](size_t size) { out.bytes.resize_and_overwrite(size, [](char*, size_t n) { return n; }); };
  while (got < cap) {
    if (got == out.bytes.size()) {
      grow(static_cast<size_t>(std::min<uint64_t>(got + chunk, cap)));
      if (chunk < (size_t{1} << 24)) chunk *= 2;
    }
    ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - static_cast<size_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError(errno));
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  out.bytes.resize(got);
  out.complete = got <= static_cast<uint64_t>(limit);
  if (!out.complete) out.bytes.resize(static_cast<size_t>(limit));
  return out;
}

base::Result<LimitedRead> ReadRegularFileUpTo(std::string_view path, int64_t limit) {
  if (limit < 0) return base::Fail(base::Error("negative file size limit"));
  const std::string name(path);
  // O_NONBLOCK so that opening a named pipe without a writer cannot hang
  // before the check below refuses it; O_NOCTTY so a terminal is never adopted.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::Fail(base::PathErrno("open", name, errno));

  auto finish = [&](base::Result<LimitedRead> r) -> base::Result<LimitedRead> {
    auto closed = closeFile(fd, name);
    if (closed) return r;
    if (!r) return base::Fail(base::Join({r.error(), closed.error()}));
    return base::Fail(withBytes(closed.error(), std::move(*r)));
  };

  struct stat st;
  if (::fstat(fd, &st) != 0) return finish(base::Fail(base::PathErrno("stat", name, errno)));
  if (!S_ISREG(st.st_mode)) {
    return finish(
        base::Fail(base::PathError("read", name, base::Error("it is not a regular file"))));
  }
  // A regular file never blocks; clear the flag so reads behave as plain reads.
  if (int fl = ::fcntl(fd, F_GETFL); fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  auto r = ReadUpTo(fd, limit);
  if (!r) return finish(base::Fail(base::PathError("read", name, r.error())));
  return finish(std::move(r));
}

base::Result<std::string> ReadRegularFile(std::string_view path, int64_t limit) {
  LimitedRead r = TRY(ReadRegularFileUpTo(path, limit));
  if (!r.complete) {
    return base::Fail(base::PathError(
        "read", path, base::Errorf("it is larger than the limit of %d bytes", limit)));
  }
  return std::move(r.bytes);
}

bool Within(std::string_view folder, std::string_view target) {
  auto rel = Rel(Clean(folder), Clean(target));
  if (!rel) return false;
  return !(*rel == ".." || rel->starts_with("../"));
}

std::string Resolve(std::string_view path) {
  auto abs = Abs(path);
  if (!abs) return std::string(path);
  return resolveExisting(*abs);
}

bool Under(std::string_view path, std::string_view folder) {
  auto abs = Abs(path);
  if (!abs) return false;
  const std::string resolved = resolveExisting(*abs);

  struct stat want;
  if (::stat(std::string(folder).c_str(), &want) != 0) {
    auto abs_folder = Abs(folder);
    if (!abs_folder) return false;
    return Within(resolveExisting(*abs_folder), resolved);
  }
  // By identity, so the folder's spelling (links, "..", duplicate separators) does not matter.
  for (std::string level = resolved;;) {
    struct stat st;
    if (::stat(level.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
      return true;
    }
    std::string parent = Dir(level);
    if (parent == level) return false;
    level = std::move(parent);
  }
}

base::Result<std::string> MakeTempDir(std::string_view dir, std::string_view prefix) {
  const std::string base = std::string(dir) + "/" + std::string(prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base + std::to_string(base::RandomU64() % 10000000000ULL);
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return base::Fail(base::PathErrno("mkdir", path, errno));
  }
  return base::Fail(base::PathErrno("mkdir", base + "*", EEXIST));
}

}  // namespace tandrel::paths
