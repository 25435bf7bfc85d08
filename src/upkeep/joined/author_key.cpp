/*
 * Keeps one 32-byte author key per folder and derives a token for each server and room from it.
 * authorToken settles where the key lies, moves an older one there through MigrateAuthorKey, makes
 * one if none exists, and computes the HMAC. Both ways of placing a key go through
 * InstallAuthorKeyBytes, whose hard link lets the first process win. The processes share no lock,
 * so a loser must read the file again and use the winner's key.
 */
#include "upkeep/joined/author_key.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "base/random.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/root.h"

namespace tandrel::upkeep::joined {

namespace {
// Reads ask for one byte more than this, so a longer file shows up as 33 bytes and is refused
// instead of being cut to a valid length.
constexpr size_t kKeySize = 32;

// Makes path and its missing parents with mode 0700.
base::Status makePrivateDirs(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) == 0) return base::Ok();
  const std::string parent = paths::Dir(path);
  // Parents come first. The comparison ends the recursion where a path is its own parent, as at
  // the root.
  if (parent != path) TRY_STATUS(makePrivateDirs(parent));
  // EEXIST means that another process made the folder since the stat, which is just as good.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(base::PathErrno("mkdir", path, errno));
  }
  return base::Ok();
}
}  // namespace

// The bytes go to a temporary file first and reach path by link, which fails when path exists,
// where rename would replace it. The folder must be on the same file system as path, since hard
// links cannot cross.
base::Status InstallAuthorKeyBytes(std::string_view folder, std::string_view path,
                                   std::span<const uint8_t> bytes) {
  std::string tmpl = paths::Join(folder, ".author-key-XXXXXX");
  const int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0) return base::Fail(base::PathErrno("create", tmpl, errno));
  std::optional<base::Error> failed;
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from done. A result of zero is
    // treated as EIO, or the loop might never end.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = base::PathErrno("write", tmpl, n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Closing can report a write that failed late, so it is checked before the file is linked.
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
  // lstat also finds a link whose target is missing, so whatever stands at author.key stops the
  // move.
  if (::lstat(key.c_str(), &st) == 0) return false;
  if (errno != ENOENT) return base::Fail(base::PathErrno("stat", key, errno));
  const std::string older = paths::Join(data_dir, "joined", ".author-key");
  auto file = platform::OpenRegularFile(older, false);
  if (!file) {
    if (base::Is(file.error(), base::ErrNotExist)) return false;
    return base::Fail(file.error());
  }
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
  // ErrExist means that another process placed a key in the meantime; that key stays.
  if (auto st2 = InstallAuthorKeyBytes(data_dir, key, bytes);
      !st2 && !base::Is(st2.error(), base::ErrExist)) {
    return base::Fail(st2.error());
  }
  return true;
}

base::Result<std::vector<uint8_t>> authorToken(std::string_view key_dir, std::string_view joined_dir,
                                               const rooms::links::Invite& invite) {
  // 1. Where the key is.
  std::string key_path;
  if (!key_dir.empty()) {
    TRY(MigrateAuthorKey(key_dir));
    key_path = paths::Join(key_dir, "author.key");
  } else {
    key_path = paths::Join(joined_dir, ".author-key");
  }
  // 2.
  const std::string folder = paths::Dir(key_path);
  TRY_STATUS(makePrivateDirs(folder));
  // 3-4. Read it, making it first when there is none; another process may
  // link its key between our read and our link, and then its key is the one.
  auto read = paths::ReadRegularFileUpTo(key_path, kKeySize + 1);
  if (!read && base::Is(read.error(), base::ErrNotExist)) {
    std::vector<uint8_t> fresh(kKeySize);
    base::RandomBytes(fresh);
    if (auto st = InstallAuthorKeyBytes(folder, key_path, fresh);
        !st && !base::Is(st.error(), base::ErrExist)) {
      return base::Fail(st.error());
    }
    // Read from disk even after a successful link, so winner and loser go on with the same bytes.
    read = paths::ReadRegularFileUpTo(key_path, kKeySize + 1);
  }
  if (!read) return base::Fail(read.error());
  // 5.
  if (read->bytes.size() != kKeySize) {
    return base::Fail(base::Errorf("invalid author key in %s", key_path));
  }
  // 6.
  const std::string message = invite.Fingerprint + "/" + invite.Room;
  std::vector<uint8_t> token(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (::HMAC(EVP_sha256(), read->bytes.data(), static_cast<int>(read->bytes.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), token.data(),
             &size) == nullptr) {
    return base::Fail(base::Error("author token: HMAC-SHA256 failed"));
  }
  // The buffer has room for the largest digest; SHA-256 fills 32 bytes of it.
  token.resize(size);
  return token;
}

}  // namespace tandrel::upkeep::joined
