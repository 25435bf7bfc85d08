// The JSON codec's engine, written after Go's encoding/json: its string and
// number encoding, its scanner (syntax errors, compacting, indenting), base64,
// and the decoder's front door around nlohmann's parser.
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"

namespace tandrel::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Goes through unsigned char because plain char may be signed: 0xE2 would then be negative and
// pass the tests for c < 0x80. The caller keeps i below s.size().
unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Length of the UTF-8 sequence at s[i], or 0 for a byte Go's decoder takes as invalid.
size_t runeLen(std::string_view s, size_t i) {
  // The end pointer goes along so that a sequence cut off by the end of s can be told from a whole
  // one.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return json_detail::RuneLen(p + i, p + s.size());
}

// Go's string encoding with HTML escaping on, as json.Marshal writes strings.
void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = byteAt(s, i);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      out.append(s, start, i - start);
      switch (c) {
        case '"':
        case '\\':
          out += '\\';
          out += static_cast<char>(c);
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    size_t n = runeLen(s, i);
    if (n == 0) {
      out.append(s, start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript.
    if (c == 0xE2 && byteAt(s, i + 1) == 0x80 && (byteAt(s, i + 2) & 0xFE) == 0xA8) {
      // The sequence was found valid, and one led by 0xE2 is three bytes long, so the reads at i +
      // 1 and i + 2 stay inside s. The mask lets 0xA8 and 0xA9 through, and their low four bits
      // are the last digit, 8 or 9.
      out.append(s, start, i - start);
      out += "\\u202";
      out += kHex[byteAt(s, i + 2) & 0xF];
      start = i += 3;
      continue;
    }
    i += n;
  }
  out.append(s, start);
  out += '"';
}

// Go's float encoding: shortest digits that read back, in 'f' form except below
// 1e-6 or from 1e21, where the exponent form drops a leading zero ("1e-7").
template <class F>
void appendFloat(std::string& out, F v) {
  // The magnitude decides the form, so -1e-7 is treated like 1e-7. Zero is excluded by hand: it
  // lies below 1e-6 but must come out as 0. The limits are converted to F so that a float is
  // compared at its own precision.
  F a = std::fabs(v);
  bool exp = a != 0 && (a < F(1e-6) || a >= F(1e21));
  // Enough because the fixed form is used just between 1e-6 and 1e21; a double such as 1e300 would
  // need hundreds of digits in it.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view t(buf, static_cast<size_t>(r.ptr - buf));
  size_t n = t.size();
  // to_chars writes at least two exponent digits. 1e-07 matches and loses its 0; 1e-10 has a 1 in
  // that place and stays. Positive exponents start at 21 here and have no leading zero to drop.
  if (exp && n >= 4 && t[n - 4] == 'e' && t[n - 3] == '-' && t[n - 2] == '0') {
    out.append(t.substr(0, n - 2));
    out += t[n - 1];
    return;
  }
  out.append(t);
}

template <class I>
void appendInt(std::string& out, I v) {
  // The longest 64-bit text, -9223372036854775808, takes 20 characters, so to_chars can't run out
  // of room and its error code isn't looked at.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// --- base64, standard alphabet with padding (Go's base64.StdEncoding) ---

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for padding and newlines as well as for foreign bytes; the decoder tells these apart
// itself.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Takes three bytes at a time as one 24-bit number and writes it as four 6-bit digits, highest
// first. One or two bytes left over are padded with = to a full group of four.
void appendBase64(std::string& out, std::span<const uint8_t> v) {
  size_t i = 0;
  for (; i + 3 <= v.size(); i += 3) {
    uint32_t n = uint32_t(v[i]) << 16 | uint32_t(v[i + 1]) << 8 | v[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kBase64[(n >> k) & 63];
  }
  if (size_t rest = v.size() - i; rest > 0) {
    // The missing bytes count as zero. The single byte 0x4D gives n = 0x4D0000, whose top two
    // digits are 19 and 16, so the output is TQ==.
    uint32_t n = uint32_t(v[i]) << 16 | (rest == 2 ? uint32_t(v[i + 1]) << 8 : 0);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += rest == 2 ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
}

Error corruptBase64(size_t at) {
  return Error(Sprintf("illegal base64 data at input byte %d", at));
}

// Go's Encoding.Decode, quantum by quantum: newlines are skipped, padding is
// required, and an error names the offset Go's would.
Result<std::vector<uint8_t>> decodeBase64(std::string_view src) {
  // Each pass of the outer loop reads one group of four digits into d and writes one to three
  // bytes. TQ== gives d = {19, 16, 0, 0} and dlen = 2, so v is 0x4D0000 and the single byte 0x4D
  // goes out. Bits below the last whole byte are ignored, so TR== decodes to the same byte.
  std::vector<uint8_t> out;
  out.reserve(src.size() / 4 * 3);
  auto newline = [&](size_t k) { return src[k] == '\n' || src[k] == '\r'; };
  size_t si = 0;
  while (si < src.size()) {
    uint32_t d[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    bool trailing = false;
    for (size_t j = 0; j < 4; ++j) {
      // Ending between groups is the normal way out, also after closing newlines. Ending inside a
      // group is an error: TQ without its padding fails at offset 0, where the group began.
      if (si == src.size()) {
        if (j == 0) return out;
        return Fail(corruptBase64(si - j));
      }
      unsigned char in = byteAt(src, si++);
      if (int v = base64Value(in); v >= 0) {
        d[j] = static_cast<uint32_t>(v);
        continue;
      }
      if (in == '\n' || in == '\r') {
        // Undoes the coming ++j so that a newline takes no place in the group. At j == 0 the
        // unsigned index wraps around and the increment brings it back to 0.
        --j;
        continue;
      }
      // Padding can stand only in the third or fourth place, as one digit alone is less than a
      // byte. si has already moved on, hence the - 1.
      if (in != '=' || j < 2) return Fail(corruptBase64(si - 1));
      if (j == 2) {
        // "==" is needed; the first '=' is read.
        while (si < src.size() && newline(si)) ++si;
        if (si == src.size()) return Fail(corruptBase64(src.size()));
        if (src[si] != '=') return Fail(corruptBase64(si - 1));
        ++si;
      }
      while (si < src.size() && newline(si)) ++si;
      // Padding ends the data, so whatever follows it, newlines aside, is an error. It is reported
      // after this group is decoded, at the offset of the first byte that follows.
      trailing = si < src.size();
      dlen = j;
      break;
    }
    uint32_t v = d[0] << 18 | d[1] << 12 | d[2] << 6 | d[3];
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (dlen >= 3) out.push_back(static_cast<uint8_t>(v >> 8));
    if (dlen == 4) out.push_back(static_cast<uint8_t>(v));
    if (trailing) return Fail(corruptBase64(si));
  }
  return out;
}

// --- Go's scanner: a byte-at-a-time state machine whose error texts are Go's ---

class Scanner {
 public:
  // What a byte meant, as the caller sees it. The order matters: appendCompact takes every value
  // from kSkipSpace on as a byte not to copy, so an op for a byte that belongs in the output has
  // to stand before it.
  enum Op {
    kContinue,
    kBeginLiteral,
    kBeginObject,
    kObjectKey,
    kObjectValue,
    kEndObject,
    kBeginArray,
    kArrayValue,
    kEndArray,
    kSkipSpace,
    kEnd,
    kError,
  };

  // Counts the byte before judging it, so an error offset includes the offending byte: a lone }
  // fails at offset 1. Space before the value counts too.
  int Step(unsigned char c) {
    ++bytes_;
    return (this->*step_)(c);
  }

  // Called at the end of input: a trailing number ends there, anything open is an error.
  int Eof() {
    // An error noted on the last byte must win here, because stateEndTop reports such a byte as
    // kEnd. A closed object, array or finished literal then passes through end_top_; the
    // artificial space below finishes a number such as 12, which has no closing byte of its own.
    if (err_) return kError;
    if (end_top_) return kEnd;
    (this->*step_)(' ');
    if (end_top_) return kEnd;
    if (!err_) {
      err_ = "unexpected end of JSON input";
      err_offset_ = bytes_;
    }
    return kError;
  }

  // Call it only after Step or Eof has returned kError: before that err_ may be empty, and it is
  // dereferenced unchecked.
  Error Err() const { return WithPayload(*err_, JsonSyntaxError{err_offset_}); }

 private:
  using StepFn = int (Scanner::*)(unsigned char);
  // What the innermost open container is waiting for. An object alternates between key and value,
  // while an array stays on kParseArrayValue until it closes.
  enum Parse : uint8_t { kParseObjectKey, kParseObjectValue, kParseArrayValue };
  static constexpr size_t kMaxDepth = 10000;

  static bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool isHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // Sets the state for the next byte and returns the meaning of this one, so that a transition
  // fits in one return statement.
  int next(StepFn s, int op) {
    step_ = s;
    return op;
  }

  // Moves to stateError for good, so the first message and its offset are the ones that stay.
  int error(unsigned char c, std::string_view context) {
    step_ = &Scanner::stateError;
    err_ = "invalid character " + quoteChar(c) + " " + std::string(context);
    err_offset_ = bytes_;
    return kError;
  }

  // Borrows the escapes of Quote and swaps its double quotes for single ones. The two quote
  // characters are handled first because which of them needs a backslash depends on the quotes
  // around them.
  static std::string quoteChar(unsigned char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    // Go quotes the byte as the rune of the same value.
    std::string rune;
    if (c < 0x80) {
      rune += static_cast<char>(c);
    } else {
      // Two-byte UTF-8 for values from 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9, shown as 'é'.
      rune += static_cast<char>(0xC0 | (c >> 6));
      rune += static_cast<char>(0x80 | (c & 0x3F));
    }
    std::string q = Quote(rune);
    return "'" + q.substr(1, q.size() - 2) + "'";
  }

  // The caller sets step_ before this call, so that error can still override it. 10000 open
  // containers are accepted, the next one fails. The limit also bounds the functions here that
  // recurse over a checked text.
  int push(unsigned char c, Parse p, int op) {
    parse_.push_back(p);
    if (parse_.size() <= kMaxDepth) return op;
    return error(c, "exceeded max depth");
  }

  // Used right after [, where ] may close an empty array. After a comma the state is plain
  // stateBeginValue, so [1,] is refused.
  int stateBeginValueOrEmpty(unsigned char c) {
    if (isSpace(c)) return kSkipSpace;
    if (c == ']') return stateEndValue(c);
    return stateBeginValue(c);
  }

  int stateBeginValue(unsigned char c) {
    if (isSpace(c)) return kSkipSpace;
    switch (c) {
      case '{':
        step_ = &Scanner::stateBeginStringOrEmpty;
        return push(c, kParseObjectKey, kBeginObject);
      case '[':
        step_ = &Scanner::stateBeginValueOrEmpty;
        return push(c, kParseArrayValue, kBeginArray);
      case '"':
        return next(&Scanner::stateInString, kBeginLiteral);
      case '-':
        return next(&Scanner::stateNeg, kBeginLiteral);
      case '0':
        return next(&Scanner::state0, kBeginLiteral);
      case 't':
        return next(&Scanner::stateT, kBeginLiteral);
      case 'f':
        return next(&Scanner::stateF, kBeginLiteral);
      case 'n':
        return next(&Scanner::stateN, kBeginLiteral);
    }
    if (c >= '1' && c <= '9') return next(&Scanner::state1, kBeginLiteral);
    return error(c, "looking for beginning of value");
  }

  int stateBeginStringOrEmpty(unsigned char c) {
    if (isSpace(c)) return kSkipSpace;
    if (c == '}') {
      // An empty object closes as if a value had just ended: with kParseObjectValue on the stack,
      // stateEndValue accepts the } that it would refuse after a key.
      parse_.back() = kParseObjectValue;
      return stateEndValue(c);
    }
    return stateBeginString(c);
  }

  int stateBeginString(unsigned char c) {
    if (isSpace(c)) return kSkipSpace;
    if (c == '"') return next(&Scanner::stateInString, kBeginLiteral);
    return error(c, "looking for beginning of object key string");
  }

  // Judges the byte after a finished value by what encloses that value. A number has no end mark,
  // so its states pass on the first byte that doesn't belong to it: in [12] the ] goes from state1
  // through state0 to here and closes the array in the same step.
  int stateEndValue(unsigned char c) {
    if (parse_.empty()) {
      step_ = &Scanner::stateEndTop;
      end_top_ = true;
      return stateEndTop(c);
    }
    // The state must change here even for a space: after the 1 in [1 2] the scanner is still in
    // state1 and would take the 2 as another digit of the number.
    if (isSpace(c)) return next(&Scanner::stateEndValue, kSkipSpace);
    switch (parse_.back()) {
      case kParseObjectKey:
        if (c == ':') {
          parse_.back() = kParseObjectValue;
          return next(&Scanner::stateBeginValue, kObjectKey);
        }
        return error(c, "after object key");
      case kParseObjectValue:
        if (c == ',') {
          parse_.back() = kParseObjectKey;
          return next(&Scanner::stateBeginString, kObjectValue);
        }
        if (c == '}') return pop(kEndObject);
        return error(c, "after object key:value pair");
      case kParseArrayValue:
        if (c == ',') return next(&Scanner::stateBeginValue, kArrayValue);
        if (c == ']') return pop(kEndArray);
        return error(c, "after array element");
    }
    return error(c, "");
  }

  // Sets end_top_ as soon as the outermost container closes, so Eof needs no further byte to know
  // that the document is complete.
  int pop(int op) {
    parse_.pop_back();
    if (parse_.empty()) {
      step_ = &Scanner::stateEndTop;
      end_top_ = true;
    } else {
      step_ = &Scanner::stateEndValue;
    }
    return op;
  }

  // Returns kEnd even for a byte that is an error; the error shows up on the next Step or in Eof.
  // A caller that stops feeding bytes must therefore still ask Eof.
  int stateEndTop(unsigned char c) {
    if (!isSpace(c)) error(c, "after top-level value");
    return kEnd;
  }

  // Bytes from 0x80 up pass without a UTF-8 check; bad sequences are dealt with later by
  // replaceInvalid or the string writers. The closing quote counts as kContinue, as part of the
  // literal.
  int stateInString(unsigned char c) {
    if (c == '"') return next(&Scanner::stateEndValue, kContinue);
    if (c == '\\') return next(&Scanner::stateInStringEsc, kContinue);
    if (c < 0x20) return error(c, "in string literal");
    return kContinue;
  }

  int stateInStringEsc(unsigned char c) {
    switch (c) {
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '/':
      case '"':
        return next(&Scanner::stateInString, kContinue);
      case 'u':
        hex_left_ = 4;
        return next(&Scanner::stateInStringEscU, kContinue);
    }
    return error(c, "in string escape code");
  }

  int stateInStringEscU(unsigned char c) {
    if (!isHex(c)) return error(c, "in \\u hexadecimal character escape");
    if (--hex_left_ == 0) step_ = &Scanner::stateInString;
    return kContinue;
  }

  int stateNeg(unsigned char c) {
    if (c == '0') return next(&Scanner::state0, kContinue);
    if (c >= '1' && c <= '9') return next(&Scanner::state1, kContinue);
    return error(c, "in numeric literal");
  }

  int state1(unsigned char c) {
    if (c >= '0' && c <= '9') return kContinue;
    return state0(c);
  }

  // Also the state after a leading zero, where no further digit may follow: for 01 the 1 is judged
  // by stateEndValue and refused. state1 hands over to it because the same bytes can follow both.
  int state0(unsigned char c) {
    if (c == '.') return next(&Scanner::stateDot, kContinue);
    if (c == 'e' || c == 'E') return next(&Scanner::stateE, kContinue);
    return stateEndValue(c);
  }

  int stateDot(unsigned char c) {
    if (c >= '0' && c <= '9') return next(&Scanner::stateDot0, kContinue);
    return error(c, "after decimal point in numeric literal");
  }

  int stateDot0(unsigned char c) {
    if (c >= '0' && c <= '9') return kContinue;
    if (c == 'e' || c == 'E') return next(&Scanner::stateE, kContinue);
    return stateEndValue(c);
  }

  // The sign is optional, but a digit is not: without a sign the byte is judged as stateESign
  // would judge it, so 1e, fails.
  int stateE(unsigned char c) {
    if (c == '+' || c == '-') return next(&Scanner::stateESign, kContinue);
    return stateESign(c);
  }

  int stateESign(unsigned char c) {
    if (c >= '0' && c <= '9') return next(&Scanner::stateE0, kContinue);
    return error(c, "in exponent of numeric literal");
  }

  int stateE0(unsigned char c) {
    if (c >= '0' && c <= '9') return kContinue;
    return stateEndValue(c);
  }

  // true, false and null, a letter at a time.
  int literal(unsigned char c, unsigned char want, StepFn then, std::string_view context) {
    if (c == want) return next(then, kContinue);
    return error(c, context);
  }
  int stateT(unsigned char c) {
    return literal(c, 'r', &Scanner::stateTr, "in literal true (expecting 'r')");
  }
  int stateTr(unsigned char c) {
    return literal(c, 'u', &Scanner::stateTru, "in literal true (expecting 'u')");
  }
  int stateTru(unsigned char c) {
    return literal(c, 'e', &Scanner::stateEndValue, "in literal true (expecting 'e')");
  }
  int stateF(unsigned char c) {
    return literal(c, 'a', &Scanner::stateFa, "in literal false (expecting 'a')");
  }
  int stateFa(unsigned char c) {
    return literal(c, 'l', &Scanner::stateFal, "in literal false (expecting 'l')");
  }
  int stateFal(unsigned char c) {
    return literal(c, 's', &Scanner::stateFals, "in literal false (expecting 's')");
  }
  int stateFals(unsigned char c) {
    return literal(c, 'e', &Scanner::stateEndValue, "in literal false (expecting 'e')");
  }
  int stateN(unsigned char c) {
    return literal(c, 'u', &Scanner::stateNu, "in literal null (expecting 'u')");
  }
  int stateNu(unsigned char c) {
    return literal(c, 'l', &Scanner::stateNul, "in literal null (expecting 'l')");
  }
  int stateNul(unsigned char c) {
    return literal(c, 'l', &Scanner::stateEndValue, "in literal null (expecting 'l')");
  }

  // Swallows whatever comes after an error, leaving the recorded one untouched.
  int stateError(unsigned char) { return kError; }

  StepFn step_ = &Scanner::stateBeginValue;
  // One entry for each open container, innermost last; empty before and after the top-level value,
  // and also throughout a top-level literal.
  std::vector<Parse> parse_;
  int hex_left_ = 0;
  bool end_top_ = false;
  // Set just once, by error or by Eof, and from then on the sign that the text is invalid.
  std::optional<std::string> err_;
  int64_t bytes_ = 0;
  int64_t err_offset_ = 0;
};

// Go's compact with HTML escaping, as it writes a Marshaler's output: spaces
// outside strings dropped, < > & U+2028 U+2029 escaped.
Status appendCompact(std::string& out, std::string_view src) {
  // Remembers where this output begins, since the text is copied while it is still being checked;
  // on an error the half-written part is cut off again.
  size_t orig = out.size();
  Scanner scan;
  size_t start = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    unsigned char c = byteAt(src, i);
    // The escape is written before the scanner has seen the byte. Outside a string these bytes are
    // syntax errors, and then the output is discarded anyway.
    if (c == '<' || c == '>' || c == '&') {
      out.append(src, start, i - start);
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      start = i + 1;
    }
    // The length is tested here because the text isn't known to be valid UTF-8. The two bytes
    // after this one still go through the scanner, but start already lies past them, so they
    // aren't copied.
    if (c == 0xE2 && i + 2 < src.size() && byteAt(src, i + 1) == 0x80 &&
        (byteAt(src, i + 2) & 0xFE) == 0xA8) {
      out.append(src, start, i - start);
      out += "\\u202";
      out += kHex[byteAt(src, i + 2) & 0xF];
      start = i + 3;
    }
    int v = scan.Step(c);
    // Skipped space, or space after the top-level value (kEnd): flushes the run before it and
    // leaves the byte out. A space inside a string is kContinue and stays in the run.
    if (v >= Scanner::kSkipSpace) {
      if (v == Scanner::kError) break;
      if (start < i) out.append(src, start, i - start);
      start = i + 1;
    }
  }
  if (scan.Eof() == Scanner::kError) {
    out.resize(orig);
    return Fail(scan.Err());
  }
  if (start < src.size()) out.append(src, start);
  return Ok();
}

// --- decoding ---

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The four bytes from i on must exist and be hex digits, as the scanner has made sure; the result
// of from_chars isn't checked.
uint32_t hex4(std::string_view s, size_t i) {
  uint32_t v = 0;
  std::from_chars(s.data() + i, s.data() + i + 4, v, 16);
  return v;
}

// Go reads invalid UTF-8 in a string, and a \u escape of an unpaired surrogate,
// as U+FFFD; nlohmann refuses both, so they are replaced before it parses.
// `s` is valid JSON. Empty when nothing needed replacing.
std::optional<std::string> replaceInvalid(std::string_view s) {
  std::optional<std::string> out;
  // The bytes of s before done are already in the output. The copy is created on the first
  // replacement, so a text that needs none costs no allocation.
  size_t done = 0;
  auto replace = [&](size_t at, size_t len, std::string_view with) {
    if (!out) out.emplace().reserve(s.size() + 16);
    out->append(s, done, at - done);
    out->append(with);
    done = at + len;
  };
  bool in_string = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = byteAt(s, i);
    if (c == '"') {
      in_string = !in_string;
      ++i;
    } else if (!in_string || (c < 0x80 && c != '\\')) {
      ++i;
    } else if (c == '\\') {
      // Skips the escaped character along with the backslash, so that the quote in \" doesn't flip
      // in_string.
      if (s[i + 1] != 'u') {
        i += 2;
        continue;
      }
      uint32_t u = hex4(s, i + 2);
      // Of the escapes, just the surrogates from D800 to DFFF need care. A high one directly
      // followed by a low one is a pair and passes as 12 bytes; for any other, these 6 bytes alone
      // are replaced, so a second escape after it is judged afresh.
      if (u < 0xD800 || u >= 0xE000) {
        i += 6;
      } else if (u < 0xDC00 && i + 12 <= s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' &&
                 hex4(s, i + 8) >= 0xDC00 && hex4(s, i + 8) < 0xE000) {
        i += 12;
      } else {
        replace(i, 6, "\\ufffd");
        i += 6;
      }
    } else if (size_t n = runeLen(s, i); n > 0) {
      i += n;
    } else {
      replace(i, 1, kReplacementChar);
      ++i;
    }
  }
  if (out) out->append(s, done);
  return out;
}

// Where each value of a parsed document came from in its source, found by walking
// the source beside the tree; built on first use (a RawJson, a number's text).
class SourceIndex {
 public:
  SourceIndex(std::string_view text, const JsonValue& root) : text_(text), root_(root) {}

  // Looks the value up by its address, so v must be a node of this very tree. A copy of a node
  // isn't found and gives nullopt.
  std::optional<std::string_view> Find(const JsonValue& v) {
    if (!built_) {
      walk(0, &root_);
      built_ = true;
    }
    auto it = spans_.find(&v);
    if (it == spans_.end()) return std::nullopt;
    return text_.substr(it->second.first, it->second.second - it->second.first);
  }

 private:
  size_t skipSpace(size_t i) const {
    while (i < text_.size() && isJsonSpace(text_[i])) ++i;
    return i;
  }

  // From an opening quote to just past the closing one.
  size_t stringEnd(size_t i) const {
    for (++i; text_[i] != '"'; ++i) {
      if (text_[i] == '\\') ++i;
    }
    return i + 1;
  }

  static std::string decodeKey(std::string_view literal) {
    std::string_view inner = literal.substr(1, literal.size() - 2);
    // A key without escapes and in plain ASCII is its own decoded form and needs no parser.
    if (std::all_of(inner.begin(), inner.end(),
                    [](char c) { return c != '\\' && static_cast<unsigned char>(c) < 0x80; })) {
      return std::string(inner);
    }
    // The tree was parsed from the repaired text, while the walk reads the original. The key must
    // get the same repair, or the lookup would miss it.
    std::optional<std::string> fixed = replaceInvalid(literal);
    std::string_view clean = fixed ? std::string_view(*fixed) : literal;
    return JsonValue::parse(clean.begin(), clean.end()).get<std::string>();
  }

  // Walks the value at `i`, recording its span for `node` (null where the tree
  // holds nothing for it, as an earlier copy of a repeated key); returns its end.
  size_t walk(size_t i, const JsonValue* node) {
    // The loops have no bounds checks for brackets and quotes: the text must already have passed
    // ValidateJson, as Decode sees to.
    i = skipSpace(i);
    size_t begin = i;
    char c = text_[i];
    if (c == '{') {
      const JsonValue* obj = node && node->is_object() ? node : nullptr;
      i = skipSpace(i + 1);
      while (text_[i] != '}') {
        size_t key_begin = i;
        i = stringEnd(i);
        const JsonValue* child = nullptr;
        if (obj) {
          // Copies of a repeated key find the same child, and the later walk overwrites the span
          // of the earlier one. The span thus belongs to the last copy, which is the value the
          // parser keeps.
          auto it = obj->find(decodeKey(text_.substr(key_begin, i - key_begin)));
          if (it != obj->end()) child = &*it;
        }
        i = skipSpace(walk(skipSpace(i) + 1, child));
        if (text_[i] == ',') i = skipSpace(i + 1);
      }
      ++i;
    } else if (c == '[') {
      // If an earlier copy of a repeated key held another kind of value or a longer list, there is
      // no matching node; the text is then walked just to find its end.
      const JsonValue* arr = node && node->is_array() ? node : nullptr;
      i = skipSpace(i + 1);
      for (size_t k = 0; text_[i] != ']'; ++k) {
        i = skipSpace(walk(i, arr && k < arr->size() ? &(*arr)[k] : nullptr));
        if (text_[i] == ',') i = skipSpace(i + 1);
      }
      ++i;
    } else if (c == '"') {
      i = stringEnd(i);
    } else {
      while (i < text_.size() && !isJsonSpace(text_[i]) && text_[i] != ',' && text_[i] != ']' &&
             text_[i] != '}') {
        ++i;
      }
    }
    // The span leaves out the space around the value. For {"a": [1, 2] } the entry for a covers
    // exactly [1, 2].
    if (node) spans_[node] = {begin, i};
    return i;
  }

  std::string_view text_;
  const JsonValue& root_;
  bool built_ = false;
  std::unordered_map<const JsonValue*, std::pair<size_t, size_t>> spans_;
};

// The source of the document FromJson is reading on this thread, for the length
// of that call only; readers reach a value's text through it.
thread_local SourceIndex* current_source = nullptr;

// Empty outside a Decode call and for values that aren't nodes of the document being read; callers
// need a fallback for both.
std::optional<std::string_view> sourceOf(const JsonValue& v) {
  if (!current_source) return std::nullopt;
  return current_source->Find(v);
}

// Writes a parsed value; `sorted` orders object keys by bytes, as Go writes a map.
void writeValue(JsonWriter& w, const JsonValue& v, bool sorted) {
  switch (v.type()) {
    case JsonValue::value_t::boolean:
      return w.Bool(v.get<bool>());
    case JsonValue::value_t::number_integer:
      return w.Int(v.get<int64_t>());
    case JsonValue::value_t::number_unsigned:
      return w.Uint(v.get<uint64_t>());
    case JsonValue::value_t::number_float:
      return w.Double(v.get<double>());
    case JsonValue::value_t::string:
      return w.String(v.get_ref<const std::string&>());
    case JsonValue::value_t::array:
      w.BeginArray();
      for (const JsonValue& e : v) writeValue(w, e, sorted);
      return w.EndArray();
    case JsonValue::value_t::object: {
      // Collects pointers, so that ordering the members copies neither keys nor values and leaves
      // the tree as it is.
      std::vector<const JsonValue::object_t::value_type*> members;
      for (const auto& m : v.get_ref<const JsonValue::object_t&>()) members.push_back(&m);
      if (sorted) {
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
      }
      w.BeginObject();
      for (const auto* m : members) {
        w.Key(m->first);
        writeValue(w, m->second, sorted);
      }
      return w.EndObject();
    }
    default:
      return w.Null();
  }
}

Error typeError(const JsonValue& j, std::string want) {
  return json_detail::TypeError(json_detail::ValueKind(j), std::move(want));
}

// kTooLarge means whole but beyond what the check can hold, which lets the integer reader report a
// range instead of a wrong type.
enum class Whole { kNo, kYes, kTooLarge };

// A number's text read as a whole number, as JSON Schema reads an integer:
// 5, 5.0 and 5e0 are the same whole number; 5.5 and 5e-1 are none. Exact for
// any text, where a double would round past 2^53.
Whole wholeFromText(std::string_view t, uint64_t& magnitude, bool& negative) {
  // Collects the digits without the point and counts in exp10 how far the point has to move.
  // 1.50e1 gives 150 with -2 + 1 = -1; dropping the closing zero leaves 15 with 0, so the number
  // is 15. For 5e-1 the exponent stays at -1 and the answer is kNo.
  size_t i = 0;
  negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  std::string digits;  // the significant digits, leading zeros dropped
  int64_t exp10 = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    if (!digits.empty() || t[i] != '0') digits += t[i];
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      if (!digits.empty() || t[i] != '0') digits += t[i];
      --exp10;
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool minus = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    int64_t e = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      e = std::min<int64_t>(e * 10 + (t[i] - '0'), 1'000'000);  // far past any 64-bit value
    }
    exp10 += minus ? -e : e;
  }
  // Closing zeros must go before the sign of exp10 is tested: 5.0 is 50 with -1 at this point and
  // becomes 5 with 0.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exp10;
  }
  magnitude = 0;
  // No digit but zeros: the number is 0 whatever its exponent. For -0 negative stays true, so
  // callers must cope with a negative zero.
  if (digits.empty()) return Whole::kYes;
  if (exp10 < 0) return Whole::kNo;
  // 2^64 - 1 has 20 digits, so anything longer is too large. Stopping here also keeps 1e1000000
  // from being written out as a million zeros; 20-digit values past the limit are caught by
  // from_chars.
  if (static_cast<int64_t>(digits.size()) + exp10 > 20) return Whole::kTooLarge;
  digits.append(static_cast<size_t>(exp10), '0');
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  return r.ec == std::errc() ? Whole::kYes : Whole::kTooLarge;
}

Whole wholeOf(const JsonValue& j, uint64_t& magnitude, bool& negative) {
  // Comes first because is_number_integer is true for unsigned values as well, and reading one
  // above 2^63 - 1 as int64_t would change it.
  if (j.is_number_unsigned()) {
    negative = false;
    magnitude = j.get<uint64_t>();
    return Whole::kYes;
  }
  if (j.is_number_integer()) {
    auto n = j.get<int64_t>();
    negative = n < 0;
    // Negates in unsigned arithmetic, since -n would overflow for INT64_MIN; the magnitude there
    // is 2^63.
    magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    return Whole::kYes;
  }
  if (std::optional<std::string_view> text = sourceOf(j)) {
    return wholeFromText(*text, magnitude, negative);
  }
  // A value not read from a text: its double, whole below 2^63 only.
  double d = j.get<double>();
  if (std::trunc(d) != d) return Whole::kNo;
  if (std::fabs(d) >= 0x1p63) return Whole::kTooLarge;
  negative = d < 0;
  magnitude = static_cast<uint64_t>(std::fabs(d));
  return Whole::kYes;
}

}  // namespace

// --- JsonWriter ---

void JsonWriter::beforeValue() {
  // Writes the comma that separates this value from the one before it and notes that the next one
  // needs its own. Opening a container or writing a key clears the flag, so the first element and
  // the value after a colon get none.
  if (need_comma_) *out_ += ',';
  need_comma_ = true;
}

void JsonWriter::BeginObject() {
  beforeValue();
  *out_ += '{';
  need_comma_ = false;
}

void JsonWriter::EndObject() {
  *out_ += '}';
  // The closed container is itself a value of the outer one, so what comes next needs a comma,
  // even if this one was empty.
  need_comma_ = true;
}

void JsonWriter::BeginArray() {
  beforeValue();
  *out_ += '[';
  need_comma_ = false;
}

void JsonWriter::EndArray() {
  *out_ += ']';
  need_comma_ = true;
}

void JsonWriter::Key(std::string_view key) {
  // Does its own comma instead of calling beforeValue, because the flag has to end up false: the
  // value after the colon must not start with a comma.
  if (need_comma_) *out_ += ',';
  appendQuoted(*out_, key);
  *out_ += ':';
  need_comma_ = false;
}

void JsonWriter::String(std::string_view s) {
  beforeValue();
  appendQuoted(*out_, s);
}

void JsonWriter::Int(int64_t v) {
  beforeValue();
  appendInt(*out_, v);
}

void JsonWriter::Uint(uint64_t v) {
  beforeValue();
  appendInt(*out_, v);
}

void JsonWriter::Double(double v) {
  // JSON has no form for NaN and the infinities. The error is kept in the writer's status, and a
  // null takes the value's place so that commas and nesting stay right for the rest.
  if (!std::isfinite(v)) {
    Fail(Error("json: unsupported value: " + FormatFloatG(v, -1)));
    return Null();
  }
  beforeValue();
  appendFloat(*out_, v);
}

void JsonWriter::Float(float v) {
  if (!std::isfinite(v)) {
    Fail(Error("json: unsupported value: " + FormatFloatG(v, -1)));
    return Null();
  }
  beforeValue();
  // Passes the float itself, not widened to double: the shortest digits of 0.1f are 0.1, while as
  // a double they would be 0.10000000149011612.
  appendFloat(*out_, v);
}

void JsonWriter::Bool(bool v) {
  beforeValue();
  *out_ += v ? "true" : "false";
}

void JsonWriter::Null() {
  beforeValue();
  *out_ += "null";
}

void JsonWriter::Bytes(std::span<const uint8_t> v) {
  beforeValue();
  *out_ += '"';
  appendBase64(*out_, v);
  *out_ += '"';
}

void JsonWriter::Raw(std::string_view json) {
  beforeValue();
  // appendCompact removes just what it wrote itself; the comma from beforeValue remains, and the
  // null takes the value's place after it.
  if (Status s = appendCompact(*out_, json); !s) {
    Fail(Wrap("json: error calling MarshalJSON for type json.RawMessage: " + s.error().Message(),
              s.error()));
    *out_ += "null";
  }
}

void JsonWriter::EmptyList() {
  beforeValue();
  *out_ += empty_as_array_ ? "[]" : "null";
}

void JsonWriter::EmptyMap() {
  beforeValue();
  *out_ += empty_as_array_ ? "{}" : "null";
}

void JsonWriter::Fail(Error err) {
  // Keeps the first error; later ones are dropped. The qualified name is needed because a plain
  // Fail would find this method.
  if (status_) status_ = ::tandrel::base::Fail(std::move(err));
}

// --- writers and readers of the standard types ---

void WriteJson(JsonWriter& w, std::string_view v) { w.String(v); }

void WriteJson(JsonWriter& w, const std::vector<uint8_t>& v) {
  // A vector can't tell nil from empty, so the writer's setting decides which of the two an empty
  // one stands for.
  if (!v.empty()) return w.Bytes(v);
  // Go writes a nil []byte as null and an empty one as "".
  if (w.EmptyAsArray()) return w.String("");
  w.Null();
}

void WriteJson(JsonWriter& w, const RawJson& v) {
  if (v.text.empty()) return w.Null();
  w.Raw(v.text);
}

// A template for exactly this type, because JsonValue converts implicitly from many others: as a
// plain overload it could be picked for types that have no writer of their own. The body lives
// here, hence the explicit instantiation after it.
template <std::same_as<JsonValue> J>
void WriteJson(JsonWriter& w, const J& v) {
  writeValue(w, v, true);
}
template void WriteJson(JsonWriter&, const JsonValue&);

// As in the other scalar readers, null is accepted and leaves `out` as it was, so a default set
// beforehand survives.
Status ReadJson(const JsonValue& j, std::string& out) {
  if (j.is_string()) {
    out = j.get_ref<const std::string&>();
  } else if (!j.is_null()) {
    return Fail(typeError(j, JsonWant<std::string>()));
  }
  return Ok();
}

Status ReadJson(const JsonValue& j, bool& out) {
  if (j.is_boolean()) {
    out = j.get<bool>();
  } else if (!j.is_null()) {
    return Fail(typeError(j, JsonWant<bool>()));
  }
  return Ok();
}

template <JsonInteger T>
Status ReadJson(const JsonValue& j, T& out) {
  if (j.is_null()) return Ok();
  if (!j.is_number()) return Fail(typeError(j, JsonWant<T>()));
  uint64_t magnitude = 0;
  bool negative = false;
  // Goes through the whole-number check, so 5.0 and 5e0 are accepted for an integer, and a long
  // number is judged by its text, not by a rounded double.
  Whole whole = wholeOf(j, magnitude, negative);
  if (whole == Whole::kNo) return Fail(typeError(j, JsonWant<T>()));
  if (whole == Whole::kYes) {
    if (!negative && std::in_range<T>(magnitude)) {
      out = static_cast<T>(magnitude);
      return Ok();
    }
    // Also takes -0, whose magnitude 0 gives n = 0 and fits unsigned types too. For a signed char
    // -128 has magnitude 128 and passes, while -129 falls through to the range message.
    if (negative && magnitude <= uint64_t{1} << 63) {
      // Two's complement: 0 - magnitude is the negative value, INT64_MIN included.
      auto n = static_cast<int64_t>(0 - magnitude);
      if (std::in_range<T>(n)) {
        out = static_cast<T>(n);
        return Ok();
      }
    }
  }
  return Fail(typeError(j, "a whole number from " + std::to_string(std::numeric_limits<T>::min()) +
                               " to " + std::to_string(std::numeric_limits<T>::max())));
}

// The reader's body is in this file, so the types it serves are instantiated here. long and long
// long are distinct types even where they have the same width, so both are listed.
template Status ReadJson(const JsonValue&, signed char&);
template Status ReadJson(const JsonValue&, short&);
template Status ReadJson(const JsonValue&, int&);
template Status ReadJson(const JsonValue&, long&);
template Status ReadJson(const JsonValue&, long long&);
template Status ReadJson(const JsonValue&, unsigned char&);
template Status ReadJson(const JsonValue&, unsigned short&);
template Status ReadJson(const JsonValue&, unsigned int&);
template Status ReadJson(const JsonValue&, unsigned long&);
template Status ReadJson(const JsonValue&, unsigned long long&);

Status ReadJson(const JsonValue& j, double& out) {
  if (j.is_number()) {
    out = j.get<double>();
  } else if (!j.is_null()) {
    return Fail(typeError(j, JsonWant<double>()));
  }
  return Ok();
}

Status ReadJson(const JsonValue& j, float& out) {
  if (j.is_number()) {
    auto f = static_cast<float>(j.get<double>());
    // A number that fits a double may still be too large for a float, 1e39 for one. It is refused
    // here, and `out` keeps its old value.
    if (std::isinf(f)) return Fail(typeError(j, "a number from -3.4028235e38 to 3.4028235e38"));
    out = f;
  } else if (!j.is_null()) {
    return Fail(typeError(j, JsonWant<float>()));
  }
  return Ok();
}

Status ReadJson(const JsonValue& j, std::vector<uint8_t>& out) {
  if (j.is_string()) {
    // Go's []byte: base64 in a string; a bad text leaves the field as it was.
    out = TRY(decodeBase64(j.get_ref<const std::string&>()));
    return Ok();
  }
  // The explicit template arguments pick the general list reader; a plain call would choose this
  // overload again and never end. A list of numbers is thus accepted beside the base64 form.
  if (j.is_array() || j.is_null()) return ReadJson<uint8_t, std::allocator<uint8_t>>(j, out);
  return Fail(typeError(j, JsonWant<std::vector<uint8_t>>()));
}

Status ReadJson(const JsonValue& j, RawJson& out) {
  // Keeps the value's text as it stands in the source, with its spacing, number forms and key
  // order.
  if (std::optional<std::string_view> text = sourceOf(j)) {
    out.text = *text;
    return Ok();
  }
  // A value not read from a text (a tree built in code): its compact encoding.
  out.text.clear();
  JsonWriter w(out.text);
  // Not sorted, so the members keep the order in which the tree holds them.
  writeValue(w, j, false);
  return w.Finish();
}

Status ReadJson(const JsonValue& j, JsonValue& out) {
  // Copies null as well: here it is a value like the rest, not a sign to leave `out` alone.
  out = j;
  return Ok();
}

// --- front doors ---

Status ValidateJson(std::string_view text) {
  Scanner scan;
  for (char c : text) {
    if (scan.Step(static_cast<unsigned char>(c)) == Scanner::kError) return Fail(scan.Err());
  }
  // Stopping without an error isn't enough: an open container or a cut-off literal is noticed only
  // here, as is a bad last byte after the top-level value.
  if (scan.Eof() == Scanner::kError) return Fail(scan.Err());
  return Ok();
}

Result<std::string> IndentJson(std::string_view text, std::string_view prefix,
                               std::string_view indent) {
  std::string out;
  Scanner scan;
  bool need_indent = false;
  int depth = 0;
  // depth must be set before the call: it goes up before the first element and down before the
  // closing bracket.
  auto newline = [&] {
    out += '\n';
    out += prefix;
    for (int i = 0; i < depth; ++i) out += indent;
  };
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    int v = scan.Step(c);
    // Drops the old spacing between tokens. Space after the top-level value comes as kEnd instead
    // and is copied by the default branch below.
    if (v == Scanner::kSkipSpace) continue;
    if (v == Scanner::kError) break;
    // The first byte of an element shows that the container isn't empty, so the line break held
    // back at the bracket is written now. For {"a":[]} the { gets its break when the quote of "a"
    // arrives, while [ meets its ] first and stays [].
    if (need_indent && v != Scanner::kEndObject && v != Scanner::kEndArray) {
      need_indent = false;
      ++depth;
      newline();
    }
    // Bytes inside a literal are copied before the switch, so a brace or comma within a string is
    // never taken for structure.
    if (v == Scanner::kContinue) {
      out += ch;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        // Held back so that empty ones stay {} and [].
        need_indent = true;
        out += ch;
        break;
      case ',':
        out += ch;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        // need_indent still set means that nothing stood between the brackets: depth was never
        // raised and must not be lowered.
        if (need_indent) {
          need_indent = false;
        } else {
          --depth;
          newline();
        }
        out += ch;
        break;
      default:
        out += ch;
    }
  }
  if (scan.Eof() == Scanner::kError) return Fail(scan.Err());
  return out;
}

namespace json_detail {

// Reads the text through a cursor without building a tree. The value must reach the end of the
// text; with something left over the answer is false although the read has already run on `out`.
// The caller learns no reason for a failure.
bool DecodeDirect(std::string_view text, bool (*read)(JsonCursor&, void*), void* out) {
  JsonCursor c(text);
  return read(c, out) && c.AtEnd();
}

Status Decode(std::string_view text, Status (*read)(const JsonValue&, void*), void* out) {
  // Comes first: the repair and the source walk rely on valid JSON, and syntax errors get the
  // scanner's texts and offsets.
  TRY_STATUS(ValidateJson(text));
  std::optional<std::string> fixed = replaceInvalid(text);
  std::string_view clean = fixed ? std::string_view(*fixed) : text;
  JsonValue doc = JsonValue::parse(clean.begin(), clean.end(), nullptr, false);
  if (doc.is_discarded()) {
    // Valid to Go yet refused by nlohmann: a number beyond the double range.
    try {
      JsonValue again = JsonValue::parse(clean.begin(), clean.end());
    } catch (const JsonValue::exception& e) {
      // "[json.exception.out_of_range.406] number overflow parsing '1e400'"
      std::string_view what = e.what();
      // Skips the bracketed tag of the library's message. Should there be no "] ", find gives
      // npos, npos + 2 wraps to 1, and all but the first character is shown.
      return Fail(Error(Sprintf("json: %s", what.substr(what.find("] ") + 2))));
    }
    return Fail(Error("json: cannot parse"));
  }
  // Gets the original text, not the repaired one, so raw values and number texts are quoted just
  // as they came in.
  SourceIndex source(text, doc);
  // Puts the previous source back rather than null, so a Decode called from within a reader
  // doesn't cut off the outer one. It is declared after source and so runs first, before the
  // pointer would be left dangling.
  ScopeExit restore([outer = std::exchange(current_source, &source)] { current_source = outer; });
  return read(doc, out);
}

std::string ValueKind(const JsonValue& j) {
  switch (j.type()) {
    case JsonValue::value_t::string:
      return "a string";
    case JsonValue::value_t::boolean:
      return j.get<bool>() ? "true" : "false";
    case JsonValue::value_t::array:
      return "a list";
    case JsonValue::value_t::object:
      return "an object";
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float: {
      std::string s;
      // Prefers the digits as written over the parsed value, so that a message shows 1e2 and not
      // 100.
      if (std::optional<std::string_view> text = sourceOf(j)) {
        s = *text;
      } else {
        JsonWriter w(s);
        writeValue(w, j, false);
      }
      // A number of a thousand digits is named by its start.
      constexpr size_t kShown = 40;
      if (s.size() > kShown) s = s.substr(0, kShown) + "...";
      return s;
    }
    default:
      return "null";
  }
}

namespace {

// Builds the message anew from the parts each time the path grows; it has to be done before e is
// moved into the payload.
Error withTypeError(JsonTypeError e) {
  std::string message = e.field.empty() ? Sprintf("want %s, got %s", e.want, e.got)
                                        : Sprintf("%s: want %s, got %s", e.field, e.want, e.got);
  return WithPayload(std::move(message), std::move(e));
}

// `outer` joined in front of a path: "meta" + "size" is "meta.size", "items" + "[2]" is "items[2]".
std::string joinPath(std::string outer, std::string_view inner) {
  if (inner.empty()) return outer;
  if (inner.front() != '[') outer += '.';
  outer += inner;
  return outer;
}

}  // namespace

Error TypeError(std::string got, std::string want) {
  return withTypeError(JsonTypeError{std::move(got), std::move(want), ""});
}

Error KeyError(std::string_view key) { return TypeError(Sprintf("%q", key), "a whole number as the key"); }

// Called on the way out of nested readers, each level putting its own key in front. An error at
// size in element 2 of items grows from size to [2].size to items[2].size. Errors without this
// payload pass unchanged and gain no path.
Error InField(const Error& err, std::string_view key) {
  const JsonTypeError* inner = err.Payload<JsonTypeError>();
  if (!inner) return err;
  JsonTypeError e = *inner;
  e.field = joinPath(std::string(key), e.field);
  return withTypeError(std::move(e));
}

Error InElement(const Error& err, size_t index) {
  const JsonTypeError* inner = err.Payload<JsonTypeError>();
  if (!inner) return err;
  JsonTypeError e = *inner;
  // The brackets are the mark by which joinPath later leaves out the dot between a list's name and
  // its index.
  e.field = joinPath("[" + std::to_string(index) + "]", e.field);
  return withTypeError(std::move(e));
}

bool ParseUintKey(std::string_view key, uint64_t& out) {
  auto r = std::from_chars(key.data(), key.data() + key.size(), out);
  // The whole key has to be digits: 12x stops early and fails on r.ptr, and a sign isn't taken by
  // from_chars for an unsigned number. A value past 64 bits fails on r.ec.
  return !key.empty() && r.ec == std::errc() && r.ptr == key.data() + key.size();
}

bool ParseIntKey(std::string_view key, int64_t& out) {
  // strconv.ParseInt takes a leading '+', from_chars does not.
  if (key.size() > 1 && key[0] == '+' && key[1] != '-') key.remove_prefix(1);
  auto r = std::from_chars(key.data(), key.data() + key.size(), out);
  return !key.empty() && r.ec == std::errc() && r.ptr == key.data() + key.size();
}

// Compares without regard to ASCII case and walks both texts at once, since one letter of name may
// match two or three bytes of key. `name` must be ASCII: a byte from 0x80 up in it matches
// nothing.
bool FoldEqual(std::string_view key, std::string_view name) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  size_t i = 0;
  for (char n : name) {
    if (i == key.size()) return false;
    int want = lower(static_cast<unsigned char>(n));
    auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      if (lower(c) != want) return false;
      ++i;
    } else if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN
      i += 3;
    } else if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {  // LATIN SMALL LETTER LONG S
      i += 2;
    } else {
      return false;
    }
  }
  // Key bytes left over mean that name is just a prefix of it: sizes doesn't match size.
  return i == key.size();
}

}  // namespace json_detail
}  // namespace tandrel::base
