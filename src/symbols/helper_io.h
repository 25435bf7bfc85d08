// What the pipes between an index process and its helper children carry:
// the greeting, a buffered reader of lines and exact byte counts, a write
// loop, and JSON lines over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "symbols/outline.h"

namespace tandrel::symbols {

inline const base::Error ErrEOF = base::Sentinel("EOF");
inline const base::Error ErrUnexpectedEOF = base::Sentinel("unexpected EOF");

class fdReader {
 public:
  fdReader(int fd, size_t buffer) : fd_(fd), buf_(buffer) {}

  // One line with its line feed. ErrEOF when the input ended with nothing
  // read, ErrUnexpectedEOF when it ended inside the line.
  base::Result<std::string> ReadLine();
  // Exactly n bytes; ErrUnexpectedEOF when fewer are there (ErrEOF for none).
  base::Status ReadFull(char* out, size_t n);
  // Reads and drops n bytes.
  base::Status Discard(int64_t n);
  // Bytes read ahead and not yet taken.
  size_t Buffered() const { return end_ - begin_; }
  int FD() const { return fd_; }

 private:
  // Refills an empty buffer; false at the end of input.
  base::Result<bool> fill();

  int fd_;
  std::vector<char> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Writes every byte, again after an interrupt.
base::Status writeAll(int fd, std::string_view bytes);

// The status a helper child ends with when a request used up its CPU time.
inline constexpr int kCPUExitStatus = 4;

// An outline request: a JSON line, then exactly Size raw source bytes.
struct ServeRequest {
  std::string Path;
  int64_t Size = 0;
};
struct ServeResponse {
  std::optional<FileOutline> Outline;
  std::string Error;
};
TANDREL_JSON_DECLARE(ServeRequest);
TANDREL_JSON_DECLARE(ServeResponse);

// The first line a helper child writes.
struct ServeHello {
  bool Ready = false;
  std::string Parser;
  std::string Error;
};
TANDREL_JSON_DECLARE(ServeHello);

// One line decoded as JSON; a read error (the end of input too) undecoded.
template <class T>
base::Status readJSONLine(fdReader& r, T& value) {
  std::string line = TRY(r.ReadLine());
  return base::FromJson(line, value);
}
// The value as one compact JSON line.
template <class T>
base::Status sendLine(int fd, const T& value) {
  std::string text = TRY(base::ToJson(value));
  text += '\n';
  return writeAll(fd, text);
}

}  // namespace tandrel::symbols
