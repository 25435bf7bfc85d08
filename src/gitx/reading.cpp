// Buffered reading of git's output.
#include "gitx/reading.h"

#include <algorithm>
#include <cstring>

namespace tandrel::gitx {

base::Result<size_t> StringSource::Read(std::span<char> buf) {
  size_t n = std::min(buf.size(), data_.size() - pos_);
  std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

// An empty buffer would make fill() ask for 0 bytes and take the answer for the end of input, so
// the size is at least 1.
BufferedReader::BufferedReader(ByteSource& src, size_t size)
    : src_(src), buf_(size == 0 ? 1 : size) {}

base::Result<bool> BufferedReader::fill() {
  // Callers come here only with all buffered bytes consumed. A buffer full of unread bytes would
  // leave no room, and the read of 0 bytes would look like the end.
  if (r_ > 0) {
    std::memmove(buf_.data(), buf_.data() + r_, w_ - r_);
    w_ -= r_;
    r_ = 0;
  }
  size_t n = TRY(src_.Read(std::span<char>(buf_.data() + w_, buf_.size() - w_)));
  w_ += n;
  return n > 0;
}

base::Result<bool> BufferedReader::ReadLine(std::string& line, size_t max, bool* ended) {
  line.clear();
  if (ended) *ended = false;
  bool any = false;
  for (;;) {
    const char* start = buf_.data() + r_;
    size_t avail = w_ - r_;
    const void* nl = std::memchr(start, '\n', avail);
    size_t take = nl ? static_cast<const char*>(nl) - start : avail;
    // With max 3, "hello\n" gives "hel" while all 6 bytes are consumed.
    if (line.size() < max) line.append(start, std::min(take, max - line.size()));
    if (take > 0 || nl) any = true;
    if (nl) {
      r_ += take + 1;
      if (ended) *ended = true;
      return true;
    }
    r_ = w_ = 0;
    // A last line "ab" without a newline returns true with *ended false; the call after it returns
    // false.
    if (!TRY(fill())) return any;
  }
}

base::Status BufferedReader::ReadFull(char* dst, size_t n) {
  size_t have = std::min(n, w_ - r_);
  std::memcpy(dst, buf_.data() + r_, have);
  r_ += have;
  dst += have;
  n -= have;
  // What the buffer cannot hold goes straight from the source.
  while (n > 0) {
    // The buffer is empty by now, so bypassing it keeps the byte order. With 90000 bytes left and
    // a buffer of 65536 the read is direct; once fewer than 65536 remain, it goes through the
    // buffer.
    size_t got = n >= buf_.size() ? TRY(src_.Read(std::span<char>(dst, n)))
                                  : TRY(Read(std::span<char>(dst, n)));
    if (got == 0) return base::Fail(ErrUnexpectedEOF);
    dst += got;
    n -= got;
  }
  return base::Ok();
}

base::Status BufferedReader::Discard(size_t n) {
  for (;;) {
    size_t have = std::min(n, w_ - r_);
    r_ += have;
    n -= have;
    if (n == 0) return base::Ok();
    r_ = w_ = 0;
    if (!TRY(fill())) return base::Fail(ErrUnexpectedEOF);
  }
}

base::Result<char> BufferedReader::ReadByte() {
  if (r_ == w_ && !TRY(fill())) return base::Fail(ErrUnexpectedEOF);
  return buf_[r_++];
}

base::Result<size_t> BufferedReader::Read(std::span<char> buf) {
  if (buf.empty()) return size_t{0};
  if (r_ == w_) {
    r_ = w_ = 0;
    if (!TRY(fill())) return size_t{0};
  }
  size_t n = std::min(buf.size(), w_ - r_);
  std::memcpy(buf.data(), buf_.data() + r_, n);
  r_ += n;
  return n;
}

}  // namespace tandrel::gitx
