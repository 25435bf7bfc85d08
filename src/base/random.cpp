// getrandom(2) behind RandomBytes.
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/hex.h"

namespace tandrel::base {

void RandomBytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A signal can interrupt the call before it delivers a byte; done is then unchanged, so the
      // same range is asked for again.
      if (errno == EINTR) continue;
      std::abort();
    }
    // The kernel may return fewer bytes than asked, so the next call fills only the remainder.
    done += static_cast<size_t>(n);
  }
}

std::string RandomHex(size_t n) {
  std::vector<uint8_t> bytes(n);
  RandomBytes(bytes);
  return LowerHex(bytes);
}

uint64_t RandomU64() {
  uint64_t v = 0;
  RandomBytes(std::span(reinterpret_cast<uint8_t*>(&v), sizeof v));
  return v;
}

}  // namespace tandrel::base
