// The registry feed: records and their checks, platform builds and the cached copy.
#include "agentcatalog/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::agentcatalog {
namespace {

std::string feedOf(int n, const std::string& extra = "") {
  std::string s = R"({"agents":[)";
  for (int i = 0; i < n; ++i) {
    s += base::Sprintf(R"(%s{"id":"a%d","version":"%d","distribution":{"npx":{"package":"p%d"}}})",
                       i ? "," : "", i, i, i);
  }
  return s + extra + "]}";
}

TEST(Feed, ParsesAtMost500AndFirstIDWins) {
  auto records = parseFeed(feedOf(600));
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(records->size(), 500u);
  EXPECT_EQ(records->back().ID, "a499");

  builder b;
  auto table = parseRegistry(feedOf(2, R"(,{"id":"a0","version":"later"})"), b);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("a0").Version, "0");
  EXPECT_TRUE(b.catalog.Refused.empty());

  EXPECT_FALSE(parseRegistry("", b));
  EXPECT_TRUE(b.catalog.Refused.empty());
  for (std::string bad : {R"([1,2])", R"({"agents":{}})", "{"}) {
    SCOPED_TRACE(bad);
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
  const std::vector<Case> cases = {
      {"npx", R"({"id":"a","distribution":{"npx":{"package":"@a/b"}}})", ""},
      {"binary only", R"({"id":"a","distribution":{"binary":{"x":{}}}})", ""},
      {"empty binary", R"({"id":"a","distribution":{"binary":{}}})", "it says no way to start it"},
      {"nothing", R"({"id":"a"})", "it says no way to start it"},
      {"dash package", R"({"id":"a","distribution":{"uvx":{"package":"-r"}}})",
       "its package \"-r\" isn't a package"},
      {"65 args", R"({"id":"a","distribution":{"npx":{"package":"p","args":[)" +
                      [] {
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
  EXPECT_FALSE(build(dist(R"({"linux-x86_64":{"archive":"https://h/a.zip"}})"), kPlatformKey));
  EXPECT_FALSE(build(dist(R"({"darwin-aarch64":{"archive":"https://h/a.zip","cmd":"a"}})"), kPlatformKey));
  EXPECT_FALSE(build(dist(R"({"linux-x86_64":{"archive":"https://h/a.zip","cmd":"a"}})"), ""));
  EXPECT_FALSE(build(dist(R"([1])"), kPlatformKey));
  EXPECT_FALSE(hasBinary(dist("{}")));
  EXPECT_FALSE(hasBinary(distribution{}));
}

TEST(Feed, CachedCopy) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp.Path());
  EXPECT_TRUE(FeedStale());
  EXPECT_EQ(ReadFeed(), "");
  std::ofstream(CachePath()) << "{}";
  EXPECT_EQ(ReadFeed(), "{}");
  auto age = [&](int hours) {
    struct timeval tv[2];
    ::gettimeofday(&tv[0], nullptr);
    tv[0].tv_sec -= hours * 3600;
    tv[1] = tv[0];
    ASSERT_EQ(::utimes(CachePath().c_str(), tv), 0);
  };
  age(23);
  EXPECT_FALSE(FeedStale());
  age(25);
  EXPECT_TRUE(FeedStale());

  // Over the cap or not a regular file: no copy at all.
  std::ofstream(tmp / "big") << std::string(kMaxFeedBytes + 1, ' ');
  EXPECT_EQ(readCapped(tmp / "big"), "");
  std::ofstream(tmp / "exact") << std::string(kMaxFeedBytes, ' ');
  EXPECT_EQ(readCapped(tmp / "exact").size(), static_cast<size_t>(kMaxFeedBytes));
  EXPECT_EQ(readCapped(tmp.Path()), "");
  EXPECT_EQ(readCapped(""), "");
}

}  // namespace
}  // namespace tandrel::agentcatalog
