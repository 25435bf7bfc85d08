// The installer is written to a temporary file and hashed as it arrives; it
// is renamed into place only once its size and signature hold.
#include "updater/download.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/random.h"
#include "paths/paths.h"
#include "updater/feed.h"
#include "updater/http.h"

namespace tandrel::updater {
namespace {

// Works on views only: the result points into the caller's text, so it is valid no longer than
// that text. Input made up wholly of white space comes back empty.
std::string_view trimSpace(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

// Recurses towards the root until it meets a directory that exists, then creates the missing
// levels on the way back. The first three names end the recursion. Because stat follows links, a
// link to a directory counts as one.
base::Status mkdirAll(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir == ".") return base::Ok();
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", dir, ENOTDIR));
  }
  TRY_STATUS(mkdirAll(paths::Dir(dir)));
  // EEXIST is let through because another process may create the same directory between the stat
  // above and this call.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return base::Fail(base::PathErrno("mkdir", dir, errno));
  return base::Ok();
}

std::string randomPart() { return base::RandomHex(5); }

}  // namespace

// Turns the hex text back into bytes, two digits each: "3f" gives 3 * 16 + 15 = 63. The digit
// conversion holds for lower-case hex only.
std::vector<uint8_t> SumBytes(const base::Sha256& sha) {
  std::string hex = sha.HexSum();
  std::vector<uint8_t> out(hex.size() / 2);
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(v(hex[2 * i]) * 16 + v(hex[2 * i + 1]));
  return out;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  // The JSON codec's reader of bytes is Go's standard Base64 with padding.
  std::vector<uint8_t> out;
  if (!base::ReadJson(base::JsonValue(std::string(text)), out)) return std::nullopt;
  return out;
}

base::Result<std::vector<uint8_t>> ParsePublicKey(std::string_view text) {
  auto key = DecodeBase64(trimSpace(text));
  // A 32-byte key is 44 Base64 characters, the last of them "=". The length is checked here so
  // that a text that decodes well but is no key fails early.
  if (!key || key->size() != 32) return base::Fail(base::Error("invalid update public key"));
  return *key;
}

// The signed message is the digest itself, not the file. Every failure, from bad Base64 to an
// OpenSSL error, gives the same ErrNotSigned.
base::Status VerifyDigest(std::span<const uint8_t> key, std::span<const uint8_t> digest, std::string_view signature) {
  auto sig = DecodeBase64(trimSpace(signature));
  if (!sig || key.size() != 32) return base::Fail(ErrNotSigned);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return base::Fail(ErrNotSigned);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest type is passed and the one-shot EVP_DigestVerify is
  // used. Only a result of 1 is a match; errors may be zero or negative.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestVerify(md.get(), sig->data(), sig->size(), digest.data(), digest.size()) != 1) {
    return base::Fail(ErrNotSigned);
  }
  return base::Ok();
}

void countingReader::Read(size_t n) {
  if (n == 0 || !progress) return;
  done += static_cast<int64_t>(n);
  auto now = std::chrono::steady_clock::now();
  // Steady-clock readings exactly 50,000,000 ns apart already pass this test. A lastSent still at
  // its default value means nothing was reported yet, which lets the first piece through.
  if (done >= total || now - lastSent > std::chrono::nanoseconds(49999999) ||
      lastSent == std::chrono::steady_clock::time_point{}) {
    lastSent = now;
    // A download may read one byte past the expected size, so the count is capped: with a total of
    // 10 and 11 bytes read, 10 of 10 is reported.
    progress(std::min(done, total), total);
  }
}

namespace {

constexpr std::string_view kPartPrefix = ".tandrel-update-";
constexpr std::string_view kPartSuffix = ".tmp";

// Deletes the temporary files of downloads that died (killed, or the machine
// went down): a live download holds a lock on its file, a dead one's lock went
// with its process. Best effort: a file that can't go stays for the next time.
void removeDeadParts(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* ent = ::readdir(d)) {
    const std::string_view name = ent->d_name;
    if (!name.starts_with(kPartPrefix) || !name.ends_with(kPartSuffix)) continue;
    const std::string path = paths::Join(dir, name);
    // O_NONBLOCK keeps a FIFO with a matching name from hanging the sweep, and O_NOFOLLOW skips
    // links. Read access is enough to take the lock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// Whether fd, just made at path, is locked and still the file at path (a
// sweep of dead parts could have taken it before the lock).
bool lockedInPlace(int fd, const std::string& path) {
  // If a sweep unlinked the file first, this lock still succeeds on the nameless file, so the
  // device and inode are compared with whatever the path names now.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct stat at {}, held {};
  return ::lstat(path.c_str(), &at) == 0 && ::fstat(fd, &held) == 0 && at.st_dev == held.st_dev &&
         at.st_ino == held.st_ino;
}

}  // namespace

base::Status DownloadVerified(const base::Context& ctx, const Client* client, std::string_view url, int64_t size,
                              std::string_view signature, const Progress& progress,
                              std::span<const uint8_t> key, std::string_view destination) {
  // These three checks come before mkdirAll, so a refused call leaves nothing on disk.
  TRY_STATUS(ValidateURL(url));
  if (size <= 0 || size > kInstallerLimit) return base::Fail(base::Errorf("invalid update size %d", size));
  if (key.size() != 32) return base::Fail(base::Error("missing update verification key"));
  std::string dest(destination);
  std::string dir = paths::Dir(dest);
  TRY_STATUS(mkdirAll(dir));
  removeDeadParts(dir);

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = paths::Join(dir, std::string(kPartPrefix) + randomPart() + std::string(kPartSuffix));
    // O_EXCL makes sure the file is new, never an existing file or link. A name already taken, or
    // a file lost to a sweep, leads to another attempt with a new name; other open errors end the
    // download.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return base::Fail(base::PathErrno("open", tmp, errno));
    // The lock marks the file live for other downloads' sweeps.
    if (fd >= 0 && !lockedInPlace(fd, tmp)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return base::Fail(base::PathErrno("open", tmp, EEXIST));
  bool renamed = false;
  // Declared only once the file is open, and holding references, so it sees the final values of fd
  // and renamed on every return below.
  struct Cleanup {
    int& fd;
    const std::string& tmp;
    bool& renamed;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!renamed) ::unlink(tmp.c_str());
    }
  } cleanup{fd, tmp, renamed};

  base::Sha256 sha;
  countingReader counter{0, size, {}, progress};
  int64_t copied = 0;
  std::optional<base::Error> copy_err;
  auto got = Get(ctx, client, url, [&](std::string_view piece) -> base::Status {
    // Read no more than one byte past the announced size.
    bool cut = false;
    // With size 10 and 8 bytes copied, a piece of 5 is cut to 3. The total of 11 then shows that
    // the body was too long.
    if (copied + static_cast<int64_t>(piece.size()) > size + 1) {
      piece = piece.substr(0, static_cast<size_t>(size + 1 - copied));
      cut = true;
    }
    counter.Read(piece.size());
    sha.Update(piece);
    // write may take only part of the piece, so the loop goes on from where it stopped.
    for (size_t off = 0; off < piece.size();) {
      ssize_t w = ::write(fd, piece.data() + off, piece.size() - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        copy_err = base::PathErrno("write", tmp, errno);
        return base::Fail(*copy_err);
      }
      off += static_cast<size_t>(w);
    }
    copied += static_cast<int64_t>(piece.size());
    return cut ? base::Fail(ErrStopBody) : base::Ok();
  });
  if (!got) return base::Fail(base::Errorf("downloading update: %w", got.error()));
  // Checked before the byte count, so an error page is reported by its status and not as a wrong
  // size.
  if (got->Code != 200) return base::Fail(base::Errorf("downloading update: server returned %s", got->Status));
  int closing = ::close(fd);
  int close_errno = errno;
  // Keeps Cleanup from closing a descriptor number that may already belong to another file.
  fd = -1;
  if (closing != 0) return base::Fail(base::Errorf("saving update: %w", base::PathErrno("close", tmp, close_errno)));
  if (copied != size) return base::Fail(base::Errorf("downloaded %d bytes, expected %d", copied, size));
  TRY_STATUS(VerifyDigest(key, SumBytes(sha), signature));
  // Both names are in one directory, so the rename replaces any older file at dest in one step.
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    return base::Fail(base::Errorf("staging update: %w", base::PathErrno("rename", tmp, errno)));
  }
  renamed = true;
  return base::Ok();
}

}  // namespace tandrel::updater
