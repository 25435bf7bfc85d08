// The two byte streams a protocol connection runs over: a source it reads
// lines from and a sink each whole message is written to, with the pipe
// forms a core process's standard streams give.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/result.h"

namespace tandrel::coreproto {

// The end of a stream, met before a message or frame began.
inline const base::Error ErrEOF = base::Sentinel("EOF");
// Reading past the end of a stream that promised more.
inline const base::Error ErrUnexpectedEOF = base::Sentinel("unexpected EOF");
// A call made after the connection's reading loop ended.
inline const base::Error ErrClosedPipe = base::Sentinel("io: read/write on closed pipe");

struct Wire;

// Anything the connection reads from.
class Source {
 public:
  virtual ~Source() = default;
  // Up to buf.size() bytes; 0 once the stream has ended.
  virtual base::Result<size_t> Read(std::span<char> buf) = 0;
  // A source that already decoded the envelope of the line it last gave out
  // hands it over here (true), so the reading loop decodes each line once.
  virtual bool TakeDecoded(std::string_view /*line*/, Wire& /*w*/) { return false; }

  // Whether this source frames lines itself: the reading loop then takes
  // whole lines from ReadLine instead of bytes from Read, and neither copies,
  // scans nor decodes a line the source already has.
  virtual bool FramesLines() const { return false; }
  // The next line, line feed kept, valid until the next call; an error when
  // the stream ends or fails. `w` comes in empty; `decoded` is set when the
  // source read the line's envelope into it.
  virtual base::Result<std::string_view> ReadLine(Wire& /*w*/, bool& decoded) {
    decoded = false;
    return base::Fail(ErrClosedPipe);
  }
};

// Anything the connection writes to; each call writes all of `bytes` or fails.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual base::Status Write(std::string_view bytes) = 0;
};

// A source over a file descriptor the caller keeps open and closes.
class FdSource : public Source {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  base::Result<size_t> Read(std::span<char> buf) override;

 private:
  int fd_;
};

// A sink over a file descriptor the caller keeps open and closes.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  base::Status Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Exactly buf.size() bytes: ErrEOF when the stream ends before the first,
// ErrUnexpectedEOF when it ends after some.
base::Status ReadFull(Source& src, std::span<char> buf);

}  // namespace tandrel::coreproto
