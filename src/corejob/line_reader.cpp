// The growing-file line reader.
#include "corejob/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace tandrel::corejob {

const base::Error ErrLineOverLimit =
    base::Sentinel(base::Sprintf("a line is over the limit of %d MB", kMaxLine >> 20));

LineReader::LineReader(int fd, size_t first_buffer)
    : fd_(fd), buf_(new char[first_buffer]), cap_(first_buffer) {}

LineReader::Next LineReader::next() {
  for (;;) {
    if (const void* nl = std::memchr(buf_.get() + scanned_, '\n', end_ - scanned_)) {
      const size_t p = static_cast<const char*>(nl) - buf_.get();
      const std::string_view line(buf_.get() + start_, p - start_);
      start_ = scanned_ = p + 1;
      if (skip_) {
        skip_ = false;
        continue;
      }
      return Next{line, ++line_, true, std::nullopt};
    }
    scanned_ = end_;
    if (skip_) {
      start_ = end_ = scanned_ = 0;
    } else if (end_ - start_ > kMaxLine) {
      skip_ = true;
      start_ = end_ = scanned_ = 0;
      return Next{{}, ++line_, false, ErrLineOverLimit};
    }
    auto n = fill();
    if (!n) return Next{{}, line_, false, n.error()};
    if (*n == 0) return Next{{}, line_, false, std::nullopt};
  }
}

base::Result<size_t> LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    end_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  if (end_ == cap_ && cap_ < kMaxLineBuffer) {
    const size_t bigger = std::min(cap_ * 2, kMaxLineBuffer);
    std::unique_ptr<char[]> grown(new char[bigger]);
    std::memcpy(grown.get(), buf_.get(), end_);
    buf_ = std::move(grown);
    cap_ = bigger;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.get() + end_, cap_ - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::ErrnoError(errno));
    end_ += static_cast<size_t>(n);
    read_ += n;
    return static_cast<size_t>(n);
  }
}

std::optional<base::Error> LineReader::overLimit() const {
  if (read_ > kMaxTraceBytes) {
    return base::Errorf("it is over the limit of %d MB", kMaxTraceBytes >> 20);
  }
  if (line_ > kMaxTraceLines) {
    return base::Errorf("it is over the limit of %d records", kMaxTraceLines);
  }
  return std::nullopt;
}

}  // namespace tandrel::corejob
