// A small scanner over text that base::ValidateJson has accepted.
#include "acp/members.h"

#include <cctype>

#include "base/json.h"
#include "text/utf8.h"

namespace tandrel::acp {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && space(s[i])) ++i;
  return i;
}

// From an opening quote to just past the closing one; valid JSON assumed.
size_t stringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] == '\\') ++i;
  }
  return i + 1;
}

// Just past the value that starts at i; valid JSON assumed.
size_t valueEnd(std::string_view s, size_t i) {
  if (s[i] == '"') return stringEnd(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        i = stringEnd(s, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return i;
  }
  while (i < s.size() && !space(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    text::Decoded d = text::DecodeRune(s.substr(i));
    if (d.rune == text::kReplacement && s.substr(i, 3) != "\xEF\xBF\xBD") return false;
    i += d.size;
  }
  return true;
}

bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

bool findMembers(std::string_view s, std::span<const std::string_view> names,
                 std::span<std::string_view> out) {
  if (!base::ValidateJson(s) || !validUTF8(s)) return false;
  for (auto& o : out) o = {};
  size_t i = skipSpace(s, 0);
  if (i >= s.size() || s[i] != '{') return false;
  i = skipSpace(s, i + 1);
  if (s[i] == '}') return true;
  for (;;) {
    const size_t key_end = stringEnd(s, i);
    std::string_view key = s.substr(i + 1, key_end - i - 2);
    // Escapes, and letters that fold beyond ASCII, are the general decoder's.
    for (char c : key) {
      if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
    }
    i = skipSpace(s, skipSpace(s, key_end) + 1);  // past the colon
    const size_t end = valueEnd(s, i);
    for (size_t k = 0; k < names.size(); ++k) {
      if (key == names[k]) {
        if (!out[k].empty()) return false;  // a later duplicate wins: the general decoder's case
        out[k] = s.substr(i, end - i);
      } else if (sameFolded(key, names[k])) {
        return false;  // matched without regard to case: the general decoder's case
      }
    }
    i = skipSpace(s, end);
    if (s[i] == '}') return true;
    i = skipSpace(s, i + 1);  // past the comma
  }
}

}  // namespace tandrel::acp
