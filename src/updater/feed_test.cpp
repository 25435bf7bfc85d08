// The feed's rules as tables, and fetches from a loopback HTTPS server whose
// certificate a test CA signed.
#include "updater/feed.h"

#include <gtest/gtest.h>

#include "updater/http.h"
#include "updater/testing/fixture.h"

namespace tandrel::updater {
namespace {

// An empty string stands for success, so one table column can hold both the inputs that must pass
// and the exact message of those that must fail.
std::string errorOf(const base::Status& st) { return st ? "" : st.error().Message(); }
template <class T>
std::string errorOf(const base::Result<T>& r) {
  return r ? "" : r.error().Message();
}

TEST(ValidVersion, Table) {
  // The limit of 64 characters leaves out a leading v: 64 digits pass with or without it, while
  // "1" and 64 zeros make 65 and fail.
  const std::pair<std::string, bool> cases[] = {
      {"v1.2.3", true}, {"1.2.3-rc.1+build.5", true}, {"", false}, {"v", false}, {"x1.0", false},
      {"1.0 beta", false}, {"1_0", false}, {"1" + std::string(64, '0'), false}, {std::string(64, '1'), true},
      {"v" + std::string(64, '1'), true},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(ValidVersion(v), want) << v;
}

TEST(CompareVersions, Table) {
  // Number fields compare as numbers, so 1.10 beats 1.9 and rc.10 beats rc.2. A further field
  // makes a version newer (1.2.0 over 1.2, rc.1 over rc), a release beats its own pre-release, and
  // within a pre-release a word beats a number.
  const std::pair<std::string, std::string> newer[] = {
      {"1.2.0", "1.2"}, {"1.10", "1.9"}, {"0.10.0", "0.9.1"}, {"1.0.0", "1.0.0-rc.1"},
      {"1.0.0-rc.10", "1.0.0-rc.2"}, {"1.0.0-beta", "1.0.0-alpha"}, {"1.0.0-alpha.beta", "1.0.0-alpha.1"},
      {"1.0.0-rc.1", "1.0.0-rc"},
  };
  // Both directions are checked, since a comparison could be right one way round and wrong the
  // other.
  for (const auto& [a, b] : newer) {
    EXPECT_EQ(CompareVersions(a, b), 1) << a << " vs " << b;
    EXPECT_EQ(CompareVersions(b, a), -1) << b << " vs " << a;
  }
  // A leading v, build text after the + and leading zeros in a field make no difference.
  const std::pair<std::string, std::string> equal[] = {
      {"v1.2.3", "1.2.3"}, {"1.2.3+build5", "1.2.3"}, {"1.01", "1.1"}};
  for (const auto& [a, b] : equal) EXPECT_EQ(CompareVersions(a, b), 0) << a << " vs " << b;
}

TEST(ValidateURL, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.com/updates/x.json", ""},
      {"http://localhost:8080/x", ""},
      {"http://127.0.0.1/x", ""},
      {"http://127.9.9.9/x", ""},
      {"http://[::1]:9/x", ""},
      {"http://example.com/x", "refusing non-HTTPS update URL \"http://example.com/x\""},
      {"http://localhost.example.com/x", "refusing non-HTTPS update URL \"http://localhost.example.com/x\""},
      {"ftp://example.com/x", "refusing non-HTTPS update URL \"ftp://example.com/x\""},
      {"https:///x", "invalid update URL"},
      {"https://exa\tmple.com/", "invalid update URL"},
      {"", "invalid update URL"},
  };
  for (const auto& [u, want] : cases) EXPECT_EQ(errorOf(ValidateURL(u)), want) << u;
}

TEST(ParseManifest, Checks) {
  // The installer's size is tried on both sides of each bound: 1 and 1073741824 (kInstallerLimit)
  // pass, 0 and 1073741825 fail. A signature of spaces counts as none, a key in capitals still
  // matches, and text after the first JSON value is ignored.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":"1.2.3","notes":" hi\u200b "})", ""},
      {R"({"version":"1.2.3"} trailing text)", ""},
      {R"({"VERSION":"1.2.3"})", ""},
      {R"({"version":"1.2 3"})", "update manifest has invalid version \"1.2 3\""},
      {R"({"version":"1.2.3","url":"http://example.com/a"})",
       "update manifest url: refusing non-HTTPS update URL \"http://example.com/a\""},
      {R"({"version":"1","installer":{"url":"http://example.com/a","size":1,"signature":"x"}})",
       "update manifest installer url: refusing non-HTTPS update URL \"http://example.com/a\""},
      {R"({"version":"1","installer":{"url":"https://e.com/a","size":0,"signature":"x"}})",
       "update manifest installer has invalid size 0"},
      {R"({"version":"1","installer":{"url":"https://e.com/a","size":1073741825,"signature":"x"}})",
       "update manifest installer has invalid size 1073741825"},
      {R"({"version":"1","installer":{"url":"https://e.com/a","size":1,"signature":"x"}})", ""},
      {R"({"version":"1","installer":{"url":"https://e.com/a","size":1073741824,"signature":"x"}})", ""},
      {R"({"version":"1","installer":{"url":"https://e.com/a","size":5,"signature":"   "}})",
       "update manifest installer is unsigned"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(errorOf(ParseManifest(text)), want) << text;
  EXPECT_EQ(ParseManifest(R"({"version":"1.2.3","notes":" hi\u200b "})")->Notes, "hi");
  // Just the start is compared, as the rest is the JSON decoder's own wording.
  EXPECT_TRUE(errorOf(ParseManifest("<html></html>")).starts_with("parsing update manifest: ")) << "html";
  EXPECT_TRUE(errorOf(ParseManifest(R"({"version":"1.2)")).starts_with("parsing update manifest: "));
}

TEST(SanitizeNotes, DropsInvisibleCharacters) {
  // The tab becomes a space, and both \r\n and a lone \r become \n; the invisible characters go
  // without leaving a gap.
  EXPECT_EQ(SanitizeNotes("a\u200bb\u202ec\uFE0Fd\U000E0100e\tf\r\ng\rh"), "abcde f\ng\nh");
  // The byte 0xff is not valid UTF-8 and is dropped, which leaves the two spaces around it side by
  // side.
  EXPECT_EQ(SanitizeNotes("  \n x \xff y \n "), "x  y");
  // Over 64 KiB: cut on a character boundary, never inside "é".
  std::string long_text = std::string(65535, 'a') + "\u00e9";
  // The last character takes two bytes, so the text has 65537; a cut at 65536 would keep half of
  // it, and the whole character goes instead.
  EXPECT_EQ(SanitizeNotes(long_text), std::string(65535, 'a'));
  EXPECT_EQ(SanitizeNotes(std::string(70000, 'b')).size(), 65536u);
}

TEST(ParseNotes, Lines) {
  // Seven lines give five entries: the blank one gives none, and the last two, "#" and "**", give
  // a single empty text line between them.
  auto lines = ParseNotes("## What's **new**\r\n- Faster `sync`\r\n* the **map**\r\n\r\nplain __words__ here\r\n#\r\n**");
  const std::vector<NoteLine> want = {
      {NoteHeading, "What's new"}, {NoteBullet, "Faster sync"}, {NoteBullet, "the map"},
      {NoteText, "plain words here"}, {NoteText, ""},
  };
  EXPECT_EQ(lines, want);
  EXPECT_EQ(ParseNotes("\u2022 dot"), (std::vector<NoteLine>{{NoteBullet, "dot"}}));
  EXPECT_TRUE(ParseNotes(" \u200b ").empty());
}

TEST(Time, RoundTrips) {
  // No time and the zero time's text stand for each other, in both directions.
  EXPECT_EQ(FormatTime(std::nullopt), "0001-01-01T00:00:00Z");
  EXPECT_EQ(ParseTime("0001-01-01T00:00:00Z"), std::nullopt);
  // The offset is taken off to reach UTC, 12:00 at +01:00 being 11:00, and .250 loses its last
  // zero.
  auto t = ParseTime("2025-03-01T12:00:00.250+01:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatTime(t), "2025-03-01T11:00:00.25Z");
  EXPECT_EQ(ParseTime("2025-03-01"), std::nullopt);
  EXPECT_EQ(ParseTime("March 1"), std::nullopt);
}

class FetchTest : public ::testing::Test {
 protected:
  FetchTest() : keys(dir), https(keys.Cert().c_str(), keys.Key().c_str()) {
    client.CAFile = keys.CA();
    https.server.Get("/feed.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"2.0.0","notes":"# New"})", "application/json");
    });
    // /hop/n takes n + 1 redirects to reach the feed: /hop/3 goes through 2, 1 and 0 and then to
    // /feed.json, which makes four.
    https.server.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n == 0 ? "/feed.json" : "/hop/" + std::to_string(n - 1));
    });
    // The plain server's URL is asked for when a request comes in, because that server is started
    // only at the end of this constructor.
    https.server.Get("/down", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(http.URL("http", "/feed.json"));
    });
    https.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    https.server.Get("/size/exact", [](const httplib::Request&, httplib::Response& res) {
      std::string body = R"({"version":"1.0.0"})";
      // The JSON is 19 bytes, so 1048557 spaces bring the body to exactly kManifestLimit; the
      // route below adds one more.
      body.append(kManifestLimit - body.size(), ' ');
      res.set_content(body, "application/json");
    });
    https.server.Get("/size/over", [](const httplib::Request&, httplib::Response& res) {
      std::string body = R"({"version":"1.0.0"})";
      body.append(kManifestLimit + 1 - body.size(), ' ');
      res.set_content(body, "application/json");
    });
    https.server.Get("/html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>hello</html>", "text/html");
    });
    https.Start();
    // A version other than the HTTPS feed's shows which of the two servers answered.
    http.server.Get("/feed.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"3.0.0"})", "application/json");
    });
    http.Start();
  }

  // Members are built in this order: keys needs dir, and https needs the certificate and key files
  // that keys names.
  base::testing::TempDir dir;
  testing::Keys keys;
  testing::HTTPS https;
  testing::HTTP http;
  Client client;
};

TEST_F(FetchTest, ReadsTheFeedAndRefusesWhatTheRulesForbid) {
  auto m = FetchManifest(base::Background(), &client, https.URL("https", "/feed.json"));
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->Version, "2.0.0");
  EXPECT_EQ(m->Notes, "# New");

  EXPECT_EQ(errorOf(FetchManifest(base::Background(), &client, https.URL("https", "/missing"))),
            "checking for updates: server returned 404 Not Found");
  EXPECT_TRUE(FetchManifest(base::Background(), &client, https.URL("https", "/size/exact")));
  EXPECT_EQ(errorOf(FetchManifest(base::Background(), &client, https.URL("https", "/size/over"))),
            "update manifest exceeds size limit");
  EXPECT_TRUE(errorOf(FetchManifest(base::Background(), &client, https.URL("https", "/html")))
                  .starts_with("parsing update manifest: "));
  // Plain http to this machine is allowed; the system's store does not know the test CA.
  EXPECT_EQ(FetchManifest(base::Background(), &client, http.URL("http", "/feed.json"))->Version, "3.0.0");
  // Without a client the system's certificates apply, so the connection itself fails; the text
  // after the prefix is left open.
  EXPECT_TRUE(errorOf(FetchManifest(base::Background(), nullptr, https.URL("https", "/feed.json")))
                  .starts_with("checking for updates: "));
}

TEST_F(FetchTest, FollowsFourRedirectsOverHTTPSOnly) {
  // Four redirects and the first request make five, the whole of kMaxRequests; /hop/4 would need a
  // sixth.
  auto four = FetchManifest(base::Background(), &client, https.URL("https", "/hop/3"));
  ASSERT_TRUE(four) << four.error().Message();
  EXPECT_EQ(four->Version, "2.0.0");
  EXPECT_EQ(errorOf(FetchManifest(base::Background(), &client, https.URL("https", "/hop/4"))),
            "checking for updates: too many update redirects");
  EXPECT_EQ(errorOf(FetchManifest(base::Background(), &client, https.URL("https", "/loop"))),
            "checking for updates: too many update redirects");
  // The target is on this machine, so ValidateURL would accept it; the downgrade rule is what
  // refuses it.
  EXPECT_EQ(errorOf(FetchManifest(base::Background(), &client, https.URL("https", "/down"))),
            "checking for updates: refusing redirect downgrade from HTTPS to http");
}

TEST(Fetch, WaitsForHeadersOnlySoLongAndEndsWithItsContext) {
  // A server that accepts and never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, which getsockname then reads back for the
  // URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes connections for a listening socket even though accept is never called, so
  // the client connects and then waits for headers.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/feed.json";
  Client quick;
  quick.HeaderWait = std::chrono::milliseconds(200);
  EXPECT_EQ(errorOf(FetchManifest(base::Background(), &quick, url)),
            "checking for updates: timeout awaiting response headers");
  // The default client waits 30 s for headers, so the cancel after 100 ms is what ends this fetch.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  EXPECT_EQ(errorOf(FetchManifest(ctx, nullptr, url)), "checking for updates: context canceled");
  canceller.join();
  ::close(fd);
  // There is no "checking for updates: " in front here: the message is the URL check's own.
  EXPECT_EQ(errorOf(FetchManifest(base::Background(), nullptr, "http://example.com/feed.json")),
            "refusing non-HTTPS update URL \"http://example.com/feed.json\"");
}

}  // namespace
}  // namespace tandrel::updater
