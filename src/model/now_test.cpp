/*
 * Checks FormatTimestamp against fixed instants, and Now only for its length and final Z, since
 * its value changes from run to run.
 */
#include "model/now.h"

#include <gtest/gtest.h>

namespace tandrel::model {
namespace {

TEST(Now, FixedWidthUtcWithNineDigits) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point t;
    std::string_view want;
  };
  // For -1 ns the division leaves second 0 and fraction -1, which the borrow turns into second -1
  // and 999999999.
  const Case cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000000000Z"},
      {system_clock::time_point{nanoseconds(1'700'000'000'000'000'123)},
       "2023-11-14T22:13:20.000000123Z"},
      {system_clock::time_point{nanoseconds(-1)}, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatTimestamp(c.t), c.want);
  }
  std::string now = Now();
  EXPECT_EQ(now.size(), 30u);
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace tandrel::model
