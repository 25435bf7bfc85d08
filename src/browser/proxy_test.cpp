// The origin-filtering proxy: its origin keys and construction errors, the
// admission table through real curl and tandrel-browserdrive, the bad input
// of raw requests, tunnels that reset, and shutdown.
#include "browser/proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "browser/proxy_internal.h"
#include "browser/testing/servers.h"

namespace tandrel::browser {
namespace {

using base::testing::Child;
using base::testing::Output;
using base::testing::ShellQuote;
using testing::EchoServer;
using testing::PortOf;
using testing::RawExchange;
using testing::TcpServer;

// The tests drive the proxy in three ways: by direct calls for origin keys and settings, by curl
// against a proxy in a child process, and by hand-written bytes against a proxy in this process.
// Names such as api.example are mapped by an alias to a server on loopback, so an admitted request
// can be answered without an outside network. Refusals are gathered beside the replies and
// compared in order. Tests that end with a close also check its error, which separates a peer's
// ordinary failure from one the proxy has to report.
constexpr std::string_view kRefused = "The browser cannot connect outside this run's origins.\n";

TEST(ProxyOrigin, NormalFormAndErrors) {
  struct Case {
    std::string_view in;
    std::string key;    // empty when an error is expected
    std::string error;
  };
  const Case cases[] = {
      {"http://example.com", "http://example.com:80", ""},
      {"HTTP://EXAMPLE.com", "http://example.com:80", ""},
      {"http://example.com:80", "http://example.com:80", ""},
      {"ws://Example.com/path?q#f", "http://example.com:80", ""},
      {"https://example.com", "https://example.com:443", ""},
      {"wss://example.com:8443", "https://example.com:8443", ""},
      {"http://[::1]:3000", "http://[::1]:3000", ""},
      {"http://[FE80::1]", "http://[fe80::1]:80", ""},
      {"http://user:pw@example.com", "", R"(invalid origin "http://user:pw@example.com")"},
      {"ftp://example.com", "", R"(unsupported origin scheme "ftp")"},
      {"localhost:3000", "", R"(invalid origin "localhost:3000")"},
      {"/just/a/path", "", R"(invalid origin "/just/a/path")"},
      {"127.0.0.1:8080", "",
       R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto o = detail::proxyOrigin(c.in);
    if (!c.error.empty()) {
      // ASSERT rather than EXPECT, because reading error() of a result that holds a value would
      // not be valid.
      ASSERT_FALSE(o.has_value());
      EXPECT_EQ(o.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(o.has_value()) << o.error().Message();
    EXPECT_EQ(o->key, c.key);
  }
}

TEST(NewProxy, RefusesBadSettings) {
  struct Case {
    std::string_view name;
    std::vector<std::string> origins;
    std::map<std::string, std::string> aliases;
    std::string error;
  };
  const Case cases[] = {
      {"no origins", {}, {}, "browser proxy has no allowed origins"},
      {"bad origin", {"http://a.example", "ftp://b"}, {},
       R"(browser proxy origin: unsupported origin scheme "ftp")"},
      {"alias without port", {"http://a.example"}, {{"a.example", "127.0.0.1:1"}},
       "browser proxy alias a.example: address a.example: missing port in address"},
      {"relay without port", {"http://a.example"}, {{"a.example:80", "127.0.0.1"}},
       "browser proxy relay 127.0.0.1: address 127.0.0.1: missing port in address"},
      {"relay off the machine", {"http://a.example"}, {{"a.example:80", "10.1.2.3:80"}},
       "browser proxy relay 10.1.2.3:80 is not on this machine"},
      {"relay by outside name", {"http://a.example"}, {{"a.example:80", "relay.example:80"}},
       "browser proxy relay relay.example:80 is not on this machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = NewProxy(base::Background(), c.origins, c.aliases);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().Message(), c.error);
  }
}

TEST(NewProxy, ArgsSendEverythingThroughIt) {
  auto p = NewProxy(base::Background(), {"http://a.example"}, {});
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_TRUE((*p)->URL().starts_with("http://127.0.0.1:"));
  // Chromium bypasses a proxy for loopback hosts unless "<-loopback>" takes that rule away. QUIC
  // and WebRTC can use UDP, which this proxy does not carry, so one is switched off and the other
  // kept from sending UDP past the proxy.
  EXPECT_EQ((*p)->Args(), (std::vector<std::string>{
                              "--proxy-server=" + (*p)->URL(), "--proxy-bypass-list=<-loopback>",
                              "--disable-quic", "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"}));
}

// One curl exchange through a proxy: the CONNECT status (0 without one), the
// HTTP status and the body.
struct CurlResult {
  int connect_code = 0;
  int code = 0;
  std::string body;
};

// The -w text follows the body on a line of its own. The closing "true" gives the shell status 0
// even when curl fails, as it does on a refused CONNECT, where the codes are still wanted.
CurlResult curlVia(const std::string& proxy, const std::string& args) {
  // --noproxy '' keeps a NO_PROXY in the environment from bypassing -x.
  std::string cmd = "curl -s --noproxy '' --max-time 20 -x " + ShellQuote(proxy) + " " + args +
                    " -w '\\n%{http_connect} %{http_code}' 2>/dev/null; true";
  std::string out = Output(cmd).value_or("");
  CurlResult r;
  // Searching from the end finds the newline that -w added and leaves those of the body alone: a
  // body "x\n" gives "x\n\n000 403", from which "x\n" is kept. With several URLs curl writes the
  // codes after each transfer, so the earlier codes stay in the body and the last ones are parsed.
  size_t nl = out.rfind('\n');
  if (nl == std::string::npos) return r;
  r.body = out.substr(0, nl);
  // curl writes a missing code as 000, which %d reads as 0. A refused CONNECT thus gives "403
  // 000": connect_code 403 and code 0.
  std::sscanf(out.c_str() + nl + 1, "%d %d", &r.connect_code, &r.code);
  return r;
}

// tandrel-browserdrive proxy as a child; its first line is the URL.
class DriveProxy {
 public:
  // The prefix goes in front of the program, which lets a test run the proxy under another command
  // such as strace.
  explicit DriveProxy(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    std::vector<std::string> argv = std::move(prefix);
    argv.push_back(BROWSERDRIVE);
    argv.push_back("proxy");
    for (auto& a : args) argv.push_back(std::move(a));
    child_ = std::make_unique<Child>(argv);
    // With exceptions off, a line that is not JSON gives a value that is no object. url_ then
    // stays empty, and callers test for that to fail or skip.
    auto first = nlohmann::json::parse(child_->ReadLine(), nullptr, false);
    if (first.is_object() && first.contains("url")) {
      url_ = first["url"];
      // The pid to signal is the one the program reports, since with a prefix the direct child is
      // the prefix command and not the proxy.
      pid_ = first["pid"];
    }
  }
  const std::string& URL() const { return url_; }
  // Stops it and returns the refusals it reported, as "METHOD target", and its close error.
  std::vector<std::string> Stop(std::string* err = nullptr) {
    // pid_ is still 0 when no start line was read, and kill with pid 0 would signal the test's own
    // process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    std::vector<std::string> refusals;
    for (std::string line; !(line = child_->ReadLine()).empty();) {
      auto j = nlohmann::json::parse(line);
      // The line with "err" carries the close error and is not a refusal. If no such line comes,
      // the caller's string keeps the value it had.
      if (j.contains("err")) {
        if (err) *err = j["err"];
        continue;
      }
      refusals.push_back(j["method"].get<std::string>() + " " + j["target"].get<std::string>());
    }
    child_->Wait();
    return refusals;
  }

 private:
  std::unique_ptr<Child> child_;
  std::string url_;
  int pid_ = 0;
};

TEST(ProxyCurl, AdmissionTable) {
  ASSERT_TRUE(base::testing::HaveProgram("curl"));
  EchoServer up;
  DriveProxy proxy({"--allow", "https://app.example", "--allow", "http://api.example:8080", "--alias",
                    "app.example:443=" + up.Address(), "--alias", "app.example:80=" + up.Address(),
                    "--alias", "API.example:8080=" + up.Address()});
  ASSERT_FALSE(proxy.URL().empty());
  struct Case {
    std::string name, args;
    int connect_code, code;
    std::string refusal;  // what the proxy reports, empty when admitted
  };
  const std::string loop = "http://127.0.0.1:" + std::to_string(up.Port()) + "/x";
  const Case cases[] = {
      {"https origin tunnels on 443", "-p http://app.example:443/a", 200, 200, ""},
      {"plain GET to port 80 is another origin", "http://app.example/b", 0, 403, "GET http://app.example/b"},
      {"CONNECT to an http origin falls back", "-p http://api.example:8080/c", 200, 200, ""},
      {"plain GET to the http origin", "'http://api.example:8080/d?x=%zz&y'", 0, 200, ""},
      {"scheme and host in any case", "HTTP://API.EXAMPLE:8080/e", 0, 200, ""},
      {"CONNECT to another port", "-p http://api.example:9/f", 403, 0, "CONNECT https://api.example:9"},
      {"loopback while switched off", loop, 0, 403, "GET " + loop},
  };
  std::vector<std::string> want_refusals;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurlResult r = curlVia(proxy.URL(), c.args);
    EXPECT_EQ(r.connect_code, c.connect_code);
    EXPECT_EQ(r.code, c.code);
    if (c.refusal.empty()) {
      // An admitted request is answered by the echo server with a JSON object, so a body that
      // parses as one shows that the request got there and was not answered by the proxy.
      auto echo = nlohmann::json::parse(r.body, nullptr, false);
      ASSERT_TRUE(echo.is_object()) << r.body;
      EXPECT_EQ(echo["method"], "GET");
    } else if (c.connect_code == 0) {
      EXPECT_EQ(r.body, kRefused);
      want_refusals.push_back(c.refusal);
    } else {
      // curl does not hand out the body of a refused CONNECT, so here the status and the reported
      // refusal are what can be checked.
      want_refusals.push_back(c.refusal);
    }
  }
  // The raw query went through as the browser wrote it.
  auto echo = nlohmann::json::parse(curlVia(proxy.URL(), "'http://api.example:8080/d?x=%zz&y'").body);
  // "%zz" is not a valid escape. The proxy parses the URL and writes it back, and a step that
  // decoded or repaired the query on the way would change it.
  EXPECT_EQ(echo["target"], "/d?x=%zz&y");
  // A starting value other than the expected one tells a reported empty error from no report at
  // all.
  std::string err = "unset";
  EXPECT_EQ(proxy.Stop(&err), want_refusals);
  EXPECT_EQ(err, "");
}

TEST(ProxyCurl, LoopbackAdmission) {
  EchoServer up;
  DriveProxy proxy({"--allow", "http://app.example", "--loopback"});
  ASSERT_FALSE(proxy.URL().empty());
  const std::string port = std::to_string(up.Port());
  struct Case {
    std::string url;
    int code;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/", 200},
      {"http://LOCALHOST:" + port + "/", 200},
      {"http://tenant.localhost:" + port + "/", 200},
      // Admitted, but nothing listens there: the dial fails, not admission.
      {"http://127.9.9.9:" + port + "/", 502},
      {"http://[::1]:1/", 502},
      {"http://localhost.app.example:" + port + "/", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The -g switch turns off curl's URL globbing, which would otherwise read the brackets of
    // [::1] as a range.
    CurlResult r = curlVia(proxy.URL(), "-g " + ShellQuote(c.url));
    EXPECT_EQ(r.code, c.code);
    // The fixed text shows that this 502 comes from the proxy's failed dial. Such a request was
    // admitted, which is why the refusals below hold just the one outside name.
    if (c.code == 502) {
      EXPECT_EQ(r.body, "The run's server could not be reached.\n");
    }
  }
  EXPECT_EQ(proxy.Stop(), (std::vector<std::string>{"GET http://localhost.app.example:" + port + "/"}));
}

TEST(ProxyCurl, LocalhostSubdomainNeverAsksDNS) {
  if (!base::testing::HaveProgram("strace")) GTEST_SKIP() << "strace is not installed";
  base::testing::TempDir dir;
  std::string trace = dir / "connect.trace";
  EchoServer up;
  // The -f switch makes strace follow threads and child processes too, so a connect made on a
  // request's thread is recorded.
  DriveProxy proxy({"--allow", "http://app.example", "--loopback"},
                   {"/usr/bin/strace", "-f", "-qq", "-e", "trace=connect", "-o", trace});
  if (proxy.URL().empty()) GTEST_SKIP() << "strace cannot trace here";
  CurlResult r = curlVia(proxy.URL(), "http://tenant.localhost:" + std::to_string(up.Port()) + "/");
  EXPECT_EQ(r.code, 200);
  // The proxy is stopped before the trace is read, so that strace has finished writing it.
  proxy.Stop();
  std::ifstream in(trace);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Finding the connect to the upstream proves that the trace recorded the proxy's connects.
  // Without it, the missing DNS port 53 checked next would prove nothing.
  EXPECT_NE(log.find("sin_port=htons(" + std::to_string(up.Port()) + ")"), std::string::npos) << log;
  EXPECT_EQ(log.find("htons(53)"), std::string::npos) << log;
}

TEST(ProxyCurl, ForwardedHeaders) {
  EchoServer up;
  DriveProxy proxy({"--allow", "http://api.example:8080", "--alias", "api.example:8080=" + up.Address()});
  // One request mixes headers that must go with ones that must stay: X-Secret is hop-by-hop
  // because Connection names it, Keep-Alive is so by its nature, and Forwarded and
  // X-Forwarded-Proto are ordinary. The Host header disagrees with the URL on purpose.
  CurlResult r = curlVia(proxy.URL(),
                         "-H 'X-Forwarded-For: 10.1.1.1' -H 'Connection: keep-alive, X-Secret' "
                         "-H 'X-Secret: 1' -H 'Forwarded: for=x' -H 'X-Forwarded-Proto: https' "
                         "-H 'Keep-Alive: timeout=5' -H 'Host: other.example' "
                         "http://api.example:8080/h");
  ASSERT_EQ(r.code, 200);
  auto h = nlohmann::json::parse(r.body)["headers"];
  // The peer's address is appended to the browser's value in the same header, not sent as a second
  // header line, so the list holds one string.
  EXPECT_EQ(h["X-Forwarded-For"], nlohmann::json::array({"10.1.1.1, 127.0.0.1"}));
  EXPECT_FALSE(h.contains("X-Secret"));
  EXPECT_FALSE(h.contains("Keep-Alive"));
  // curl adds Proxy-Connection on its own when it talks to a proxy; it concerns this hop alone and
  // must not reach the server.
  EXPECT_FALSE(h.contains("Proxy-Connection"));
  EXPECT_EQ(h["Forwarded"], nlohmann::json::array({"for=x"}));
  EXPECT_EQ(h["X-Forwarded-Proto"], nlohmann::json::array({"https"}));
  EXPECT_FALSE(h.contains("X-Forwarded-Host"));
  // Host follows the URL that admission checked and not the header the browser sent. Otherwise a
  // request admitted for one origin could name another to the server.
  EXPECT_EQ(h["Host"], nlohmann::json::array({"api.example:8080"}));

  // Without one from the browser, the header is the peer's address alone;
  // a header the Connection header names is dropped even when it is this one.
  r = curlVia(proxy.URL(), "http://api.example:8080/h");
  EXPECT_EQ(nlohmann::json::parse(r.body)["headers"]["X-Forwarded-For"], nlohmann::json::array({"127.0.0.1"}));
  // The order of the rewrite shows here: the headers named by Connection are removed first and the
  // peer's address is added after that. The other way round, the new X-Forwarded-For would be lost
  // as well.
  r = curlVia(proxy.URL(),
              "-H 'X-Forwarded-For: 10.1.1.1' -H 'Connection: X-Forwarded-For' http://api.example:8080/h");
  EXPECT_EQ(nlohmann::json::parse(r.body)["headers"]["X-Forwarded-For"], nlohmann::json::array({"127.0.0.1"}));

  // A body travels, and keep-alive requests share one browser connection.
  r = curlVia(proxy.URL(), "-d 'a=1' http://api.example:8080/p http://api.example:8080/q");
  EXPECT_EQ(r.code, 200);
  EXPECT_NE(r.body.find(R"("body":"a=1")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("target":"/q")"), std::string::npos) << r.body;
  // With this header curl sends the body in chunks and without a Content-Length, so the other way
  // of framing a request body is covered too.
  r = curlVia(proxy.URL(), "-H 'Transfer-Encoding: chunked' -d 'c=3' http://api.example:8080/c");
  EXPECT_NE(r.body.find(R"("body":"c=3")"), std::string::npos) << r.body;
  std::string err = "unset";
  EXPECT_TRUE(proxy.Stop(&err).empty());
  EXPECT_EQ(err, "");
}

// In-process proxies for the raw-request cases.
class ProxyRaw : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> origins, std::map<std::string, std::string> aliases = {}) {
    auto p = NewProxy(base::Background(), origins, aliases);
    ASSERT_TRUE(p.has_value()) << p.error().Message();
    proxy_ = std::move(*p);
    port_ = PortOf(proxy_->URL());
    // The callback runs on the proxy's request threads while the test's thread adds notes of its
    // own, hence the lock around events_.
    proxy_->SetOnRefused([this](std::string_view method, std::string_view target) {
      std::lock_guard lock(mu_);
      events_.push_back("refused " + std::string(method) + " " + std::string(target));
    });
  }
  // Puts an event of the test into the same list as the refusals, so that their order can be
  // compared.
  void Note(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::unique_ptr<Proxy> proxy_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> events_;
};

// Without a line end, find gives npos and the whole reply is returned, so an empty or cut reply
// shows up as it is in the failure message.
std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Returns the bytes after the header as they came, without undoing any framing; a chunked reply
// would still show its chunk sizes.
std::string bodyOf(const std::string& reply) {
  size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

TEST_F(ProxyRaw, BadInput) {
  EchoServer up;
  Start({"https://app.example", "http://api.example:8080"}, {{"api.example:8080", up.Address()}});
  // Loopback is switched on so that the CONNECT to [::1]:1 passes admission and fails at the dial
  // instead.
  proxy_->SetAllowLoopback(true);
  struct Case {
    std::string name, request, status, body, refusal;
  };
  // Admission goes by the request target and not by Host: "/some/path" names no origin, and
  // evil.example is refused although Host names an allowed one. "CONNECT app.example" is taken as
  // port 443 and matches the https origin, but has no alias to reach a server. The big header
  // holds 2 << 20 = 2097152 bytes, twice kProxyHeaderLimit. Malformed and oversized requests fail
  // before admission, so no refusal is reported for them.
  const Case cases[] = {
      {"origin-form target", "GET /some/path HTTP/1.1\r\nHost: api.example:8080\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 403 Forbidden", std::string(kRefused), "refused GET /some/path"},
      {"user information in the target",
       "GET http://u:p@api.example:8080/ HTTP/1.1\r\nHost: api.example:8080\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 403 Forbidden", std::string(kRefused), "refused GET http://u:p@api.example:8080/"},
      {"Host names an allowed origin, the target another",
       "GET http://evil.example/ HTTP/1.1\r\nHost: api.example:8080\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 403 Forbidden", std::string(kRefused), "refused GET http://evil.example/"},
      {"CONNECT without a port is admitted as 443 and cannot be dialled",
       "CONNECT app.example HTTP/1.1\r\nHost: app.example\r\n\r\n", "HTTP/1.1 502 Bad Gateway",
       "The run's TLS server could not be reached.\n", ""},
      {"CONNECT to an IPv6 loopback literal", "CONNECT [::1]:1 HTTP/1.1\r\nHost: [::1]:1\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway", "The run's TLS server could not be reached.\n", ""},
      {"CONNECT to an IPv6 outside literal", "CONNECT [2001:db8::1]:443 HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 403 Forbidden", std::string(kRefused), "refused CONNECT https://[2001:db8::1]:443"},
      {"ftp target", "GET ftp://api.example:8080/ HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 403 Forbidden", std::string(kRefused), "refused GET ftp://api.example:8080/"},
      {"malformed request line", "NOT A REQUEST\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request", ""},
      {"oversized header", "GET http://api.example:8080/ HTTP/1.1\r\nX-Big: " + std::string(2 << 20, 'a') +
                               "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "431 Request Header Fields Too Large", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    std::string reply = RawExchange(port_, c.request);
    // Noted once the exchange has returned, so a refusal reported after the reply would come
    // second in the list and fail the comparison.
    Note("reply");
    EXPECT_EQ(statusLine(reply), c.status);
    EXPECT_EQ(bodyOf(reply), c.body);
    // Of the statuses in the table this leaves the 403 replies: 502 has no digit 4, and 400 and
    // 431 are excluded by name.
    if (c.status.find("4") != std::string::npos && c.status != "HTTP/1.1 400 Bad Request" &&
        c.status.find("431") == std::string::npos) {
      EXPECT_NE(reply.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
      EXPECT_NE(reply.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    }
    // The owner hears of a refusal before the browser gets its 403.
    std::vector<std::string> want;
    if (!c.refusal.empty()) want.push_back(c.refusal);
    want.push_back("reply");
    EXPECT_EQ(Events(), want);
  }
  // Each bad request closed its own connection only: the proxy still serves.
  std::string ok = RawExchange(port_, "GET http://api.example:8080/ok HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusLine(ok), "HTTP/1.1 200 OK");
  // Bad requests, refusals and failed dials are answered to the browser and do not count as errors
  // of the proxy itself.
  EXPECT_TRUE(proxy_->Close().has_value());
}

TEST_F(ProxyRaw, RefusalWithoutCallbackOnlyReplies) {
  Start({"http://api.example"});
  // Replaces the callback that Start set. Calling an empty std::function throws, so the proxy has
  // to test for one before it reports.
  proxy_->SetOnRefused(nullptr);
  std::string reply = RawExchange(port_, "GET http://x.example/ HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(Events().empty());
}

TEST_F(ProxyRaw, TunnelCarriesBytesSentWithTheConnect) {
  TcpServer echo([](int fd) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) testing::SendAll(fd, {buf, size_t(n)});
  });
  // The proxy may read "hello" into the same buffer as the CONNECT header. Those bytes belong to
  // the tunnel and must go to the server first, or a client that speaks at once would wait forever
  // for its answer.
  Start({"https://app.example"}, {{"app.example:443", echo.Address()}});
  int fd = testing::ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  // The first bytes of the tunnel arrive in the same write as the CONNECT.
  testing::SendAll(fd, "CONNECT app.example:443 HTTP/1.1\r\nHost: app.example:443\r\n\r\nhello");
  const std::string want = "HTTP/1.1 200 Connection Established\r\n\r\nhello";
  std::string reply;
  char buf[256];
  // Stops once the expected length is there, since the tunnel stays open and reading on to its end
  // would block.
  for (ssize_t n; reply.size() < want.size() && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(reply, want);
  EXPECT_TRUE(proxy_->Close().has_value());
}

TEST_F(ProxyRaw, UpstreamResetInTunnelLeavesErrEmpty) {
  TcpServer resetting([](int fd) {
    char buf[64];
    ::recv(fd, buf, sizeof buf, 0);
    // With l_onoff 1 and l_linger 0, closing the socket sends a reset instead of the normal end of
    // stream.
    linger l{1, 0};  // close with a reset
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  });
  Start({"https://app.example"}, {{"app.example:443", resetting.Address()}});
  int fd = testing::ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  testing::SendAll(fd, "CONNECT app.example:443 HTTP/1.1\r\n\r\nping");
  std::string reply = testing::ReadAll(fd);
  ::close(fd);
  EXPECT_EQ(reply, "HTTP/1.1 200 Connection Established\r\n\r\n");
  // A reset by the server is an ordinary end of a tunnel, so the close reports no error. Another
  // read failure is reported, as UpstreamFailureInTunnelOtherThanResetIsReported checks.
  auto st = proxy_->Close();
  EXPECT_TRUE(st.has_value()) << st.error().Message();
}

// The request line's target of a raw request read from fd up to its header's end.
std::string readRequestTarget(int fd) {
  // Read byte by byte, so that nothing after the blank line is taken from the socket. If the peer
  // closes early the loop ends and what has come is used.
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) head.push_back(c);
  // In "GET /chunks HTTP/1.1" the spaces are at 3 and 11, so 11 - 3 - 1 = 7 characters from
  // position 4 give "/chunks".
  size_t sp = head.find(' ');
  return sp == std::string::npos ? "" : head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
}

// Each upstream reply is sent in pieces, each its own write, so the proxy
// also reads pieces that hold only framing.
TEST_F(ProxyRaw, BodiesOfEveryFramingArriveWhole) {
  // 200 << 10 is 204800 bytes, or 0x32000. The "/big-chunks" case cuts it into a chunk of 0x30000
  // and one of 0x2000, whose size line the %x below writes as "2000".
  const std::string big(200 << 10, 'b');
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string path;
    std::vector<std::string> pieces;
    std::string body;
  };
  // The body is what a client must see, without sizes, extensions or trailers: "3;ext=1" and
  // "X-Trailer: t" leave no trace in "abcdef". The two to-close cases have neither a length nor
  // chunks, so their body ends where the server closes the connection.
  const std::vector<Case> cases = {
      {"/chunks",
       {chunked_head, "5\r\n", "hello", "\r\n", "1\r\n \r\n", "5\r\nworld\r\n", "0\r\n", "\r\n"},
       "hello world"},
      {"/one-write", {chunked_head + "3\r\nabc\r\n3;ext=1\r\ndef\r\n0\r\nX-Trailer: t\r\n\r\n"}, "abcdef"},
      {"/big-chunks",
       {chunked_head, "30000\r\n" + big.substr(0, 0x30000) + "\r\n",
        base::Sprintf("%x\r\n", big.size() - 0x30000) + big.substr(0x30000) + "\r\n0\r\n\r\n"},
       big},
      {"/empty-chunked", {chunked_head, "0\r\n\r\n"}, ""},
      {"/to-close", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "until ", "close"}, "until close"},
      {"/big-to-close", {"HTTP/1.1 200 OK\r\n\r\n", big}, big},
      {"/length", {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n", "ab", "cdef"}, "abcdef"},
  };
  TcpServer up([&](int fd) {
    std::string target = readRequestTarget(fd);
    for (const Case& c : cases) {
      if (c.path != target) continue;
      for (const std::string& piece : c.pieces) {
        testing::SendAll(fd, piece);
        // The pause gives a piece time to reach the proxy before the next one is written; without
        // it the kernel could join them into one read.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
  Start({"http://api.example:8080"}, {{"api.example:8080", up.Address()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CurlResult r = curlVia(proxy_->URL(), "http://api.example:8080" + c.path);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.body.size(), c.body.size());
    // Compared inside EXPECT_TRUE so that a failure prints the first 100 bytes and not two bodies
    // of 200 KiB.
    EXPECT_TRUE(r.body == c.body) << r.body.substr(0, 100);
  }
  // A chunked reply is passed on as exactly its chunks and one last chunk,
  // so a kept-alive browser connection reads the next reply cleanly.
  std::string reply = RawExchange(
      port_, "GET http://api.example:8080/chunks HTTP/1.1\r\n\r\nGET http://api.example:8080/empty-chunked "
             "HTTP/1.1\r\nConnection: close\r\n\r\n");
  // Both requests were sent at once on one connection, so the replies stand back to back. Starting
  // at 1 skips the first status line; the next match must be the second reply, and there must be
  // no third.
  size_t second = reply.find("HTTP/1.1", 1);
  ASSERT_NE(second, std::string::npos) << reply;
  EXPECT_EQ(reply.find("HTTP/1.1", second + 1), std::string::npos) << reply;
  // The empty reply is its header and then the last chunk directly. A second last chunk, or one
  // left over from the first reply, would break this ending.
  EXPECT_TRUE(reply.ends_with("\r\n\r\n0\r\n\r\n")) << reply;
  EXPECT_NE(reply.find("5\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n"), std::string::npos)
      << reply;
  auto st = proxy_->Close();
  EXPECT_TRUE(st.has_value()) << st.error().Message();
}

// One request as an upstream reads it: the header up to its end, then a body
// of its Content-Length, or a chunked body up to its last chunk, as sent.
struct RawRequest {
  std::string method, target, body;
};
std::optional<RawRequest> readRequest(int fd) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n")) {
    // A connection that ends before the header is complete gives nullopt. Servers that loop over a
    // connection use this to stop when the proxy closes it.
    if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
    head.push_back(c);
  }
  RawRequest r;
  size_t sp = head.find(' ');
  r.method = head.substr(0, sp);
  r.target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
  if (size_t at = head.find("Content-Length: "); at != std::string::npos) {
    // stoul stops at the carriage return after the digits, so the rest of the header does not
    // matter. The resized string is then filled in a loop, as one recv may return less than was
    // asked for.
    r.body.resize(std::stoul(head.substr(at + 16)));
    for (size_t got = 0; got < r.body.size();) {
      ssize_t n = ::recv(fd, r.body.data() + got, r.body.size() - got, 0);
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
  } else if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
    // The chunk framing stays in the body: "abc" in one chunk is kept as "3\r\nabc\r\n0\r\n\r\n",
    // which lets a test see what the proxy really sent.
    while (!r.body.ends_with("0\r\n\r\n")) {
      if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
      r.body.push_back(c);
    }
  }
  return r;
}

// The Content-Length ends the reply without a close, so the proxy can keep the upstream connection
// for a later request.
constexpr std::string_view kKeptOK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The upstream answers each connection's one request and closes it, as a
// server whose keep-alive time is up does: connections the proxy keeps idle
// are dead by the time it takes them again.
TEST_F(ProxyRaw, IdleConnectionsTheServerClosedAreNotReused) {
  std::mutex mu;
  std::condition_variable cv;
  int pairs = 0;
  std::vector<std::string> seen;
  testing::ConnServer up([&](int fd, int) {
    auto req = readRequest(fd);
    if (!req) return;
    {
      std::unique_lock lock(mu);
      seen.push_back(req->target);
      // Both "/pair" requests are held until the two are in, so each has
      // an upstream connection of its own and two go idle.
      if (req->target == "/pair") {
        ++pairs;
        cv.notify_all();
        // Waiting releases the lock, which the handler of the other "/pair" request needs to get
        // in. The 20 seconds keep the test from hanging should the second request not come.
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return pairs >= 2; });
      }
    }
    testing::SendAll(fd, kKeptOK);
  });
  Start({"http://api.example:8080"}, {{"api.example:8080", up.Address()}});
  // A reply read to its end means the proxy has put its upstream idle: the
  // browser connection closes only after that.
  const std::string pair = "GET http://api.example:8080/pair HTTP/1.1\r\nConnection: close\r\n\r\n";
  std::string first;
  // The two requests must overlap, because the server holds the first until the second is in; sent
  // one after the other, the first would sit out the time limit.
  std::thread other([&] { first = RawExchange(port_, pair); });
  std::string second = RawExchange(port_, pair);
  other.join();
  EXPECT_EQ(statusLine(first), "HTTP/1.1 200 OK");
  EXPECT_EQ(statusLine(second), "HTTP/1.1 200 OK");
  // Both kept connections are dead by now. Two are needed: with one, a proxy that merely tried the
  // next idle connection would pass too.
  std::string after = RawExchange(port_, "GET http://api.example:8080/after HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusLine(after), "HTTP/1.1 200 OK") << after;
  EXPECT_EQ(bodyOf(after), "ok");
  {
    std::lock_guard lock(mu);
    // "/after" must appear once: it was served on a new connection and did not reach the server
    // twice.
    EXPECT_EQ(seen, (std::vector<std::string>{"/pair", "/pair", "/after"}));
  }
  auto st = proxy_->Close();
  EXPECT_TRUE(st.has_value()) << st.error().Message();
}

// The upstream keeps connections open but drops one, unanswered, when a
// second request other than "/prime" comes on it: the race of a request with
// the server's idle close. Only a request that may be sent twice, and whose
// answer has not begun, is sent again, on a new connection.
TEST_F(ProxyRaw, ARequestAnIdleConnectionDroppedIsSentAgainOnlyWhenThatIsSafe) {
  std::mutex mu;
  std::vector<std::string> seen;  // "kept: " or "new: ", then the request
  testing::ConnServer up([&](int fd, int) {
    // n counts the requests on this connection, "/prime" included, so 0 means the proxy has just
    // opened it and a higher number means it was reused.
    for (int n = 0;; ++n) {
      auto req = readRequest(fd);
      if (!req) return;
      // Answered whatever n is, because the connection a previous case ended on may still be idle
      // in the proxy and carry this "/prime".
      if (req->target == "/prime") {
        testing::SendAll(fd, kKeptOK);
        continue;
      }
      {
        std::lock_guard lock(mu);
        std::string line = (n == 0 ? "new: " : "kept: ") + req->method + " " + req->target;
        seen.push_back(req->body.empty() ? line : line + " " + req->body);
      }
      if (n > 0) {
        // The answer begun and cut: its first bytes have reached the proxy.
        if (req->target == "/partial") testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Le");
        return;
      }
      // A reply to HEAD states the length but has no body. The two bytes of "ok" would be taken
      // for the start of the next reply on the connection.
      testing::SendAll(fd, req->method == "HEAD" ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" : kKeptOK);
    }
  });
  Start({"http://api.example:8080"}, {{"api.example:8080", up.Address()}});
  struct Case {
    std::string name, request, status;
    std::vector<std::string> seen;
  };
  // "Connection: close" ends the browser's connection after the reply. It is a hop-by-hop header,
  // so the upstream connection stays open and goes idle.
  const std::string end = " HTTP/1.1\r\nConnection: close\r\n";
  // A second entry in seen means the request was sent again. PUT is idempotent, and with
  // Content-Length 3 its body is held whole and can be repeated; the chunked one was passed on as
  // it came and cannot. POST might take effect twice, and a reply that has begun shows the server
  // acted on the request, so both end in 502.
  const Case cases[] = {
      {"GET", "GET http://api.example:8080/get" + end + "\r\n", "HTTP/1.1 200 OK",
       {"kept: GET /get", "new: GET /get"}},
      {"HEAD", "HEAD http://api.example:8080/head" + end + "\r\n", "HTTP/1.1 200 OK",
       {"kept: HEAD /head", "new: HEAD /head"}},
      {"PUT with its body read whole", "PUT http://api.example:8080/put" + end + "Content-Length: 3\r\n\r\nabc",
       "HTTP/1.1 200 OK", {"kept: PUT /put abc", "new: PUT /put abc"}},
      {"POST is not idempotent", "POST http://api.example:8080/post" + end + "\r\n", "HTTP/1.1 502 Bad Gateway",
       {"kept: POST /post"}},
      {"PUT with a chunked body already passed on",
       "PUT http://api.example:8080/chunked" + end + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway", {"kept: PUT /chunked 3\r\nabc\r\n0\r\n\r\n"}},
      {"GET whose answer had begun", "GET http://api.example:8080/partial" + end + "\r\n",
       "HTTP/1.1 502 Bad Gateway", {"kept: GET /partial"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu);
      seen.clear();
    }
    // Leaves one open upstream connection idle in the proxy.
    std::string prime = RawExchange(port_, "GET http://api.example:8080/prime" + end + "\r\n");
    ASSERT_EQ(statusLine(prime), "HTTP/1.1 200 OK");
    std::string reply = RawExchange(port_, c.request);
    EXPECT_EQ(statusLine(reply), c.status) << reply;
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, c.seen);
  }
  auto st = proxy_->Close();
  EXPECT_TRUE(st.has_value()) << st.error().Message();
}

// An event stream: the upstream sends the next event only once the client
// has read the last one, so a proxy holding anything back hangs until the
// client's receive time-out.
TEST_F(ProxyRaw, StreamsReachTheClientAsTheyCome) {
  struct Case {
    std::string name, head;
    bool chunked;
  };
  const Case cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"to close", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mu;
    std::condition_variable cv;
    int seen = -1;  // the last event the client has read; 0 is the header
    // True once the client has read event n, false after 10 seconds. The server then stops sending
    // instead of waiting without end.
    auto waitSeen = [&](int n) {
      std::unique_lock lock(mu);
      return cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen >= n; });
    };
    TcpServer up([&](int fd) {
      readRequestTarget(fd);
      testing::SendAll(fd, c.head);
      // Event i waits for i - 1, so event 1 waits for 0, the header: the proxy must pass the
      // header on before there is any body to send with it.
      for (int i = 1; i <= 3 && waitSeen(i - 1); ++i) {
        std::string event = base::Sprintf("data: %d\n\n", i);
        // "data: 1\n\n" is 9 bytes long, so its chunk is "9\r\ndata: 1\n\n\r\n".
        testing::SendAll(fd, c.chunked ? base::Sprintf("%x\r\n%s\r\n", event.size(), event) : event);
      }
      if (waitSeen(3) && c.chunked) testing::SendAll(fd, "0\r\n\r\n");
    });
    Start({"http://api.example:8080"}, {{"api.example:8080", up.Address()}});
    int fd = testing::ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    testing::SendAll(fd, "GET http://api.example:8080/events HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string got;
    char buf[4096];
    for (int i = 0; i <= 3; ++i) {
      std::string want = i == 0 ? "\r\n\r\n" : base::Sprintf("data: %d\n\n", i);
      ssize_t n = 0;
      // What was read earlier is searched first, as one recv may already have brought the text;
      // reading again at once could block.
      while (got.find(want) == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        got.append(buf, static_cast<size_t>(n));
      }
      ASSERT_NE(got.find(want), std::string::npos) << "event " << i << " never came: " << got;
      std::lock_guard lock(mu);
      // Marks event i as read, which lets the server send the next one. Setting it before the text
      // was found would hide a proxy that holds data back.
      seen = i;
      cv.notify_all();
    }
    got += testing::ReadAll(fd);
    ::close(fd);
    // This holds for the to-close case as well: the proxy turns a body without a length into
    // chunks and writes the last chunk when the server closes.
    EXPECT_TRUE(got.ends_with("\r\n0\r\n\r\n")) << got;
    auto st = proxy_->Close();
    EXPECT_TRUE(st.has_value()) << st.error().Message();
  }
}

TEST_F(ProxyRaw, CloseOnceAndRefuseAfterwards) {
  EchoServer up;
  Start({"http://api.example:8080"}, {{"api.example:8080", up.Address()}});
  // A connection held open across the close is closed by it.
  int idle = testing::ConnectLoopback(port_);
  ASSERT_GE(idle, 0);
  testing::SendAll(idle, "GET http://api.example:8080/ HTTP/1.1\r\n\r\n");
  // The whole reply: its header may come in a write of its own.
  std::string reply;
  char buf[4096];
  for (;;) {
    size_t end = reply.find("\r\n\r\n");
    size_t length = reply.find("Content-Length: ");
    // The reply is complete at the header's end, plus 4 for the blank line, plus the stated
    // length. Reading until the connection ends would block here, since it is kept alive.
    if (end != std::string::npos && length != std::string::npos &&
        reply.size() >= end + 4 + std::stoul(reply.substr(length + 16))) {
      break;
    }
    ssize_t n = ::recv(idle, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << reply;
    reply.append(buf, static_cast<size_t>(n));
  }
  auto first = proxy_->Close();
  // The shutdown runs once, and a second call returns the same outcome.
  auto second = proxy_->Close();
  EXPECT_EQ(first.has_value(), second.has_value());
  EXPECT_TRUE(first.has_value());
  // The idle browser connection is ended without further bytes, and the port checked below no
  // longer accepts connections.
  EXPECT_EQ(testing::ReadAll(idle), "");
  ::close(idle);
  EXPECT_LT(testing::ConnectLoopback(port_), 0);
}

// Sets a receive time-out on the other end of the loopback connection fd,
// found among this process's own descriptors (the proxy's end of an
// upstream connection in an in-process proxy).
void setPeerReceiveTimeout(int fd, timeval tv) {
  sockaddr_in self{}, peer{};
  socklen_t len = sizeof self;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
  len = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int other = std::stoi(entry.path().filename().string());
    sockaddr_in a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    // Descriptors that are no sockets fail getsockname, and a listening socket fails getpeername
    // because it has no peer. Both are passed over, as is fd itself.
    if (other == fd || ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
        ::getpeername(other, reinterpret_cast<sockaddr*>(&b), &lb) != 0 || a.sin_family != AF_INET) {
      continue;
    }
    // The two ends of a connection mirror each other: if fd is bound to port 5000 and connected to
    // 6000, the other end is bound to 6000 and connected to 5000.
    if (a.sin_port == peer.sin_port && b.sin_port == self.sin_port) {
      ::setsockopt(other, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ++found;
    }
  }
  // Without exactly one match the time-out was not set on the proxy's end, and the caller's test
  // would not meet the failure it needs.
  EXPECT_EQ(found, 1);
}

TEST_F(ProxyRaw, UpstreamFailureInTunnelOtherThanResetIsReported) {
  TcpServer up([](int fd) {
    // The proxy's next read from this upstream times out: a failure that
    // is not the peer going away.
    setPeerReceiveTimeout(fd, timeval{0, 50'000});
    // The byte proves that the tunnel worked before it failed. The connection is then held open,
    // so the proxy's next read ends by the 50 ms time-out and not by an end of stream.
    testing::SendAll(fd, "x");
    testing::ReadAll(fd);  // until the proxy closes its end
  });
  Start({"https://app.example"}, {{"app.example:443", up.Address()}});
  int fd = testing::ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  testing::SendAll(fd, "CONNECT app.example:443 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(testing::ReadAll(fd), "HTTP/1.1 200 Connection Established\r\n\r\nx");
  ::close(fd);
  auto st = proxy_->Close();
  ASSERT_FALSE(st.has_value());
  // A read that times out gives EAGAIN. The expected text is built from that errno, so the wording
  // of the system's message is not fixed here.
  EXPECT_EQ(st.error().Message(), "copy browser proxy tunnel: read: " + base::ErrnoError(EAGAIN).Message());
}

TEST_F(ProxyRaw, RequestDuringShutdownGets503) {
  EchoServer up;
  Start({"http://api.example:8080"}, {{"api.example:8080", up.Address()}});
  int fd = testing::ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  // A first request on the connection, so it is surely being served when the close begins.
  testing::SendAll(fd, "GET http://other.example/ HTTP/1.1\r\n\r\n");
  std::string first;
  char buf[4096];
  // Ends at the refusal text, since the connection stays open after a 403 and is needed again for
  // the request during the close.
  for (ssize_t n; !first.ends_with(kRefused) && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    first.append(buf, static_cast<size_t>(n));
  }
  ASSERT_EQ(statusLine(first), "HTTP/1.1 403 Forbidden");
  std::string during;
  // The hook runs inside Close, so reading to the end here relies on the proxy closing the
  // connection after its 503. The request names an allowed origin, which shows that the closing
  // state decides and not admission.
  detail::SetClosingHook(*proxy_, [&] {
    testing::SendAll(fd, "GET http://api.example:8080/ HTTP/1.1\r\n\r\n");
    during = testing::ReadAll(fd);
  });
  auto st = proxy_->Close();
  // A request turned away during the shutdown does not count as an error.
  EXPECT_TRUE(st.has_value()) << st.error().Message();
  ::close(fd);
  EXPECT_EQ(statusLine(during), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(bodyOf(during), "Browser proxy closed\n");
  EXPECT_NE(during.find("Connection: close\r\n"), std::string::npos) << during;
  EXPECT_NE(during.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << during;
}

TEST(ProxyContext, EndingTheCreationContextCloses) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto p = NewProxy(ctx, {"http://a.example"}, {});
  ASSERT_TRUE(p.has_value());
  // The port is read before the cancel, so the last check can show that nothing listens there any
  // more.
  int port = PortOf((*p)->URL());
  cancel();
  // Close waits for the shutdown the context started.
  EXPECT_TRUE((*p)->Close().has_value());
  EXPECT_LT(testing::ConnectLoopback(port), 0);
}

}  // namespace
}  // namespace tandrel::browser
