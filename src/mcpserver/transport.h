// The line transport of the MCP server: one JSON-RPC message per line on
// standard input and output. Incoming lines over the limit are refused without
// being held in memory (the sender gets a -32600 error line when the request's
// id shows at either end), and every write to the output goes through one lock
// so refusals and replies never interleave within a line.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/slog.h"

namespace tandrel::mcpserver {

inline constexpr int64_t kLineLimit = 4194304;  // 4 MiB, the closing line feed included

// A write found the other end of the output gone: the session is over.
inline const base::Error ErrConnectionClosed = base::Sentinel("mcp: connection closed");

// An incoming byte stream; Read gives 0 at the end of input.
class Input {
 public:
  virtual ~Input() = default;
  virtual base::Result<size_t> Read(std::span<char> buf) = 0;
  virtual void Close() {}
  // Makes a Read that waits (now or later) give the end of input; any thread.
  virtual void Interrupt() {}
};

// An outgoing byte stream; Write writes all of the bytes or fails.
class Output {
 public:
  virtual ~Output() = default;
  virtual base::Status Write(std::string_view bytes) = 0;
};

// The process's standard input and output.
class FdInput : public Input {
 public:
  explicit FdInput(int fd);
  ~FdInput() override;
  base::Result<size_t> Read(std::span<char> buf) override;
  void Close() override;
  void Interrupt() override;

 private:
  int fd_;
  int wake_[2] = {-1, -1};  // a pipe that Interrupt writes to
};

class FdOutput : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  base::Status Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Every write of the output under one lock, whole.
class lockedWriter {
 public:
  explicit lockedWriter(Output& w) : w_(&w) {}
  base::Status Write(std::string_view bytes);

 private:
  std::mutex mu_;
  Output* w_;
};

// A reader that hands over at most one buffer of a line at a time.
class bufReader {
 public:
  bufReader(Input& in, size_t size) : in_(&in), buf_(size) {}

  enum class Status { kLine, kFull, kEnd, kError };
  struct Piece {
    std::string_view bytes;  // valid until the next call
    Status status;
    std::optional<base::Error> err;  // with kError
  };
  // Up to and including the next line feed, or a full buffer, or what was
  // left before the end of input or a read error.
  Piece ReadSlice();

 private:
  Input* in_;
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
};

// Hands on whole messages (each with its line feed, when the input had one);
// an oversize one is dropped while only its first 4,096 and last 1,024 bytes
// are kept, and answered through the writer when its id can be read.
class frameFilter {
 public:
  frameFilter(Input& in, int64_t limit, lockedWriter& out, const base::Logger& logger);

  // The next message: its bytes (valid until the next call), or nullopt at
  // the end of input. A read or refusal-write error comes after the bytes
  // read before it.
  base::Result<std::optional<std::string_view>> Next();
  void Close();

 private:
  struct gathered {
    std::string_view bytes;
    bool ended = false;  // the input ended after these bytes
    std::optional<base::Error> err;
  };
  gathered next();
  gathered refuse(std::string_view gathered_bytes, std::string_view piece, bufReader::Piece last);

  bufReader src_;
  Input* closer_;
  int64_t limit_;
  lockedWriter* out_;
  const base::Logger* logger_;
  bool ended_ = false;
  std::optional<base::Error> err_;
  // A message that spanned more than one read. Its room, at most the limit
  // and one read, is kept for the next such message.
  std::string owned_;
};

// The request id found in the first or the last bytes of an oversize message,
// as the JSON text it was written in.
std::optional<std::string> requestID(std::string_view head, std::string_view tail);
// {id found, valid}: a truncated head is read token by token and reading
// stops cleanly inside a value cut short.
std::optional<std::string> idFromHead(std::string_view head, bool& valid);
std::optional<std::string> idFromTail(std::string_view tail, bool& valid);
// A text or a number; null, booleans, objects, arrays and anything that does
// not decode are not.
bool validRequestID(std::string_view raw);

}  // namespace tandrel::mcpserver
