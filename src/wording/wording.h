// The one form of every count, size and clipped text shown to people, shared
// by the desktop application, the servers and the command-line tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::wording {

// Decimal with "," between groups of three digits and "-" for negatives; no locale.
std::string Number(std::int64_t n);

// "1 screen", else Number(n) + " " + noun + "s" (zero and negatives included).
std::string Count(std::int64_t n, std::string_view noun);

// Count's words written at at, which has room for the noun and kCountRoom
// bytes more (for words made in place, without a string of their own); the
// end of what was written.
inline constexpr std::size_t kCountRoom = 28;
char* PutCount(char* at, std::int64_t n, std::string_view noun);

// Decimal units ("bytes", "KB", "MB", "GB", "TB"; steps of 1000), one decimal
// below 9.95 of a unit, none from there; sizes below 999.5 bytes as Number.
std::string Bytes(std::int64_t n);

// s when it is at most limit bytes long; else its bytes before the limit, cut
// back to a character boundary, and "…" (so up to three bytes past the limit).
std::string Clip(std::string_view s, std::int64_t limit);

}  // namespace tandrel::wording
