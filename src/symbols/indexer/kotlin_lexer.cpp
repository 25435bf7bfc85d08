// One left-to-right pass; every skip moves forward.
#include "symbols/indexer/kotlin_lexer.h"

namespace tandrel::symbols::indexer {
namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Takes an unsigned char because a plain char may be negative, and the test for 0x80 and above
// would then fail for UTF-8 bytes.
bool isKtIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool isKtIdentByte(unsigned char c) { return isKtIdentStart(c) || isDigit(c); }

// Gives 0 past the end, which is neither digit nor name byte, so callers can look ahead without a
// bounds check.
unsigned char at(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
// The offset is clamped because substr throws when it lies beyond the end.
bool startsWith(std::string_view s, std::size_t i, std::string_view what) {
  return s.substr(std::min(i, s.size())).starts_with(what);
}

// Stops on the line feed without taking it, so that lexKotlin sees it and marks the next token as
// starting a line.
std::size_t skipKotlinLineComment(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] != '\n') ++i;
  return i;
}

// Up to and including the next single quote or line feed; a backslash takes
// the byte after it along.
std::size_t skipKotlinChar(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      // A backslash may be the last byte, so the jump of two is held to the end.
      i = std::min(i + 2, s.size());
      continue;
    }
    ++i;
    if (c == '\'' || c == '\n') break;
  }
  return i;
}

// Like skipKotlinChar but without escapes, since a backslash has no meaning between backticks. A
// line feed ends an unclosed name and is consumed with it.
std::size_t skipKotlinBackticks(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size()) {
    const char c = s[i++];
    if (c == '`' || c == '\n') break;
  }
  return i;
}

std::size_t skipKotlinWord(std::string_view s, std::size_t i) {
  while (i < s.size() && isKtIdentByte(at(s, i))) ++i;
  return i;
}

// Joins just these three pairs. Other operators come out byte by byte, so the ">>" that closes
// nested generics gives two separate tokens. At least one byte is consumed, which keeps the main
// loop moving.
std::size_t skipKotlinPunct(std::string_view s, std::size_t i) {
  if (startsWith(s, i, "?.") || startsWith(s, i, "::") || startsWith(s, i, "->")) return i + 2;
  return i + 1;
}

// One level of nesting: a plain string, a raw string, or the code inside "${...}". `braces` counts
// the braces opened within that code, so that its closing brace can be told from theirs.
struct ktStringMode {
  bool raw = false;
  bool code = false;
  int braces = 0;
};

// The string skipper: a stack of modes with room for four before it grows.
class ktString {
 public:
  explicit ktString(std::string_view src) : src_(src) {}

  // Runs until the mode opened first is popped or the text ends. Strings within templates push
  // onto this stack instead of recursing, so deep nesting does not use up the call stack.
  std::size_t Skip(std::size_t i) {
    i = open(i);
    while (size_ > 0 && i < src_.size()) {
      // `m` must not be used after the handlers below: they push and pop, which can move or remove
      // what it refers to.
      const ktStringMode& m = top();
      if (m.code) {
        i = code(i);
      } else if (m.raw) {
        i = raw(i);
      } else {
        i = plain(i);
      }
    }
    return std::min(i, src_.size());
  }

 private:
  std::size_t open(std::size_t i) {
    if (startsWith(src_, i, "\"\"\"")) {
      push({true, false, 0});
      return i + 3;
    }
    push({false, false, 0});
    return i + 1;
  }

  std::size_t plain(std::size_t i) {
    const char c = src_[i];
    // A plain string cannot span lines, so an unclosed one ends here. The line feed is left for
    // the enclosing mode or the lexer.
    if (c == '\n') {
      pop();
      return i;
    }
    if (c == '"') {
      pop();
      return i + 1;
    }
    // Steps over the escaped byte, so \" does not close the string and \$ does not open a
    // template.
    if (c == '\\') return std::min(i + 2, src_.size());
    if (startsWith(src_, i, "${")) return template_(i);
    return i + 1;
  }

  std::size_t raw(std::size_t i) {
    if (startsWith(src_, i, "\"\"\"")) {
      // Extra quotes before the closing three belong to the content, so the whole run is taken:
      // four quotes at the end close one string. Backslashes get no special treatment in raw
      // strings.
      i += 3;
      while (i < src_.size() && src_[i] == '"') ++i;
      pop();
      return i;
    }
    if (startsWith(src_, i, "${")) return template_(i);
    return i + 1;
  }

  std::size_t template_(std::size_t i) {
    push({false, true, 0});
    return i + 2;
  }

  // Template code is read only closely enough to find its end: strings, characters and comments
  // are skipped whole, so a brace inside them is not counted.
  std::size_t code(std::size_t i) {
    const char c = src_[i];
    if (c == '"') return open(i);
    if (c == '\'') return skipKotlinChar(src_, i);
    if (startsWith(src_, i, "//")) return skipKotlinLineComment(src_, i);
    if (startsWith(src_, i, "/*")) return skipKotlinBlockComment(src_, i);
    if (c == '{') {
      ++top().braces;
    } else if (c == '}') {
      // In "${ m({ x }) }" the inner pair takes the count to 1 and back to 0, and the last brace
      // finds 0 and ends the template.
      if (top().braces == 0) {
        pop();
      } else {
        --top().braces;
      }
    }
    return i + 1;
  }

  // The first four modes live in the array and the fifth onwards in the vector, so size_ tells
  // where the top is. Must not be called on an empty stack.
  ktStringMode& top() { return size_ <= kInline ? inline_[size_ - 1] : more_.back(); }
  void push(ktStringMode m) {
    if (size_ < kInline) {
      inline_[size_] = m;
    } else {
      more_.push_back(m);
    }
    ++size_;
  }
  void pop() {
    if (size_ > kInline) more_.pop_back();
    --size_;
  }

  static constexpr std::size_t kInline = 4;
  std::string_view src_;
  ktStringMode inline_[kInline];
  std::vector<ktStringMode> more_;
  std::size_t size_ = 0;
};

}  // namespace

std::size_t skipKotlinString(std::string_view src, std::size_t at_) {
  return ktString(src).Skip(at_);
}

std::size_t skipKotlinBlockComment(std::string_view s, std::size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (startsWith(s, i, "/*")) {
      ++depth;
      i += 2;
    } else if (startsWith(s, i, "*/")) {
      i += 2;
      if (depth <= 1) return i;
      --depth;
    } else {
      ++i;
    }
  }
  return s.size();
}

// Takes letters and underscores along with digits, which covers suffixes, hex and separators. A
// dot is included only before a digit, so "1..2" stays a range and "3.toInt" ends after the 3.
std::size_t skipKotlinNumber(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const unsigned char c = at(s, i);
    if (isKtIdentByte(c)) {
      ++i;
    } else if (c == '.' && isDigit(at(s, i + 1))) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// Each branch moves `i` forward, so the pass ends on any input. Comments leave line_start as it
// was: a line feed inside a block comment does not mark the token that follows it.
std::vector<ktToken> lexKotlin(std::string_view s) {
  std::vector<ktToken> out;
  bool line_start = true;
  std::size_t i = 0;
  auto add = [&](std::size_t start, std::size_t end, bool ident) {
    out.push_back(ktToken{static_cast<uint32_t>(start), static_cast<uint32_t>(end), ident, line_start});
    line_start = false;
  };
  while (i < s.size()) {
    const unsigned char c = at(s, i);
    if (c == ' ' || c == '\t' || c == '\f' || c == '\r') {
      ++i;
    } else if (c == '\n') {
      ++i;
      line_start = true;
    } else if (c < 0x20 || c == 0x7F) {
      // Remaining control bytes become tokens of their own, not blanks.
      add(i, i + 1, false);
      ++i;
    } else if (startsWith(s, i, "//")) {
      i = skipKotlinLineComment(s, i);
    } else if (startsWith(s, i, "/*")) {
      i = skipKotlinBlockComment(s, i);
    } else if (c == '"') {
      const std::size_t e = skipKotlinString(s, i);
      add(i, e, false);
      i = e;
    } else if (c == '\'') {
      const std::size_t e = skipKotlinChar(s, i);
      add(i, e, false);
      i = e;
    } else if (c == '`') {
      const std::size_t e = skipKotlinBackticks(s, i);
      add(i, e, true);
      i = e;
    } else if (isDigit(c)) {
      const std::size_t e = skipKotlinNumber(s, i);
      add(i, e, false);
      i = e;
    } else if (isKtIdentStart(c)) {
      const std::size_t e = skipKotlinWord(s, i);
      add(i, e, true);
      i = e;
    } else {
      const std::size_t e = skipKotlinPunct(s, i);
      add(i, e, false);
      i = e;
    }
  }
  return out;
}

}  // namespace tandrel::symbols::indexer
