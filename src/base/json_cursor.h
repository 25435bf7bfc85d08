// The direct decoder's reader: a strict pull parser over one JSON text that
// reads values straight into records, with no parsed tree in between. It
// takes only what every part of the general decoder agrees on (valid JSON,
// valid UTF-8, no unpaired surrogate escapes, no duplicate field, numbers in
// range) and gives up on anything else; FromJson then reads the text with the
// general decoder, so the direct one never decides an error or a result the
// general one would not. Included by json.h, which holds the readers of the
// scalars; those of the containers and records are in json_codec.h.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tandrel::base {

namespace json_detail {

// Length of the UTF-8 sequence at p, or 0 for bytes Go's decoder takes as
// invalid (a bad lead, a short or overlong sequence, a surrogate, past U+10FFFF).
inline size_t RuneLen(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n || p[1] < lo || p[1] > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return n;
}

}  // namespace json_detail

class JsonCursor {
 public:
  enum Kind : uint8_t { kNone, kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

  explicit JsonCursor(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  // The kind of the next value, white space skipped; kNone for anything else.
  Kind Peek() {
    skipSpace();
    return p_ == end_ ? kNone : kKinds[*p_];
  }

  // The literals, after Peek named them.
  bool Null() { return literal("null"); }
  bool Bool(bool& v) {
    v = *p_ == 't';
    return v ? literal("true") : literal("false");
  }

  // A string value, decoded, after Peek named one.
  bool String(std::string& out) {
    const unsigned char* run = ++p_;
    scanPlain();
    const auto n = static_cast<size_t>(p_ - run);
    // Cheaper than assign for the short strings records mostly hold.
    out.resize_and_overwrite(n, [run, n](char* buf, size_t) {
      copySmall(buf, run, n);
      return n;
    });
    if (p_ < end_ && *p_ == '"') {
      ++p_;
      return true;
    }
    return stringRest(&out);
  }

  // An object key and the colon after it. The key stays valid until the next
  // call: it points into the text, or into a scratch buffer when it had escapes.
  bool Key(std::string_view& key) {
    skipSpace();
    if (p_ == end_ || *p_ != '"') return false;
    const unsigned char* run = ++p_;
    scanPlain();
    if (p_ < end_ && *p_ == '"') {
      key = std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      ++p_;
    } else {
      key_.assign(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      if (!stringRest(&key_)) return false;
      key = key_;
    }
    if (p_ < end_ && *p_ == ':') {
      ++p_;
      return true;
    }
    skipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  // The key `name` and the colon after it when they come next, written plainly
  // (`name` holds no quote, backslash or control character); else only white
  // space is consumed and Key reads whatever is there.
  bool KeyIs(std::string_view name) {
    skipSpace();
    const size_t n = name.size();
    if (static_cast<size_t>(end_ - p_) < n + 3 || p_[0] != '"' || p_[n + 1] != '"') return false;
    if (!sameBytes(p_ + 1, name.data(), n)) return false;
    if (p_[n + 2] == ':') {
      p_ += n + 3;
      return true;
    }
    const unsigned char* at = p_;
    p_ += n + 2;
    skipSpace();
    if (p_ < end_ && *p_ == ':') {
      ++p_;
      return true;
    }
    p_ = at;
    return false;
  }

  // An integer after Peek named a number: a whole number that fits int64
  // (negative) or uint64, its sign apart. False for a fraction, an exponent,
  // anything larger or anything not a number.
  bool Integer(uint64_t& magnitude, bool& negative) {
    negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    uint64_t v = *p_++ - '0';
    if (v == 0) {
      if (p_ < end_ && isDigit(*p_)) return false;  // a leading zero
    } else {
      for (int digits = 1; p_ < end_ && isDigit(*p_); ++digits, ++p_) {
        const uint64_t d = *p_ - '0';
        if (digits >= 19 && (v > (UINT64_MAX - d) / 10)) return false;
        v = v * 10 + d;
      }
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    if (negative && v > uint64_t{1} << 63) return false;
    magnitude = v;
    return true;
  }

  // A number's text after Peek named one, checked against JSON's grammar;
  // `integral` when it has neither fraction nor exponent.
  bool Number(std::string_view& text, bool& integral) {
    const unsigned char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (++p_ < end_ && isDigit(*p_)) {
      }
    } else {
      return false;
    }
    integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      if (++p_ == end_ || !isDigit(*p_)) return false;
      while (++p_ < end_ && isDigit(*p_)) {
      }
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      if (++p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (++p_ < end_ && isDigit(*p_)) {
      }
    }
    text = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
    return true;
  }

  // A number as the general decoder holds it before a reader converts it: an
  // integer that fits int64 (negative) or uint64, else the nearest double,
  // which must be finite and not underflow.
  static bool ToDouble(std::string_view text, bool integral, double& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (integral) {
      if (*b == '-') {
        int64_t v;
        if (auto r = std::from_chars(b, e, v); r.ec == std::errc() && r.ptr == e) {
          out = static_cast<double>(v);
          return true;
        }
      } else {
        uint64_t v;
        if (auto r = std::from_chars(b, e, v); r.ec == std::errc() && r.ptr == e) {
          out = static_cast<double>(v);
          return true;
        }
      }
    }
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
  }

  // Any value, checked and passed over.
  bool Skip() {
    switch (Peek()) {
      case kObject: {
        if (!Enter('{')) return false;
        if (Close('}')) return true;
        std::string_view key;
        do {
          if (!Key(key) || !Skip()) return false;
        } while (Comma());
        return Close('}');
      }
      case kArray: {
        if (!Enter('[')) return false;
        if (Close(']')) return true;
        do {
          if (!Skip()) return false;
        } while (Comma());
        return Close(']');
      }
      case kString:
        ++p_;
        return stringRest(nullptr);
      case kNumber: {
        std::string_view text;
        bool integral;
        if (!Number(text, integral)) return false;
        // The general decoder refuses a number beyond the double range anywhere.
        double d;
        return (integral && text.size() <= 18) || ToDouble(text, integral, d);
      }
      case kTrue:
      case kFalse: {
        bool b;
        return Bool(b);
      }
      case kNull:
        return Null();
      default:
        return false;
    }
  }

  // '{' or '[' after Peek named it; false past the nesting this reader takes.
  bool Enter(unsigned char open) {
    if (p_ == end_ || *p_ != open || ++depth_ > kMaxDepth) return false;
    ++p_;
    return true;
  }
  // The closing bracket, white space first; false (and nothing consumed) otherwise.
  bool Close(unsigned char close) {
    if (p_ == end_ || *p_ != close) {
      skipSpace();
      if (p_ == end_ || *p_ != close) return false;
    }
    ++p_;
    --depth_;
    return true;
  }
  // A comma between members or elements.
  bool Comma() {
    if (p_ == end_ || *p_ != ',') {
      skipSpace();
      if (p_ == end_ || *p_ != ',') return false;
    }
    ++p_;
    return true;
  }

  // Nothing but white space is left.
  bool AtEnd() {
    skipSpace();
    return p_ == end_;
  }

 private:
  static constexpr int kMaxDepth = 512;

  static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

  // memcmp without a call, for keys.
  static bool sameBytes(const unsigned char* a, const char* b, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t a0, a1, b0, b1;
      std::memcpy(&a0, a, 8);
      std::memcpy(&a1, a + n - 8, 8);
      std::memcpy(&b0, b, 8);
      std::memcpy(&b1, b + n - 8, 8);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
      uint32_t a0, a1, b0, b1;
      std::memcpy(&a0, a, 4);
      std::memcpy(&a1, a + n - 4, 4);
      std::memcpy(&b0, b, 4);
      std::memcpy(&b1, b + n - 4, 4);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n < 4) {
      for (size_t i = 0; i < n; ++i) {
        if (a[i] != static_cast<unsigned char>(b[i])) return false;
      }
      return true;
    }
    return std::memcmp(a, b, n) == 0;
  }

  // memcpy without a call for the short texts records mostly hold.
  static void copySmall(char* dst, const unsigned char* src, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, src, 8);
      std::memcpy(&b, src + n - 8, 8);
      std::memcpy(dst, &a, 8);
      std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t a, b;
      std::memcpy(&a, src, 4);
      std::memcpy(&b, src + n - 4, 4);
      std::memcpy(dst, &a, 4);
      std::memcpy(dst + n - 4, &b, 4);
    } else if (n < 4) {
      for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(src[i]);
    } else {
      std::memcpy(dst, src, n);
    }
  }
  static int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void skipSpace() {
    while (p_ < end_ && *p_ <= ' ' && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  // The kind a value's first byte names.
  static constexpr auto kKinds = [] {
    std::array<Kind, 256> k{};
    k['{'] = kObject;
    k['['] = kArray;
    k['"'] = kString;
    k['t'] = kTrue;
    k['f'] = kFalse;
    k['n'] = kNull;
    k['-'] = kNumber;
    for (int c = '0'; c <= '9'; ++c) k[c] = kNumber;
    return k;
  }();

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // Past printable ASCII other than '"' and '\\'.
  void scanPlain() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      // As signed bytes, control characters and non-ASCII bytes are both below 0x20.
      const __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                       _mm_cmplt_epi8(v, space));
      if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
        p_ += __builtin_ctz(static_cast<unsigned>(mask));
        return;
      }
      p_ += 16;
    }
#endif
    while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
  }

  // The rest of a string from p_ up to and past its closing quote, appended
  // to `out` when one is given.
  bool stringRest(std::string* out) {
    for (;;) {
      const unsigned char* run = p_;
      scanPlain();
      if (out) out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      if (p_ == end_) return false;
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        // Invalid UTF-8 is the general decoder's to replace.
        const size_t n = json_detail::RuneLen(p_, end_);
        if (n == 0) return false;
        if (out) out->append(reinterpret_cast<const char*>(p_), n);
        p_ += n;
      } else {
        return false;  // a control character
      }
    }
  }

  bool hex4(uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(p_[i]);
      if (h < 0) return false;
      v = v << 4 | static_cast<uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  bool escape(std::string* out) {
    if (end_ - p_ < 2) return false;
    const unsigned char c = p_[1];
    p_ += 2;
    char plain;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        plain = static_cast<char>(c);
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        uint32_t u;
        if (!hex4(u)) return false;
        if (u >= 0xD800 && u < 0xE000) {
          // Only a high surrogate with its low one; a lone one the general
          // decoder replaces.
          uint32_t low;
          if (u >= 0xDC00 || end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) appendRune(*out, u);
        return true;
      }
      default:
        return false;
    }
    if (out) out->push_back(plain);
    return true;
  }

  static void appendRune(std::string& out, uint32_t u) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (u >> 18)));
      out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }

  const unsigned char* p_;
  const unsigned char* end_;
  int depth_ = 0;
  std::string key_;
};

}  // namespace tandrel::base
