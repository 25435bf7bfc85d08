#include "ui/fw/controls/graphemes.h"

#include <pango/pango.h>
#include <utf8proc.h>

#include <algorithm>
#include <vector>

#include "ui/fw/controls/text_buffer.h"

namespace tandrel::ui::fw {
namespace {

// The paragraph (between newlines, which are always a stop) around a
// position, and pango's attributes of its characters: one per position,
// its end's included.
struct LineAttrs {
  int start = 0, end = 0;
  std::vector<PangoLogAttr> attrs;
  const PangoLogAttr& at(int i) const { return attrs[static_cast<size_t>(i - start)]; }
};

LineAttrs paraAround(const std::u32string& text, int at) {
  LineAttrs p;
  p.start = at;
  while (p.start > 0 && text[static_cast<size_t>(p.start - 1)] != U'\n') --p.start;
  p.end = at;
  while (p.end < static_cast<int>(text.size()) && text[static_cast<size_t>(p.end)] != U'\n') ++p.end;
  // A kept bad byte or a NUL is one character that pango cannot read: a
  // stand-in of its own, one position still.
  std::u32string shown(text, static_cast<size_t>(p.start), static_cast<size_t>(p.end - p.start));
  for (char32_t& c : shown)
    if (c == 0 || BadByte(c)) c = 0xFFFD;
  const std::string utf8 = EncodeUtf8(shown);
  p.attrs.resize(shown.size() + 1);
  pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_get_default(),
                      p.attrs.data(), static_cast<int>(p.attrs.size()));
  return p;
}

// Whether a character makes its cluster an emoji sequence: a pictograph, a
// regional indicator (flags), the joiner or the emoji presentation selector.
bool emojiPart(char32_t c) {
  if (c == 0x200D || c == 0xFE0F || c == 0x20E3) return true;
  if (c > 0x10FFFF || BadByte(c)) return false;
  const int bound = utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass;
  return bound == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC || bound == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR ||
         bound == UTF8PROC_BOUNDCLASS_E_BASE || bound == UTF8PROC_BOUNDCLASS_E_MODIFIER;
}

}  // namespace

int CharLeft(const std::u32string& text, int from) {
  from = std::clamp(from, 0, static_cast<int>(text.size()));
  if (from == 0 || text[static_cast<size_t>(from - 1)] == U'\n') return std::max(0, from - 1);
  const LineAttrs p = paraAround(text, from);
  int i = from - 1;
  while (i > p.start && !p.at(i).is_cursor_position) --i;
  return i;
}

int CharRight(const std::u32string& text, int from) {
  const int size = static_cast<int>(text.size());
  from = std::clamp(from, 0, size);
  if (from == size || text[static_cast<size_t>(from)] == U'\n') return std::min(size, from + 1);
  const LineAttrs p = paraAround(text, from);
  int i = from + 1;
  while (i < p.end && !p.at(i).is_cursor_position) ++i;
  return i;
}

int BackspaceFrom(const std::u32string& text, int from) {
  from = std::clamp(from, 0, static_cast<int>(text.size()));
  const int to = CharLeft(text, from);
  if (from - to < 2) return to;
  const LineAttrs p = paraAround(text, from);
  if (!p.at(from).backspace_deletes_character) return to;
  for (int i = to; i < from; ++i)
    if (emojiPart(text[static_cast<size_t>(i)])) return to;
  return from - 1;
}

}  // namespace tandrel::ui::fw
