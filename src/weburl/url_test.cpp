// The URL parser against the answers Go's net/url gives for the same texts.
#include "weburl/url.h"

#include <gtest/gtest.h>

namespace tandrel::weburl {
namespace {

TEST(Parse, ReadsEachPart) {
  struct Case {
    std::string_view raw;
    std::string scheme, opaque, user, host, path, raw_query, fragment;
    std::string hostname, port;
    std::string back;  // String(); empty means the input itself
  };
  const Case cases[] = {
      {"http://www.example.com/", "http", "", "", "www.example.com", "/", "", "", "www.example.com", "", ""},
      {"HTTPS://Example.COM:8443/a%20b?x=1&y=%zz#frag", "https", "", "", "Example.COM:8443", "/a b",
       "x=1&y=%zz", "frag", "Example.COM", "8443", "https://Example.COM:8443/a%20b?x=1&y=%zz#frag"},
      {"localhost:3000", "localhost", "3000", "", "", "", "", "", "", "", ""},
      {"mailto:someone@example.com", "mailto", "someone@example.com", "", "", "", "", "", "", "", ""},
      {"http://user:p%40ss@host:80/", "http", "", "user:p%40ss", "host:80", "/", "", "", "host", "80", ""},
      {"http://user@host/", "http", "", "user", "host", "/", "", "", "host", "", ""},
      {"http://[::1]:8080/x", "http", "", "", "[::1]:8080", "/x", "", "", "::1", "8080", ""},
      {"http://[fe80::1%25en0]/", "http", "", "", "[fe80::1%en0]", "/", "", "", "fe80::1%en0", "", ""},
      {"/just/a/path?q", "", "", "", "", "/just/a/path", "q", "", "", "", ""},
      {"//host/p", "", "", "", "host", "/p", "", "", "host", "", ""},
      {"file:///etc/hosts", "file", "", "", "", "/etc/hosts", "", "", "", "", ""},
      {"file:/etc/hosts", "file", "", "", "", "/etc/hosts", "", "", "", "", ""},
      {"http://h/p?", "http", "", "", "h", "/p", "", "", "h", "", ""},
      {"http://h/a%2Fb", "http", "", "", "h", "/a/b", "", "", "h", "", ""},
      {"http://h:/", "http", "", "", "h:", "/", "", "", "h", "", ""},
      {"ws://h/#a%20b", "ws", "", "", "h", "/", "", "a b", "h", "", "ws://h/#a%20b"},
      {"*", "", "", "", "", "*", "", "", "", "", ""},
      {"", "", "", "", "", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto u = Parse(c.raw);
    ASSERT_TRUE(u.has_value()) << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->opaque, c.opaque);
    EXPECT_EQ(u->user ? u->user->String() : "", c.user);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->raw_query, c.raw_query);
    EXPECT_EQ(u->fragment, c.fragment);
    EXPECT_EQ(u->Hostname(), c.hostname);
    EXPECT_EQ(u->Port(), c.port);
    EXPECT_EQ(u->String(), c.back.empty() ? std::string(c.raw) : c.back);
  }
}

TEST(Parse, KeepsPasswordsApartFromNames) {
  auto u = Parse("https://a%20b:@h/");
  ASSERT_TRUE(u.has_value());
  ASSERT_TRUE(u->user.has_value());
  EXPECT_EQ(u->user->username, "a b");
  EXPECT_TRUE(u->user->password_set);
  EXPECT_EQ(u->user->password, "");
  EXPECT_EQ(u->String(), "https://a%20b:@h/");
}

TEST(Parse, RefusesWithGoWording) {
  struct Case {
    std::string_view raw;
    std::string_view message;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
      {"http://h:8x/", R"(parse "http://h:8x/": invalid port ":8x" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
      {"http://u<v@h/", R"(parse "http://u<v@h/": net/url: invalid userinfo)"},
      {"http://h/\n", R"(parse "http://h/\n": net/url: invalid control character in URL)"},
      {"http://h/#%x", R"(parse "http://h/#%x": invalid URL escape "%x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto u = Parse(c.raw);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().Message(), c.message);
  }
}

TEST(ParseRequestURI, TakesRootedPathsAndAbsoluteURLsOnly) {
  auto abs = ParseRequestURI("http://h:1/a?b#c");
  ASSERT_TRUE(abs.has_value());
  EXPECT_EQ(abs->raw_query, "b#c");
  EXPECT_EQ(abs->RequestURI(), "/a?b#c");
  auto rooted = ParseRequestURI("/x?y");
  ASSERT_TRUE(rooted.has_value());
  EXPECT_EQ(rooted->String(), "/x?y");
  auto rel = ParseRequestURI("x/y");
  ASSERT_FALSE(rel.has_value());
  EXPECT_EQ(rel.error().Message(), R"(parse "x/y": invalid URI for request)");
  // "///" is a path, not an empty authority, in a request line.
  auto triple = ParseRequestURI("///a");
  ASSERT_TRUE(triple.has_value());
  EXPECT_EQ(triple->host, "");
  EXPECT_EQ(triple->path, "///a");
}

TEST(ResolveReference, FollowsRfc3986Examples) {
  auto base_url = Parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base_url.has_value());
  struct Case {
    std::string_view ref, want;
  };
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"g/../h", "http://a/b/c/h"},
      {"https://other:9/x/../y", "https://other:9/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    auto ref = Parse(c.ref);
    ASSERT_TRUE(ref.has_value()) << ref.error().Message();
    EXPECT_EQ(base_url->ResolveReference(*ref).String(), c.want);
  }
}

TEST(SplitHostPort, MatchesGoNet) {
  struct Case {
    std::string_view in;
    std::string host, port, error;
  };
  const Case cases[] = {
      {"localhost:80", "localhost", "80", ""},
      {"[::1]:443", "::1", "443", ""},
      {":9", "", "9", ""},
      {"h:", "h", "", ""},
      {"host", "", "", "address host: missing port in address"},
      {"::1:80", "", "", "address ::1:80: too many colons in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
      {"[::1]x:80", "", "", "address [::1]x:80: missing port in address"},
      {"a[b:80", "", "", "address a[b:80: unexpected '[' in address"},
      {"a]b:80", "", "", "address a]b:80: unexpected ']' in address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = SplitHostPort(c.in);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->first, c.host);
    EXPECT_EQ(r->second, c.port);
  }
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(JoinHostPort("h", "80"), "h:80");
}

}  // namespace
}  // namespace tandrel::weburl
