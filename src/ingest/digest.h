// Hashing what an ingest reads: trace prefixes, artifact files and the trace
// as a whole, as they stream past.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/sha256.h"
#include "store/blobs.h"

namespace tandrel::ingest {

// Reads up to `want` more bytes of fd into h, adding each read's count to
// `done`; fewer only at the file's end. A read failure names path.
base::Status hashFd(int fd, int64_t want, const std::string& path, base::Sha256& h, int64_t& done);

// Everything the reader yields, hashed: 64 lower-case hex digits.
base::Result<std::string> hashReader(const store::Reader& reader);

std::string lowerASCII(std::string_view s);

}  // namespace tandrel::ingest
