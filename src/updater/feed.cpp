// The manifest, versions, addresses and release notes of the update feed.
#include "updater/feed.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "agents/textsafe/textsafe.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "text/utf8.h"
#include "updater/http.h"
#include "weburl/url.h"

namespace tandrel::updater {

TANDREL_JSON_DEFINE(SignedDownload, (URL, "url"), (Size, "size"), (Signature, "signature"))
TANDREL_JSON_DEFINE(Delta, (From, "from"), (URL, "url"), (Size, "size"), (Signature, "signature"))
TANDREL_JSON_DEFINE(Archive, (Version, "version"), (URL, "url"), (Size, "size"), (Signature, "signature"))
TANDREL_JSON_DEFINE(Manifest, (Version, "version"), (Notes, "notes", base::kOmitEmpty),
                    (Date, "date", base::kOmitEmpty), (URL, "url"), (Size, "size"), (Signature, "signature"),
                    (Deltas, "deltas", base::kOmitEmpty), (Previous, "previous", base::kOmitEmpty),
                    (Installer, "installer", base::kOmitEmpty))

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Unicode white space at both ends, as Go's strings.TrimSpace.
bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are the spaces of fixed width. The zero-width space U+200B lies just
      // outside and does not count as white space here.
      return r >= 0x2000 && r <= 0x200A;
  }
}

// One forward pass: begin is fixed at the first rune that is no space, and end moves past every
// later one. For "  a b " they end at 2 and 5, giving "a b". The result is a view into s and must
// not outlive it.
std::string_view trimUnicode(std::string_view s) {
  size_t begin = 0, end = 0, at = 0;
  bool seen = false;
  while (at < s.size()) {
    auto d = text::DecodeRune(s.substr(at));
    if (!isUnicodeSpace(d.rune)) {
      if (!seen) begin = at;
      seen = true;
      end = at + d.size;
    }
    at += d.size;
  }
  return seen ? s.substr(begin, end - begin) : std::string_view();
}

std::string_view stripV(std::string_view v) {
  // Takes off a single lower-case v. "vv1" becomes "v1", which ValidVersion then refuses for not
  // starting with a digit.
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  return v;
}

bool parseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  std::string_view digits = s;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  // Checked before the plus sign is removed, so "+-5" fails here and can't slip through as -5.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // std::from_chars accepts a leading minus but no plus. A number too large for 64 bits is
  // reported as not a number, and compareFields then treats it as text.
  if (s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Variation selectors are invisible and only alter the look of the character before them;
// SanitizeNotes drops them.
bool variationSelector(char32_t r) {
  return (r >= 0x180B && r <= 0x180D) || r == 0x180F || (r >= 0xFE00 && r <= 0xFE0F) ||
         (r >= 0xE0100 && r <= 0xE01EF);
}

}  // namespace

namespace detail {

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4 address written as IPv6 (::ffff:127.0.0.1) is the IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

// Compares dot-separated fields from the left; the first difference decides. A missing field is
// lowest, then numbers by value, then text by bytes. So "rc.2" is below "rc.10", "1.2" is below
// "1.2.0", and "2" is below "beta".
int compareFields(std::string_view x, std::string_view y) {
  // Cuts the next field off s. After the last field more turns false and later calls give an empty
  // field, which is how the shorter side loses.
  auto next = [](std::string_view& s, bool& more) {
    if (!more) return std::string_view();
    size_t dot = s.find('.');
    std::string_view f = s.substr(0, dot);
    if (dot == std::string_view::npos) {
      more = false;
      s = {};
    } else {
      s.remove_prefix(dot + 1);
    }
    return f;
  };
  bool xmore = true, ymore = true;
  while (xmore || ymore) {
    std::string_view a = next(x, xmore), b = next(y, ymore);
    if (a == b) continue;
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    int64_t na = 0, nb = 0;
    bool an = parseInt64(a, na), bn = parseInt64(b, nb);
    if (!an) {
      if (!bn) return a < b ? -1 : 1;
      return 1;
    }
    if (!bn) return -1;
    // Numbers that differ only in spelling, such as "01" and "1", are equal, and the comparison
    // moves on to the next field.
    if (na != nb) return na < nb ? -1 : 1;
  }
  return 0;
}

// Deletes the marks wherever they stand, paired or not, in one pass for each mark: "a **b** `c`"
// becomes "a b c". A single * or _ stays.
std::string stripInlineMarkdown(std::string_view t) {
  std::string s(t);
  for (std::string_view mark : {std::string_view("**"), std::string_view("__"), std::string_view("`")}) {
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t at = s.find(mark, pos);
      out.append(s, pos, at == std::string::npos ? std::string::npos : at - pos);
      if (at == std::string::npos) break;
      pos = at + mark.size();
    }
    s = std::move(out);
  }
  return std::string(trimUnicode(s));
}

// Finds where the first JSON value ends so that ParseManifest can ignore whatever follows it. It
// matches brackets and quotes without validating: for {"a":"}"} x it returns 9, since the brace
// inside the string doesn't count. A value that never closes gives the full length, and the JSON
// parser reports the error.
size_t firstValueLength(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && isSpace(data[i])) ++i;
  if (i == data.size()) return data.size();
  char c = data[i];
  if (c != '{' && c != '[') {
    if (c == '"') {
      for (++i; i < data.size(); ++i) {
        if (data[i] == '\\') {
          // Skips the escaped character, so that \" does not end the string.
          ++i;
        } else if (data[i] == '"') {
          return i + 1;
        }
      }
      return data.size();
    }
    while (i < data.size() && !isSpace(data[i]) && data[i] != '{' && data[i] != '[' && data[i] != '"') ++i;
    return i;
  }
  int depth = 0;
  bool in_string = false;
  for (; i < data.size(); ++i) {
    char ch = data[i];
    if (in_string) {
      if (ch == '\\') {
        ++i;
      } else if (ch == '"') {
        in_string = false;
      }
      continue;
    }
    if (ch == '"') {
      in_string = true;
    } else if (ch == '{' || ch == '[') {
      ++depth;
    } else if (ch == '}' || ch == ']') {
      // Both bracket kinds share one counter; a mismatched pair such as [} ends the scan too and
      // is left to the parser to refuse.
      if (--depth == 0) return i + 1;
    }
  }
  return data.size();
}

}  // namespace detail

// Lets through https to any host, and plain http only to a loopback host, which allows a local
// feed. An empty address, a control character, a failed parse or a missing host gives the general
// error; another scheme or host gets one that quotes the address.
base::Status ValidateURL(std::string_view u) {
  const base::Error invalid("invalid update URL");
  if (u.empty()) return base::Fail(invalid);
  for (unsigned char c : u) {
    if (c < 0x20 || c == 0x7F) return base::Fail(invalid);
  }
  auto parsed = weburl::Parse(u);
  if (!parsed || parsed->host.empty()) return base::Fail(invalid);
  if (parsed->scheme == "https") return base::Ok();
  if (parsed->scheme == "http" && detail::isLoopbackHost(parsed->Hostname())) return base::Ok();
  return base::Fail(base::Errorf("refusing non-HTTPS update URL %q", u));
}

// The length limit counts without the leading v. The allowed characters leave out slashes, spaces,
// quotes and shell signs, which matters because a version becomes part of the staged file's name.
// "2.0.0;rm" fails; dots are not required, so "2" passes.
bool ValidVersion(std::string_view v) {
  v = stripV(v);
  if (v.empty() || v.size() > kVersionLimit || v.front() < '0' || v.front() > '9') return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+';
  });
}

int CompareVersions(std::string_view a, std::string_view b) {
  auto split = [](std::string_view v) {
    v = stripV(v);
    // Build metadata goes first, so a dash inside it is not taken for a pre-release: "1.0.0+a-b"
    // compares as "1.0.0". For "1.0.0-rc.2" the parts are "1.0.0" and "rc.2".
    v = v.substr(0, v.find('+'));
    size_t dash = v.find('-');
    if (dash == std::string_view::npos) return std::pair(v, std::string_view());
    return std::pair(v.substr(0, dash), v.substr(dash + 1));
  };
  auto [acore, apre] = split(a);
  auto [bcore, bpre] = split(b);
  if (int c = detail::compareFields(acore, bcore); c != 0) return c;
  if (apre == bpre) return 0;
  // With equal cores the version without a pre-release part is the newer one: 1.0.0 comes after
  // 1.0.0-rc.2.
  if (apre.empty()) return 1;
  if (bpre.empty()) return -1;
  return detail::compareFields(apre, bpre);
}

std::string SanitizeNotes(std::string_view s) {
  // Line ends are unified first, CRLF counting as one: "a\r\nb\rc" becomes three lines. Later
  // steps need to know only '\n'.
  std::string lf;
  lf.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      lf.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      lf.push_back(s[i]);
    }
  }
  // The limit is in bytes and applies before unwanted characters are dropped. The cut falls
  // between characters, so one that would cross the limit is left out whole.
  if (lf.size() > kNotesLimit) {
    size_t cut = 0;
    std::string_view rest(lf);
    while (cut < lf.size()) {
      auto d = text::DecodeRune(rest.substr(cut));
      // A replacement character of size 1 stands for a byte that could not be decoded; a real
      // U+FFFD in the text takes three bytes.
      bool invalid = d.rune == text::kReplacement && d.size == 1;
      if (invalid || cut + d.size > kNotesLimit) break;
      cut += d.size;
    }
    lf.resize(cut);
  }
  std::string out;
  out.reserve(lf.size());
  std::string_view rest(lf);
  while (!rest.empty()) {
    auto d = text::DecodeRune(rest);
    rest.remove_prefix(d.size);
    char32_t r = d.rune;
    if (r == '\n') {
      out.push_back('\n');
    } else if (r == '\t') {
      out.push_back(' ');
    } else if (r == text::kReplacement || agents::textsafe::Bad(r) || agents::textsafe::Hidden(r) ||
               variationSelector(r)) {
      // Undecodable bytes end up here as well, since they decode to the replacement character.
      continue;
    } else {
      text::AppendRune(out, r);
    }
  }
  // Trimming comes last, because dropping characters can expose white space at either end.
  return std::string(trimUnicode(out));
}

// Cleans its input itself, so it takes raw or already cleaned notes. Each line that isn't blank
// becomes a heading, a bullet or plain text: "# Two" gives a heading "Two". A line of only # marks
// gives nothing.
std::vector<NoteLine> ParseNotes(std::string_view s) {
  std::vector<NoteLine> lines;
  std::string clean = SanitizeNotes(s);
  if (clean.empty()) return lines;
  std::string_view rest(clean);
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = trimUnicode(rest.substr(0, nl));
    if (!line.empty()) {
      if (line.front() == '#') {
        while (!line.empty() && line.front() == '#') line.remove_prefix(1);
        line = trimUnicode(line);
        if (!line.empty()) lines.push_back({NoteHeading, detail::stripInlineMarkdown(line)});
      } else if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("\u2022 ")) {
        // The bullet sign is three bytes in UTF-8, four with its space; the ASCII markers are two
        // with theirs.
        line.remove_prefix(line.starts_with("\u2022 ") ? 4 : 2);
        line = trimUnicode(line);
        if (!line.empty()) lines.push_back({NoteBullet, detail::stripInlineMarkdown(line)});
      } else {
        lines.push_back({NoteText, detail::stripInlineMarkdown(line)});
      }
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

// Gives back a manifest only when its version, the addresses checked here and any installer's size
// and signature field pass, so callers get an error instead of a partly checked one.
base::Result<Manifest> ParseManifest(std::string_view data) {
  Manifest m;
  std::string_view first = data.substr(0, detail::firstValueLength(data));
  if (auto st = base::FromJson(first, m); !st) {
    return base::Fail(base::Errorf("parsing update manifest: %w", st.error()));
  }
  if (!ValidVersion(m.Version)) return base::Fail(base::Errorf("update manifest has invalid version %q", m.Version));
  // The top-level address may be empty: a feed can carry just a version, or a version and an
  // installer.
  if (!m.URL.empty()) {
    if (auto st = ValidateURL(m.URL); !st) return base::Fail(base::Errorf("update manifest url: %w", st.error()));
  }
  if (m.Installer) {
    if (auto st = ValidateURL(m.Installer->URL); !st) {
      return base::Fail(base::Errorf("update manifest installer url: %w", st.error()));
    }
    if (m.Installer->Size < 1 || m.Installer->Size > kInstallerLimit) {
      return base::Fail(base::Errorf("update manifest installer has invalid size %d", m.Installer->Size));
    }
    // Only the presence of a signature is checked here. Whether it matches can't be known until
    // the installer's bytes are there.
    if (trimUnicode(m.Installer->Signature).empty()) {
      return base::Fail(base::Error("update manifest installer is unsigned"));
    }
  }
  m.Notes = SanitizeNotes(m.Notes);
  return m;
}

base::Result<Manifest> FetchManifest(const base::Context& ctx, const Client* client, std::string_view url) {
  TRY_STATUS(ValidateURL(url));
  std::string body;
  bool over = false;
  auto got = Get(ctx, client, url, [&](std::string_view piece) -> base::Status {
    // body never grows past kManifestLimit, so this subtraction can't wrap around.
    size_t room = static_cast<size_t>(kManifestLimit) - body.size();
    if (piece.size() > room) {
      body.append(piece.substr(0, room));
      over = true;
      // Ends the download early instead of reading a reply of any length to its end; over
      // remembers why, for the check below.
      return base::Fail(ErrStopBody);
    }
    body.append(piece);
    return base::Ok();
  });
  if (!got) return base::Fail(base::Errorf("checking for updates: %w", got.error()));
  if (got->Code != 200) return base::Fail(base::Errorf("checking for updates: server returned %s", got->Status));
  // Tested after the status code, so an oversized error page is reported by its status and not by
  // its size.
  if (over) return base::Fail(base::Error("update manifest exceeds size limit"));
  return ParseManifest(body);
}

std::optional<Time> ParseTime(std::string_view s) {
  // 2006-01-02T15:04:05[.fraction](Z|+07:00)
  auto num = [&](size_t at, size_t n, int& out) {
    if (at + n > s.size()) return false;
    // Reads exactly n digits at a fixed position and refuses signs, spaces and anything past the
    // end.
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  // The length test stands before the first direct index. From here on s has at least 20
  // characters, so s[19] below exists.
  if (!num(0, 4, y) || s.size() < 20 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' ||
      !num(17, 2, se)) {
    return std::nullopt;
  }
  size_t i = 19;
  int64_t nanos = 0;
  if (s[i] == '.') {
    ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are read but dropped. Shorter fractions are scaled up below: ".5"
      // gives 5, then eight times ten, so 500000000 ns.
      if (digits < 9) nanos = nanos * 10 + (s[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    for (size_t k = digits; k < 9; ++k) nanos *= 10;
  }
  int offset_min = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    int oh, om;
    if (!num(i + 1, 2, oh) || !num(i + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // "-05:30" gives -330 minutes. The offset is subtracted at the end, so 03:00-05:30 becomes
    // 08:30 UTC.
    offset_min = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() refuses days the month doesn't have, such as 30 February. A leap second written as 60 is
  // refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  if (y == 1 && mo == 1 && d == 1 && h == 0 && mi == 0 && se == 0 && nanos == 0 && offset_min == 0) {
    return std::nullopt;  // the zero time
  }
  auto days = sys_days(ymd);
  // Outside what 64-bit nanoseconds since 1970 hold: treated as not parsed.
  if (y < 1678 || y > 2261) return std::nullopt;
  Time t = time_point_cast<nanoseconds>(days) + hours(h) + minutes(mi) + seconds(se) + nanoseconds(nanos) -
           minutes(offset_min);
  return t;
}

std::string FormatTime(const std::optional<Time>& t) {
  // The same instant that ParseTime reads as no time, so an absent time survives being written and
  // read back.
  if (!t) return "0001-01-01T00:00:00Z";
  using namespace std::chrono;
  // floor and not a plain cast, which would round towards zero. One second before 1970 has to give
  // 31 December 1969 and 23:59:59, not a negative time of day.
  auto days = floor<std::chrono::days>(*t);
  year_month_day ymd(days);
  auto in_day = *t - days;
  auto h = duration_cast<hours>(in_day);
  auto mi = duration_cast<minutes>(in_day - h);
  auto se = duration_cast<seconds>(in_day - h - mi);
  auto ns = (in_day - h - mi - se).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(h.count()),
                static_cast<int>(mi.count()), static_cast<long long>(se.count()));
  std::string out = buf;
  if (ns != 0) {
    char frac[16];
    // Padded to nine digits, then trailing zeros are cut: 500000000 becomes ".5" and 5 becomes
    // ".000000005". As ns is not zero, the trimming stops at a digit and never eats the dot.
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(ns));
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

}  // namespace tandrel::updater
