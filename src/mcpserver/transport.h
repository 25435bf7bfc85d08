// The line transport of the MCP server: one JSON-RPC message per line on
// standard input and output. Incoming lines over the limit are refused without
// being held in memory (the sender gets a -32600 error line when the request's
// id shows at either end), and every write to the output goes through one lock
// so refusals and replies never interleave within a line.
#pragma once

#include <cstddef>
#include <memory>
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

// A line that spanned more than one read, grown without clearing the room it
// is about to read into. Its room is kept for the next such line.
class lineBuf {
 public:
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  void append(std::string_view bytes);
  // Room for n more bytes at the end; grew(k) then takes k of them.
  char* room(size_t n);
  void grew(size_t k) { size_ += k; }
  void truncate(size_t n) { size_ = n; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t cap_ = 0;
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
  // Right after ReadSlice gave kFull (its buffer is then empty): reads the
  // rest of that line straight onto out, not through the buffer, keeping
  // what follows the line feed as the buffer's next bytes. Gives kLine when
  // the line feed came, kFull once out holds more than max bytes without one,
  // kEnd or kError; the piece's bytes are empty.
  Piece ReadRest(lineBuf& out, size_t max);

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
  lineBuf long_;  // a message that spanned more than one read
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
