// Read and write loops on descriptors, with no stream library between.
#include "symbols/helper_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/json_codec.h"

namespace tandrel::symbols {

// Moves bytes between descriptors and callers. fdReader reads ahead into one buffer, and ReadLine,
// ReadFull and Discard all take from it, calling fill when it runs empty. Because they share that
// buffer, raw bytes can follow a line on the same descriptor without losing what was read ahead.
TANDREL_JSON_DEFINE(ServeRequest, (Path, "path"), (Size, "size"))
TANDREL_JSON_DEFINE(ServeResponse, (Outline, "outline", base::kOmitEmpty),
                    (Error, "error", base::kOmitEmpty))
TANDREL_JSON_DEFINE(ServeHello, (Ready, "ready"), (Parser, "parser", base::kOmitEmpty),
                    (Error, "error", base::kOmitEmpty))

base::Result<bool> fdReader::fill() {
  // Resetting the offsets loses nothing, as callers come here with begin_ equal to end_. At the
  // end of input or on an error the buffer stays empty.
  begin_ = end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) return base::Fail(base::ErrnoError(errno));
  }
}

base::Result<std::string> fdReader::ReadLine() {
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      const bool more = TRY(fill());
      if (!more) return base::Fail(line.empty() ? ErrEOF : ErrUnexpectedEOF);
    }
    const char* from = buf_.data() + begin_;
    const void* nl = std::memchr(from, '\n', end_ - begin_);
    if (nl != nullptr) {
      const size_t take = static_cast<size_t>(static_cast<const char*>(nl) - from) + 1;
      line.append(from, take);
      begin_ += take;
      return line;
    }
    // Without a line feed the rest of the buffer is kept and marked taken, so a line may be longer
    // than the buffer.
    line.append(from, end_ - begin_);
    begin_ = end_;
  }
}

base::Status fdReader::ReadFull(char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (begin_ == end_) {
      const bool more = TRY(fill());
      if (!more) return base::Fail(got == 0 ? ErrEOF : ErrUnexpectedEOF);
    }
    const size_t take = std::min(n - got, end_ - begin_);
    std::memcpy(out + got, buf_.data() + begin_, take);
    begin_ += take;
    got += take;
  }
  return base::Ok();
}

base::Status fdReader::Discard(int64_t n) {
  bool any = false;
  while (n > 0) {
    if (begin_ == end_) {
      const bool more = TRY(fill());
      // ErrEOF means that no byte was dropped yet. An n of zero or less returns Ok without
      // reading.
      if (!more) return base::Fail(any ? ErrUnexpectedEOF : ErrEOF);
    }
    const size_t take = std::min(static_cast<size_t>(n), end_ - begin_);
    begin_ += take;
    n -= static_cast<int64_t>(take);
    any = true;
  }
  return base::Ok();
}

base::Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError(errno));
    }
    // A write may take part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace tandrel::symbols
