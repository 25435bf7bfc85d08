// Reads one growing trace file line by line: complete lines only, an
// unfinished last line kept for the next call, one reused buffer that grows by
// doubling, over-long lines refused once and their tails thrown away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tandrel::corejob {

inline constexpr size_t kFirstLineBuffer = size_t{256} << 10;
inline constexpr size_t kMaxLine = size_t{64} << 20;
inline constexpr size_t kMaxLineBuffer = kMaxLine + kFirstLineBuffer;
inline constexpr int64_t kMaxTraceBytes = int64_t{512} << 20;
inline constexpr int64_t kMaxTraceLines = 4194304;

// "a line is over the limit of 64 MB": one value, compared by identity.
extern const base::Error ErrLineOverLimit;

class LineReader {
 public:
  // fd stays the caller's; the reader only reads from it.
  explicit LineReader(int fd, size_t first_buffer = kFirstLineBuffer);

  struct Next {
    std::string_view line;  // valid until the next call; no line feed
    int64_t number = 0;
    bool got = false;
    std::optional<base::Error> err;  // ErrLineOverLimit (with its number) or a read error
  };
  // The next complete line; got false and no error when none is there yet.
  Next next();
  // "it is over the limit of 512 MB" or "... of 4194304 records", else none.
  std::optional<base::Error> overLimit() const;

  int64_t Line() const { return line_; }
  int64_t Read() const { return read_; }
  size_t BufferSize() const { return cap_; }

 private:
  // Bytes read, or 0 at the end of the file, or the read error.
  base::Result<size_t> fill();

  int fd_;
  std::unique_ptr<char[]> buf_;
  size_t cap_;
  size_t start_ = 0, end_ = 0, scanned_ = 0;
  bool skip_ = false;
  int64_t line_ = 0;
  int64_t read_ = 0;
};

}  // namespace tandrel::corejob
