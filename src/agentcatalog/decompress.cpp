// The gzip (zlib) and bzip2 (libbz2) readers of agent downloads.
#include "agentcatalog/decompress.h"

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace tandrel::agentcatalog {

namespace {

// The compressed file, read in blocks.
class source {
 public:
  // Takes ownership of fd: the destructor closes it, so the caller must not.
  explicit source(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~source() { ::close(fd_); }
  // Refills the buffer; false at the file's end.
  base::Result<bool> fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
      // A read interrupted by a signal has failed without data and is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::Fail(base::PathErrno("read", path_, errno));
      // Each fill overwrites the buffer, so the readers call it only once avail_in is 0. At the
      // file's end the length becomes 0.
      len_ = static_cast<size_t>(n);
      return n > 0;
    }
  }
  char* data() { return buf_.data(); }
  size_t len() const { return len_; }

 private:
  int fd_;
  std::string path_;
  std::array<char, 64 * 1024> buf_{};
  size_t len_ = 0;
};

class gzipReader : public decompressor {
 public:
  explicit gzipReader(std::unique_ptr<source> src) : src_(std::move(src)) {
    // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer instead
    // of zlib's own.
    inflateInit2(&z_, 15 + 16);
  }
  ~gzipReader() override { inflateEnd(&z_); }

  base::Result<size_t> Read(char* buf, size_t n) override {
    // After the stream's end each call returns 0, which tells the caller to stop.
    if (done_) return size_t{0};
    z_.next_out = reinterpret_cast<Bytef*>(buf);
    z_.avail_out = static_cast<uInt>(n);
    // Runs until at least one byte has come out, because inflate may use up input, such as the
    // header, without producing output. A short count is therefore normal and doesn't mean the
    // end.
    while (z_.avail_out == n) {
      if (z_.avail_in == 0) {
        // The file ran out before the decoder saw the stream's end, so a truncated download is an
        // error, not a quiet end.
        if (!TRY(src_->fill())) return base::Fail(base::Error("gzip: unexpected EOF"));
        z_.next_in = reinterpret_cast<Bytef*>(src_->data());
        z_.avail_in = static_cast<uInt>(src_->len());
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        done_ = true;
        break;
      }
      // Z_BUF_ERROR only means that no progress was possible, for instance for want of input; the
      // next round refills.
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return base::Fail(base::Errorf("gzip: %s", z_.msg ? z_.msg : "invalid stream"));
      }
    }
    return n - z_.avail_out;
  }

 private:
  std::unique_ptr<source> src_;
  // Zeroed before the constructor's body runs, so zlib finds null allocators and uses its
  // defaults.
  z_stream z_{};
  bool done_ = false;
};

class bzip2Reader : public decompressor {
 public:
  explicit bzip2Reader(std::unique_ptr<source> src) : src_(std::move(src)) {
    BZ2_bzDecompressInit(&bz_, 0, 0);
  }
  ~bzip2Reader() override { BZ2_bzDecompressEnd(&bz_); }

  base::Result<size_t> Read(char* buf, size_t n) override {
    if (done_) return size_t{0};
    bz_.next_out = buf;
    bz_.avail_out = static_cast<unsigned>(n);
    // Works as in gzipReader: input left over from one call stays in src_'s buffer, with bz_
    // pointing at it, for the next.
    while (bz_.avail_out == n) {
      if (bz_.avail_in == 0) {
        if (!TRY(src_->fill())) return base::Fail(base::Error("bzip2: unexpected EOF"));
        bz_.next_in = src_->data();
        bz_.avail_in = static_cast<unsigned>(src_->len());
      }
      const int rc = BZ2_bzDecompress(&bz_);
      if (rc == BZ_STREAM_END) {
        done_ = true;
        break;
      }
      if (rc != BZ_OK) return base::Fail(base::Errorf("bzip2: data is corrupt (%d)", rc));
    }
    // The last piece of output can arrive together with the stream's end; it is returned here, and
    // the following call gives 0.
    return n - bz_.avail_out;
  }

 private:
  std::unique_ptr<source> src_;
  bz_stream bz_{};
  bool done_ = false;
};

}  // namespace

base::Result<std::unique_ptr<decompressor>> openDecompressor(std::string_view kind, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", path, errno));
  // From here on the source owns fd, so it is closed when the returned reader is destroyed.
  auto src = std::make_unique<source>(fd, path);
  // "tar.bz2" is the one kind told apart; every other kind is read as gzip.
  if (kind == "tar.bz2") return std::unique_ptr<decompressor>(new bzip2Reader(std::move(src)));
  return std::unique_ptr<decompressor>(new gzipReader(std::move(src)));
}

}  // namespace tandrel::agentcatalog
