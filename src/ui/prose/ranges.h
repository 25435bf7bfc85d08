// Markdown shown in place while it is typed: `Ranges` gives the attributed
// ranges (code points) the text input draws over the plain text, `CodeSpans`
// the byte ranges that are code, which spell checking leaves alone. A light
// line-by-line reading, not a parser; both are linear in the text, keep no
// state, and take any bytes (bad UTF-8 counts one character per bad byte,
// as the text input does).
#pragma once

#include <cstddef>
#include <optional>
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

// Byte ranges [first, second) of code: fenced blocks line by line (fences
// included) and inline backtick spans.
std::vector<std::pair<size_t, size_t>> CodeSpans(std::string_view text);

// The readers `Ranges` is made of, over code points.
struct ListPrefix {
  int bytes = 0, chars = 0;
};
std::optional<ListPrefix> parseListPrefix(std::u32string_view trimmed);
// The first p >= from (p + 1 in the run) with run[p] == run[p+1] == c and no
// white space before p; -1 when none.
int findDoubleDelim(std::u32string_view run, int from, char32_t c);
// The closing single delimiter of emphasis opened just before `from`; -1 when none.
int findItalicDelim(std::u32string_view run, int from, char32_t c);
// The "]" and ")" of a link whose "[" is at `open`.
std::optional<std::pair<int, int>> findLink(std::u32string_view run, int open);
bool isWordRune(char32_t r);

}  // namespace tandrel::ui::prose
