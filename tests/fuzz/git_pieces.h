// The input as git's output arrives through a pipe, in uneven pieces: the
// byte source of the git readers' fuzz targets.
#pragma once

#include <span>
#include <string_view>

#include "fuzz_support.h"
#include "gitx/reading.h"

namespace tandrel::fuzz {

class GitPieces : public gitx::ByteSource {
 public:
  explicit GitPieces(std::string_view in) : p_(in) {}
  base::Result<size_t> Read(std::span<char> buf) override { return p_.Read(buf.data(), buf.size()); }

 private:
  Pieces p_;
};

}  // namespace tandrel::fuzz
