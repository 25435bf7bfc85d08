// gzip and bzip2 streams decompressed by our own code, so the tar reader sees
// only the tar stream and whatever follows the tar's end can still be read
// out, within the byte budget, with the compressed stream's checks applied.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::agentcatalog {

class decompressor {
 public:
  virtual ~decompressor() = default;
  // Up to n decompressed bytes; 0 at the stream's checked end.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
};

// "tar.gz" or "tar.bz2" over the file at path.
base::Result<std::unique_ptr<decompressor>> openDecompressor(std::string_view kind, const std::string& path);

}  // namespace tandrel::agentcatalog
