// The one set of Unicode character classes every text test uses (safe text,
// one-line cleaning, note wrapping, figures): general categories from
// utf8proc, and the few properties it does not expose as small fixed tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace tandrel::text {

// General categories, in utf8proc's order; Cn is also every value that is no
// code point at all.
// clang-format off
enum class Category : std::uint8_t {
  Cn, Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No, Pc, Pd, Ps,
  Pe, Pi, Pf, Po, Sm, Sc, Sk, So, Zs, Zl, Zp, Cc, Cf, Cs, Co,
};
// clang-format on

Category CategoryOf(char32_t r);
// The Unicode version of the category data, such as "15.0.0".
std::string_view UnicodeVersion();

bool IsLetter(char32_t r);              // L: Lu Ll Lt Lm Lo
bool IsDigit(char32_t r);               // Nd, of any script
bool IsMark(char32_t r);                // M: Mn Mc Me
bool IsControl(char32_t r);             // Cc
bool IsFormat(char32_t r);              // Cf
bool IsLineSeparator(char32_t r);       // Zl
bool IsParagraphSeparator(char32_t r);  // Zp

// Fixed tables of properties of the Unicode Character Database.
bool IsVariationSelector(char32_t r);  // Variation_Selector
bool IsBidiControl(char32_t r);        // Bidi_Control
bool IsSpace(char32_t r);              // White_Space
bool IsHangulFiller(char32_t r);       // U+115F, U+1160, U+3164, U+FFA0

// The simple (one code point to one code point) case mappings of the Unicode
// tables; a character without a mapping, or with only a longer one, is itself.
char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);

// s without the White_Space characters at either end, as a walk from the front
// reads them (Go's strings.TrimSpace). Invalid UTF-8 is never white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace tandrel::text
