// The Go-style formatter behind Sprintf and Errorf, and Go's quoting rules.
#include "base/format.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tandrel::base {

// Copies the text into the argument. The FormatValue overload passes a view of a temporary string,
// so a stored view would dangle once that overload returned.
FmtArg ToFmtArg(std::string_view v) {
  FmtArg a;
  a.kind = FmtArg::Kind::kString;
  a.s.assign(v);
  a.type_name = "string";
  return a;
}

// Keeps both the text and the error: the text serves the printing verbs, and err is what run()
// hands to its callback for %w.
FmtArg ToFmtArg(const Error& e) {
  FmtArg a;
  a.kind = FmtArg::Kind::kError;
  a.s = e.Message();
  a.err = e;
  a.type_name = "error";
  return a;
}

FmtArg ToFmtArg(bool v) {
  FmtArg a;
  a.kind = FmtArg::Kind::kBool;
  a.b = v;
  a.type_name = "bool";
  return a;
}

FmtArg ToFmtArg(double v) {
  FmtArg a;
  a.kind = FmtArg::Kind::kFloat;
  a.f = v;
  a.type_name = "float64";
  return a;
}

FmtArg ToFmtArg(std::nullptr_t) {
  FmtArg a;
  a.kind = FmtArg::Kind::kNil;
  a.type_name = "<nil>";
  return a;
}

// Raw bytes travel in the same string field as text, and the kind tells them apart: the bytes of
// hi print as hi with %s, 6869 with %x and [104 105] with %v.
FmtArg BytesArg(std::span<const uint8_t> v) {
  FmtArg a;
  a.kind = FmtArg::Kind::kBytes;
  a.s.assign(reinterpret_cast<const char*>(v.data()), v.size());
  a.type_name = "[]uint8";
  return a;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 for an
// invalid byte, and the length consumed (1 for an invalid byte).
int32_t decodeRune(std::string_view s, size_t i, size_t* len) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // utf8proc reports a bad sequence with a negative length. Stepping one byte instead keeps the
  // callers' loops moving and lets decoding resume at the next byte. The caller must pass i below
  // s.size().
  if (n <= 0) {
    *len = 1;
    return -1;
  }
  *len = static_cast<size_t>(n);
  return cp;
}

void appendRune(std::string& out, int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the
// ASCII space.
bool isPrint(int32_t cp) {
  // The space is in category ZS, which the switch below rejects along with the other separators,
  // so it has to be admitted first.
  if (cp == ' ') return true;
  if (cp < 0x20 || cp == 0x7f) return false;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

std::string quoteWith(std::string_view s, bool ascii_only) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    int32_t cp = decodeRune(s, i, &len);
    if (cp < 0) {
      auto b = static_cast<uint8_t>(s[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      i += 1;
      continue;
    }
    i += len;
    // Both characters count as printable, so they must be caught before the isPrint test or they
    // would be copied without their backslash.
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
      continue;
    }
    if (ascii_only ? (cp < 0x80 && isPrint(cp)) : isPrint(cp)) {
      appendRune(out, cp);
      continue;
    }
    // Each continue moves the outer for loop on to the next code point; only a character with no
    // named escape reaches the numeric forms.
    switch (cp) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    char buf[16];
    if (cp < ' ' || cp == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    } else if (cp < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
    }
    out += buf;
  }
  out += '"';
  return out;
}

// Significant decimal digits (trailing zeros dropped) and the position of the
// decimal point, as strconv's decimal form: value = 0.DIGITS * 10^dp.
struct Decimal {
  // Empty for zero. For 1500 the digits are 15 and dp is 4, as 0.15 * 10^4.
  std::string digits;
  int dp = 0;
};

// Lets std::to_chars do the rounding in scientific form, then splits the text at the e. v must be
// finite and not negative: an infinity has no exponent to split at, and only digits are copied
// from the mantissa, so a sign would be lost. For 1500 the shortest text is 1.5e+03, giving digits
// 15 and exponent 3.
Decimal toDecimal(double v, int significant /* -1: shortest */) {
  char buf[64];
  std::to_chars_result r =
      significant < 0
          ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                          significant - 1);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  auto e = text.find('e');
  std::string_view mant = text.substr(0, e);
  int exp = std::atoi(std::string(text.substr(e + 1)).c_str());
  Decimal d;
  for (char c : mant) {
    if (c >= '0' && c <= '9') d.digits += c;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits == "0") {
    d.digits.clear();
    d.dp = 0;
  } else {
    // Scientific form has one digit ahead of the point and Decimal has none, hence the extra one:
    // exponent 3 becomes dp 4.
    d.dp = exp + 1;
  }
  return d;
}

// Digits 15 with dp 4 become 1.5e+03. The exponent is padded to at least two digits. Zero has no
// first digit to print, so it is handled up front.
std::string layoutE(const Decimal& d, bool neg) {
  std::string out = neg ? "-" : "";
  if (d.digits.empty()) return out + "0e+00";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  int exp = d.dp - 1;
  out += 'e';
  out += exp < 0 ? '-' : '+';
  int a = std::abs(exp);
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

// The point falls before, after or inside the digits: digits 5 with dp -1 give 0.05, digits 15
// with dp 4 give 1500, and digits 15 with dp 1 give 1.5.
std::string layoutF(const Decimal& d, bool neg) {
  std::string out = neg ? "-" : "";
  if (d.digits.empty()) return out + "0";
  if (d.dp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.dp), '0');
    out += d.digits;
    return out;
  }
  auto dp = static_cast<size_t>(d.dp);
  if (dp >= d.digits.size()) {
    out += d.digits;
    out.append(dp - d.digits.size(), '0');
    return out;
  }
  out.append(d.digits, 0, dp);
  out += '.';
  out.append(d.digits, dp);
  return out;
}

// Expects NaN or an infinity. NaN has to be tested first, since it compares false with 0 and would
// come out as -Inf.
std::string specialFloat(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string Quote(std::string_view s) { return quoteWith(s, false); }
std::string QuoteASCII(std::string_view s) { return quoteWith(s, true); }

// Reduces the value to digits and a decimal exponent, and lets the exponent pick the layout. In
// shortest form 100000 has exponent 5 and prints in full, while 1000000 has exponent 6 and becomes
// 1e+06; 0.0001 stays plain and 0.00001 becomes 1e-05.
std::string FormatFloatG(double v, int precision) {
  if (!std::isfinite(v)) return specialFloat(v);
  // Unlike a comparison with 0, signbit also sees the sign of negative zero.
  bool neg = std::signbit(v);
  double a = std::fabs(v);
  bool shortest = precision < 0;
  // toDecimal asks to_chars for one digit fewer than this after the point, so a precision of 0
  // would turn negative there.
  if (precision == 0) precision = 1;
  Decimal d = toDecimal(a, shortest ? -1 : precision);
  int nd = static_cast<int>(d.digits.size());
  int eprec = shortest ? 6 : precision;
  if (!shortest && eprec > nd && nd >= d.dp) eprec = nd;
  int exp = d.digits.empty() ? 0 : d.dp - 1;
  if (exp < -4 || exp >= eprec) return layoutE(d, neg);
  return layoutF(d, neg);
}

std::string FormatFloatV(double v) { return FormatFloatG(v, -1); }

namespace {

struct Directive {
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  // Here and in precision, -1 means not given, which differs from an explicit 0: %.0f rounds to a
  // whole number, while %f gets six decimals. formatOne fills this struct by position, so the
  // order of the fields matters.
  int width = -1;
  int precision = -1;
  char verb = 0;
};

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    decodeRune(s, i, &len);
    i += len;
    ++n;
  }
  return n;
}

// Cuts on code point boundaries, so a valid multi-byte character is kept whole or dropped. An
// invalid byte counts as one.
std::string truncateRunes(std::string_view s, int n) {
  size_t i = 0;
  for (int k = 0; k < n && i < s.size(); ++k) {
    size_t len = 0;
    decodeRune(s, i, &len);
    i += len;
  }
  return std::string(s.substr(0, i));
}

// Width counts code points, not bytes. The minus flag beats the zero flag, and zeros go between
// the sign and the digits: with the zero flag, -5 at width 4 becomes -005.
std::string pad(std::string body, const Directive& sp, bool numeric) {
  if (sp.width < 0) return body;
  size_t n = runeCount(body);
  auto w = static_cast<size_t>(sp.width);
  if (n >= w) return body;
  size_t fill = w - n;
  if (sp.minus) return body + std::string(fill, ' ');
  if (sp.zero && numeric) {
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    return body.substr(0, sign) + std::string(fill, '0') + body.substr(sign);
  }
  return std::string(fill, ' ') + body;
}

std::string hexOf(std::string_view s, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string formatValueV(const FmtArg& a);

std::string formatInt(const FmtArg& a, const Directive& sp, int base, bool upper) {
  bool neg = a.kind == FmtArg::Kind::kInt && a.i < 0;
  // Subtracting in unsigned arithmetic gives the right magnitude even for the smallest int64_t,
  // whose negation does not fit in an int64_t.
  uint64_t mag = a.kind == FmtArg::Kind::kInt
                     ? (neg ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i))
                     : a.u;
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, r.ptr);
  if (upper) {
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // For integers the precision is a minimum number of digits: 7 with %.3d gives 007.
  if (sp.precision >= 0 && digits.size() < static_cast<size_t>(sp.precision)) {
    digits.insert(0, static_cast<size_t>(sp.precision) - digits.size(), '0');
  }
  std::string prefix = neg ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
  if (sp.sharp && base == 16) prefix += upper ? "0X" : "0x";
  // A given precision turns zero padding off, so %05.3d prints 7 as two spaces and 007.
  return pad(prefix + digits, sp, sp.precision < 0);
}

std::string formatFloat(double v, const Directive& sp) {
  std::string body;
  if (!std::isfinite(v)) {
    // Go keeps the sign of an infinity even without the + flag.
    body = specialFloat(v);
  } else {
    switch (sp.verb) {
      case 'f':
      case 'F': {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", sp.precision < 0 ? 6 : sp.precision, v);
        body = buf;
        break;
      }
      case 'e':
      case 'E': {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*e", sp.precision < 0 ? 6 : sp.precision, v);
        body = buf;
        break;
      }
      default:
        body = FormatFloatG(v, sp.precision);
        break;
    }
    if (sp.plus && !body.empty() && body[0] != '-') body.insert(0, "+");
  }
  return pad(body, sp, true);
}

std::string formatValueV(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::kString:
    case FmtArg::Kind::kError:
      return a.s;
    case FmtArg::Kind::kBytes: {
      std::string out = "[";
      for (size_t i = 0; i < a.s.size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(static_cast<unsigned char>(a.s[i]));
      }
      return out + "]";
    }
    case FmtArg::Kind::kInt:
      return std::to_string(a.i);
    case FmtArg::Kind::kUint:
      return std::to_string(a.u);
    case FmtArg::Kind::kFloat:
      return FormatFloatV(a.f);
    case FmtArg::Kind::kBool:
      return a.b ? "true" : "false";
    case FmtArg::Kind::kList: {
      std::string out = "[";
      for (size_t i = 0; i < a.list.size(); ++i) {
        if (i) out += ' ';
        out += formatValueV(a.list[i]);
      }
      return out + "]";
    }
    case FmtArg::Kind::kNil:
      return "<nil>";
  }
  return "";
}

// Reports a verb that does not fit its argument inside the text instead of failing: the string hi
// under %d prints as %!d(string=hi).
std::string badVerb(const FmtArg& a, char verb) {
  return std::string("%!") + verb + "(" + a.type_name + "=" + formatValueV(a) + ")";
}

std::string formatOne(const FmtArg& a, const Directive& sp) {
  using K = FmtArg::Kind;
  switch (sp.verb) {
    case 'v':
    case 's':
    case 'w': {
      if (a.kind == K::kFloat) return formatFloat(a.f, Directive{sp.minus, sp.plus, sp.sharp, sp.zero, sp.space, sp.width, -1, 'g'});
      std::string body = formatValueV(a);
      if (a.kind == K::kBytes && sp.verb == 's') body = a.s;
      // Precision limits the text before width pads it: %5.2s turns hello into three spaces and
      // he.
      if (sp.precision >= 0 && (a.kind == K::kString || a.kind == K::kBytes || a.kind == K::kError)) {
        body = truncateRunes(body, sp.precision);
      }
      bool numeric = a.kind == K::kInt || a.kind == K::kUint;
      return pad(body, sp, numeric);
    }
    case 'q': {
      if (a.kind == K::kString || a.kind == K::kBytes || a.kind == K::kError) {
        std::string s = sp.precision >= 0 ? truncateRunes(a.s, sp.precision) : a.s;
        return pad(sp.plus ? QuoteASCII(s) : Quote(s), sp, false);
      }
      if (a.kind == K::kInt || a.kind == K::kUint) {
        std::string r;
        appendRune(r, static_cast<int32_t>(a.kind == K::kInt ? a.i : static_cast<int64_t>(a.u)));
        // Quote does the escaping, then its outer double quotes are swapped for single ones, so 65
        // prints as 'A'. Its result has at least those two characters, even when the code point
        // yields no text.
        std::string q = Quote(r);
        q.front() = '\'';
        q.back() = '\'';
        return pad(q, sp, false);
      }
      if (a.kind == K::kList) {
        std::string out = "[";
        for (size_t i = 0; i < a.list.size(); ++i) {
          if (i) out += ' ';
          // Elements keep the plus flag and the precision but not the width, which is applied once
          // to the whole list below.
          out += formatOne(a.list[i], Directive{false, sp.plus, false, false, false, -1, sp.precision, 'q'});
        }
        return pad(out + "]", sp, false);
      }
      return badVerb(a, 'q');
    }
    case 'd':
      if (a.kind == K::kInt || a.kind == K::kUint) return formatInt(a, sp, 10, false);
      if (a.kind == K::kList) {
        std::string out = "[";
        for (size_t i = 0; i < a.list.size(); ++i) {
          if (i) out += ' ';
          out += formatOne(a.list[i], Directive{false, false, false, false, false, -1, -1, 'd'});
        }
        return out + "]";
      }
      return badVerb(a, 'd');
    case 'x':
    case 'X': {
      bool upper = sp.verb == 'X';
      if (a.kind == K::kInt || a.kind == K::kUint) return formatInt(a, sp, 16, upper);
      if (a.kind == K::kString || a.kind == K::kBytes) return pad(hexOf(a.s, upper), sp, false);
      return badVerb(a, sp.verb);
    }
    case 'o':
      if (a.kind == K::kInt || a.kind == K::kUint) return formatInt(a, sp, 8, false);
      return badVerb(a, 'o');
    case 'c':
      if (a.kind == K::kInt || a.kind == K::kUint) {
        std::string r;
        appendRune(r, static_cast<int32_t>(a.kind == K::kInt ? a.i : static_cast<int64_t>(a.u)));
        return pad(r, sp, false);
      }
      return badVerb(a, 'c');
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (a.kind == K::kFloat) return formatFloat(a.f, sp);
      if (a.kind == K::kInt) return formatFloat(static_cast<double>(a.i), sp);
      return badVerb(a, sp.verb);
    case 't':
      if (a.kind == K::kBool) return pad(a.b ? "true" : "false", sp, false);
      return badVerb(a, 't');
    case 'T':
      return pad(a.type_name, sp, false);
    default:
      return badVerb(a, sp.verb);
  }
}

// Runs the format; calls on_wrap for each argument consumed by %w.
template <class OnWrap>
std::string run(std::string_view f, std::span<const FmtArg> args, OnWrap on_wrap) {
  std::string out;
  // The argument the coming directive will take. An index such as [2] resets it, and later
  // directives count on from there.
  size_t next = 0;
  bool reordered = false;
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c != '%') {
      size_t j = f.find('%', i);
      if (j == std::string_view::npos) j = f.size();
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    if (f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Directive sp;
    // Flags may come in any order. A leading 0 is taken here as the zero flag and not as part of
    // the width, so %05d means zero padding and width 5.
    for (; i < f.size(); ++i) {
      char fl = f[i];
      if (fl == '-') sp.minus = true;
      else if (fl == '+') sp.plus = true;
      else if (fl == '#') sp.sharp = true;
      else if (fl == '0') sp.zero = true;
      else if (fl == ' ') sp.space = true;
      else break;
    }
    // Reads an explicit argument index, counted from 1, so [2] sets next to 1. A number below 1 is
    // skipped without moving next. With no closing bracket nothing is consumed, and the [ ends up
    // as the verb.
    auto readIndex = [&]() {
      if (i < f.size() && f[i] == '[') {
        size_t close = f.find(']', i);
        if (close != std::string_view::npos) {
          int n = std::atoi(std::string(f.substr(i + 1, close - i - 1)).c_str());
          if (n >= 1) {
            next = static_cast<size_t>(n - 1);
            reordered = true;
          }
          i = close + 1;
        }
      }
    };
    auto readNum = [&]() {
      int n = -1;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        n = (n < 0 ? 0 : n * 10) + (f[i] - '0');
        ++i;
      }
      return n;
    };
    readIndex();
    sp.width = readNum();
    if (i < f.size() && f[i] == '.') {
      ++i;
      sp.precision = readNum();
      // A point with no digits after it means precision 0, not an absent one: %.f prints 2.7 as 3.
      if (sp.precision < 0) sp.precision = 0;
    }
    readIndex();
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    sp.verb = f[i++];
    // Too few arguments leave a mark in the text and the scan goes on: "%s %s" with only x gives x
    // %!s(MISSING).
    if (next >= args.size()) {
      out += std::string("%!") + sp.verb + "(MISSING)";
      continue;
    }
    const FmtArg& a = args[next++];
    // Called as each directive is met, so causes are collected in the order of the %w verbs. An
    // argument that holds no error is only printed.
    if (sp.verb == 'w' && a.err) on_wrap(*a.err);
    out += formatOne(a, sp);
  }
  // Leftover arguments are listed with their types: "done" with an extra 1 gives done%!(EXTRA
  // int=1). An explicit index turns this off, because next then no longer tells which arguments
  // were used: "%[2]s %[1]s" uses both of its two arguments, yet ends with next at 1.
  if (!reordered && next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].type_name;
      out += '=';
      out += formatValueV(args[k]);
    }
    out += ')';
  }
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const FmtArg> args) {
  return run(format, args, [](const Error&) {});
}

// One pass yields both the text and the causes. An error printed with %v or %s adds only its text,
// so Is() will not find it in the result.
Error ErrorfArgs(std::string_view format, std::span<const FmtArg> args) {
  std::vector<Error> causes;
  std::string text = run(format, args, [&](const Error& e) { causes.push_back(e); });
  return Error::Make(std::move(text), std::move(causes));
}

}  // namespace tandrel::base
