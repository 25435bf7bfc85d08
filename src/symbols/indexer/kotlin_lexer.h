// The Kotlin lexer of the program's own Kotlin reader: source bytes to a flat
// list of tokens, with whitespace, comments and literals skipped as whole
// units. Text is never decoded: bytes of 0x80 and above are name bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tandrel::symbols::indexer {

struct ktToken {
  uint32_t start = 0;  // offset of the first byte
  uint32_t end = 0;    // offset after the last byte
  bool ident = false;  // a name, a keyword or a backticked name
  bool newline = false;  // a line feed stands before it (or it is the first token)
  bool operator==(const ktToken&) const = default;
};

std::vector<ktToken> lexKotlin(std::string_view src);

// Each gives the offset just after the literal, comment or number that
// begins at `at`, never beyond the end of `src`.
std::size_t skipKotlinString(std::string_view src, std::size_t at);
std::size_t skipKotlinBlockComment(std::string_view src, std::size_t at);
std::size_t skipKotlinNumber(std::string_view src, std::size_t at);

}  // namespace tandrel::symbols::indexer
