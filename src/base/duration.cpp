// Go's Duration.String and ParseDuration, for options and messages that
// name durations as people write them.
#include "base/duration.h"

#include <cstdint>

#include "base/format.h"

namespace tandrel::base {

namespace {

// "." and the fraction's digits, trailing zeros dropped; nothing when zero.
std::string fraction(uint64_t v, int digits) {
  // Starts at full width so that leading zeros stay: v 50 with 3 digits gives "050", and so ".05".
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  while (!out.empty() && out.back() == '0') out.pop_back();
  return out.empty() ? out : "." + out;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t v = d.count();
  if (v == 0) return "0s";
  std::string sign = v < 0 ? "-" : "";
  // Negated as unsigned, because the magnitude of INT64_MIN, 2^63, does not fit an int64_t.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000'000) return sign + std::to_string(u / 1000) + fraction(u % 1000, 3) + "\u00b5s";
  if (u < 1000'000'000) {
    return sign + std::to_string(u / 1000'000) + fraction(u % 1000'000, 6) + "ms";
  }
  uint64_t secs = u / 1000'000'000;
  std::string out = sign;
  // The tests use total seconds, so smaller units follow a larger one even when zero: 3600 seconds
  // give "1h0m0s", and 90 give "1m30s".
  if (secs >= 3600) out += std::to_string(secs / 3600) + "h";
  if (secs >= 60) out += std::to_string(secs / 60 % 60) + "m";
  out += std::to_string(secs % 60) + fraction(u % 1000'000'000, 9) + "s";
  return out;
}

// Adds up pairs of number and unit, such as "1h30m"; one leading sign covers the whole sum.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  auto invalid = [&] { return Fail(Errorf("time: invalid duration %q", text)); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit, with or without a sign.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  unsigned __int128 total = 0;
  // 2^63 is one more than int64_t can hold; it is let through up to the end, where only a negative
  // sum may equal it.
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 63;
  while (!s.empty()) {
    if (!(s[0] == '.' || digit(s[0]))) return invalid();
    unsigned __int128 whole = 0;
    size_t n = 0;
    for (; n < s.size() && digit(s[n]); ++n) {
      whole = whole * 10 + static_cast<unsigned>(s[n] - '0');
      // Tested at each digit, so a long run of digits cannot overflow the 128 bits.
      if (whole > limit) return invalid();
    }
    bool pre = n > 0;
    s.remove_prefix(n);
    // The fraction as digits over a power of ten, extra digits dropped.
    uint64_t frac = 0, scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t m = 0;
      for (; m < s.size() && digit(s[m]); ++m) {
        // Takes at most 18 digits, which keeps both frac and scale within 64 bits.
        if (scale < 1000'000'000'000'000'000ULL) {
          frac = frac * 10 + static_cast<unsigned>(s[m] - '0');
          scale *= 10;
        }
      }
      post = m > 0;
      s.remove_prefix(m);
    }
    // Refuses a lone "." but lets ".5s" and "1.s" pass.
    if (!pre && !post) return invalid();
    size_t u = 0;
    while (u < s.size() && !(s[u] == '.' || digit(s[u]))) ++u;
    if (u == 0) return Fail(Errorf("time: missing unit in duration %q", text));
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t per = 0;
    if (unit == "ns") {
      per = 1;
    } else if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") {
      per = 1000;
    } else if (unit == "ms") {
      per = 1000'000;
    } else if (unit == "s") {
      per = 1000'000'000;
    } else if (unit == "m") {
      per = 60'000'000'000ULL;
    } else if (unit == "h") {
      per = 3600'000'000'000ULL;
    } else {
      return Fail(Errorf("time: unknown unit %q in duration %q", unit, text));
    }
    // Cannot overflow: whole is at most 2^63 and per is below 2^42.
    unsigned __int128 part = whole * per;
    if (frac > 0) {
      // For "1.5h" frac is 5 and scale 10, which adds 1'800'000'000'000 ns; the cast drops any
      // part of a nanosecond.
      part += static_cast<unsigned __int128>(static_cast<long double>(frac) *
                                             (static_cast<long double>(per) / scale));
    }
    total += part;
    if (total > limit) return invalid();
  }
  if (!neg && total == limit) return invalid();
  // INT64_MIN is returned as it is, since it is already negative and negating it would overflow.
  int64_t v = total == limit ? INT64_MIN : static_cast<int64_t>(total);
  return std::chrono::nanoseconds(neg && v != INT64_MIN ? -v : v);
}

}  // namespace tandrel::base
