// The byte streams the language server speaks over: an input whose blocking
// read can be interrupted, so the reading thread can always be joined, and an
// output taking whole frames.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tandrel::lspserver {

// What a read answers once Interrupt was called.
inline const base::Error ErrInterrupted = base::Sentinel("the read was interrupted");

class Input {
 public:
  virtual ~Input() = default;
  // Up to n bytes; 0 at the end of input.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
  // Makes a read blocked now, and every later one, answer ErrInterrupted.
  virtual void Interrupt() = 0;
};

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of bytes or fails.
  virtual base::Status Write(std::string_view bytes) = 0;
};

// A file descriptor the process reads (standard input, a pipe). It is not closed.
class FdInput final : public Input {
 public:
  explicit FdInput(int fd);
  ~FdInput() override;
  FdInput(const FdInput&) = delete;
  FdInput& operator=(const FdInput&) = delete;

  base::Result<size_t> Read(char* buf, size_t n) override;
  void Interrupt() override;

 private:
  int fd_;
  int wake_;  // an eventfd, readable once interrupted
};

// A file descriptor the process writes (standard output, a pipe). It is not closed.
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  base::Status Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace tandrel::lspserver
