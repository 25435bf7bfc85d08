// Safe-text tests over the shared Unicode tables, and backtick-proof quoting.
#include "agents/textsafe/textsafe.h"

#include <algorithm>
#include <cstdio>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::agents::textsafe {
namespace {

// Compares whole characters, not bytes, so a multi-byte extra such as U+2192 matches only itself.
// Invalid bytes decode as U+FFFD, so an extra holding that character or a broken byte would let
// invalid text pass allowed.
bool contains(std::string_view s, char32_t r) {
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    if (d.rune == r) return true;
    s.remove_prefix(d.size);
  }
  return false;
}

bool allowed(char32_t r, std::string_view extra) {
  // Variation selectors are marks; they are refused before marks are allowed.
  if (text::IsVariationSelector(r)) return false;
  return text::IsLetter(r) || text::IsDigit(r) || text::IsMark(r) || contains(extra, r);
}

// Counting bytes is enough, since in UTF-8 the backtick's byte never occurs inside a longer
// character. For one backtick, a letter and two backticks the run goes 1, 0, 1, 2 and the result
// is 2.
std::size_t longestBacktickRun(std::string_view s) {
  std::size_t longest = 0, run = 0;
  for (char c : s) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

bool Text(std::string_view s, std::string_view extra, std::int64_t limit) {
  // The size is made signed so that a negative limit refuses everything; compared as unsigned, -1
  // would become the largest limit.
  if (s.empty() || static_cast<std::int64_t>(s.size()) > limit) return false;
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    if (!allowed(d.rune, extra)) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

bool Path(std::string_view p) {
  // Text also refuses the empty path, so front() below has a character to read.
  if (!Text(p, "._-/@+()[]~", 400)) return false;
  if (p.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = p.find('/', start);
    std::string_view part =
        p.substr(start, slash == std::string_view::npos ? p.npos : slash - start);
    // For "a/" the second round starts at the end of p and finds an empty part; for "a//b" the
    // part between the slashes is empty.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool Bad(char32_t r) {
  if (r == U'\n' || r == U'\t') return false;
  return text::IsControl(r) || text::IsBidiControl(r) || text::IsLineSeparator(r) ||
         text::IsParagraphSeparator(r);
}

bool Hidden(char32_t r) {
  if (r == U'\t' || r == U'\n' || r == U'\r' || (r >= 0x20 && r <= 0x7E)) return false;
  // Fillers are letters by category, so none of the category tests below would catch them.
  if (text::IsHangulFiller(r)) return true;
  return text::IsFormat(r) || text::IsLineSeparator(r) || text::IsParagraphSeparator(r) ||
         text::IsControl(r);
}

bool HiddenAt(std::string_view s, std::size_t pos) {
  text::Decoded d = text::DecodeRune(s.substr(pos));
  // Size 0 is the end of s and size 1 with U+FFFD an invalid byte, which ShowHidden then copies. A
  // real U+FFFD takes three bytes and goes on to Hidden.
  if (d.size == 0 || (d.size == 1 && d.rune == text::kReplacement)) return false;
  if (d.rune != U'\u200D') return Hidden(d.rune);
  char32_t before = 0;
  std::size_t back = pos;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, at most four bytes, the
  // longest UTF-8 character.
  while (back > 0 && pos - back < 4) {
    --back;
    if ((static_cast<unsigned char>(s[back]) & 0xC0) != 0x80) break;
  }
  if (back < pos) before = text::DecodeRune(s.substr(back, pos - back)).rune;
  const char32_t after = text::DecodeRune(s.substr(pos + d.size)).rune;
  auto symbol = [](char32_t c, bool modifier) {
    const text::Category cat = text::CategoryOf(c);
    return cat == text::Category::So || (modifier && cat == text::Category::Sk);
  };
  // Skin-tone modifiers are Sk and can end an emoji but not start one, so Sk counts only before
  // the joiner. U+FE0F is a mark and has to be named.
  return !((before == U'\uFE0F' || symbol(before, true)) && symbol(after, false));
}

// pos must be below s.size(), because the byte there is read unchecked.
bool MarkedAt(std::string_view s, std::size_t pos) {
  // Printable ASCII is neither: the common case costs one comparison.
  const unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c >= 0x20 && c < 0x7F) return false;
  return s.substr(pos).starts_with("\u27E6") || HiddenAt(s, pos);
}

// The result points into s or into storage, so both must outlive it. s must not point into
// storage, which is rewritten while s is still being read.
std::string_view ShowHidden(std::string_view s, std::string& storage) {
  std::size_t first = 0;
  while (first < s.size() && !MarkedAt(s, first)) first += std::max<std::size_t>(text::DecodeRune(s.substr(first)).size, 1);
  if (first >= s.size()) return s;
  storage.assign(s.substr(0, first));
  for (std::size_t i = first; i < s.size();) {
    text::Decoded d = text::DecodeRune(s.substr(i));
    const std::size_t n = std::max<std::size_t>(d.size, 1);
    if (MarkedAt(s, i)) {
      // Two brackets of three bytes, "U+", at most eight hex digits and the NUL make 17 bytes.
      char mark[24];
      std::snprintf(mark, sizeof mark, "\u27E6U+%04X\u27E7", static_cast<unsigned>(d.rune));
      storage += mark;
    } else {
      storage.append(s.substr(i, n));
    }
    i += n;
  }
  return storage;
}

std::string ShowHidden(std::string_view s) {
  std::string storage;
  return std::string(ShowHidden(s, storage));
}

std::string InlineCode(std::string_view s) {
  // A code span closes only at a backtick run of exactly the opening length, so a length that s
  // does not contain cannot end it early.
  std::string fence(longestBacktickRun(s) + 1, '`');
  // A backtick at either end would join the fence's run; a blank keeps them
  // apart, and Markdown drops one blank from each end of a code span again.
  // Text that itself begins and ends with a blank is padded too, or Markdown
  // would strip its own blanks and the quote would read differently.
  bool pad = !s.empty() && (s.front() == '`' || s.back() == '`' ||
                            (s.front() == ' ' && s.back() == ' ' &&
                             s.find_first_not_of(' ') != std::string_view::npos));
  std::string out = fence;
  if (pad) out += ' ';
  out += s;
  if (pad) out += ' ';
  return out + fence;
}

std::string Fence(std::string_view s) {
  // A block closes at any run at least as long as its opening fence, so the fence must be longer
  // than every run in s.
  std::string fence(std::max<std::size_t>(longestBacktickRun(s) + 1, 3), '`');
  return fence + "\n" + std::string(s) + "\n" + fence;
}

const re2::RE2& HexID() {
  // Without multi-line mode, RE2's $ matches only at the very end, so "abcd" with a final newline
  // fails even in a partial match.
  static const re2::RE2 pattern("^[0-9a-fA-F]{4,64}$");
  return pattern;
}

const re2::RE2& ShortWord() {
  static const re2::RE2 pattern("^[A-Za-z][A-Za-z-]{0,15}$");
  return pattern;
}

}  // namespace tandrel::agents::textsafe
