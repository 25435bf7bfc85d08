// Java properties files, as far as tool resolution reads them.
#include "toolenv/properties.h"

#include <vector>

#include "base/format.h"
#include "paths/files.h"

namespace tandrel::toolenv {

namespace {

// Finds the value of one key in the text of a Java properties file. lookupProperty reads the file
// and hands its text to parseProperty, which evens out line ends, joins continued lines and splits
// each logical line with splitProperty. Escapes are undone only after the split, so an escaped
// separator can't end a key early. No state is kept between calls.
constexpr std::string_view kBlanks = " \t\f";

std::string_view stripLeading(std::string_view s) {
  const size_t b = s.find_first_not_of(kBlanks);
  return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

// Two backslashes are one escaped backslash, so only an odd number at the end continues the line:
// one or three do, two do not.
bool oddBackslashes(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the code point into groups of six bits behind a lead byte. For example, 0xE9 gives 0xC3
// and 0xA9.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Consecutive \u units decode together, so a surrogate pair gives one character.
void flushUnits(std::string& out, std::vector<uint16_t>& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const uint16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
      appendUTF8(out, 0x10000 + ((u - 0xD800u) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, u);
    }
  }
  units.clear();
}

}  // namespace

base::Result<std::string> unescapeProperty(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  std::vector<uint16_t> units;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      // Pending units go out before the literal character, which keeps the order and stops two
      // surrogate halves with text between them from pairing up.
      flushUnits(out, units);
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 == text.size()) break;  // a backslash at the very end is dropped
    const char c = text[++i];
    if (c == 'u') {
      // Here i stands on the u, so the four digits end at i + 4, which must lie inside the text.
      bool ok = i + 4 < text.size();
      uint32_t v = 0;
      for (size_t k = 1; ok && k <= 4; ++k) {
        const int h = hexValue(text[i + k]);
        ok = h >= 0;
        v = v * 16 + static_cast<uint32_t>(ok ? h : 0);
      }
      if (!ok) return base::Fail(base::Errorf("it has a broken \\u escape"));
      units.push_back(static_cast<uint16_t>(v));
      i += 4;
      continue;
    }
    flushUnits(out, units);
    switch (c) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'f': out.push_back('\f'); break;
      // Any other character stands for itself, which also covers an escaped backslash, colon or
      // equals sign.
      default: out.push_back(c); break;
    }
  }
  flushUnits(out, units);
  return out;
}

std::pair<std::string, std::string> splitProperty(std::string_view line) {
  size_t i = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      ++i;  // the next character belongs to the key
      continue;
    }
    if (c == '=' || c == ':' || c == ' ' || c == '\t' || c == '\f') break;
  }
  // After a backslash at the very end, i is one past the size, hence the min.
  const std::string key(line.substr(0, std::min(i, line.size())));
  std::string_view rest = i < line.size() ? line.substr(i) : std::string_view();
  rest = stripLeading(rest);
  // Only one separator is removed, so "a==b" has the value "=b". With a blank as separator there
  // is none to remove.
  if (!rest.empty() && (rest.front() == '=' || rest.front() == ':')) rest.remove_prefix(1);
  rest = stripLeading(rest);
  return {key, std::string(rest)};
}

base::Result<std::string> parseProperty(std::string_view text, std::string_view key) {
  std::string normal;
  normal.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normal.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normal.push_back(text[i]);
    }
  }
  std::vector<std::string_view> lines;
  std::string_view all(normal);
  while (true) {
    const size_t nl = all.find('\n');
    // These are views into normal, which must not change from here on.
    lines.push_back(all.substr(0, nl));
    if (nl == std::string_view::npos) break;
    all.remove_prefix(nl + 1);
  }

  // Starts as an empty success, which is the answer when no line has the key.
  base::Result<std::string> found = std::string();
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view first = stripLeading(lines[n]);
    if (first.empty() || first.front() == '#' || first.front() == '!') continue;
    std::string logical(first);
    while (oddBackslashes(logical)) {
      logical.pop_back();
      if (n + 1 >= lines.size()) break;
      std::string_view next = stripLeading(lines[++n]);
      // The comment line is already consumed by the increment above, so it is dropped. After other
      // text, a line starting with # is joined as part of the value.
      if (logical.empty() && !next.empty() && (next.front() == '#' || next.front() == '!')) break;
      logical.append(next);
    }
    auto [raw_key, raw_value] = splitProperty(logical);
    auto k = unescapeProperty(raw_key);
    // A key with a broken escape can't match, so its line is passed over and the search goes on.
    if (!k || *k != key) continue;
    found = unescapeProperty(raw_value);
  }
  return found;
}

base::Result<std::string> lookupProperty(std::string_view file, std::string_view key) {
  const std::string text = TRY(paths::ReadRegularFile(file, 1 << 20));
  return parseProperty(text, key);
}

}  // namespace tandrel::toolenv
