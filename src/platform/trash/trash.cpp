// The trash: an info file reserves a name with O_EXCL, then the entry is
// renamed beside it. Both folders are checked to be real folders of ours, so
// no link in the trash can send the file elsewhere.
#include "platform/trash/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/error.h"
#include "base/format.h"

namespace tandrel::platform::trash {
namespace {

namespace fs = std::filesystem;

std::string errnoText(int e) { return std::strerror(e); }

std::string localTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// A folder of ours at path, made 0700 when missing; a link or someone else's
// folder is refused.
base::Status ownFolder(const fs::path& path, uid_t uid) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return base::Fail(base::Errorf("making %s: %s", path.string(), errnoText(errno)));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return base::Fail(base::Errorf("%s: %s", path.string(), errnoText(errno)));
  if (!S_ISDIR(st.st_mode)) return base::Fail(base::Errorf("%s is not a folder", path.string()));
  if (st.st_uid != uid) return base::Fail(base::Errorf("%s belongs to another user", path.string()));
  return {};
}

base::Status trashFolders(const fs::path& trash, uid_t uid) {
  TRY_STATUS(ownFolder(trash, uid));
  TRY_STATUS(ownFolder(trash / "files", uid));
  return ownFolder(trash / "info", uid);
}

// The mount point of the file system path's folder lies on: the highest
// folder above it on the same device.
fs::path topDir(const fs::path& folder, dev_t dev) {
  fs::path top = folder;
  while (top.has_relative_path()) {
    struct stat st {};
    fs::path up = top.parent_path();
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    top = up;
  }
  return top;
}

// The trash for an entry on another file system than the data home's.
base::Result<fs::path> topTrash(const fs::path& top, uid_t uid) {
  const fs::path shared = top / ".Trash";
  struct stat st {};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const fs::path mine = shared / std::to_string(uid);
    if (trashFolders(mine, uid)) return mine;
  }
  const fs::path own = top / (".Trash-" + std::to_string(uid));
  TRY_STATUS(trashFolders(own, uid));
  return own;
}

// Reserves a name in info/ with O_EXCL: the entry's own name, then ".2",
// ".3" …, then random suffixes, so a name taken any number of times still
// finds a free one quickly.
base::Result<std::string> reserve(const fs::path& trash, const std::string& name, const std::string& content) {
  std::mt19937_64 rng(std::random_device{}());
  for (int i = 1; i < 1000; ++i) {
    std::string candidate = name;
    if (i >= 100) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(rng()));
      candidate += suffix;
    } else if (i > 1) {
      candidate += "." + std::to_string(i);
    }
    const fs::path info = trash / "info" / (candidate + ".trashinfo");
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return base::Fail(base::Errorf("writing %s: %s", info.string(), errnoText(errno)));
    }
    struct stat st {};
    const bool files_taken = ::lstat((trash / "files" / candidate).c_str(), &st) == 0;
    ssize_t wrote = files_taken ? 0 : ::write(fd, content.data(), content.size());
    ::close(fd);
    if (files_taken) {
      ::unlink(info.c_str());
      continue;
    }
    if (wrote != static_cast<ssize_t>(content.size())) {
      ::unlink(info.c_str());
      return base::Fail(base::Errorf("writing %s: short write", info.string()));
    }
    return candidate;
  }
  return base::Fail(base::Error("no free name in the trash"));
}

// The entry itself (a link as a link) onto a name nothing holds: a file that
// appeared there since the name was reserved is never replaced.
int moveOnto(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return ::rename(from.c_str(), to.c_str());  // a file system without the flag
}

base::Status moveToTrash(const fs::path& entry, const TrashOptions& options) {
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) return base::Fail(base::Error(errnoText(errno)));
  const uid_t uid = options.uid == static_cast<uid_t>(-1) ? ::getuid() : options.uid;
  std::string data_home = options.data_home;
  if (data_home.empty()) {
    const char* xdg = ::getenv("XDG_DATA_HOME");
    const char* home = ::getenv("HOME");
    if (xdg && *xdg == '/') data_home = xdg;
    else if (home && *home) data_home = std::string(home) + "/.local/share";
    else return base::Fail(base::Error("no data home to hold the trash"));
  }
  std::error_code made;
  fs::create_directories(data_home, made);
  struct stat home_st {};
  if (::stat(data_home.c_str(), &home_st) != 0) return base::Fail(base::Error(errnoText(errno)));

  fs::path trash;
  std::string original;
  if (home_st.st_dev == st.st_dev) {
    trash = fs::path(data_home) / "Trash";
    TRY_STATUS(trashFolders(trash, uid));
    original = entry.string();
  } else {
    const fs::path top = topDir(entry.parent_path(), st.st_dev);
    trash = TRY(topTrash(top, uid));
    original = entry.lexically_relative(top).string();
  }
  const std::string content = "[Trash Info]\nPath=" + PercentEncodedPath(original) +
                              "\nDeletionDate=" + localTime(options.now ? options.now : ::time(nullptr)) + "\n";
  const std::string name = TRY(reserve(trash, entry.filename().string(), content));
  const fs::path to = trash / "files" / name;
  if (moveOnto(entry, to) != 0) {
    int e = errno;
    ::unlink((trash / "info" / (name + ".trashinfo")).c_str());
    if (e == EXDEV) {
      return base::Fail(base::Errorf("its trash %s is on another device, and a move there would be a copy",
                                     trash.string()));
    }
    return base::Fail(base::Error(errnoText(e)));
  }
  return {};
}

}  // namespace

base::Status MoveToTrash(const std::string& path, const TrashOptions& options) {
  std::error_code ec;
  fs::path entry = fs::absolute(path, ec).lexically_normal();
  if (ec || path.empty()) return base::Fail(base::Errorf("trash %s: not a path", path));
  if (!entry.has_filename()) entry = entry.parent_path();
  if (auto st = moveToTrash(entry, options); !st)
    return base::Fail(base::Errorf("trash %s: %v", entry.string(), st.error()));
  return {};
}

std::string PercentEncodedPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (std::isalnum(c) || (c != 0 && std::strchr("/-_.~", c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace tandrel::platform::trash
