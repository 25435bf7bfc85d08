// Fixed tests and quoting for text that comes from outside (captured apps,
// repositories, other people) and ends up where coding agents, Markdown or a
// one-line label read it: none of it may change what the surrounding text means.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::agents::textsafe {

// A plain token: not empty, at most limit bytes, and every character (invalid
// UTF-8 reads as U+FFFD) a letter, a decimal digit, a mark that is no variation
// selector, or one of the extra characters.
bool Text(std::string_view s, std::string_view extra, std::int64_t limit);

// A plain relative path: Text with "._-/@+()[]~" within 400 bytes, no leading
// "/", and no element that is empty, "." or "..".
bool Path(std::string_view p);

// A control (other than LF and TAB), a bidirectional control, U+2028 or U+2029.
bool Bad(char32_t r);

// Drawn as nothing: a Hangul filler, a format character, U+2028, U+2029 or a
// control, except TAB, LF and CR.
bool Hidden(char32_t r);

// Whether the character starting at byte pos of s is hidden where it stands:
// Hidden, but for a zero-width joiner inside an emoji sequence (after a
// symbol of category So or Sk, or U+FE0F, and before one of So).
bool HiddenAt(std::string_view s, std::size_t pos);
// Whether the character at byte pos is drawn as its mark "⟦U+XXXX⟧": hidden
// there, or a literal "⟦", which could otherwise pass for a mark.
bool MarkedAt(std::string_view s, std::size_t pos);
// s with every character MarkedAt written as its mark; bytes that are not
// UTF-8 are copied. A text with none is returned as it is (the view aliases s).
std::string_view ShowHidden(std::string_view s, std::string& storage);
std::string ShowHidden(std::string_view s);

// s as Markdown inline code, fenced by one backtick more than its longest run
// and padded with blanks when s begins or ends with a backtick.
std::string InlineCode(std::string_view s);

// s as a Markdown code block without a language, fenced by one backtick more
// than its longest run and at least three.
std::string Fence(std::string_view s);

// Whole-text patterns, built once and only read afterwards (any thread).
// HexID: 4 to 64 hex digits of either case, for commit ids taken from outside.
const re2::RE2& HexID();
// ShortWord: an ASCII letter and at most 15 ASCII letters or hyphens.
const re2::RE2& ShortWord();

}  // namespace tandrel::agents::textsafe
