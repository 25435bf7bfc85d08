// The link reader is our own: it follows the URL rules the links are defined
// by (scheme lower-cased, host compared exactly, path unescaped, raw query
// parsed strictly), where a general URL library would normalise more.
#include "rooms/links/links.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/format.h"
#include "base/random.h"
#include "base/sha256.h"
#include "text/unicode.h"

namespace tandrel::rooms::links {

namespace {

// Each sentence belongs to one stage of reading a link, so the text a user sees tells which check
// failed first.
constexpr std::string_view kAddressWords = "Use a reachable server address with a port.";
constexpr std::string_view kFingerprintWords = "The link's server fingerprint is missing or damaged.";
constexpr std::string_view kPublishWords =
    "The publish key is missing or damaged. Copy the newest server link.";
constexpr std::string_view kInviteWords =
    "The project link is incomplete. Ask the project owner for a new link.";

// Where a piece of text stands in the URL. It decides which characters are escaped and whether a
// blank is written and read as "+".
enum class Escape { kPath, kQueryComponent };

bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// In a path the listed separators stay as they are, except "?", which would start the query. In a
// query component they are all escaped, so a value holding "&" or "=" cannot split its pair.
// Brackets take the default: the address "[::1]:8443" is written as "%5B::1%5D:8443".
bool ShouldEscape(char c, Escape mode) {
  if (Unreserved(c)) return false;
  switch (c) {
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
    case '@':
      return mode == Escape::kQueryComponent || c == '?';
    default:
      return true;
  }
}

std::string EscapeText(std::string_view s, Escape mode) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (mode == Escape::kQueryComponent && c == ' ') {
      out += '+';
    } else if (ShouldEscape(c, mode)) {
      // Unsigned, because a negative char would give a negative index after the shift. For "["
      // (0x5B) the two halves are 5 and 11, written "5B".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kUpper[b >> 4];
      out += kUpper[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; a query component also reads "+" as a blank. A "%" not
// followed by two hex digits fails.
std::optional<std::string> Unescape(std::string_view s, Escape mode) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2 fails
      // it, while "%41" passes.
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (s[i] == '+' && mode == Escape::kQueryComponent) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// The raw query split at "&" and "=", as a strict URL query reader does: a
// semicolon or a bad escape is an error, empty keys are skipped.
std::optional<QueryValues> ParseQuery(std::string_view raw) {
  QueryValues values;
  // A bad pair does not stop the loop, but it makes the whole query fail at the end, so a caller
  // gets no partial values.
  bool ok = true;
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      ok = false;
      continue;
    }
    // An empty pair, as in "a=1&&b=2", adds nothing.
    if (pair.empty()) continue;
    // Split at the first "=" and before unescaping: "a=b=c" gives key "a" and value "b=c", and an
    // escaped "%3D" stays part of its text. Without "=" the whole pair is the key and the value is
    // empty.
    const size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq), Escape::kQueryComponent);
    auto value = Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                          Escape::kQueryComponent);
    if (!key || !value) {
      ok = false;
      continue;
    }
    // Repeats are kept side by side, so that Once can tell a doubled key from a single one.
    values[*key].push_back(std::move(*value));
  }
  if (!ok) return std::nullopt;
  return values;
}

// The parts of a link as a URL reader splits it; nullopt when the text is
// no URL (a control character, a scheme of bad form, a bad escape).
struct Url {
  std::string scheme;  // lower-cased
  bool has_authority = false;
  bool has_user = false;
  bool has_fragment = false;
  std::string host;  // raw authority after any user information
  std::string path;  // unescaped
  std::string raw_query;
};

// Cuts the text from the outside in: fragment, scheme, query, authority, and what is left is the
// path. The order matters, since a "/" or "@" inside the query must not be taken for part of the
// authority.
std::optional<Url> ParseUrl(std::string_view s) {
  Url u;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  // The fragment goes first, so a "?" after "#" does not start a query. Its text is checked for
  // bad escapes and then dropped; a bare "#" at the end still counts as a fragment.
  if (const size_t hash = s.find('#'); hash != std::string_view::npos) {
    if (!Unescape(s.substr(hash + 1), Escape::kPath)) return std::nullopt;
    u.has_fragment = true;
    s = s.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
      continue;
    }
    // The first character that cannot belong to a scheme ends the search. If it is ":", the scheme
    // is cut off; otherwise the text stays whole and the scheme empty. A ":" with nothing before
    // it is no URL.
    if (c == ':') {
      if (i == 0) return std::nullopt;
      u.scheme = std::string(s.substr(0, i));
      std::ranges::transform(u.scheme, u.scheme.begin(),
                             [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; });
      s = s.substr(i + 1);
    }
    break;
  }
  if (const size_t q = s.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  if (s.starts_with("//")) {
    s = s.substr(2);
    // The slash stays with the path: "//join/h:1" gives the host "join" and the path "/h:1".
    const size_t slash = s.find('/');
    std::string_view authority = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    // The last "@" ends the user information, so an earlier one belongs to it.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.has_user = true;
      authority = authority.substr(at + 1);
    }
    u.has_authority = true;
    u.host = std::string(authority);
  }
  // Unescaped only after the splitting, so "%2F" becomes a "/" in the path without having ended
  // the authority. The host is left raw: an escaped spelling of a kind does not match it.
  auto path = Unescape(s, Escape::kPath);
  if (!path) return std::nullopt;
  u.path = std::move(*path);
  return u;
}

// True for the numeric addresses that name no particular host. Names such as "localhost" are in
// neither numeric form and give false; nothing is resolved.
bool IsUnspecifiedIP(const std::string& host) {
  std::array<uint8_t, 16> a{};
  if (::inet_pton(AF_INET, host.c_str(), a.data()) == 1) {
    // An IPv4 address fills just the first four of the sixteen bytes.
    return std::all_of(a.begin(), a.begin() + 4, [](uint8_t b) { return b == 0; });
  }
  if (::inet_pton(AF_INET6, host.c_str(), a.data()) == 1) {
    // "::" and the IPv4 zero address written as mapped IPv6.
    const bool zero_v6 = std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
    // The mapped form is ten zero bytes, two 0xff bytes and the four IPv4 bytes.
    const bool zero_mapped = std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; }) &&
                             a[10] == 0xff && a[11] == 0xff &&
                             std::all_of(a.begin() + 12, a.end(), [](uint8_t b) { return b == 0; });
    return zero_v6 || zero_mapped;
  }
  return false;
}

// Host and port, as a host-port splitter reads them: the port is required,
// an IPv6 host sits in brackets, stray brackets or colons fail.
std::optional<std::pair<std::string, std::string>> SplitHostPort(std::string_view hp) {
  // The last colon separates the port, since an IPv6 host has colons of its own. For "[::1]:8443"
  // it is at 5 and "]" at 4, so the host is "::1" and the port "8443".
  const size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return std::nullopt;
  std::string_view host;
  size_t j = 0, k = 0;
  if (!hp.empty() && hp[0] == '[') {
    const size_t end = hp.find(']');
    // The port's colon must follow the bracket directly, which refuses "[::1]" and "[::1]x:1".
    if (end == std::string_view::npos || end + 1 != i) return std::nullopt;
    host = hp.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hp.substr(0, i);
    // Without brackets a second colon is ambiguous, so "::1:80" fails.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  // j and k start the two searches behind the brackets already accepted, so any bracket found from
  // there is a stray one.
  if (hp.substr(j).find('[') != std::string_view::npos) return std::nullopt;
  if (hp.substr(k).find(']') != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(host), std::string(hp.substr(i + 1))};
}

base::Error Words(std::string_view words) { return base::Error(std::string(words)); }

// The value of a key given exactly once; null when it is absent or repeated. The pointer leads
// into q, so it must not be used after q is changed or destroyed.
const std::string* Once(const QueryValues& q, const std::string& key) {
  auto it = q.find(key);
  if (it == q.end() || it->second.size() != 1) return nullptr;
  return &it->second.front();
}

}  // namespace

// Capitals fail here and are not converted, unlike those in a fingerprint.
bool IsToken(std::string_view s) {
  return s.size() == 36 && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

base::Status ValidateEndpointAddress(std::string_view addr) {
  auto split = SplitHostPort(addr);
  bool ok = split.has_value();
  if (ok) {
    const auto& [host, port] = *split;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port must be digits: "80x" stops before the end, and "-1" does not parse as
    // unsigned. "70000" parses and falls to the range check. The host arrives without its
    // brackets, the form IsUnspecifiedIP needs.
    ok = !port.empty() && ec == std::errc() && end == port.data() + port.size() && port[0] != '+' &&
         value <= 65535 && value != 0 && !host.empty() && !IsUnspecifiedIP(host) &&
         host.find_first_of("/?#@ \t\r\n") == std::string::npos;
  }
  if (!ok) return base::Fail(Words(kAddressWords));
  return base::Ok();
}

std::string serverURL(std::string_view kind, std::string_view addr, const QueryValues& query) {
  // The slash is added before escaping and survives it, as path mode leaves "/" alone.
  std::string out = "tandrel://" + std::string(kind) + EscapeText("/" + std::string(addr), Escape::kPath) + "?";
  bool first = true;
  for (const auto& [key, values] : query) {  // std::map: keys in ascending byte order
    for (const std::string& v : values) {
      if (!first) out += '&';
      first = false;
      out += EscapeText(key, Escape::kQueryComponent) + "=" + EscapeText(v, Escape::kQueryComponent);
    }
  }
  return out;
}

// The checks run in a fixed order, and the first to fail chooses the sentence. A link with both a
// bad address and a bad fingerprint reports the address.
base::Result<ServerLink> parseServerURL(std::string_view text, std::string_view kind) {
  // 1-2. The URL, its scheme, its kind, and no user information or fragment.
  auto url = ParseUrl(text::TrimSpace(text));
  if (!url || url->scheme != "tandrel" || !url->has_authority || url->host != kind || url->has_user ||
      url->has_fragment) {
    return base::Fail(base::Errorf("The link needs to start with tandrel://%s/.", kind));
  }
  // 3. The address.
  std::string_view addr = url->path;
  // Just one slash is removed; a second would stay in the host and fail the address check.
  if (addr.starts_with('/')) addr.remove_prefix(1);
  TRY_STATUS(ValidateEndpointAddress(addr));
  // 4. The fingerprint.
  auto query = ParseQuery(url->raw_query);
  std::string fp;
  if (query) {
    // Every key in the map has at least one value, so front() is valid. A repeated fp is still
    // refused below, by Once.
    if (auto it = query->find("fp"); it != query->end()) fp = it->second.front();
    std::ranges::transform(fp, fp.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  }
  const bool hex = fp.size() == 64 && std::ranges::all_of(fp, [](char c) { return HexValue(c) >= 0; });
  // A query that cannot be parsed also ends here, even if the damage is in another key, because no
  // fp can then be read from it.
  if (!query || !Once(*query, "fp") || !hex) return base::Fail(Words(kFingerprintWords));
  // 5.
  ServerLink link{std::move(*query), {}};
  link.endpoint.Addr = std::string(addr);
  link.endpoint.Fingerprint = std::move(fp);
  return link;
}

std::string Endpoint::String() const {
  return serverURL("server", Addr, {{"fp", {Fingerprint}}, {"publish", {Key}}});
}

std::string Invite::String() const {
  // The map puts the keys in order, so the link reads fp, key, room whatever the order here.
  return serverURL("join", Addr, {{"fp", {Fingerprint}}, {"room", {Room}}, {"key", {Code}}});
}

base::Result<Endpoint> ParseEndpoint(std::string_view text) {
  auto link = TRY(parseServerURL(text, "server"));
  const std::string* key = Once(link.query, "publish");
  if (!key || !IsToken(*key)) return base::Fail(Words(kPublishWords));
  link.endpoint.Key = *key;
  // Moved explicitly, since a member of a local is not moved by a plain return.
  return std::move(link.endpoint);
}

base::Result<Invite> ParseInvite(std::string_view text) {
  auto link = TRY(parseServerURL(text, "join"));
  const std::string* room = Once(link.query, "room");
  const std::string* key = Once(link.query, "key");
  // Room and key share one sentence, so the message does not tell which of them is wrong.
  if (!room || !IsToken(*room) || !key || !IsToken(*key)) return base::Fail(Words(kInviteWords));
  // room and key point into link.query, which stays untouched while the endpoint's strings are
  // moved out.
  return Invite{std::move(link.endpoint.Addr), std::move(link.endpoint.Fingerprint), *room, *key};
}

// 18 bytes make the 36 digits that IsToken asks for; the two must change together.
std::string randomToken() { return base::RandomHex(18); }

std::string fingerprint(std::string_view bytes) {
  base::Sha256 sha;
  sha.Update(bytes);
  return sha.HexSum();
}

std::string fingerprint(std::span<const uint8_t> bytes) {
  // The same bytes seen as characters, so both overloads give the same digest.
  return fingerprint(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tandrel::rooms::links
