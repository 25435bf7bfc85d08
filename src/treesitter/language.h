// The parser languages: numbers that cross to the parsing library and to
// parse workers, names that outlines and reports store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::treesitter {

enum class Language : int32_t {
  kKotlin = 0,
  kSwift = 1,
  kRuby = 2,
  kTypeScript = 3,
  kTsx = 4,  // also every JavaScript form
  kErb = 5,
};

// "kotlin", "swift", "ruby", "typescript", "tsx", "erb"; any other value
// prints as "language(N)".
std::string String(Language lang);
bool Valid(Language lang);

// The language of a file path by its last element, or nullopt.
std::optional<Language> LanguageForPath(std::string_view path);

}  // namespace tandrel::treesitter
