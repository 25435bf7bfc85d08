// The registry feed: records and their checks, platform builds and the cached copy.
#include "agentcatalog/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "httpget/testing/tls_server.h"
#include "paths/testing/env_var.h"

namespace tandrel::agentcatalog {
namespace {

// Takes the feed from JSON text to records, checks and platform builds, then tests the cached file
// and the download that replaces it. The cache variable points into a temporary directory, so
// CachePath leads there in both of the later tests. The download test runs against a local TLS
// server: it first stores a good copy, then lets one request after another fail and compares the
// copy byte for byte each time.
std::string feedOf(int n, const std::string& extra = "") {
  std::string s = R"({"agents":[)";
  for (int i = 0; i < n; ++i) {
    s += base::Sprintf(R"(%s{"id":"a%d","version":"%d","distribution":{"npx":{"package":"p%d"}}})",
                       i ? "," : "", i, i, i);
  }
  // The extra text goes in as written, so it has to bring its own leading comma.
  return s + extra + "]}";
}

TEST(Feed, ParsesAtMost500AndFirstIDWins) {
  auto records = parseFeed(feedOf(600));
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(records->size(), 500u);
  // IDs count from a0, so the 500th record is a499 and the last 100 are gone.
  EXPECT_EQ(records->back().ID, "a499");

  builder b;
  // The extra record repeats a0 with another version; the generated one comes first and has
  // version "0".
  auto table = parseRegistry(feedOf(2, R"(,{"id":"a0","version":"later"})"), b);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("a0").Version, "0");
  EXPECT_TRUE(b.catalog.Refused.empty());

  EXPECT_FALSE(parseRegistry("", b));
  // Still the same builder, so this shows that empty bytes added no refusal.
  EXPECT_TRUE(b.catalog.Refused.empty());
  for (std::string bad : {R"([1,2])", R"({"agents":{}})", "{"}) {
    SCOPED_TRACE(bad);
    // A fresh builder for each text, so the single refusal belongs to this case alone.
    builder c;
    EXPECT_FALSE(parseRegistry(bad, c));
    ASSERT_EQ(c.catalog.Refused.size(), 1u);
    EXPECT_EQ(c.catalog.Refused[0].Name, "ACP registry");
    EXPECT_TRUE(c.catalog.Refused[0].Reason.starts_with("can't be read: ")) << c.catalog.Refused[0].Reason;
  }
}

TEST(Feed, RecordChecks) {
  struct Case {
    std::string_view name;
    std::string json;
    std::string want;
  };
  // An empty want means that the record passes. Sizes sit one over their limit: 65 arguments
  // against 64, and a name of 1025 bytes against 1024.
  const std::vector<Case> cases = {
      {"npx", R"({"id":"a","distribution":{"npx":{"package":"@a/b"}}})", ""},
      {"binary only", R"({"id":"a","distribution":{"binary":{"x":{}}}})", ""},
      {"empty binary", R"({"id":"a","distribution":{"binary":{}}})", "it says no way to start it"},
      {"nothing", R"({"id":"a"})", "it says no way to start it"},
      {"dash package", R"({"id":"a","distribution":{"uvx":{"package":"-r"}}})",
       "its package \"-r\" isn't a package"},
      {"65 args", R"({"id":"a","distribution":{"npx":{"package":"p","args":[)" +
                      [] {
                        // Joins 65 quoted values with commas, none before the first.
                        std::string s;
                        for (int i = 0; i < 65; ++i) s += (i ? ",\"a\"" : "\"a\"");
                        return s;
                      }() + "]}}}",
       "it has more than 64 arguments"},
      {"bad env", R"({"id":"a","distribution":{"npx":{"package":"p","env":{"A-B":"x"}}}})",
       "environment name \"A-B\" isn't a plain identifier"},
      {"long name", R"({"id":"a","name":")" + std::string(1025, 'n') + R"(","distribution":{"npx":{"package":"p"}}})",
       "a value is longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = base::ParseJson<registryAgent>(c.json);
    // Each record has to parse, so that a refusal comes from check and not from the JSON codec.
    ASSERT_TRUE(r) << r.error().Message();
    auto st = check(*r);
    EXPECT_EQ(st ? "" : st.error().Message(), c.want);
  }
}

TEST(Feed, PlatformBuild) {
  auto dist = [](std::string binary) {
    return base::ParseJson<distribution>(R"({"binary":)" + binary + "}").value();
  };
  auto found = build(dist(R"({"linux-x86_64":{"archive":"https://h/a.zip","cmd":"./a","sha256":"ab"}})"),
                     kPlatformKey);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Archive, "https://h/a.zip");
  EXPECT_EQ(found->SHA256, "ab");
  // Without a command the entry can't be started, so it counts as no build.
  EXPECT_FALSE(build(dist(R"({"linux-x86_64":{"archive":"https://h/a.zip"}})"), kPlatformKey));
  EXPECT_FALSE(build(dist(R"({"darwin-aarch64":{"archive":"https://h/a.zip","cmd":"a"}})"), kPlatformKey));
  EXPECT_FALSE(build(dist(R"({"linux-x86_64":{"archive":"https://h/a.zip","cmd":"a"}})"), ""));
  // The binary table is kept raw, so a list gets through the parsing of the distribution and is
  // turned down only by build.
  EXPECT_FALSE(build(dist(R"([1])"), kPlatformKey));
  EXPECT_FALSE(hasBinary(dist("{}")));
  // A default distribution holds no text at all, a separate case from the empty object above.
  EXPECT_FALSE(hasBinary(distribution{}));
}

TEST(Feed, CachedCopy) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp.Path());
  EXPECT_TRUE(FeedStale());
  EXPECT_EQ(ReadFeed(), "");
  // The unnamed stream closes at the end of this statement, so the next line reads the finished
  // file.
  std::ofstream(CachePath()) << "{}";
  EXPECT_EQ(ReadFeed(), "{}");
  auto age = [&](int hours) {
    struct timeval tv[2];
    ::gettimeofday(&tv[0], nullptr);
    tv[0].tv_sec -= hours * 3600;
    // utimes takes the access time and then the modification time; FeedStale looks at the second.
    tv[1] = tv[0];
    ASSERT_EQ(::utimes(CachePath().c_str(), tv), 0);
  };
  // 23 and 25 hours stand an hour to either side of the limit, so a slow run can't tip the result.
  age(23);
  EXPECT_FALSE(FeedStale());
  age(25);
  EXPECT_TRUE(FeedStale());

  // Over the cap or not a regular file: no copy at all.
  std::ofstream(tmp / "big") << std::string(kMaxFeedBytes + 1, ' ');
  EXPECT_EQ(readCapped(tmp / "big"), "");
  std::ofstream(tmp / "exact") << std::string(kMaxFeedBytes, ' ');
  EXPECT_EQ(readCapped(tmp / "exact").size(), static_cast<size_t>(kMaxFeedBytes));
  // A directory isn't a regular file and reads as empty.
  EXPECT_EQ(readCapped(tmp.Path()), "");
  EXPECT_EQ(readCapped(""), "");
}

// Reads without a cap and apart from readCapped, so the comparisons don't lean on the code under
// test.
std::string readText(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Feed, Fetch) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp.Path());
  // The handler captures this by reference, so a new value changes what the running server sends.
  std::string feed_body;
  // Known only once the server is up; the handlers read it when a request arrives, after it has
  // been set.
  int port = 0;
  httpget::testing::TLSServer srv([&](httplib::Server& s) {
    s.Get("/feed", [&](const httplib::Request&, httplib::Response& res) { res.set_content(feed_body, "application/json"); });
    // /hop/n takes n + 1 redirects to reach the feed: /hop/1 goes to /hop/0 and then /feed, which
    // makes two.
    s.Get(R"(/hop/(\d))", [&](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      res.set_redirect(n == 0 ? "/feed" : "/hop/" + std::to_string(n - 1));
    });
    s.Get("/other", [&](const httplib::Request&, httplib::Response& res) {
      // The same server under another name, so only the host differs from the first address.
      res.set_redirect("https://localhost:" + std::to_string(port) + "/feed");
    });
    s.Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/feed");
    });
    s.Get("/list", [](const httplib::Request&, httplib::Response& res) { res.set_content("[1]", "application/json"); });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  });
  port = srv.Port();
  const httpget::Client client{srv.CAFile()};
  // Gives the error message, or an empty string for success.
  auto run = [&](const std::string& address) {
    auto st = fetch(base::Background(), client, address, std::chrono::seconds(30));
    return st ? std::string() : st.error().Message();
  };

  // Exactly the cap is stored byte for byte, with mode 0600.
  feed_body = R"({"agents":[]})" + std::string(kMaxFeedBytes - 13, ' ');
  ASSERT_EQ(feed_body.size(), static_cast<size_t>(kMaxFeedBytes));
  // Two redirects are still allowed, so this also covers the longest chain that passes.
  EXPECT_EQ(run(srv.URL("/hop/1")), "");
  EXPECT_EQ(readText(CachePath()), feed_body);
  struct stat st {};
  ASSERT_EQ(::stat(CachePath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string good = feed_body;

  // One more space puts the feed over the cap for the first case; the other cases fail before any
  // feed is read.
  feed_body += " ";
  struct Case {
    std::string_view name;
    std::string address, want;
  };
  const std::string port_text = std::to_string(port);
  const Case cases[] = {
      {"one byte over", srv.URL("/feed"), "fetch registry: the feed is over 4 MB"},
      {"third redirect", srv.URL("/hop/2"), "fetch registry: too many redirects"},
      {"another host", srv.URL("/other"), "fetch registry: redirected to localhost:" + port_text},
      {"to http", srv.URL("/plain"), "fetch registry: it was sent to an address that isn't HTTPS"},
      {"plain address", "http://127.0.0.1:" + port_text + "/feed", "fetch registry: the feed isn't an HTTPS address"},
      {"not found", srv.URL("/gone"), "fetch registry: 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.address), c.want);
    // Checked after each failure, so the case that damaged the copy is the one named.
    EXPECT_EQ(readText(CachePath()), good);
  }
  const std::string list = run(srv.URL("/list"));
  // The rest of the message comes from the form check, so only the prefix is compared. The body is
  // valid JSON, but a list.
  EXPECT_TRUE(list.starts_with("fetch registry: not a registry: ")) << list;
  EXPECT_EQ(readText(CachePath()), good);
}

}  // namespace
}  // namespace tandrel::agentcatalog
