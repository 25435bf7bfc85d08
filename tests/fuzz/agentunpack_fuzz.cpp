// Arbitrary bytes as an agent download (zip, tar.gz, tar.bz2 by their magic
// bytes, else the bare program) unpacked into an empty folder of a scratch
// root: nothing may be written beside it, and no link in it may lead out.
// Compressed inputs are also read through the decompressor to their end.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "agentcatalog/decompress.h"
#include "agentcatalog/unpack.h"
#include "base/context.h"
#include "fuzz_support.h"

using namespace tandrel;

namespace {

std::string_view kindOf(std::string_view in) {
  if (in.starts_with("\x1f\x8b")) return "tar.gz";
  if (in.starts_with("BZh")) return "tar.bz2";
  if (in.starts_with("PK")) return "zip";
  return "raw";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Scratch scratch;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view kind = kindOf(in);
  scratch.Reset(in);

  const agentcatalog::UnpackBounds bounds{.MaxEntries = 1000, .MaxBytes = 1 << 20, .MaxZipLinkTarget = 4096};
  (void)agentcatalog::unpack(base::Background(), kind, scratch.Input(), scratch.Dest(), "bin/agent", bounds);
  scratch.Check();

  if (kind == "tar.gz" || kind == "tar.bz2") {
    if (auto d = agentcatalog::openDecompressor(kind, scratch.Input())) {
      std::vector<char> buf(1 << 16);
      for (size_t total = 0; total < (size_t{4} << 20);) {
        auto n = (*d)->Read(buf.data(), buf.size());
        if (!n || *n == 0) break;
        total += *n;
      }
    }
  }
  scratch.Clear();
  return 0;
}
