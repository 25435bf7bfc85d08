// The line transport: buffered reads of at most 64 KiB a piece, the oversize
// refusal with its two id readers, and the locked writer.
#include "mcpserver/transport.h"

#include <re2/re2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"

namespace tandrel::mcpserver {

namespace {

// A refusal looks for the request's id only in the first 4096 and last 1024 bytes of the line, so
// an id that lies between the two is not found and the message gets no answer, just a log entry.
constexpr size_t kHeadBytes = 4096;
constexpr size_t kTailBytes = 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void keepLast(std::string& s, size_t n) {
  if (s.size() > n) s.erase(0, s.size() - n);
}

// A forward scanner over a possibly truncated JSON text: each step either
// moves past one whole token or value, or fails at the end of the bytes.
class headScanner {
 public:
  // The scanner holds a view, so the text must outlive it and the slices it returns. A failed step
  // may leave the cursor part way through a token, so scanning stops at the first failure.
  explicit headScanner(std::string_view s) : s_(s) {}

  void skipSpace() {
    while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
  }
  bool take(char c) {
    skipSpace();
    if (p_ >= s_.size() || s_[p_] != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) {
    skipSpace();
    return p_ < s_.size() && s_[p_] == c;
  }
  // A whole JSON text starting at the cursor: its bytes.
  std::optional<std::string_view> string() {
    skipSpace();
    size_t start = p_;
    if (p_ >= s_.size() || s_[p_] != '"') return std::nullopt;
    ++p_;
    // An escape skips the byte after the backslash, so an escaped quote does not end the text. The
    // escapes themselves are not checked here. The returned bytes keep both quotes.
    while (p_ < s_.size()) {
      char c = s_[p_++];
      if (c == '\\') {
        if (p_ >= s_.size()) return std::nullopt;
        ++p_;
      } else if (c == '"') {
        return s_.substr(start, p_ - start);
      }
    }
    return std::nullopt;
  }
  // One whole value (scalar, object or array) starting at the cursor.
  std::optional<std::string_view> value() {
    skipSpace();
    if (p_ >= s_.size()) return std::nullopt;
    size_t start = p_;
    char c = s_[p_];
    if (c == '"') return string();
    if (c == '{' || c == '[') {
      // Holds the closing brackets still owed, innermost last. For {"a":[1]} it grows to } then ],
      // and empties at the final }, which ends the value. Only the nesting is checked, not the
      // commas or scalars inside.
      std::vector<char> open;
      while (p_ < s_.size()) {
        char d = s_[p_];
        // Strings are stepped over whole, so a bracket inside one is not counted.
        if (d == '"') {
          if (!string()) return std::nullopt;
          continue;
        }
        ++p_;
        if (d == '{' || d == '[') {
          open.push_back(d == '{' ? '}' : ']');
        } else if (d == '}' || d == ']') {
          if (open.empty() || open.back() != d) return std::nullopt;
          open.pop_back();
          if (open.empty()) return s_.substr(start, p_ - start);
        }
      }
      return std::nullopt;
    }
    // A number or a literal runs until a delimiter; one that reaches the end
    // of the bytes may have been cut short.
    while (p_ < s_.size() && !isSpace(s_[p_]) && s_[p_] != ',' && s_[p_] != '}' &&
           s_[p_] != ']') {
      ++p_;
    }
    // If the bytes stop after "id":7, the full number could have been 71, so a scalar counts only
    // once a delimiter follows it.
    if (p_ >= s_.size()) return std::nullopt;
    std::string_view v = s_.substr(start, p_ - start);
    if (!base::ValidateJson(v)) return std::nullopt;
    return v;
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
};

// Matches one last member, with the comma or brace before it, that runs up to the end of the text.
// Just three names and scalar values fit, so an object or array in last place gives no match. The
// expression is built once, on first use.
const RE2& tailMember() {
  static const RE2 re(
      R"re([,{]\s*"(id|jsonrpc|method)"\s*:\s*(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?|"(?:[^"\\]|\\.)*"|null)\s*$)re",
      [] {
        RE2::Options o;
        // The tail is cut at a byte count and may start inside a UTF-8 character. Latin-1 treats
        // each byte as one character, so such bytes can still match.
        o.set_encoding(RE2::Options::EncodingLatin1);
        o.set_log_errors(false);
        return o;
      }());
  return re;
}

}  // namespace

FdInput::FdInput(int fd) : fd_(fd) {
  // Without the pipe both ends are -1: reading still works, but Interrupt does nothing.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

FdInput::~FdInput() {
  // Just the pipe is closed here; fd_ is left to Close.
  for (int f : wake_) {
    if (f >= 0) ::close(f);
  }
}

void FdInput::Interrupt() {
  // The byte is never drained, so the pipe stays readable and each later Read also reports the end
  // of input. The pipe does not block, and a failed write on a full one does no harm because a
  // byte is already waiting.
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

base::Result<size_t> FdInput::Read(std::span<char> buf) {
  for (;;) {
    // Zero means end of input, whether from a closed descriptor, an interrupt or a real end of
    // file.
    if (fd_ < 0) return size_t{0};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("poll", "standard input", errno));
    }
    // The wake pipe is checked first, so an interrupt wins even when input is also ready.
    if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) return size_t{0};
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    return base::Fail(base::PathErrno("read", "standard input", errno));
  }
}

void FdInput::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

base::Status FdOutput::Write(std::string_view bytes) {
  size_t done = 0;
  // A write may take only part of the bytes: if 60 of 100 are accepted, the next round starts at
  // offset 60.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A reader that has gone away gets its own error, so callers can tell it from other write
    // failures.
    if (n < 0 && errno == EPIPE) {
      return base::Fail(base::Errorf("writing standard output: %w", ErrConnectionClosed));
    }
    if (n <= 0) return base::Fail(base::PathErrno("write", "standard output", errno));
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

base::Status lockedWriter::Write(std::string_view bytes) {
  // The lock is held for the whole call, so the partial writes of one message cannot mix with
  // those of another thread.
  std::lock_guard lock(mu_);
  return w_->Write(bytes);
}

// Returns bytes up to and including the next newline, a full buffer without one, or what was left
// at the end or on an error. The view points into the buffer and holds only until the next read
// from this object.
bufReader::Piece bufReader::ReadSlice() {
  for (;;) {
    if (const void* lf = std::memchr(buf_.data() + start_, '\n', end_ - start_)) {
      size_t stop = static_cast<const char*>(lf) - buf_.data() + 1;
      Piece p{std::string_view(buf_.data() + start_, stop - start_), Status::kLine, std::nullopt};
      start_ = stop;
      return p;
    }
    if (end_ - start_ == buf_.size()) {
      Piece p{std::string_view(buf_.data() + start_, end_ - start_), Status::kFull, std::nullopt};
      start_ = end_ = 0;
      return p;
    }
    // Moves the unfinished line to the front so the read below has room. The full-buffer case has
    // already returned, so that room is never zero, and a count of zero can only mean the end.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    auto n = in_->Read(std::span<char>(buf_.data() + end_, buf_.size() - end_));
    if (!n || *n == 0) {
      Piece p{std::string_view(buf_.data() + start_, end_ - start_),
              n ? Status::kEnd : Status::kError, n ? std::nullopt : std::optional(n.error())};
      start_ = end_ = 0;
      return p;
    }
    end_ += *n;
  }
}

void lineBuf::append(std::string_view bytes) {
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  size_ += bytes.size();
}

// Makes space for n more bytes and returns where they go; the size changes only when the caller
// reports them through grew. Growing at least doubles the capacity: with 131072 bytes full and
// 65536 wanted, it becomes 262144. Earlier pointers and views are then invalid.
char* lineBuf::room(size_t n) {
  if (cap_ - size_ < n) {
    const size_t cap = std::max(size_ + n, cap_ * 2);
    auto bigger = std::make_unique_for_overwrite<char[]>(cap);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    cap_ = cap;
  }
  return data_.get() + size_;
}

// Continues a line straight into out, bypassing the read buffer. That buffer must be empty on
// entry, as it is after ReadSlice returns kFull, since its content is neither looked at nor kept.
bufReader::Piece bufReader::ReadRest(lineBuf& out, size_t max) {
  for (;;) {
    char* dst = out.room(buf_.size());
    auto n = in_->Read(std::span<char>(dst, buf_.size()));
    if (!n || *n == 0) return {{}, n ? Status::kEnd : Status::kError, n ? std::nullopt : std::optional(n.error())};
    if (const void* lf = std::memchr(dst, '\n', *n)) {
      const size_t line = static_cast<size_t>(static_cast<const char*>(lf) - dst) + 1;
      // Bytes after the newline belong to the next message and go back to the read buffer. They
      // fit because a read asks for no more than its size.
      std::memcpy(buf_.data(), dst + line, *n - line);
      start_ = 0;
      end_ = *n - line;
      out.grew(line);
      return {{}, Status::kLine, std::nullopt};
    }
    out.grew(*n);
    // Tested after each read, so out can pass max by up to one read before the caller learns of
    // it.
    if (out.size() > max) return {{}, Status::kFull, std::nullopt};
  }
}

// The input, writer and logger are kept by address and must outlive the filter.
frameFilter::frameFilter(Input& in, int64_t limit, lockedWriter& out, const base::Logger& logger)
    : src_(in, 65536), closer_(&in), limit_(limit), out_(&out), logger_(&logger) {}

void frameFilter::Close() { closer_->Close(); }

// The returned view lasts until the next call, which may overwrite its buffer. Bytes that arrive
// together with the end or an error are handed out first, and the end or error follows on the next
// call. A refused message leaves no bytes, so the loop moves on to the following one.
base::Result<std::optional<std::string_view>> frameFilter::Next() {
  for (;;) {
    if (err_) return base::Fail(*err_);
    if (ended_) return std::optional<std::string_view>();
    gathered g = next();
    ended_ = g.ended;
    err_ = g.err;
    if (!g.bytes.empty()) return std::optional<std::string_view>(g.bytes);
  }
}

frameFilter::gathered frameFilter::next() {
  gathered g;
  bufReader::Piece piece = src_.ReadSlice();
  // The size includes the newline. This test matters when the limit is smaller than the read
  // buffer; longer lines are measured again after ReadRest.
  if (static_cast<int64_t>(piece.bytes.size()) > limit_) return refuse({}, piece.bytes, piece);
  if (piece.status != bufReader::Status::kFull) {
    // The whole message sits in the read buffer: handed on without a copy.
    g.bytes = piece.bytes;
    g.ended = piece.status == bufReader::Status::kEnd;
    g.err = piece.err;
    return g;
  }
  long_.clear();
  long_.append(piece.bytes);
  bufReader::Piece rest = src_.ReadRest(long_, static_cast<size_t>(limit_));
  // ReadRest reports kFull only above the limit, so past this point the line is complete, or input
  // has ended or failed.
  if (static_cast<int64_t>(long_.size()) > limit_) return refuse(long_.view(), {}, rest);
  g.bytes = long_.view();
  g.ended = rest.status == bufReader::Status::kEnd;
  g.err = rest.err;
  return g;
}

frameFilter::gathered frameFilter::refuse(std::string_view gathered_bytes, std::string_view piece,
                                          bufReader::Piece last) {
  std::string head(gathered_bytes.substr(0, kHeadBytes));
  if (head.size() < kHeadBytes) head.append(piece.substr(0, kHeadBytes - head.size()));
  std::string tail;
  // Only the head and the tail are kept while the rest of the line is dropped.
  auto keepTail = [&tail](std::string_view more) {
    if (more.size() >= kTailBytes) {
      tail.assign(more.substr(more.size() - kTailBytes));
    } else {
      tail.append(more);
      keepLast(tail, kTailBytes);
    }
  };
  keepTail(gathered_bytes);
  keepTail(piece);
  int64_t total = static_cast<int64_t>(gathered_bytes.size() + piece.size());
  // Reads on to the end of the oversize line; otherwise its remainder would be taken for a new
  // message. A line already complete skips the loop.
  while (last.status == bufReader::Status::kFull) {
    last = src_.ReadSlice();
    total += static_cast<int64_t>(last.bytes.size());
    keepTail(last.bytes);
  }

  std::optional<std::string> id = requestID(head, tail);
  logger_->Warn("refused a message over the size limit",
                {{"bytes", std::to_string(total)},
                 {"limit", std::to_string(limit_)},
                 {"id", id.value_or("")}});
  gathered g;
  g.ended = last.status == bufReader::Status::kEnd;
  g.err = last.err;
  // Without a usable id the sender could not match an answer to its request, so the refusal is
  // only logged.
  if (id) {
    std::string line;
    base::JsonWriter w(line);
    w.BeginObject();
    w.Key("jsonrpc");
    w.String("2.0");
    w.Key("id");
    // The id goes back exactly as it was sent, so a text keeps its quotes and a number its
    // spelling.
    w.Raw(*id);
    w.Key("error");
    w.BeginObject();
    w.Key("code");
    // JSON-RPC's code for an invalid request.
    w.Int(-32600);
    w.Key("message");
    w.String(base::Sprintf(
        "request too large: %d bytes, over the Tandrel helper's limit of %d bytes for one "
        "request. Nothing was done; send less, such as a shorter reply or fewer evidence lines.",
        total, limit_));
    w.EndObject();
    w.EndObject();
    if (!w.Finish()) {
      logger_->Warn("answer a message over the size limit",
                    {{"id", *id}, {"err", w.Finish().error().Message()}});
      return g;
    }
    line += '\n';
    // A failed write is stored as the filter's error, which ends the reading on the next pass of
    // Next.
    if (auto st = out_->Write(line); !st) g.err = st.error();
  }
  return g;
}

// The head is tried first because it is read from the start of the object, member by member. The
// tail serves when the id comes after a long member that the head cuts off.
std::optional<std::string> requestID(std::string_view head, std::string_view tail) {
  bool valid = false;
  if (auto id = idFromHead(head, valid); id && valid) return id;
  if (auto id = idFromTail(tail, valid); id && valid) return id;
  return std::nullopt;
}

std::optional<std::string> idFromHead(std::string_view head, bool& valid) {
  valid = false;
  headScanner s(head);
  if (!s.take('{')) return std::nullopt;
  for (;;) {
    auto name = s.string();
    if (!name) return std::nullopt;
    // The name is decoded before the comparison, so one spelled with escapes still equals id.
    // Nested objects are passed over whole by value, so an id inside params is not picked up.
    auto key = base::ParseJson<std::string>(*name);
    if (!key || !s.take(':')) return std::nullopt;
    auto v = s.value();
    if (!v) return std::nullopt;
    if (*key == "id") {
      valid = validRequestID(*v);
      return std::string(*v);
    }
    if (!s.take(',')) return std::nullopt;
  }
}

// Walks backwards from the closing brace, one member at a time. For a tail ending in
// ,"id":9,"method":"x"} it first matches the method, moves the end to the comma before it, then
// matches the id and returns 9.
std::optional<std::string> idFromTail(std::string_view tail, bool& valid) {
  valid = false;
  size_t end = tail.size();
  while (end > 0 && isSpace(tail[end - 1])) --end;
  // The tail must end with the object's closing brace; a line cut off before it yields no id.
  if (end == 0 || tail[end - 1] != '}') return std::nullopt;
  --end;
  for (;;) {
    re2::StringPiece text(tail.data(), end);
    // The leftmost match that reaches the end of the text but for white space.
    re2::StringPiece groups[3];
    if (!tailMember().Match(text, 0, text.size(), RE2::UNANCHORED, groups, 3)) {
      return std::nullopt;
    }
    const re2::StringPiece& whole = groups[0];
    const re2::StringPiece& name = groups[1];
    const re2::StringPiece& value = groups[2];
    if (name == "id") {
      std::string raw(value.data(), value.size());
      valid = validRequestID(raw);
      return raw;
    }
    end = static_cast<size_t>(whole.data() - tail.data());
    // A match that began with a brace was the first member of its object, so nothing is left to
    // walk.
    if (tail[end] != ',') return std::nullopt;
  }
}

bool validRequestID(std::string_view raw) {
  size_t b = 0;
  while (b < raw.size() && isSpace(raw[b])) ++b;
  if (b == raw.size()) return false;
  char c = raw[b];
  // Only texts and numbers pass. A null id is turned down here, so such a message gets no answer.
  if (c != '"' && c != '-' && !(c >= '0' && c <= '9')) return false;
  return base::ValidateJson(raw).has_value();
}

}  // namespace tandrel::mcpserver
