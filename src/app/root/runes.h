// Character walking shared by the map's words: lengths, cuts and case by
// Unicode code points, each invalid byte counting as one character of its own
// and kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::app::runes {

// The characters of s; an invalid byte b reads as 0x110000 + b, so it equals
// only the same byte and never a real character.
std::vector<char32_t> Of(std::string_view s);
// How many characters s holds.
size_t Count(std::string_view s);
// The first n characters of s (all of it when it holds fewer).
std::string_view Prefix(std::string_view s, size_t n);
// s with every character lower-cased by the simple mappings.
std::string Lower(std::string_view s);
// The same, in place: no second string while s is ASCII, as it mostly is.
void LowerInPlace(std::string& s);
// s without white space at either end.
std::string_view Trim(std::string_view s);
// Whether s holds part.
inline bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace tandrel::app::runes
