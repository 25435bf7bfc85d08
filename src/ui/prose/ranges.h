// Markdown shown in place while it is typed: `Ranges` gives the attributed
// ranges (code points) the text input draws over the plain text, `CodeSpans`
// the byte ranges that are code, which spell checking leaves alone. A light
// line-by-line reading, not a parser; both are linear in the text, keep no
// state, and take any bytes (bad UTF-8 counts one character per bad byte,
// as the text input does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fw/controls/text_input.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::prose {

// The ranges of the whole text in text order; a later range is drawn over an
// earlier one. Nothing for an empty text or without tokens. A font size of
// zero or less means 13.
std::vector<fw::TextAttribute> Ranges(std::string_view text, const theme::Tokens* tokens, bool scale_headings,
                                      float font_size);

// `Ranges` of a text that changes a little at a time (the text being typed
// in an area): the same list, made line by line and each line kept by its
// bytes and the code-block state it starts in, so a keystroke reads only the
// lines it changed. Keeps the lines of the last text only. One thread.
class RangesMemo {
 public:
  std::vector<fw::TextAttribute> Get(std::string_view text, const theme::Tokens* tokens, bool scale_headings,
                                     float font_size);

 private:
  struct Line {
    std::vector<fw::TextAttribute> attrs;  // from the line's start
    int chars = 0;
    bool in_block = false;  // the state the next line starts in
    char32_t fence = 0;
    uint64_t used = 0;
  };
  const theme::Tokens* tokens_ = nullptr;
  bool scale_headings_ = false;
  float size_ = 0;
  uint64_t generation_ = 0;
  std::unordered_map<std::string, Line> lines_;
  std::vector<std::pair<const Line*, int>> spans_;
};

// Byte ranges [first, second) of code: fenced blocks line by line (fences
// included) and inline backtick spans.
std::vector<std::pair<size_t, size_t>> CodeSpans(std::string_view text);

// The readers `Ranges` is made of, over code points.
struct ListPrefix {
  int bytes = 0, chars = 0;
};
std::optional<ListPrefix> parseListPrefix(std::u32string_view trimmed);
bool isWordRune(char32_t r);

}  // namespace tandrel::ui::prose
