// UTF-8 decoding by the table of well-formed byte sequences, one byte of U+FFFD
// for anything else.
#include "text/utf8.h"

#include <cstdint>

namespace tandrel::text {
namespace {

// The defaults are the full continuation range 80 to BF. DecodeRune passes a narrower range for
// the second byte alone, because E0, ED, F0 and F4 restrict only that byte.
bool continuationIn(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

bool isSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

}  // namespace

Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {kReplacement, 0};
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const Decoded bad{kReplacement, 1};
  if (b[0] < 0x80) return {b[0], 1};
  // C0 and C1 are left out because they could only spell values below U+0080, which fit in one
  // byte. C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
  if (b[0] >= 0xC2 && b[0] <= 0xDF) {
    if (n < 2 || !continuationIn(b[1])) return bad;
    return {static_cast<char32_t>((b[0] & 0x1F) << 6 | (b[1] & 0x3F)), 2};
  }
  if (b[0] >= 0xE0 && b[0] <= 0xEF) {
    // E0 would be overlong below A0; ED would be a surrogate from A0.
    unsigned char lo = b[0] == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b[0] == 0xED ? 0x9F : 0xBF;
    // The length test must come first, so that b[1] and b[2] are read only when they exist. E2 82
    // AC gives 2 << 12 | 2 << 6 | 0x2C, which is U+20AC.
    if (n < 3 || !continuationIn(b[1], lo, hi) || !continuationIn(b[2])) return bad;
    return {static_cast<char32_t>((b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F)), 3};
  }
  if (b[0] >= 0xF0 && b[0] <= 0xF4) {
    // F0 would be overlong below 90; F4 passes U+10FFFF from 90.
    unsigned char lo = b[0] == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b[0] == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || !continuationIn(b[1], lo, hi) || !continuationIn(b[2]) || !continuationIn(b[3])) {
      return bad;
    }
    return {static_cast<char32_t>((b[0] & 0x07) << 18 | (b[1] & 0x3F) << 12 | (b[2] & 0x3F) << 6 |
                                  (b[3] & 0x3F)),
            4};
  }
  // Reached by the lead bytes 80 to C1 and F5 to FF.
  return bad;
}

void AppendRune(std::string& out, char32_t r) {
  // Replacing r before the length is chosen sends it down the three-byte branch, so U+D800 comes
  // out as EF BF BD.
  if (r > kMaxRune || isSurrogate(r)) r = kReplacement;
  auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (r < 0x80) {
    put(r);
  } else if (r < 0x800) {
    put(0xC0 | r >> 6);
    put(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    put(0xE0 | r >> 12);
    put(0x80 | (r >> 6 & 0x3F));
    put(0x80 | (r & 0x3F));
  } else {
    put(0xF0 | r >> 18);
    put(0x80 | (r >> 12 & 0x3F));
    put(0x80 | (r >> 6 & 0x3F));
    put(0x80 | (r & 0x3F));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    // Size is at least 1 for text that is not empty, so each pass shortens s and the loop ends.
    s.remove_prefix(DecodeRune(s).size);
    ++n;
  }
  return n;
}

}  // namespace tandrel::text
