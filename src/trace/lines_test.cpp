/*
 * Checks both directions of the lines text: what ParseLines accepts, the exact wording of its
 * errors, and what FormatLines writes. The error texts are compared whole, so they pin both the
 * outer message and the number parser's inner one.
 */
#include "trace/lines.h"

#include <gtest/gtest.h>

namespace tandrel::trace {
namespace {

TEST(ParseLines, Items) {
  struct Case {
    std::string_view text;
    std::vector<model::LineHit> want;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\u3000", {}},
      {"12F, 13P ,14,, ", {{12, "F"}, {13, "P"}, {14, "?"}}},
      {"7,7F,+3", {{7, "?"}, {7, "F"}, {3, "?"}}},
      {"\u00a05P\u2003", {{5, "P"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseLines(c.text);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseLines, Faults) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Of "3,-2P" only the faulty number is quoted, without its letter; the good item before it is
  // not returned.
  const Case cases[] = {
      {"0", R"(trace: bad line "0": lines count from 1)"},
      {"3,-2P", R"(trace: bad line "-2": lines count from 1)"},
      {"12f", R"(trace: bad line "12f": strconv.Atoi: parsing "12f": invalid syntax)"},
      {"F", R"(trace: bad line "": strconv.Atoi: parsing "": invalid syntax)"},
      {"1 2", R"(trace: bad line "1 2": strconv.Atoi: parsing "1 2": invalid syntax)"},
      {"99999999999999999999",
       R"(trace: bad line "99999999999999999999": strconv.Atoi: parsing "99999999999999999999": value out of range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseLines(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

TEST(FormatLines, WritesOnlyFullAndPartialMarks) {
  const std::vector<model::LineHit> hits = {{12, "F"}, {13, "P"}, {14, "?"}, {15, "X"}};
  EXPECT_EQ(FormatLines(hits), "12F,13P,14,15");
  EXPECT_EQ(FormatLines({}), "");
}

}  // namespace
}  // namespace tandrel::trace
