// The ASCII trim takes C's six white-space bytes off the ends and nothing else.
#include "text/ascii.h"

#include <gtest/gtest.h>

namespace tandrel::text {
namespace {

TEST(TrimASCIISpace, TakesOnlyTheSixASCIISpacesOffBothEnds) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" \t a b \r\n", "a b"},
      {"\u00a0x\u2028", "\u00a0x\u2028"},  // Unicode's white space stays
      {" \u3000x ", "\u3000x"},
      {"\x1cx\x1c", "\x1cx\x1c"},
      {" \xff ", "\xff"},
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimASCIISpace(c.in), c.want);
  }
}

}  // namespace
}  // namespace tandrel::text
