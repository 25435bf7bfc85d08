// Number, count, size and clipping words.
#include "wording/wording.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace tandrel::wording {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Writes v with the given number of decimals; to_chars rounds the real's exact
// value to nearest, a tie to the even digit, and never uses a locale.
std::string fixed(double v, int decimals) {
  std::array<char, 64> buf;
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  return ec == std::errc{} ? std::string(buf.data(), end) : std::string();
}

// Number's text written at at, which has room for 26 bytes; its end.
char* putNumber(char* at, std::int64_t n) {
  // The magnitude as unsigned, so the smallest value does not overflow on negation.
  const std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  char digits[20];
  const std::size_t k = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, u).ptr - digits);
  if (n < 0) *at++ = '-';
  for (std::size_t i = 0; i < k; ++i) {
    if (i > 0 && (k - i) % 3 == 0) *at++ = ',';
    *at++ = digits[i];
  }
  return at;
}

}  // namespace

std::string Number(std::int64_t n) {
  char buf[26];
  return std::string(buf, putNumber(buf, n));
}

std::string Count(std::int64_t n, std::string_view noun) {
  std::string out(noun.size() + kCountRoom, '\0');
  out.resize(static_cast<std::size_t>(PutCount(out.data(), n, noun) - out.data()));
  return out;
}

char* PutCount(char* at, std::int64_t n, std::string_view noun) {
  at = putNumber(at, n);
  *at++ = ' ';
  at = std::copy(noun.begin(), noun.end(), at);
  if (n != 1) *at++ = 's';
  return at;
}

std::string Bytes(std::int64_t n) {
  static constexpr std::array<std::string_view, 5> kUnits{"bytes", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  std::size_t step = 0;
  while (v >= 999.5 && step < kUnits.size() - 1) {
    v /= 1000;
    ++step;
  }
  if (step == 0) return n == 1 ? "1 byte" : Number(n) + " bytes";
  return fixed(v, v < 9.95 ? 1 : 0) + " " + std::string(kUnits[step]);
}

std::string Clip(std::string_view s, std::int64_t limit) {
  if (static_cast<std::int64_t>(s.size()) <= limit) return std::string(s);
  if (limit < 1) return std::string(kEllipsis);
  auto cut = static_cast<std::size_t>(limit);
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + std::string(kEllipsis);
}

}  // namespace tandrel::wording
