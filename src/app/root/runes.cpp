// Character walking for the map's words.
#include "app/root/runes.h"

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::app::runes {
namespace {

// The size tells a broken byte from a real U+FFFD in the text, which takes three bytes in UTF-8.
bool invalid(const text::Decoded& d) { return d.rune == text::kReplacement && d.size == 1; }

}  // namespace

std::vector<char32_t> Of(std::string_view s) {
  std::vector<char32_t> out;
  // A character takes at least one byte, so the byte length is enough room for all of them.
  out.reserve(s.size());
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    // 0x10FFFF is the last code point, so the shifted values lie beyond it: byte 0xff becomes
    // 0x1100ff.
    out.push_back(invalid(d) ? char32_t(0x110000 + static_cast<unsigned char>(s[0])) : d.rune);
    s.remove_prefix(d.size);
  }
  return out;
}

size_t Count(std::string_view s) { return text::RuneCount(s); }

// The result is a view into s, valid only as long as its text, and it ends between characters.
std::string_view Prefix(std::string_view s, size_t n) {
  size_t at = 0;
  for (; n > 0 && at < s.size(); --n) at += text::DecodeRune(s.substr(at)).size;
  return s.substr(0, at);
}

std::string Lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
      ++at;
      continue;
    }
    text::Decoded d = text::DecodeRune(s.substr(at));
    // The raw byte is copied, since appending the replacement rune would change the text.
    if (invalid(d)) {
      out += s[at];
    } else {
      text::AppendRune(out, text::ToLower(d.rune));
    }
    at += d.size;
  }
  return out;
}

void LowerInPlace(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // From the first other byte on, rune by rune.
      std::string rest = Lower(std::string_view(s).substr(i));
      // rest is a copy made before this cut; the bytes before i are ASCII and already lower-cased.
      s.resize(i);
      s += rest;
      return;
    }
    if (c >= 'A' && c <= 'Z') s[i] = static_cast<char>(c + ('a' - 'A'));
  }
}

std::string_view Trim(std::string_view s) { return text::TrimSpace(s); }

}  // namespace tandrel::app::runes
