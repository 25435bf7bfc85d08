// Arbitrary bytes as source of every language (the first byte picks it): the
// parsing library's rules must never crash or abort, and what it answers must
// decode without error against its own name lists.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parse.h"
#include "treesitter/decode.h"
#include "vocabulary.h"

using namespace tandrel;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1) {
    out.push_back(text.substr(from, lf - from));
  }
  return out;
}

const treesitter::NameLists& names() {
  static const treesitter::NameLists n{lines(ts::DeclKindText()), lines(ts::NodeTypeText()),
                                       lines(ts::RefKindText())};
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t lang = data[0] % 6;
  const std::string_view src(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<uint32_t> words = ts::ParseToWords(lang, src, 2000, 512u << 20);
  auto got = treesitter::DecodeBuffer(names(), static_cast<treesitter::Language>(lang), src, words);
  if (!got) __builtin_trap();
  return 0;
}
