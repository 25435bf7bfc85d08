// The in-place copy and comparison of short texts agree with memcpy and ==
// at every length their branches split on.
#include "base/same_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::base {
namespace {

TEST(SameTextTest, CopiesAndComparesEveryLengthAsThePlainWayDoes) {
  for (size_t n = 0; n <= 48; ++n) {
    SCOPED_TRACE(n);
    std::string text;
    for (size_t i = 0; i < n; ++i) text += char('a' + i % 26);
    // Copied between guard bytes, which must stay untouched.
    std::string room(n + 2, '#');
    char* end = PutText(room.data() + 1, text);
    EXPECT_EQ(end, room.data() + 1 + n);
    EXPECT_EQ(room, "#" + text + "#");
    EXPECT_TRUE(SameText(text, std::string(text)));
    EXPECT_FALSE(SameText(text, text + "x"));
    // A difference at any one place is seen.
    for (size_t i = 0; i < n; ++i) {
      std::string other = text;
      other[i] = '!';
      EXPECT_FALSE(SameText(text, other)) << "differs at " << i;
    }
  }
}

}  // namespace
}  // namespace tandrel::base
