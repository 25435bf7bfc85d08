// Job keys, run tokens and the seen-set of record digests.
#include "corejob/keys.h"
#include "corejob/seen_set.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace tandrel::corejob {
namespace {

TEST(Keys, JobKeyIsUtcToTheMillisecondWithRandomDigits) {
  using namespace std::chrono;
  const sys_time<milliseconds> when = sys_days{2026y / 12 / 27} + 7h + 5min + 9s + 42ms;
  const std::string a = jobKeyAt(when);
  EXPECT_TRUE(RE2::FullMatch(a, R"(20261227T070509\.042-[0-9a-f]{8})")) << a;
  EXPECT_NE(a, jobKeyAt(when));
  EXPECT_TRUE(RE2::FullMatch(jobKey(), R"(\d{8}T\d{6}\.\d{3}-[0-9a-f]{8})"));
}

TEST(Keys, RunTokenIs24HexDigits) {
  const std::string t = newRunToken();
  EXPECT_TRUE(RE2::FullMatch(t, "[0-9a-f]{24}")) << t;
  EXPECT_NE(t, newRunToken());
}

}  // namespace
}  // namespace tandrel::corejob

namespace tandrel::corejob {
namespace {

TEST(SeenSet, DigestsAreTheFirstHalfOfSha256AndAreSeenOnce) {
  const Digest16 abc = digestOf("abc");
  const Digest16 want = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                         0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23};
  EXPECT_EQ(abc, want);
  SeenSet seen;
  EXPECT_TRUE(seen.insert(abc));
  EXPECT_FALSE(seen.insert(abc));
  EXPECT_TRUE(seen.insert(Digest16{}));
  EXPECT_FALSE(seen.insert(Digest16{}));
  for (int i = 0; i < 10000; ++i) EXPECT_TRUE(seen.insert(digestOf(std::to_string(i))));
  EXPECT_TRUE(seen.contains(digestOf("9999")));
  EXPECT_EQ(seen.size(), 10002u);
}

}  // namespace
}  // namespace tandrel::corejob
