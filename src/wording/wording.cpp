// Number, count, size and clipping words.
#include "wording/wording.h"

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

}  // namespace

std::string Number(std::int64_t n) {
  // The magnitude as unsigned, so the smallest value does not overflow on negation.
  std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(u);
  std::string out = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Count(std::int64_t n, std::string_view noun) {
  if (n == 1) return "1 " + std::string(noun);
  return Number(n) + " " + std::string(noun) + "s";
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
