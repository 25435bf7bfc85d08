// The byte streams git's output is read through: a source of bytes and a
// buffered reader over one that reads lines and exact counts, so the diff
// parser and the object reader never hold more than one buffer of output.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::gitx {

// Returned when input ends in the middle of something that was promised.
inline const base::Error ErrUnexpectedEOF = base::Sentinel("unexpected EOF");

// Anything bytes can be read from: a pipe, a string, a buffered reader.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buf.size() bytes; 0 means the input has ended.
  virtual base::Result<size_t> Read(std::span<char> buf) = 0;
};

// A source over bytes held in memory (tests, and output already collected).
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(std::span<char> buf) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

// A reader with a fixed buffer over a source. It is itself a source, so code
// handed one can use it directly instead of buffering twice.
class BufferedReader : public ByteSource {
 public:
  static constexpr size_t kDefaultSize = 65536;

  explicit BufferedReader(ByteSource& src, size_t size = kDefaultSize);

  size_t Size() const { return buf_.size(); }

  // One line without its final newline. A line longer than max keeps its first
  // max bytes and the rest of it is skipped. False (and an empty line) once the
  // input has ended; the last line may lack its newline (*ended tells).
  base::Result<bool> ReadLine(std::string& line, size_t max = std::string::npos,
                              bool* ended = nullptr);
  // Exactly n bytes into dst, or ErrUnexpectedEOF.
  base::Status ReadFull(char* dst, size_t n);
  // Reads n bytes and forgets them, or ErrUnexpectedEOF.
  base::Status Discard(size_t n);
  // One byte, or ErrUnexpectedEOF.
  base::Result<char> ReadByte();

  base::Result<size_t> Read(std::span<char> buf) override;

 private:
  // Reads more from the source into the free end of the buffer; false at its end.
  base::Result<bool> fill();

  ByteSource& src_;
  std::vector<char> buf_;
  size_t r_ = 0;  // first unread byte
  size_t w_ = 0;  // end of the bytes read from the source
};

}  // namespace tandrel::gitx
