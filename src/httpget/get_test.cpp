// The GET client against a loopback HTTPS server with a test CA.
#include "httpget/get.h"

#include <gtest/gtest.h>

#include "httpget/testing/tls_server.h"

namespace tandrel::httpget {
namespace {

// Runs Get against a real TLS server on loopback, so redirects, the callbacks, certificate checks
// and the context's deadline are tested through libcurl itself. Each test builds its own server
// and trusts it through the CA file the server offers.
TEST(Get, RedirectsStatusAndBody) {
  testing::TLSServer srv([](httplib::Server& s) {
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    s.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  });
  // Sets CAFile alone; the header wait and user agent keep their defaults.
  Client client{srv.CAFile()};
  std::string body;
  std::vector<std::string> hops;
  Request req{.URL = srv.URL("/hop"),
              .Redirect = [&](const weburl::URL&, const weburl::URL& next, int before) {
                hops.push_back(next.String() + "#" + std::to_string(before));
                return base::Ok();
              },
              .Body = [&](std::string_view chunk) {
                body += chunk;
                return base::Ok();
              }};
  auto resp = Get(base::Background(), client, req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->Status, 200);
  EXPECT_EQ(resp->StatusText, "200 OK");
  EXPECT_EQ(resp->ContentLength, 5);
  EXPECT_EQ(body, "hello");
  // One redirect was asked about, with no earlier ones, hence "#0".
  EXPECT_EQ(hops, (std::vector<std::string>{srv.URL("/ok") + "#0"}));

  // A 404 is a successful exchange here: the result holds a response, not an error. The request
  // also shows that all three callbacks may be left unset.
  auto missing = Get(base::Background(), client, Request{.URL = srv.URL("/missing")});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->StatusText, "404 Not Found");

  req.Redirect = [](const weburl::URL&, const weburl::URL&, int) { return base::Fail(base::Error("no")); };
  auto refused = Get(base::Background(), client, req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "no");
}

TEST(Get, VerifiesTLSAndCancels) {
  // Declared before the server, so it outlives the handler that reads it.
  std::atomic<bool> release = false;
  testing::TLSServer srv([&](httplib::Server& s) {
    s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content("late", "text/plain");
    });
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  });
  // Without the test CA the server's certificate isn't trusted.
  auto untrusted = Get(base::Background(), Client{}, Request{.URL = srv.URL("/ok")});
  EXPECT_FALSE(untrusted);

  // Far below the default 30-second header wait, so the context's deadline is what ends the
  // request.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(200));
  auto slow = Get(ctx, Client{srv.CAFile()}, Request{.URL = srv.URL("/slow")});
  // Comes before the assertion, which returns from the test when it fails. The handler would
  // otherwise loop on and the server's destructor would wait for it without end.
  release = true;
  cancel();
  ASSERT_FALSE(slow);
  EXPECT_TRUE(base::Is(slow.error(), base::ErrDeadlineExceeded)) << slow.error().Message();
}

}  // namespace
}  // namespace tandrel::httpget
