// The white-space table of the trace format's trimming.
#include "trace/space.h"

namespace tandrel::trace::detail {
namespace {

bool asciiSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool spaceRune(char32_t r) {
  switch (r) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The length of the white-space character starting at s[i], or 0.
size_t spaceAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return asciiSpace(c) ? 1 : 0;
  // Every non-ASCII white-space character is a two- or three-byte sequence.
  if (c == 0xC2 && i + 1 < s.size()) {
    return (b(i + 1) & 0xC0) == 0x80 && spaceRune(b(i + 1)) ? 2 : 0;
  }
  if ((c == 0xE1 || c == 0xE2 || c == 0xE3) && i + 2 < s.size()) {
    if ((b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    char32_t r = (char32_t(c & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return spaceRune(r) ? 3 : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = spaceAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    // A white-space character ends here when one of the last three starts it.
    size_t n = 0;
    for (size_t len : {size_t{1}, size_t{2}, size_t{3}}) {
      if (end - begin >= len && spaceAt(s, end - len) == len) {
        n = len;
        break;
      }
    }
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tandrel::trace::detail
