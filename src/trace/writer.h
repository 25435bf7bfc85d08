// Appends records to one trace file, one whole line per write, so records
// written from several threads never interleave.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "trace/order.h"
#include "trace/records.h"

namespace tandrel::trace {

class Writer {
 public:
  // Takes over `fd`, open for appending. `started` says the file already
  // holds lines, so a meta record is taken as written. `path` names the file
  // in errors.
  explicit Writer(int fd, bool started = false, std::string path = {});
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Sets the record's Type (and an empty Meta Schema to "tandrel.trace/1"),
  // changes that stay in the caller's record; encodes it as one line and
  // writes it. Nothing is written when encoding fails, when the line would be
  // over 64 MiB (ErrLineTooLong) or when the record breaks the record order
  // (RecordOrder's errors).
  base::Status Write(Meta& r);
  base::Status Write(Journey& r);
  base::Status Write(Step& r);
  base::Status Write(Attribution& r);
  base::Status Write(End& r);

  // Closes the file; later writes fail.
  base::Status Close();

 private:
  template <class T>
  base::Status writeRecord(T& r, std::string_view type, std::string_view end_status = {});

  std::mutex mu_;
  int fd_;
  std::string path_;
  RecordOrder order_;
};

// Opens path for appending, creating it with mode 0644 when missing; anything
// but a regular file is refused without waiting on it.
base::Result<std::unique_ptr<Writer>> Create(std::string_view path);

}  // namespace tandrel::trace
