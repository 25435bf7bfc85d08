// Reads a trace that is still being written: complete lines are handed out
// as they arrive, a split line waits for its end, and once the writer is done
// (or has died) Last takes the unterminated rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "trace/parse.h"
#include "trace/records.h"
#include "trace/run_folder.h"

namespace tandrel::trace {

class Follower {
 public:
  // Follows an open regular file from its current position; takes it over.
  Follower(FileHandle file, std::string path);

  // The record of the next complete line; blank lines and lines without a
  // type are passed over. ErrEOF when no complete line is there yet: call
  // again once the file has grown. A faulty line gives "line %d: %w" and is
  // consumed; a line over 64 MiB is discarded as it arrives. A read failure
  // is the file's path error.
  base::Result<Record> Next();

  // For a caller that knows the writer has finished: the bytes after the
  // last line feed as a final line. Gives its record, or the second-meta
  // fault; ErrEOF when nothing is left or the rest does not parse (a
  // half-written line carries nothing). The follower is empty afterwards
  // and still reads what is appended later.
  base::Result<Record> Last();

  // Bytes of the file consumed: every line handed out or discarded, with its
  // line feed, and after Last the final line.
  int64_t Offset() const { return offset_; }

  base::Status Close();

 private:
  base::Result<std::string_view> takeLine();
  base::Status readMore();  // ErrEOF when the file has nothing new
  void drop();
  void release();

  FileHandle file_;
  std::string path_;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t len_ = 0;
  size_t start_ = 0;     // where the next line begins
  size_t searched_ = 0;  // bytes after start_ known to hold no line feed
  bool skipping_ = false;
  int64_t offset_ = 0;
  LineParser parser_;
};

// Opens a trace file for following; anything but a regular file is refused
// without waiting on it.
base::Result<std::unique_ptr<Follower>> Follow(std::string_view path);

}  // namespace tandrel::trace
