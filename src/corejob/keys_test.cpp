// Job keys and run tokens.
#include "corejob/keys.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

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
