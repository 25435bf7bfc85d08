// This program's side of the guardian: the program's bytes
// (TANDREL_GUARDIAN_FILE, built first), the in-memory file they run from,
// and the one guardian with the groups it was told of.
#include "platform/process/guardian.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/process/spawn.h"
#include "platform/process/unique_fd.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

extern "C" const unsigned char tandrel_guardian_image[];
extern "C" const unsigned char tandrel_guardian_image_end[];

asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl tandrel_guardian_image\n"
    "tandrel_guardian_image:\n"
    ".incbin \"" TANDREL_GUARDIAN_FILE "\"\n"
    ".globl tandrel_guardian_image_end\n"
    "tandrel_guardian_image_end:\n"
    ".popsection\n");

namespace tandrel::platform::detail {

namespace {

int makeImage() {
  // A kernel that restricts executable memory files honours MFD_EXEC; an
  // older one refuses the flag, and every memory file is executable there.
  int fd = ::memfd_create(kGuardianName, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create(kGuardianName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const unsigned char* at = tandrel_guardian_image;
  while (at < tandrel_guardian_image_end) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(tandrel_guardian_image_end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      errno = e;
      return -1;
    }
    at += n;
  }
  // Sealed, so nothing in this program can change what every group runs.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

struct Image {
  int fd;
  int error;
};

int guardianImage() {
  static const Image image = [] {
    const int fd = makeImage();
    return Image{fd, fd < 0 ? errno : 0};
  }();
  if (image.fd < 0) errno = image.error;
  return image.fd;
}

GuardianNote makeNote(char kind, std::string_view token, pid_t pgid, const GroupStart& since) {
  GuardianNote note;
  note.kind = kind;
  std::copy_n(token.begin(), std::min(token.size(), kTokenSize), note.token);
  note.pgid = static_cast<int32_t>(pgid);
  note.since = since;
  return note;
}

// The one guardian. Made on first use and never destroyed: at exit the
// kernel closes our end, which is the guardian's cue, whereas a destructor
// would kill it first.
class Guardian {
 public:
  static Guardian& Get() {
    static Guardian* guardian = new Guardian();
    return *guardian;
  }

  int Guard(std::string_view token, pid_t pgid, const GroupStart& since) {
    std::lock_guard lock(mu_);
    const GuardianNote note = makeNote(kNoteGuard, token, pgid, since);
    live_[std::string(token)] = note;
    if (in_ && send(note)) return 0;
    // None runs yet, or it died: a new one hears of every live group.
    if (const int e = startLocked(); e != 0) {
      live_.erase(std::string(token));
      return e;
    }
    for (const auto& [t, n] : live_) send(n);
    return 0;
  }

  void Release(std::string_view token) {
    std::lock_guard lock(mu_);
    if (live_.erase(std::string(token)) == 0 || !in_) return;
    send(makeNote(kNoteRelease, token, 0, {}));
  }

  pid_t Pid() {
    std::lock_guard lock(mu_);
    return child_ ? child_->Pid() : 0;
  }

 private:
  Guardian() = default;

  // A socket rather than a pipe: a note to a guardian that was killed is an
  // EPIPE error (MSG_NOSIGNAL), not a SIGPIPE that ends this program.
  bool send(const GuardianNote& note) {
    ssize_t n;
    do {
      n = ::send(in_.Get(), &note, sizeof note, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof note);
  }

  int startLocked() {
    in_.Reset();
    child_.reset();  // a dead guardian is reaped here
    const int image = guardianImage();
    if (image < 0) return errno;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    UniqueFd ours(ends[0]), theirs(ends[1]);
    SpawnSpec how;
    how.path = kGuardianName;
    how.argv = {kGuardianName};
    how.dir = "/";
    how.stdin_fd = theirs.Get();
    how.outlives_owner = true;
    how.exec_fd = image;
    auto child = Spawn(how);
    if (!child) {
      const auto* f = base::As<SpawnFailure>(child.error());
      return f != nullptr && f->code != 0 ? f->code : EIO;
    }
    child_ = *child;
    in_ = std::move(ours);
    return 0;
  }

  std::mutex mu_;
  std::shared_ptr<Child> child_;
  UniqueFd in_;  // the only end of the guardian's input outside it
  std::map<std::string, GuardianNote> live_;
};

}  // namespace

int GuardGroup(std::string_view token, pid_t pgid, const GroupStart& since) {
  return Guardian::Get().Guard(token, pgid, since);
}

void ReleaseGroup(std::string_view token) { Guardian::Get().Release(token); }

pid_t GuardianPid() { return Guardian::Get().Pid(); }

}  // namespace tandrel::platform::detail
