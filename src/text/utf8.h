// Reading and writing UTF-8 one character at a time, with the one rule every
// text test shares: a byte that does not start a valid sequence reads as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel::text {

inline constexpr char32_t kReplacement = U'\uFFFD';
inline constexpr char32_t kMaxRune = U'\U0010FFFF';

struct Decoded {
  char32_t rune;
  std::size_t size;  // bytes read: 1 to 4, or 0 for the empty text
};

// The first character of s. An invalid or cut-short sequence, an overlong form,
// a surrogate or a value past U+10FFFF reads as U+FFFD of size 1, so a walk
// never skips a byte that could start the next character.
Decoded DecodeRune(std::string_view s);

// How many characters s holds, each invalid byte counting as one.
std::size_t RuneCount(std::string_view s);

// Appends r in UTF-8; a surrogate or a value past U+10FFFF is written as U+FFFD.
void AppendRune(std::string& out, char32_t r);

}  // namespace tandrel::text
