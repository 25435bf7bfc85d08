// Masking for the fallback outliner: comments, strings, heredoc bodies and
// the like become spaces, every line feed stays, so line numbers hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::anchors::internal {

struct MaskRules {
  std::string_view line_comment;  // "//", "#" or empty
  bool block_comments = false;
  bool nested_comments = false;
  std::string_view triple_quotes;  // characters that open a triple-quoted string
  bool templates = false;
  bool char_literals = false;
  bool ruby = false;
};

// The masked text, the same length as src.
std::string Mask(const MaskRules& rules, std::string_view src);

}  // namespace tandrel::anchors::internal
