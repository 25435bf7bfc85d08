// Category look-ups through utf8proc and the fixed property tables beside them.
#include "text/unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace tandrel::text {
namespace {

struct Range {
  char32_t lo, hi;
};

template <std::size_t N>
bool inRanges(const std::array<Range, N>& ranges, char32_t r) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [r](const Range& g) { return r >= g.lo && r <= g.hi; });
}

// clang-format off
constexpr std::array<Range, 4> kVariationSelectors{{
    {0x180B, 0x180D}, {0x180F, 0x180F}, {0xFE00, 0xFE0F}, {0xE0100, 0xE01EF},
}};

constexpr std::array<Range, 4> kBidiControls{{
    {0x061C, 0x061C}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069},
}};

constexpr std::array<Range, 10> kWhiteSpace{{
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
    {0x205F, 0x205F}, {0x3000, 0x3000},
}};

constexpr std::array<Range, 3> kHangulFillers{{
    {0x115F, 0x1160}, {0x3164, 0x3164}, {0xFFA0, 0xFFA0},
}};
// clang-format on

}  // namespace

Category CategoryOf(char32_t r) {
  if (r > 0x10FFFF) return Category::Cn;
  return static_cast<Category>(utf8proc_category(static_cast<utf8proc_int32_t>(r)));
}

std::string_view UnicodeVersion() { return utf8proc_unicode_version(); }

char32_t ToUpper(char32_t r) {
  // utf8proc gives U+1E9E for U+00DF, which the Unicode tables leave without
  // a one-character upper case.
  if (r > 0x10FFFF || r == 0xDF) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToLower(char32_t r) {
  if (r > 0x10FFFF) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

bool IsLetter(char32_t r) {
  Category c = CategoryOf(r);
  return c >= Category::Lu && c <= Category::Lo;
}

bool IsDigit(char32_t r) { return CategoryOf(r) == Category::Nd; }

bool IsMark(char32_t r) {
  Category c = CategoryOf(r);
  return c >= Category::Mn && c <= Category::Me;
}

bool IsControl(char32_t r) { return CategoryOf(r) == Category::Cc; }
bool IsFormat(char32_t r) { return CategoryOf(r) == Category::Cf; }
bool IsLineSeparator(char32_t r) { return CategoryOf(r) == Category::Zl; }
bool IsParagraphSeparator(char32_t r) { return CategoryOf(r) == Category::Zp; }

bool IsVariationSelector(char32_t r) { return inRanges(kVariationSelectors, r); }
bool IsBidiControl(char32_t r) { return inRanges(kBidiControls, r); }
bool IsSpace(char32_t r) { return inRanges(kWhiteSpace, r); }
bool IsHangulFiller(char32_t r) { return inRanges(kHangulFillers, r); }

namespace {

bool asciiSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the white-space character that starts at s[i], or 0. Trimming
// runs on every name and trace line, so this looks at the bytes instead of
// decoding: each non-ASCII White_Space character is two bytes after C2 or
// three after E1, E2 or E3 (none of them overlong or a surrogate).
std::size_t spaceAt(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return asciiSpace(c) ? 1 : 0;
  if (c == 0xC2) {
    return i + 1 < s.size() && continuation(b(i + 1)) && IsSpace(b(i + 1)) ? 2 : 0;
  }
  if (c >= 0xE1 && c <= 0xE3 && i + 2 < s.size() && continuation(b(i + 1)) &&
      continuation(b(i + 2))) {
    const char32_t r =
        char32_t(c & 0x0F) << 12 | char32_t(b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
    return IsSpace(r) ? 3 : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = spaceAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // UTF-8 resynchronises at every lead byte, so a white-space character
    // ends here exactly when one starts one, two or three bytes back.
    const std::string_view head = s.substr(0, end);
    std::size_t n = 0;
    for (std::size_t len = 1; len <= 3 && len <= end - begin; ++len) {
      if (spaceAt(head, end - len) == len) {
        n = len;
        break;
      }
    }
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tandrel::text
