// A running SHA-256 of the bytes an ingest reads: trace prefixes, artifact
// files and the trace as a whole are hashed as they stream past.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/blobs.h"

namespace tandrel::ingest {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view bytes);
  // The digest of everything so far as 64 lower-case hex digits; the state
  // goes on, so later updates continue from here.
  std::string HexSum() const;

 private:
  struct Free {
    void operator()(void* p) const;
  };
  std::unique_ptr<void, Free> md_;
};

// Reads up to `want` more bytes of fd into h, adding each read's count to
// `done`; fewer only at the file's end. A read failure names path.
base::Status hashFd(int fd, int64_t want, const std::string& path, Sha256& h, int64_t& done);

// Everything the reader yields, hashed: 64 lower-case hex digits.
base::Result<std::string> hashReader(const store::Reader& reader);

std::string lowerASCII(std::string_view s);

}  // namespace tandrel::ingest
