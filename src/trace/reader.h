// Reads a finished trace front to back through a 64 KiB buffer, one record
// per Next; and ReadAll, which holds a whole trace in memory and checks its
// record order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "trace/parse.h"
#include "trace/records.h"

namespace tandrel::trace {

class Reader {
 public:
  // Fills the buffer with up to its size in bytes: the count read, 0 at the
  // end of the source, or an error, which Next returns unchanged.
  using Source = std::function<base::Result<size_t>(std::span<char>)>;

  explicit Reader(Source source);

  // The next record (of another type too, with only Unknown set); blank lines
  // and lines without a type are passed over. ErrEOF when the trace is done.
  // A faulty line gives "line %d: %w" and is consumed: the next call goes on
  // after it. A line over 64 MiB is discarded while read, never held whole.
  base::Result<Record> Next();

  // The number of the last line taken (from 1).
  int64_t Line() const { return parser_.Line(); }

 private:
  // The next line without its line feed, valid until the next call; ErrEOF.
  base::Result<std::string_view> gather(bool& over_long);
  base::Status fill();

  Source source_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  std::string pieces_;  // a line that spans buffer fills
  LineParser parser_;
};

// A Reader over a descriptor the caller keeps open (and closes).
Reader NewReader(int fd);
Reader NewReader(Reader::Source source);

// Reads the whole trace. Stops at the first fault: a line fault as Next gives
// it, or a break of the record order as "line %d: %w" (ErrMetaNotFirst,
// ErrSecondEnd, ErrAfterEnd, ErrEndWithoutStatus), or ErrNoMeta for a trace
// without records. A trace without an end record is read (it was cut short);
// records of other types are passed over.
base::Result<File> ReadAll(Reader& reader);

}  // namespace tandrel::trace
