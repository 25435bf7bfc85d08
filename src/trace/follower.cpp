// The growing-trace follower: reads of at most 256 KiB, each byte searched
// for a line feed once, lines handed out as views into the held bytes, and
// memory given back after a long line.
#include "trace/follower.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "trace/errors.h"

namespace tandrel::trace {
namespace {

// Keeps unread bytes in buf_ between start_ and len_; searched_ counts from start_ how many are
// known to hold no line feed. Next has takeLine find a line and then parses it, and takeLine calls
// readMore when no line feed is left. At the end of data a partial line stays held, so a later
// Next goes on from it, while Last parses it as the final line.
constexpr size_t kReadBytes = 256 << 10;
// A buffer above 1 MiB shrinks to 512 KiB once less than 256 KiB is unread, which still leaves
// room for a full read.
constexpr size_t kShrinkAbove = 1 << 20;
constexpr size_t kShrinkTo = 512 << 10;
constexpr size_t kShrinkWhenBelow = 256 << 10;

}  // namespace

Follower::Follower(FileHandle file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {}

void Follower::release() {
  if (cap_ > kShrinkAbove) {
    buf_.reset();
    cap_ = 0;
  }
}

void Follower::drop() {
  offset_ += static_cast<int64_t>(len_ - start_);
  release();
  len_ = start_ = searched_ = 0;
}

base::Status Follower::readMore() {
  // Moving the bytes invalidates views from takeLine, so a line must be parsed before the next
  // read. searched_ stays right because it counts from start_.
  if (start_ > 0) {
    size_t unread = len_ - start_;
    if (cap_ > kShrinkAbove && unread < kShrinkWhenBelow) {
      auto smaller = std::make_unique_for_overwrite<char[]>(kShrinkTo);
      std::memcpy(smaller.get(), buf_.get() + start_, unread);
      buf_ = std::move(smaller);
      cap_ = kShrinkTo;
    } else {
      std::memmove(buf_.get(), buf_.get() + start_, unread);
    }
    len_ = unread;
    start_ = 0;
  }
  if (cap_ - len_ < kReadBytes) {
    // The first call goes from 0 to 256 KiB; with 100 KiB held in 256 KiB, the capacity doubles to
    // 512 KiB.
    size_t cap = std::max(cap_ * 2, len_ + kReadBytes);
    auto bigger = std::make_unique_for_overwrite<char[]>(cap);
    if (len_ > 0) std::memcpy(bigger.get(), buf_.get(), len_);
    buf_ = std::move(bigger);
    cap_ = cap;
  }
  for (;;) {
    ssize_t n = ::read(file_.Fd(), buf_.get() + len_, kReadBytes);
    if (n > 0) {
      len_ += static_cast<size_t>(n);
      return base::Ok();
    }
    if (n == 0) return base::Fail(ErrEOF);
    if (errno != EINTR) return base::Fail(base::PathErrno("read", path_, errno));
  }
}

base::Result<std::string_view> Follower::takeLine() {
  for (;;) {
    const char* from = buf_.get() + start_ + searched_;
    size_t rest = len_ - start_ - searched_;
    const char* lf = rest ? static_cast<const char*>(std::memchr(from, '\n', rest)) : nullptr;
    if (lf) {
      size_t d = static_cast<size_t>(lf - (buf_.get() + start_));
      std::string_view line(buf_.get() + start_, d);
      start_ += d + 1;
      offset_ += static_cast<int64_t>(d + 1);
      searched_ = 0;
      if (skipping_) {
        skipping_ = false;  // the tail of a discarded line
        continue;
      }
      if (d > kMaxLineBytes) return base::Fail(parser_.OverLong());
      return line;
    }
    searched_ = len_ - start_;
    if (skipping_) {
      // Bytes of a discarded line are not kept, so the buffer does not grow while its line feed is
      // awaited.
      drop();
    } else if (len_ - start_ > kMaxLineBytes) {
      drop();
      // The error is returned once; with this flag set, later calls drop the rest of the line
      // silently.
      skipping_ = true;
      return base::Fail(parser_.OverLong());
    }
    TRY_STATUS(readMore());
  }
}

base::Result<Record> Follower::Next() {
  auto take = [this]() -> base::Result<Record> {
    base::Result<std::string_view> line = takeLine();
    if (!line) return base::Fail(line.error());
    return parser_.Parse(*line);
  };
  // One result for every way out, so the record is built where the caller gets it.
  base::Result<Record> r = take();
  while (r && r->Empty()) r = take();
  return r;
}

base::Result<Record> Follower::Last() {
  // Belongs after Next has returned ErrEOF: complete lines still unread would be parsed together
  // as one.
  std::string_view tail(buf_.get() + start_, len_ - start_);
  offset_ += static_cast<int64_t>(tail.size());
  bool was_skipping = skipping_;
  start_ = searched_ = 0;
  skipping_ = false;
  std::optional<base::Result<Record>> parsed;
  if (!was_skipping && !tail.empty()) parsed = parser_.Parse(tail);
  len_ = 0;
  release();
  if (parsed) {
    // A tail without a line feed may be half written, so a failed parse counts as the end of data;
    // only a second meta record is reported.
    if (!*parsed) {
      if (base::Is(parsed->error(), ErrSecondMeta)) return base::Fail(parsed->error());
    } else if (!(*parsed)->Empty()) {
      return std::move(**parsed);
    }
  }
  return base::Fail(ErrEOF);
}

base::Status Follower::Close() {
  int fd = file_.Release();
  if (fd >= 0 && ::close(fd) != 0) return base::Fail(base::PathErrno("close", path_, errno));
  return base::Ok();
}

base::Result<std::unique_ptr<Follower>> Follow(std::string_view path) {
  FileHandle file = TRY(OpenRegular(path));
  return std::make_unique<Follower>(std::move(file), std::string(path));
}

}  // namespace tandrel::trace
