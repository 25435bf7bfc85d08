// Unix-domain stream sockets with the pieces the capture service's pipe needs:
// per-connection deadlines on every read and write (poll), the peer's
// credentials (SO_PEERCRED), descriptor passing (SCM_RIGHTS), and a listener
// another thread can close while it waits.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform::unixsock {

inline const base::Error ErrTimeout = base::Sentinel("i/o timeout");
inline const base::Error ErrClosed = base::Sentinel("use of closed network connection");
inline const base::Error ErrEOF = base::Sentinel("EOF");

using Clock = std::chrono::steady_clock;

struct PeerCred {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

class Conn {
 public:
  explicit Conn(UniqueFd fd) : fd_(std::move(fd)) {}
  Conn(Conn&& o) noexcept : fd_(std::move(o.fd_)), deadline_(o.deadline_.load()) {}
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  int Fd() const { return fd_.Get(); }

  // Every later read and write fails with ErrTimeout once the time passes;
  // nullopt takes the limit away.
  base::Status SetDeadline(std::optional<Clock::time_point> when);

  // Up to out.size() bytes; 0 at the end of the stream.
  base::Result<size_t> Read(std::span<char> out);
  // Reads exactly one byte; ErrEOF when the stream ends first.
  base::Result<char> ReadByte();
  base::Status Write(std::string_view bytes);
  // Writes the bytes with one descriptor attached to the first of them.
  base::Status WriteWithFd(std::string_view bytes, int fd);
  // Reads up to out.size() bytes and the descriptor sent with them, if any.
  base::Result<std::pair<size_t, UniqueFd>> ReadWithFd(std::span<char> out);

  base::Result<PeerCred> Peer() const;

  // Ends both directions at once, waking a read or write in another thread;
  // the descriptor itself stays until the Conn is gone.
  void Shutdown();

 private:
  base::Status waitFor(short events);
  UniqueFd fd_;
  std::atomic<Clock::time_point> deadline_{Clock::time_point::max()};
};

class Listener {
 public:
  // Binds and listens at path, then sets the socket file's mode. An existing
  // file at path is an error ("listen unix PATH: address already in use").
  static base::Result<Listener> Listen(const std::string& path, mode_t mode);
  Listener(Listener&&) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Waits for one connection; ErrClosed once Close was called.
  base::Result<Conn> Accept();
  // Safe from any thread; removes the socket file when it is still ours.
  void Close();
  const std::string& Path() const { return path_; }

 private:
  Listener(UniqueFd fd, UniqueFd wake, std::string path, dev_t dev, ino_t ino);
  UniqueFd fd_;
  UniqueFd wake_;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::atomic<bool> closed_{false};
  // Held for the whole of Close, and so by the destructor: an owner woken
  // from Accept by another thread's Close may destroy the listener at once.
  std::mutex close_mu_;
};

// Connects to the socket at path within the context and the timeout ("dial
// unix PATH: REASON").
base::Result<Conn> Dial(const base::Context& ctx, const std::string& path, Clock::duration timeout);

}  // namespace tandrel::platform::unixsock
