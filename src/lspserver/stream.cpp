// Descriptor streams: reads wait in poll beside an eventfd that Interrupt raises.
#include "lspserver/stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/format.h"

namespace tandrel::lspserver {

// Reads a descriptor so that another thread can break the wait, and writes byte runs out in full.
// Read sleeps in poll on the input and on an eventfd; Interrupt writes to that eventfd. Nothing
// ever drains it, so it stays readable and later reads fail at once too. Both descriptors passed
// in stay open, and only the eventfd is closed here.
FdInput::FdInput(int fd) : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FdInput::~FdInput() {
  if (wake_ >= 0) ::close(wake_);
}

base::Result<size_t> FdInput::Read(char* buf, size_t n) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = ::poll(fds, wake_ >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError(errno));
    }
    // Tested before the input, so an interrupt wins even when bytes are waiting.
    if (wake_ >= 0 && (fds[1].revents & POLLIN)) return base::Fail(ErrInterrupted);
    // Hang-ups and errors also set revents, so they fall through to read, which reports them as 0
    // or as an error.
    if (fds[0].revents == 0) continue;
    ssize_t got = ::read(fd_, buf, n);
    if (got < 0) {
      // Neither error ends the stream; the loop goes back to waiting in poll.
      if (errno == EINTR || errno == EAGAIN) continue;
      return base::Fail(base::ErrnoError(errno));
    }
    return static_cast<size_t>(got);
  }
}

void FdInput::Interrupt() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

base::Status FdOutput::Write(std::string_view bytes) {
  // A pipe may take only part of a frame, so the rest is sent again from where the last write
  // stopped.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::ErrnoError(errno));
    if (n == 0) return base::Fail(base::Error("short write"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace tandrel::lspserver
