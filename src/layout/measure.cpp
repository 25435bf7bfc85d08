// Thumbnail sizes and text width estimates of the layout.
#include "layout/measure.h"

#include <array>
#include <cmath>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::layout {

namespace {

// Turns picture sizes into thumbnail sizes, and strings into estimated widths and cleaned,
// shortened labels. Strings are read one character at a time through decode, and width gives each
// character's share in ems; fitLabel and sectionHeadWidth multiply by 10 to get map units. Labels
// are collapsed to one line before they are measured, so the cut is made on the text that is
// shown. The only state kept between calls is the ASCII width table, filled on first use.
double roundSide(double v) { return std::max(1.0, std::round(v)); }

bool oneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// ASCII bytes are most of every label: read as they are, not decoded.
text::Decoded decode(std::string_view s) {
  // s must not be empty, since front() reads its first byte; the loops that call this stop at an
  // empty rest.
  unsigned char c = static_cast<unsigned char>(s.front());
  if (c < 0x80) return {c, 1};
  return text::DecodeRune(s);
}

template <class F>
void eachRune(std::string_view s, F&& f) {
  while (!s.empty()) {
    text::Decoded d = decode(s);
    f(d.rune, s.substr(0, d.size));
    s.remove_prefix(d.size);
  }
}

// runeWidth of every ASCII character, looked up rather than searched for.
double width(char32_t c) {
  // A function-local static is initialised once even when threads race here, and is only read
  // afterwards.
  static const std::array<double, 128> ascii = [] {
    std::array<double, 128> t{};
    for (char32_t a = 0; a < 128; ++a) t[a] = runeWidth(a);
    return t;
  }();
  return c < 128 ? ascii[c] : runeWidth(c);
}

}  // namespace

std::pair<double, double> FrameSize(int64_t w, int64_t h) {
  if (w < 1 || h < 1) return {270, 585};
  double r = double(w) / double(h);
  double fw, fh;
  // Tall pictures: 1170 x 2532 has r = 0.462, so 270 x 584.3, rounded to 270 x 584. 100 x 1000
  // would be 2700 high, so the height is held at 1200 and the width becomes 120.
  if (r <= 0.5) {
    fw = 270;
    fh = 270 / r;
    if (fh > 1200) {
      fh = 1200;
      fw = 1200 * r;
    }
  } else {
    fw = 540 * r;
    fh = 540;
    // 1920 x 1080 would be 960 wide at height 540; held at 720, the height becomes 405.
    if (!(fw <= 720)) {
      fw = 720;
      fh = 720 / r;
    }
  }
  // Extreme shapes bring one side close to 0; roundSide keeps it at 1 or more, so a thumbnail has
  // an area.
  return {roundSide(fw), roundSide(fh)};
}

bool isWide(char32_t c) {
  return in(c, 0x1100, 0x115F) || in(c, 0x2E80, 0x303E) || in(c, 0x3041, 0x33FF) ||
         in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xA000, 0xA4CF) ||
         in(c, 0xAC00, 0xD7A3) || in(c, 0xF900, 0xFAFF) || in(c, 0xFE30, 0xFE6F) ||
         in(c, 0xFF00, 0xFF60) || in(c, 0xFFE0, 0xFFE6) || in(c, 0x20000, 0x3FFFD);
}

double runeWidth(char32_t c) {
  // The rules run from special to general and the first match wins. This range lies inside the
  // next one, so it has to come first; two such characters add up to 1.5.
  if (in(c, 0x1F1E6, 0x1F1FF)) return 0.75;
  if (in(c, 0x1F100, 0x1FAFF)) return 1.5;
  if (c >= 0x1100 && isWide(c)) return 1.0;
  if (in(c, 0x300, 0x36F) || in(c, 0x200B, 0x200F) || in(c, 0xFE00, 0xFE0F)) return 0;
  // Must precede the A to Z rule, or 'I' would count 0.7 instead of 0.3.
  if (oneOf(c, U"ijl.,:;'!|I ")) return 0.3;
  if (oneOf(c, U"ftr()[]")) return 0.4;
  if (oneOf(c, U"MW@%")) return 0.95;
  if (c == 'm' || c == 'w') return 0.9;
  if (c == '&') return 0.75;
  if (in(c, 'A', 'Z')) return 0.7;
  if (in(c, '0', '9')) return 0.63;
  if (c < 0x80) return 0.6;
  if (in(c, 0x2600, 0x27BF) || in(c, 0x2B00, 0x2BFF) || in(c, 0x23E9, 0x23F3) || c == 0x231A ||
      c == 0x231B)
    return 1.4;
  if (in(c, 0x20A0, 0x20BF)) return 1.2;
  if (in(c, 0x2190, 0x25FF)) return 1.05;
  // The two excluded characters get 1.6 from the next rule.
  if (in(c, 0x2020, 0x205E) && c != 0x2030 && c != 0x2031) return 1.05;
  if (oneOf(c, U"\u2015\u2030\u2031\u0152\u0409\u040A")) return 1.6;
  if (oneOf(c, U"\u0416\u0428\u0429\u042E\u042B\u041C\u0424\u039C\u03A6\u03A8\u00C6\u0174\u2014"
               U"\u0153\u00A9\u00BC\u00BD\u00BE\u038F\u03CE\u038C\u0389"))
    return 1.05;
  if (oneOf(c, U"\u0436\u0448\u0449\u044B\u044E\u043C\u0444\u00E6\u03C9\u03C6\u03C8\u03C0\u0459"
               U"\u045A\u0175\u05E9\u05EA"))
    return 0.9;
  if (text::CategoryOf(c) == text::Category::Lu) return 0.8;
  return 0.66;
}

double textWidth(std::string_view s) {
  double sum = 0;
  eachRune(s, [&](char32_t c, std::string_view) { sum += width(c); });
  return sum;
}

bool isOneLine(std::string_view s) {
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x21 && c < 0x7f) continue;
    // Reading s[i + 1] stays in range: the last byte is known not to be a space, so a space has a
    // byte after it.
    if (c != ' ' || s[i + 1] == ' ') return false;
  }
  return true;
}

std::string oneLine(std::string_view s) {
  if (isOneLine(s)) return std::string(s);
  std::string out;
  bool in_word = false, pending_space = false;
  eachRune(s, [&](char32_t c, std::string_view bytes) {
    // Invalid bytes read as U+FFFD, which is no space; they are kept as they are.
    if (text::IsSpace(c)) {
      // Set only after a word, so leading white space adds nothing; a space still pending at the
      // end is never written.
      if (in_word) pending_space = true;
      in_word = false;
      return;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    in_word = true;
    out += bytes;
  });
  return out;
}

std::string fitLabel(std::string_view s) {
  // No ASCII character is wider than 0.95: 18 of them stay within 180.
  if (s.size() <= 18 && isOneLine(s)) return std::string(s);
  std::string line = oneLine(s);
  if (line.empty() || textWidth(line) * 10 <= 180) return line;
  // Room is kept for the "…" itself, 10.5 units, which leaves 169.5. Of thirty 'M' at 9.5 each, 17
  // take 161.5 and an 18th would reach 171, so 17 stay.
  double limit = 180 - textWidth("…") * 10;
  double sum = 0;
  size_t cut = line.size();
  std::string_view rest = line;
  while (!rest.empty()) {
    text::Decoded d = decode(rest);
    sum += width(d.rune) * 10;
    if (sum > limit) {
      cut = line.size() - rest.size();
      break;
    }
    rest.remove_prefix(d.size);
  }
  // The cut can fall right after a space, as when 17 'M' and a space (164.5) are followed by
  // another 'M'; the space is dropped before "…" is added.
  std::string_view kept = std::string_view(line).substr(0, cut);
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return std::string(kept) + "…";
}

double sectionHeadWidth(std::string_view title, int64_t journeys) {
  double t = textWidth(title) * 10;
  double c = textWidth(std::to_string(journeys)) * 10;
  // For "Ab" and 12 journeys, t = 13 and c = 12.6: 15.12 + 8 + 19.6 = 42.72.
  return c * 1.2 + (8 + (t * 1.4 * 14) / 13);
}

}  // namespace tandrel::layout
