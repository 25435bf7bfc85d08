// The trace writer: encode outside the lock, check the order and write the
// whole line inside it.
#include "trace/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "trace/errors.h"
#include "trace/parse.h"

namespace tandrel::trace {

Writer::Writer(int fd, bool started, std::string path)
    : fd_(fd), path_(std::move(path)), order_(started) {}

Writer::~Writer() {
  // Close leaves -1 behind, so a descriptor is closed once. A close error is dropped here; a
  // caller who needs it calls Close first.
  if (fd_ >= 0) ::close(fd_);
}

template <class T>
base::Status Writer::writeRecord(T& r, std::string_view type, std::string_view end_status) {
  r.Type = type;
  std::string line = TRY(base::ToJson(r));
  // Measured before the newline is added, so a line of exactly kMaxLineBytes passes.
  if (line.size() > kMaxLineBytes) {
    return base::Fail(base::Errorf("trace: %s record: %w", type, ErrLineTooLong));
  }
  line += '\n';
  std::lock_guard lock(mu_);
  if (fd_ < 0) return base::Fail(base::PathErrno("write", path_, EBADF));
  // Admitting under the same lock as the write makes the order checked the order in the file.
  TRY_STATUS(order_.Admit(type, end_status));
  // write may take only part of the line; the loop goes on from `done`, and the held lock keeps
  // other records out of the gap.
  for (size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("write", path_, errno));
    }
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

base::Status Writer::Write(Meta& r) {
  if (r.Schema.empty()) r.Schema = kSchema;
  return writeRecord(r, kTypeMeta);
}
base::Status Writer::Write(Journey& r) { return writeRecord(r, kTypeJourney); }
base::Status Writer::Write(Step& r) { return writeRecord(r, kTypeStep); }
base::Status Writer::Write(Attribution& r) { return writeRecord(r, kTypeAttribution); }
base::Status Writer::Write(End& r) { return writeRecord(r, kTypeEnd, r.Status); }

base::Status Writer::Close() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return base::Ok();
  // fd_ is cleared before closing, so a failed close is not tried again on a number the system may
  // have reused.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return base::Fail(base::PathErrno("close", path_, errno));
  return base::Ok();
}

base::Result<std::unique_ptr<Writer>> Create(std::string_view path) {
  std::string p(path);
  // Non-blocking first, so a FIFO put in the file's place is refused rather than waited on.
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return base::Fail(base::PathErrno("open", p, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // ::close may overwrite errno, so it is saved first.
    int e = errno;
    ::close(fd);
    return base::Fail(base::PathErrno("stat", p, e));
  }
  // A FIFO that has a reader opens without error, so the type is checked on the open descriptor.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail(base::Errorf("trace: %s: %w", p, ErrNotPlainFile));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // An existing but empty file counts as not started and still needs its meta record.
  return std::make_unique<Writer>(fd, st.st_size > 0, std::move(p));
}

}  // namespace tandrel::trace
