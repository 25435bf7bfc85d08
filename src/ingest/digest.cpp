// Hashing files and blobs as an ingest reads them.
#include "ingest/digest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tandrel::ingest {

// Feeds descriptors and blob readers into SHA-256 in 256 KiB pieces, so memory use does not grow
// with the input. hashFd adds to the caller's hash and count, which lets a later call extend the
// same hash.
base::Status hashFd(int fd, int64_t want, const std::string& path, base::Sha256& h, int64_t& done) {
  std::vector<char> buf(256 << 10);
  while (want > 0) {
    ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(want, buf.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("read", path, errno));
    }
    // An early end is no error here; sameTrace notices it by comparing the count.
    if (n == 0) break;
    h.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    done += n;
    want -= n;
  }
  return base::Ok();
}

base::Result<std::string> hashReader(const store::Reader& reader) {
  base::Sha256 h;
  std::vector<uint8_t> buf(256 << 10);
  for (;;) {
    size_t n = TRY(reader(buf));
    if (n == 0) break;
    h.Update(std::span<const uint8_t>(buf.data(), n));
  }
  return h.HexSum();
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  // Bytes outside A to Z, UTF-8 ones included, stay unchanged in any locale.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tandrel::ingest
