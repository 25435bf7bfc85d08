// The strict reader of the parsing library's result buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "treesitter/file.h"
#include "treesitter/language.h"

namespace tandrel::treesitter {

// The names a buffer's kind and node type numbers are positions in.
struct NameLists {
  std::vector<std::string> Kinds;
  std::vector<std::string> NodeTypes;
  std::vector<std::string> RefKinds;
};

// A decoded parse. Limit is ErrParseTimeout or ErrMemoryLimit when the parse
// stopped early; File then holds statistics only.
struct Decoded {
  treesitter::File File;
  std::optional<base::Error> Limit;
};

// Checks every word of `words` against the names and against `src` (the bytes
// parsed) and copies the records out. Failures read "treesitter: bad buffer: ...".
base::Result<Decoded> DecodeBuffer(const NameLists& names, Language lang, std::string_view src,
                                   std::span<const uint32_t> words);

}  // namespace tandrel::treesitter
