// One URL parser for the whole system, with the rules of Go's net/url that
// our admission and navigation checks depend on ("localhost:3000" has the
// scheme "localhost"; "127.0.0.1:8080" does not parse).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::weburl {

// The user information of a URL: a name and, when one was given, a password.
struct Userinfo {
  std::string username;
  std::string password;
  bool password_set = false;

  // The escaped form written before "@".
  std::string String() const;
};

struct URL {
  std::string scheme;  // lower case
  std::string opaque;  // encoded opaque data ("mailto:x" keeps "x" here)
  std::optional<Userinfo> user;
  std::string host;  // host or host:port, brackets kept around IPv6 literals
  std::string path;  // decoded
  std::string raw_path;  // the encoded path, when the default encoding differs
  bool omit_host = false;    // "file:/x": a scheme and a rooted path but no "//"
  bool force_query = false;  // a "?" with nothing after it
  std::string raw_query;     // encoded, without "?"
  std::string fragment;      // decoded, without "#"
  std::string raw_fragment;  // the encoded fragment, when the default encoding differs

  // The host without its port and without brackets.
  std::string Hostname() const;
  // The port digits, or empty when there are none.
  std::string Port() const;
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // The encoded path and query a request line carries ("/" when the path is empty).
  std::string RequestURI() const;
  bool IsAbs() const { return !scheme.empty(); }
  // The URL written back in its encoded form.
  std::string String() const;
  // ref resolved against this URL as a base (RFC 3986, section 5.2).
  URL ResolveReference(const URL& ref) const;
};

// Parses a URL, absolute or relative, with an optional fragment. The error
// reads as Go's does: `parse "127.0.0.1:8080": first path segment in URL
// cannot contain colon`.
base::Result<URL> Parse(std::string_view raw);
// Parses the target of a request line: absolute URL or rooted path, no fragment.
base::Result<URL> ParseRequestURI(std::string_view raw);

// Splits "host:port", "[v6]:port" or ":port" as Go's net.SplitHostPort does;
// errors read "address %s: missing port in address" and the like.
base::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport);
// Joins a host and port, putting brackets around a host with a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace tandrel::weburl
