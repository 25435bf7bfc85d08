// The URL parser and writer, following Go's net/url rule for rule, since
// admission and navigation checks rely on its exact answers.
#include "weburl/url.h"

#include <algorithm>

#include "base/format.h"

namespace tandrel::weburl {
namespace {

enum class Mode { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool shouldEscape(unsigned char c, Mode mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if (mode == Mode::kHost || mode == Mode::kZone) {
    // Sub-delimiters, the port colon, IPv6 brackets, and the few characters
    // that parsing would refuse anyway once escaped.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
    case '@':
      switch (mode) {
        case Mode::kPath:
          return c == '?';
        case Mode::kPathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent:
          return true;
        case Mode::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

base::Result<std::string> unescape(std::string_view s, Mode mode) {
  bool has_plus = false;
  for (size_t i = 0; i < s.size();) {
    switch (s[i]) {
      case '%': {
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
          std::string_view bad = s.substr(i, 3);
          return base::Fail(base::Errorf("invalid URL escape %q", bad));
        }
        std::string_view esc = s.substr(i, 3);
        // Hosts may escape only non-ASCII bytes, and "%25" in an IPv6 zone.
        if (mode == Mode::kHost && unhex(s[i + 1]) < 8 && esc != "%25") {
          return base::Fail(base::Errorf("invalid URL escape %q", esc));
        }
        if (mode == Mode::kZone) {
          auto v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
          if (esc != "%25" && v != ' ' && shouldEscape(v, Mode::kHost)) {
            return base::Fail(base::Errorf("invalid URL escape %q", esc));
          }
        }
        i += 3;
        break;
      }
      case '+':
        has_plus = mode == Mode::kQueryComponent;
        ++i;
        break;
      default: {
        auto c = static_cast<unsigned char>(s[i]);
        if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && shouldEscape(c, mode)) {
          return base::Fail(base::Errorf("invalid character %q in host name", s.substr(i, 1)));
        }
        ++i;
        break;
      }
    }
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      i += 3;
    } else if (s[i] == '+' && has_plus) {
      out += ' ';
      ++i;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string escape(std::string_view s, Mode mode) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (!shouldEscape(c, mode)) {
      out += ch;
    } else if (c == ' ' && mode == Mode::kQueryComponent) {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    }
  }
  return out;
}

bool validEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    switch (ch) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (shouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

// "" or ":" followed by digits only.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::pair<std::string_view, std::string_view> splitHostPort(std::string_view host_port) {
  std::string_view host = host_port;
  std::string_view port;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {host, port};
}

struct SchemeSplit {
  std::string_view scheme;
  std::string_view rest;
};

base::Result<SchemeSplit> getScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return SchemeSplit{{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Fail(base::Error("missing protocol scheme"));
      return SchemeSplit{raw.substr(0, i), raw.substr(i + 1)};
    }
    return SchemeSplit{{}, raw};
  }
  return SchemeSplit{{}, raw};
}

base::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Fail(base::Error("missing ']' in host"));
    std::string_view colon_port = host.substr(close + 1);
    if (!validOptionalPort(colon_port)) {
      return base::Fail(base::Errorf("invalid port %q after host", colon_port));
    }
    // "%25" opens an IPv6 zone, which may escape more than a host may.
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      std::string h1 = TRY(unescape(host.substr(0, zone), Mode::kHost));
      std::string h2 = TRY(unescape(host.substr(zone, close - zone), Mode::kZone));
      std::string h3 = TRY(unescape(host.substr(close), Mode::kHost));
      return h1 + h2 + h3;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!validOptionalPort(colon_port)) {
      return base::Fail(base::Errorf("invalid port %q after host", colon_port));
    }
  }
  return unescape(host, Mode::kHost);
}

bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&':
      case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

base::Status parseAuthority(std::string_view authority, URL& url) {
  size_t at = authority.rfind('@');
  url.host = TRY(parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
  if (at == std::string_view::npos) return base::Ok();
  std::string_view info = authority.substr(0, at);
  if (!validUserinfo(info)) return base::Fail(base::Error("net/url: invalid userinfo"));
  Userinfo user;
  size_t colon = info.find(':');
  user.username = TRY(unescape(info.substr(0, colon), Mode::kUserPassword));
  if (colon != std::string_view::npos) {
    user.password = TRY(unescape(info.substr(colon + 1), Mode::kUserPassword));
    user.password_set = true;
  }
  url.user = std::move(user);
  return base::Ok();
}

base::Status setPath(URL& url, std::string_view p) {
  url.path = TRY(unescape(p, Mode::kPath));
  url.raw_path = escape(url.path, Mode::kPath) == p ? std::string() : std::string(p);
  return base::Ok();
}

base::Status setFragment(URL& url, std::string_view f) {
  url.fragment = TRY(unescape(f, Mode::kFragment));
  url.raw_fragment = escape(url.fragment, Mode::kFragment) == f ? std::string() : std::string(f);
  return base::Ok();
}

bool containsCTL(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

base::Result<URL> parse(std::string_view raw, bool via_request) {
  if (containsCTL(raw)) {
    return base::Fail(base::Error("net/url: invalid control character in URL"));
  }
  if (raw.empty() && via_request) return base::Fail(base::Error("empty url"));
  URL url;
  if (raw == "*") {
    url.path = "*";
    return url;
  }
  SchemeSplit split = TRY(getScheme(raw));
  url.scheme = lower(split.scheme);
  std::string_view rest = split.rest;

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      // A rootless path after a scheme is opaque ("mailto:x", "localhost:3000").
      url.opaque = std::string(rest);
      return url;
    }
    if (via_request) return base::Fail(base::Error("invalid URI for request"));
    // A relative reference may not have a colon in its first segment, or it
    // would read as a scheme.
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return base::Fail(base::Error("first path segment in URL cannot contain colon"));
    }
  }

  bool has_authority = rest.starts_with("//") &&
                       (!url.scheme.empty() || (!via_request && !rest.starts_with("///")));
  if (has_authority) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    TRY_STATUS(parseAuthority(authority, url));
  } else if (!url.scheme.empty() && rest.starts_with("/")) {
    url.omit_host = true;
  }
  TRY_STATUS(setPath(url, rest));
  return url;
}

base::Error urlError(std::string_view op, std::string_view raw, const base::Error& err) {
  return base::Errorf("%s %q: %w", op, raw, err);
}

std::string resolvePath(std::string_view base_path, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base_path;
  } else if (ref[0] != '/') {
    size_t slash = base_path.rfind('/');
    full = std::string(slash == std::string_view::npos ? std::string_view() : base_path.substr(0, slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";

  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      std::string str = dst.substr(1);
      size_t index = str.rfind('/');
      dst = "/";
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

base::Error addrError(std::string_view addr, std::string_view why) {
  return base::Error(addr.empty() ? std::string(why)
                                  : base::Sprintf("address %s: %s", addr, why));
}

}  // namespace

std::string Userinfo::String() const {
  std::string s = escape(username, Mode::kUserPassword);
  if (password_set) s += ":" + escape(password, Mode::kUserPassword);
  return s;
}

std::string URL::Hostname() const { return std::string(splitHostPort(host).first); }

std::string URL::Port() const { return std::string(splitHostPort(host).second); }

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && validEncoded(raw_path, Mode::kPath)) {
    auto p = unescape(raw_path, Mode::kPath);
    if (p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return escape(path, Mode::kPath);
}

std::string URL::EscapedFragment() const {
  if (!raw_fragment.empty() && validEncoded(raw_fragment, Mode::kFragment)) {
    auto f = unescape(raw_fragment, Mode::kFragment);
    if (f && *f == fragment) return raw_fragment;
  }
  return escape(fragment, Mode::kFragment);
}

std::string URL::RequestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (result.starts_with("//")) {
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) result += "?" + raw_query;
  return result;
}

std::string URL::String() const {
  std::string buf;
  if (!scheme.empty()) {
    buf += scheme;
    buf += ':';
  }
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (!(omit_host && host.empty() && !user)) {
        if (!host.empty() || !path.empty() || user) buf += "//";
        if (user) {
          buf += user->String();
          buf += '@';
        }
        if (!host.empty()) buf += escape(host, Mode::kHost);
      }
    }
    std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      // A first segment with a colon would read back as a scheme.
      std::string_view segment = std::string_view(p).substr(0, p.find('/'));
      if (segment.find(':') != std::string_view::npos) buf += "./";
    }
    buf += p;
  }
  if (force_query || !raw_query.empty()) {
    buf += '?';
    buf += raw_query;
  }
  if (!fragment.empty()) {
    buf += '#';
    buf += EscapedFragment();
  }
  return buf;
}

URL URL::ResolveReference(const URL& ref) const {
  URL url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
    // The resolved path is validly escaped, so setting it cannot fail.
    (void)setPath(url, resolvePath(ref.EscapedPath(), ""));
    return url;
  }
  if (!ref.opaque.empty()) {
    url.user.reset();
    url.host.clear();
    url.path.clear();
    return url;
  }
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = raw_query;
    if (ref.fragment.empty()) {
      url.fragment = fragment;
      url.raw_fragment = raw_fragment;
    }
  }
  if (ref.path.empty() && !opaque.empty()) {
    url.opaque = opaque;
    url.user.reset();
    url.host.clear();
    url.path.clear();
    return url;
  }
  url.host = host;
  url.user = user;
  (void)setPath(url, resolvePath(EscapedPath(), ref.EscapedPath()));
  return url;
}

base::Result<URL> Parse(std::string_view raw) {
  size_t hash = raw.find('#');
  std::string_view u = raw.substr(0, hash);
  auto url = parse(u, false);
  if (!url) return base::Fail(urlError("parse", u, url.error()));
  if (hash == std::string_view::npos) return url;
  std::string_view frag = raw.substr(hash + 1);
  if (frag.empty()) return url;
  if (auto st = setFragment(*url, frag); !st) return base::Fail(urlError("parse", raw, st.error()));
  return url;
}

base::Result<URL> ParseRequestURI(std::string_view raw) {
  auto url = parse(raw, true);
  if (!url) return base::Fail(urlError("parse", raw, url.error()));
  return url;
}

base::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport) {
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";
  size_t j = 0, k = 0;
  size_t i = hostport.rfind(':');
  if (i == std::string_view::npos) return base::Fail(addrError(hostport, kMissingPort));
  std::string_view host;
  if (hostport[0] == '[') {
    size_t end = hostport.find(']');
    if (end == std::string_view::npos) {
      return base::Fail(addrError(hostport, "missing ']' in address"));
    }
    if (end + 1 == hostport.size()) return base::Fail(addrError(hostport, kMissingPort));
    if (end + 1 != i) {
      return base::Fail(addrError(hostport, hostport[end + 1] == ':' ? kTooManyColons : kMissingPort));
    }
    host = hostport.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hostport.substr(0, i);
    if (host.find(':') != std::string_view::npos) {
      return base::Fail(addrError(hostport, kTooManyColons));
    }
  }
  if (hostport.substr(j).find('[') != std::string_view::npos) {
    return base::Fail(addrError(hostport, "unexpected '[' in address"));
  }
  if (hostport.substr(k).find(']') != std::string_view::npos) {
    return base::Fail(addrError(hostport, "unexpected ']' in address"));
  }
  return std::pair{std::string(host), std::string(hostport.substr(i + 1))};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

}  // namespace tandrel::weburl
