// Unix-domain sockets over poll: a descriptor is non-blocking and every wait
// is a poll bounded by the connection's deadline.
#include "platform/unixsock/unixsock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/format.h"

namespace tandrel::platform::unixsock {
namespace {

base::Error sysErr(std::string_view op, int code) {
  return base::Errorf("%s: %w", op, base::ErrnoError(code));
}

// The zeroed struct supplies the closing NUL, so with Linux's 108-byte sun_path a path of 107
// bytes fits and one of 108 gives EINVAL. An empty path is refused because a leading NUL would
// mean an abstract address with no file.
base::Result<sockaddr_un> address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return std::unexpected(base::ErrnoError(EINVAL));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

// Rounds up, so 0.4 ms left waits 1 ms instead of 0, which would make waitFor spin until the
// deadline. The cap keeps the count inside an int; if it wakes the poll early, waitFor just polls
// again.
int pollMillis(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

base::Status Conn::SetDeadline(std::optional<Clock::time_point> when) {
  if (!fd_) return std::unexpected(ErrClosed);
  // A poll already under way keeps the timeout it was given; waitFor loads the new value on its
  // next turn.
  deadline_.store(when.value_or(Clock::time_point::max()));
  return base::Ok();
}

base::Status Conn::waitFor(short events) {
  for (;;) {
    Clock::time_point deadline = deadline_.load();
    // Checked ahead of the poll, so a deadline that has passed fails even when data is ready. A
    // poll that times out returns 0 and comes back here for ErrTimeout.
    if (deadline != Clock::time_point::max() && Clock::now() >= deadline) {
      return std::unexpected(ErrTimeout);
    }
    pollfd p{fd_.Get(), events, 0};
    int n = ::poll(&p, 1, pollMillis(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sysErr("poll", errno));
    if (n > 0) return base::Ok();
  }
}

base::Result<size_t> Conn::Read(std::span<char> out) {
  auto r = TRY(ReadWithFd(out));
  return r.first;
}

base::Result<std::pair<size_t, UniqueFd>> Conn::ReadWithFd(std::span<char> out) {
  for (;;) {
    TRY_STATUS(waitFor(POLLIN));
    iovec iov{out.data(), out.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // If another reader took the data after the poll, MSG_DONTWAIT gives EAGAIN and the loop waits
    // again under the deadline instead of blocking here. MSG_CMSG_CLOEXEC marks a received
    // descriptor on arrival, leaving no gap in which a fork and exec could inherit it.
    ssize_t n = ::recvmsg(fd_.Get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return std::unexpected(sysErr("read", errno));
    UniqueFd passed;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        passed.Reset(fd);
      }
    }
    return std::pair{static_cast<size_t>(n), std::move(passed)};
  }
}

base::Result<char> Conn::ReadByte() {
  char b = 0;
  size_t n = TRY(Read(std::span<char>(&b, 1)));
  if (n == 0) return std::unexpected(ErrEOF);
  return b;
}

base::Status Conn::Write(std::string_view bytes) { return WriteWithFd(bytes, -1); }

// fd is borrowed: the receiver gets its own reference, so the caller may close its copy after the
// return. A send may take part of the bytes: if "offer\n" leaves as "off" first, the descriptor
// travels with that piece and "er\n" follows without it.
base::Status Conn::WriteWithFd(std::string_view bytes, int fd) {
  bool attach = fd >= 0;
  while (!bytes.empty() || attach) {
    TRY_STATUS(waitFor(POLLOUT));
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (attach) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n = ::sendmsg(fd_.Get(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return std::unexpected(sysErr("write", errno));
    attach = false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Result<PeerCred> Conn::Peer() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel recorded these when the connection was made, so a peer that changes its uid later
  // still shows the earlier one.
  if (::getsockopt(fd_.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::unexpected(sysErr("getsockopt SO_PEERCRED", errno));
  }
  return PeerCred{cred.pid, cred.uid, cred.gid};
}

void Conn::Shutdown() {
  // Closing instead would free the number for reuse while another thread may still be polling it.
  if (fd_) ::shutdown(fd_.Get(), SHUT_RDWR);
}

Listener::Listener(UniqueFd fd, UniqueFd wake, std::string path, dev_t dev, ino_t ino)
    : fd_(std::move(fd)), wake_(std::move(wake)), path_(std::move(path)), dev_(dev), ino_(ino) {}

// The source is left without wake_, so its Close returns at once and leaves the socket file to the
// new owner. The mutex is a fresh one, so no other thread may be using the source during the move.
Listener::Listener(Listener&& o) noexcept
    : fd_(std::move(o.fd_)),
      wake_(std::move(o.wake_)),
      path_(std::move(o.path_)),
      dev_(o.dev_),
      ino_(o.ino_),
      closed_(o.closed_.load()) {}

Listener::~Listener() { Close(); }

base::Result<Listener> Listener::Listen(const std::string& path, mode_t mode) {
  auto fail = [&](int code) {
    return std::unexpected(base::Errorf("listen unix %s: %w", path, base::ErrnoError(code)));
  };
  auto addr = address(path);
  if (!addr) return fail(EINVAL);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail(errno);
  // A failed bind must not unlink: the file at path may be another server's.
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return fail(errno);
  struct stat st{};
  // The mode is set before listen, so no client can connect while the file still has the mode the
  // umask gave it. lstat records the file's identity for Close.
  if (::chmod(path.c_str(), mode) != 0 || ::lstat(path.c_str(), &st) != 0 ||
      ::listen(fd.Get(), SOMAXCONN) != 0) {
    // Saved first, since unlink may overwrite errno.
    int code = errno;
    ::unlink(path.c_str());
    return fail(code);
  }
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    int code = errno;
    ::unlink(path.c_str());
    return fail(code);
  }
  return Listener(std::move(fd), std::move(wake), path, st.st_dev, st.st_ino);
}

base::Result<Conn> Listener::Accept() {
  for (;;) {
    if (closed_.load()) return std::unexpected(ErrClosed);
    pollfd p[2] = {{fd_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sysErr("poll", errno));
    // The wake count is not read back, so wake_ stays readable and ends each Accept that is
    // waiting.
    if (closed_.load() || (p[1].revents & POLLIN)) return std::unexpected(ErrClosed);
    int c = ::accept4(fd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0 && (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)) continue;
    if (c < 0) return std::unexpected(sysErr("accept", errno));
    return Conn(UniqueFd(c));
  }
}

void Listener::Close() {
  // A second caller waits here until the first has finished. closed_ is set before the wake write,
  // so a woken Accept finds it set; a moved-from listener has no wake_ and leaves at once.
  std::lock_guard lock(close_mu_);
  if (!wake_ || closed_.exchange(true)) return;
  uint64_t one = 1;
  (void)!::write(wake_.Get(), &one, sizeof one);
  // Only the file this listener made is removed: another server may have
  // replaced it since.
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

base::Result<Conn> Dial(const base::Context& ctx, const std::string& path, Clock::duration timeout) {
  auto fail = [&](base::Error cause) {
    return std::unexpected(base::Errorf("dial unix %s: %w", path, cause));
  };
  auto addr = address(path);
  if (!addr) return fail(addr.error());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail(base::ErrnoError(errno));
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // With a 25 ms timeout and a backlog that stays full, tries fall at about 0, 10, 20 and 30 ms
    // and the last gives ErrTimeout; even a zero timeout gets one try.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    // A full backlog answers EAGAIN at once; the wait is ours.
    if (errno != EAGAIN && errno != EINTR) return fail(base::ErrnoError(errno));
    if (auto e = ctx.Err(); !e) return fail(e.error());
    if (Clock::now() >= deadline) return fail(ErrTimeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Conn(std::move(fd));
}

}  // namespace tandrel::platform::unixsock
