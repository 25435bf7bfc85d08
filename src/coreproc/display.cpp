// Display escaping and command-line rendering.
#include "coreproc/display.h"

#include <fmt/format.h>

#include <vector>

#include "base/format.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::coreproc {

bool isPrintable(char32_t r) {
  // Letters, marks, numbers, punctuation and symbols are the categories Lu to So.
  const text::Category c = text::CategoryOf(r);
  return r == U' ' || (c >= text::Category::Lu && c <= text::Category::So);
}

namespace {

// One character at the front of s: its rune, its size, and whether its bytes
// are a valid encoding (an encoded U+FFFD is valid).
struct Char {
  char32_t rune;
  size_t size;
  bool valid;
};

Char next(std::string_view s) {
  text::Decoded d = text::DecodeRune(s);
  bool valid = !(d.rune == text::kReplacement && d.size == 1);
  return {d.rune, d.size, valid};
}

bool passes(const Char& c, bool keep) {
  return c.valid && (isPrintable(c.rune) || (keep && (c.rune == U'\t' || c.rune == U'\n')));
}

}  // namespace

std::string escapeForDisplay(std::string_view text, bool keep_breaks) {
  size_t i = 0;
  while (i < text.size()) {
    Char c = next(text.substr(i));
    if (!passes(c, keep_breaks)) break;
    i += c.size;
  }
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  while (i < text.size()) {
    std::string_view rest = text.substr(i);
    Char c = next(rest);
    if (!c.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(rest[0]));
    } else if (passes(c, keep_breaks)) {
      out.append(rest.substr(0, c.size));
    } else if (c.rune == U'\n') {
      out += "\\n";
    } else if (c.rune == U'\t') {
      out += "\\t";
    } else if (c.rune == U'\r') {
      out += "\\r";
    } else if (c.rune < 0x100) {
      out += fmt::format("\\x{:02x}", static_cast<uint32_t>(c.rune));
    } else {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c.rune));
    }
    i += c.size;
  }
  return out;
}

std::string showArgv(std::span<const std::string> argv) {
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) out.push_back(' ');
    const std::string& a = argv[i];
    bool quote = a.empty() || a.find_first_of(" \t\n\"'\\;|&$<>()`*?") != std::string::npos;
    out += quote ? base::Quote(a) : a;
  }
  return out;
}

std::string DisplayArgv(std::span<const std::string> argv) {
  return escapeForDisplay(showArgv(argv), false);
}

std::string shortCommand(std::string_view text) {
  std::string escaped = escapeForDisplay(text::TrimSpace(text), false);
  // Counted in characters, so a cut never splits one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < escaped.size();) {
    starts.push_back(i);
    i += text::DecodeRune(std::string_view(escaped).substr(i)).size;
  }
  if (starts.size() <= 200) return escaped;
  return escaped.substr(0, starts[120]) + "..." + escaped.substr(starts[starts.size() - 70]);
}

}  // namespace tandrel::coreproc
