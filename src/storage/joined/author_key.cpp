/*
 * Copies a 32-byte key from its older place to the new one through a temporary file and a hard
 * link, so a key already at the new place wins. MigrateAuthorKey decides whether there is anything
 * to copy and checks the older file, then hands its bytes to InstallAuthorKeyBytes, which does the
 * writing. Nothing is remembered between calls: what is on disk decides, so a call after a success
 * returns false.
 */
#include "storage/joined/author_key.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/root.h"

namespace tandrel::storage::joined {

namespace {
constexpr size_t kKeySize = 32;
}

base::Status InstallAuthorKeyBytes(std::string_view folder, std::string_view path,
                                   std::span<const uint8_t> bytes) {
  // The temporary file and path must be on one file system, as a hard link cannot cross to
  // another.
  std::string tmpl = paths::Join(folder, ".author-key-XXXXXX");
  const int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0) return base::Fail(base::PathErrno("create", tmpl, errno));
  std::optional<base::Error> failed;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as EIO; retrying it could loop forever.
    if (n <= 0) {
      failed = base::PathErrno("write", tmpl, n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const base::Error closing = base::PathErrno("close", tmpl, errno);
    failed = failed ? base::Join({*failed, closing}) : closing;
  }
  base::Status out = base::Ok();
  if (failed) {
    out = base::Fail(*failed);
  } else if (::link(tmpl.c_str(), std::string(path).c_str()) != 0) {
    out = base::Fail(base::PathErrno("link", path, errno));
  }
  ::unlink(tmpl.c_str());
  return out;
}

base::Result<bool> MigrateAuthorKey(std::string_view data_dir) {
  if (data_dir.empty()) return false;
  const std::string key = paths::Join(data_dir, "author.key");
  struct stat st {};
  // lstat does not follow links, so even a dangling link at author.key counts as present.
  if (::lstat(key.c_str(), &st) == 0) return false;
  if (errno != ENOENT) return base::Fail(base::PathErrno("stat", key, errno));
  const std::string older = paths::Join(data_dir, "joined", ".author-key");
  auto file = platform::OpenRegularFile(older, false);
  if (!file) {
    if (base::Is(file.error(), base::ErrNotExist)) return false;
    return base::Fail(file.error());
  }
  // One byte more than a key is asked for, so a longer file shows as 33 bytes and fails the check.
  auto read = paths::ReadUpTo(file->fd.Get(), kKeySize + 1);
  if (!read) return base::Fail(read.error());
  if (read->bytes.size() != kKeySize) {
    return base::Fail(base::Errorf("invalid author key in %s", older));
  }
  if (::mkdir(std::string(data_dir).c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(base::PathErrno("mkdir", data_dir, errno));
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read->bytes.data()),
                                       read->bytes.size());
  // An author.key that appeared since the lstat is kept and is no error.
  if (auto st2 = InstallAuthorKeyBytes(data_dir, key, bytes);
      !st2 && !base::Is(st2.error(), base::ErrExist)) {
    return base::Fail(st2.error());
  }
  return true;
}

}  // namespace tandrel::storage::joined
