// UTF-8 walking, Unicode lower case (utf8proc's simple mapping) and the
// white-space set of the Go standard library, which screen keys depend on.
#include "identity/text.h"

#include <utf8proc.h>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::identity {
namespace {

constexpr char32_t kReplacement = 0xfffd;

// size is the number of bytes used and is at least 1, so loops that step by it always advance.
// valid tells a bad byte from a real U+FFFD in the text, as both carry the same cp.
struct Rune {
  char32_t cp;
  size_t size;
  bool valid;
};

// One code point at s[i]; an invalid or cut sequence is one byte of U+FFFD.
Rune decode(std::string_view s, size_t i) {
  // b does not check bounds and needs i + k inside s; cont tests k against left before calling it.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1, true};
  const size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xc0) == 0x80; };
  // Lead bytes 0xc0 and 0xc1 are left out because they could only start overlong forms. Bytes c2
  // a0 give 2 << 6 | 0x20, which is U+00A0.
  if (c >= 0xc2 && c <= 0xdf && cont(1)) return {char32_t((c & 0x1f) << 6 | (b(1) & 0x3f)), 2, true};
  if (c >= 0xe0 && c <= 0xef && cont(1) && cont(2)) {
    char32_t cp = (c & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
    // Overlong forms and surrogates fall through to the one-byte replacement at the end.
    if (cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff)) return {cp, 3, true};
  }
  if (c >= 0xf0 && c <= 0xf4 && cont(1) && cont(2) && cont(3)) {
    char32_t cp = (c & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
    if (cp >= 0x10000 && cp <= 0x10ffff) return {cp, 4, true};
  }
  return {kReplacement, 1, false};
}

// Expects a code point that decode or utf8proc produced and does no checking itself. U+0661 takes
// the second branch: 0xc0 | 0x19 and 0x80 | 0x21, the bytes d9 a1.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

bool isDigit(char32_t c) {
  // In this range only the ASCII digits are decimal digits; superscripts such as U+00B2 have
  // another category.
  if (c < 256) return c >= '0' && c <= '9';
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

// Unicode lower case; invalid bytes become U+FFFD.
std::string lower(std::string_view s) {
  std::string out;
  // Only a starting size: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Rune r = decode(s, i);
    i += r.size;
    append(out, r.valid ? static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.cp)))
                        : kReplacement);
  }
  return out;
}

}  // namespace

// Works in two passes. The first stops at a digit; if there is none, the input bytes go back
// untouched, invalid ones included. The second rewrites the text, and there invalid bytes do
// become U+FFFD.
std::string maskDigits(std::string_view s) {
  bool any = false;
  for (size_t i = 0; i < s.size() && !any;) {
    const Rune r = decode(s, i);
    any = r.valid && isDigit(r.cp);
    i += r.size;
  }
  if (!any) return std::string(s);
  std::string out;
  bool in_run = false;
  for (size_t i = 0; i < s.size();) {
    const Rune r = decode(s, i);
    i += r.size;
    if (r.valid && isDigit(r.cp)) {
      // Only the first digit of a run writes the mark, so "2.0.13" becomes "#.#.#".
      if (!in_run) out += '#';
      in_run = true;
      continue;
    }
    in_run = false;
    append(out, r.cp);
  }
  return out;
}

std::string NormalizeRole(std::string_view role) {
  // Lower case comes first because the prefix below is compared in lower case.
  std::string s = lower(text::TrimSpace(role));
  // Cutting at the last dot before testing the prefix lets "com.example.XCUIElementTypeCell" end
  // as "cell". A trailing dot leaves an empty role.
  if (size_t dot = s.rfind('.'); dot != std::string::npos) s.erase(0, dot + 1);
  constexpr std::string_view kPrefix = "xcuielementtype";
  if (s.starts_with(kPrefix)) s.erase(0, kPrefix.size());
  return s;
}

std::string NormalizeLabel(std::string_view label) {
  const std::string low = lower(label);
  std::string joined;
  bool pending_space = false;
  for (size_t i = 0; i < low.size();) {
    const Rune r = decode(low, i);
    if (r.valid && text::IsSpace(r.cp)) {
      // A space is owed only once something has been written, and is paid only when another
      // character follows, so both ends come out trimmed.
      pending_space = !joined.empty();
      i += r.size;
      continue;
    }
    if (pending_space) joined += ' ';
    pending_space = false;
    joined.append(low, i, r.size);
    i += r.size;
  }
  // Counted in code points after joining but before masking, so a long digit run counts in full.
  if (text::RuneCount(joined) > 200) return "";
  return maskDigits(joined);
}

}  // namespace tandrel::identity
