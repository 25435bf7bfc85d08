// The finished-trace reader: lines gathered from a buffered source, parsed by
// the shared line parser.
#include "trace/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "trace/errors.h"
#include "trace/order.h"

namespace tandrel::trace {
namespace {

constexpr size_t kBufferBytes = 64 << 10;

}  // namespace

Reader::Reader(Source source)
    : source_(std::move(source)), buf_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

base::Status Reader::fill() {
  // Emptied first: after a failed read the next call must read afresh, not
  // hand out the bytes of the read before again.
  pos_ = 0;
  len_ = 0;
  len_ = TRY(source_(std::span<char>(buf_.get(), kBufferBytes)));
  return base::Ok();
}

base::Result<std::string_view> Reader::gather(bool& over_long) {
  over_long = false;
  pieces_.clear();
  bool any = false;  // a last line without a line feed still counts when it has bytes
  for (;;) {
    if (pos_ == len_) {
      TRY_STATUS(fill());
      if (len_ == 0) {
        if (!any) return base::Fail(ErrEOF);
        if (over_long) return std::string_view();
        return std::string_view(pieces_);
      }
    }
    any = true;
    const char* begin = buf_.get() + pos_;
    size_t avail = len_ - pos_;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', avail));
    size_t n = lf ? static_cast<size_t>(lf - begin) : avail;
    pos_ += lf ? n + 1 : n;
    if (!over_long) {
      if (pieces_.size() + n > kMaxLineBytes) {
        // Past the limit: what was gathered is dropped and its memory given back.
        over_long = true;
        std::string().swap(pieces_);
      } else if (lf && pieces_.empty()) {
        return std::string_view(begin, n);  // the whole line lies in the buffer
      } else {
        pieces_.append(begin, n);
      }
    }
    if (lf) return over_long ? std::string_view() : std::string_view(pieces_);
  }
}

base::Result<Record> Reader::Next() {
  auto take = [this]() -> base::Result<Record> {
    bool over_long = false;
    base::Result<std::string_view> line = gather(over_long);
    if (!line) return base::Fail(line.error());
    if (over_long) return base::Fail(parser_.OverLong());
    return parser_.Parse(*line);
  };
  // One result for every way out, so the record is built where the caller gets it.
  base::Result<Record> r = take();
  while (r && r->Empty()) r = take();
  return r;
}

Reader NewReader(Reader::Source source) { return Reader(std::move(source)); }

Reader NewReader(int fd) {
  return Reader([fd](std::span<char> buf) -> base::Result<size_t> {
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return base::Fail(base::Errorf("read: %w", base::ErrnoError(errno)));
    }
  });
}

base::Result<File> ReadAll(Reader& reader) {
  File file;
  RecordOrder order;
  for (;;) {
    auto r = reader.Next();
    if (!r) {
      if (!base::Is(r.error(), ErrEOF)) return base::Fail(r.error());
      break;
    }
    if (base::Status s = order.Admit(*r); !s) {
      return base::Fail(base::Errorf("line %d: %w", reader.Line(), s.error()));
    }
    if (r->Meta) file.Meta = std::move(*r->Meta);
    if (r->Journey) file.Journeys.push_back(std::move(*r->Journey));
    if (r->Step) file.Steps.push_back(std::move(*r->Step));
    if (r->Attribution) file.Attributions.push_back(std::move(*r->Attribution));
    if (r->End) file.End = std::move(*r->End);
  }
  if (!file.Meta) return base::Fail(ErrNoMeta);
  return file;
}

}  // namespace tandrel::trace
