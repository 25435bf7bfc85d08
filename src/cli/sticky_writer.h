// Output of the command-line tool: a stream that remembers its first write
// failure, so a command keeps going when its output breaks and only its exit
// status changes from 0 to 1.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"
#include "base/result.h"

namespace tandrel::cli {

// A place bytes are written to.
class Stream {
 public:
  virtual ~Stream() = default;
  // The count written; an error when the write failed.
  virtual base::Result<size_t> Write(std::string_view bytes) = 0;
};

// A file descriptor (standard output 1, standard error 2). Interrupted
// writes are retried; a broken pipe is an error, not a signal.
class FdStream : public Stream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  base::Result<size_t> Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Collects what is written, for reports built in memory and for tests.
class StringStream : public Stream {
 public:
  base::Result<size_t> Write(std::string_view bytes) override {
    text_.append(bytes);
    return bytes.size();
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

inline const base::Error ErrShortWrite = base::Sentinel("short write");

class stickyWriter {
 public:
  explicit stickyWriter(Stream& w) : w_(&w) {}

  // Writes nothing once a failure is recorded; a write that reports success
  // but wrote fewer bytes counts as "short write".
  base::Result<size_t> Write(std::string_view bytes);

  // Each does nothing once a failure is recorded; otherwise one Write.
  void Print(std::string_view text) { Write(text); }
  template <class... A>
  void Printf(std::string_view format, const A&... args) {
    if (!err_) Write(base::Sprintf(format, args...));
  }
  // The arguments as %v, one space between, then a newline.
  template <class... A>
  void Println(const A&... args) {
    if (err_) return;
    std::string line;
    bool first = true;
    ((line += first ? "" : " ", first = false, line += base::Sprintf("%v", args)), ...);
    line += '\n';
    Write(line);
  }

  // The first failure, or none.
  const std::optional<base::Error>& Err() const { return err_; }

 private:
  Stream* w_;
  std::optional<base::Error> err_;
};

}  // namespace tandrel::cli
