/*
 * Checks FormatDuration and ParseDuration against tables of cases, each pairing an input with the
 * exact text, nanosecond count or error message expected. Each loop labels its failures with the
 * row's own text through SCOPED_TRACE, so a new case needs only a new row. The tests share nothing
 * but the unit constants and can run in any order.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

namespace tandrel::base {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;
constexpr int64_t kMs = 1000'000, kS = 1000'000'000, kMin = 60 * kS, kH = 60 * kMin;

TEST(Duration, Formats) {
  struct Case {
    int64_t ns;
    std::string_view want;
  };
  // The fraction loses its trailing zeros but keeps the inner ones: 62 s plus 3 ms gives 1m2.003s,
  // while 2200 µs gives 2.2ms.
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1100, "1.1\u00b5s"},
      {2200 * 1000, "2.2ms"},
      {250 * kMs, "250ms"},
      {10 * kS, "10s"},
      {4512 * kMs, "4.512s"},
      {90 * kS, "1m30s"},
      {62 * kS + 3 * kMs, "1m2.003s"},
      {kH, "1h0m0s"},
      {-5 * kS, "-5s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.want);
  }
}

TEST(Duration, FormatsAsMessagesNameThem) {
  struct Case {
    nanoseconds d;
    std::string_view want;
  };
  const Case cases[] = {
      {0s, "0s"},       {20s, "20s"},        {65s, "1m5s"},         {3600s, "1h0m0s"},
      {500ms, "500ms"}, {1500ms, "1.5s"},    {1500us, "1.5ms"},     {7ns, "7ns"},
      {2us, "2\u00b5s"}, {-20s, "-20s"},     {3723500ms, "1h2m3.5s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(c.d), c.want);
  }
}

TEST(Duration, Parses) {
  struct Case {
    std::string_view text;
    int64_t want;  // ignored when err is set
    std::string_view err;
  };
  // The last row is about overflow: 3000000 hours are 1.08e19 ns, more than the 9.22e18 an int64_t
  // can hold, so it has to fail rather than wrap.
  const Case cases[] = {
      {"0", 0, ""},
      {"10s", 10 * kS, ""},
      {"1m30s", 90 * kS, ""},
      {"1.5h", 90 * kMin, ""},
      {"-1.5h", -90 * kMin, ""},
      {"+300ms", 300 * kMs, ""},
      {".5s", 500 * kMs, ""},
      {"1.s", kS, ""},
      {"2h45m", 2 * kH + 45 * kMin, ""},
      {"100us", 100'000, ""},
      {"100\u00b5s", 100'000, ""},
      {"", 0, "time: invalid duration \"\""},
      {"1", 0, "time: missing unit in duration \"1\""},
      {"1x", 0, "time: unknown unit \"x\" in duration \"1x\""},
      {".s", 0, "time: invalid duration \".s\""},
      {"s", 0, "time: invalid duration \"s\""},
      {"3000000h", 0, "time: invalid duration \"3000000h\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = ParseDuration(c.text);
    if (!c.err.empty()) {
      // ASSERT rather than EXPECT: it leaves the test here, so error() is not called on a result
      // that holds a value.
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    EXPECT_EQ(d->count(), c.want);
  }
}

}  // namespace
}  // namespace tandrel::base
