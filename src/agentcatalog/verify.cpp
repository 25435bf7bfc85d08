// Agent::Verify and the two steps it shares with the installer.
#include "agentcatalog/verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "agentcatalog/own.h"
#include "base/format.h"
#include "base/sha256.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::agentcatalog {

namespace {

// Fails with the system's reason when an element is missing. The result has no links left in it,
// which the Within comparison in resolveInside needs.
base::Result<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return base::Fail(base::PathErrno("realpath", path, errno));
  return std::string(buf);
}

}  // namespace

// Checks twice. The spelling comes first and rejects "../outside" or "/etc/passwd" without
// touching the disk; the real path then catches a link in the folder that points out of it.
base::Result<std::string> resolveInside(std::string_view folder, std::string_view path) {
  const std::string rel = paths::Clean(slashPath(path));
  if (!paths::IsLocal(rel)) {
    return base::Fail(base::Errorf("the program %q is outside its folder", clean(path)));
  }
  // The failures name the program by its place in the folder: an install's
  // folder is a staging one, deleted by the time anyone reads the words.
  const std::string real_folder = TRY(realPath(std::string(folder)));
  char buf[PATH_MAX];
  if (::realpath(paths::Join(real_folder, rel).c_str(), buf) == nullptr) {
    // Saved first, because the calls that build the message could change errno.
    const int code = errno;
    return base::Fail(base::Errorf("there is no program %q: %w", clean(path), base::ErrnoError(code)));
  }
  const std::string real(buf);
  // Both sides are real paths. Compared with the folder as given, a program would seem to be
  // outside whenever the folder itself is reached through a link.
  if (!paths::Within(real_folder, real)) {
    return base::Fail(base::Errorf("the program %q leads outside its folder", clean(path)));
  }
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) {
    const int code = errno;
    return base::Fail(base::Errorf("look at the program %q: %w", clean(path), base::ErrnoError(code)));
  }
  // Folders, pipes and devices are refused here, so hashFile isn't handed one.
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("the program %q isn't a file", clean(path)));
  return real;
}

// Reads up to 256 KiB at a time, so memory use doesn't grow with the program. A failed read or
// close withholds the hash.
base::Result<std::string> hashFile(std::string_view path) {
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", p, errno));
  base::Sha256 sum;
  std::array<char, 256 * 1024> buf;
  // Starts as success; the close step uses that to tell a lone close error from a second one,
  // which it joins to the first.
  base::Status failed;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal broke in before any data was read, so the hash so far still holds and the read is
      // tried again.
      if (errno == EINTR) continue;
      failed = base::Fail(base::PathErrno("read", p, errno));
      break;
    }
    if (n == 0) break;
    sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  if (::close(fd) != 0) {
    auto close_err = base::PathErrno("close", p, errno);
    failed = failed ? base::Fail(close_err) : base::Fail(base::Join({failed.error(), close_err}));
  }
  if (!failed) return base::Fail(failed.error());
  return sum.HexSum();
}

// Resolves the program, hashes it and compares, in that order, so only a regular file inside the
// folder is hashed. Each failure becomes a sentence for the user, and the technical cause is
// dropped.
base::Status Agent::Verify() const {
  // An agent with no installed program has no stored hash to compare, so it passes.
  if (!Executable) return base::Ok();
  auto program = resolveInside(Executable->Folder, Executable->Cmd);
  if (!program) {
    return base::Fail(base::Errorf(
        "%s's program can't be found in its folder, so it wasn't started. Remove it in Settings and add it again.",
        Name));
  }
  auto hash = hashFile(*program);
  if (!hash) {
    return base::Fail(base::Errorf(
        "%s's program can't be read, so it wasn't started. Remove it in Settings and add it again.", Name));
  }
  // An exact text comparison, so the stored hash must be in the lower-case form hashFile gives.
  if (*hash != Executable->SHA256) {
    return base::Fail(base::Errorf(
        "%s's program has changed since Tandrel installed it, so it wasn't started. Remove it in Settings "
        "and add it again.",
        Name));
  }
  return base::Ok();
}

}  // namespace tandrel::agentcatalog
