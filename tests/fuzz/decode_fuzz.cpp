// Arbitrary bytes as a parse buffer: the first two bytes give the source
// length, then come the source and the words. Decoding must refuse or accept
// without reading out of range, and an accepted File must only hold texts of
// the source.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "treesitter/decode.h"

using namespace tandrel;

namespace {

const treesitter::NameLists kNames{{"class", "function", ""}, {"class_declaration"}, {"call", "import"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::size_t src_len = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
  data += 2;
  size -= 2;
  if (src_len > size) src_len = size;
  const std::string src(reinterpret_cast<const char*>(data), src_len);
  data += src_len;
  size -= src_len;
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  // Short buffers get a valid header in front, so the fuzzer reaches records.
  if (words.size() < 26) {
    std::vector<uint32_t> w = {0x53545a51, 6, 0, 0};
    w.resize(26, 0);
    w[23] = 17, w[24] = 16, w[25] = 3;
    words.insert(words.begin(), w.begin(), w.end());
  }
  auto got = treesitter::DecodeBuffer(kNames, treesitter::Language::kKotlin, src, words);
  if (got && !got->Limit) {
    for (const auto& d : got->File.Decls) {
      if (d.Name.size() > 4096 || d.Parent >= static_cast<int64_t>(got->File.Decls.size())) __builtin_trap();
    }
    for (const auto& r : got->File.Refs) {
      if (r.Qualifier.size() > 200 || r.From >= static_cast<int64_t>(got->File.Decls.size())) __builtin_trap();
    }
  }
  return 0;
}
