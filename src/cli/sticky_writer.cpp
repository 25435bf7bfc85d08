// Writes to the process's streams and the first-failure rule.
#include "cli/sticky_writer.h"

#include <unistd.h>

#include <cerrno>

namespace tandrel::cli {

base::Result<size_t> FdStream::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::Errorf("write: %w", base::ErrnoError(errno)));
    // A zero return ends the loop instead of spinning. The count so far goes back as a success, so
    // 3 bytes of 10 answers 3, which stickyWriter then turns into ErrShortWrite.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

base::Result<size_t> stickyWriter::Write(std::string_view bytes) {
  if (err_) return base::Fail(*err_);
  auto n = w_->Write(bytes);
  if (!n) {
    // Kept before returning, so later calls fail here without touching w_.
    err_ = n.error();
    return n;
  }
  if (*n < bytes.size()) {
    err_ = ErrShortWrite;
    return base::Fail(*err_);
  }
  return n;
}

}  // namespace tandrel::cli
