/*
 * Runs tables of worked inputs and exact expected strings through Number, Count, PutCount, Bytes
 * and Clip, so a single changed character of output fails here. The table tests name the current
 * row with SCOPED_TRACE and use EXPECT, so one run reports every row that differs. Count's table
 * also drives PutCount, which holds the in-place form to the same words as the string form. A
 * second Bytes test has no table: it builds the expected text with snprintf over a sweep of sizes.
 */
#include "wording/wording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace tandrel::wording {
namespace {

// Its magnitude is one more than kMax, so a formatter that simply negated the number would
// overflow on it.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(Number, GroupsDigitsInThrees) {
  struct Case {
    std::string_view name;
    std::int64_t n;
    std::string_view want;
  };
  const Case cases[] = {
      {"zero", 0, "0"},
      {"three digits", 999, "999"},
      {"four digits", 1000, "1,000"},
      {"seven digits", 1234567, "1,234,567"},
      {"negative", -1234, "-1,234"},
      {"negative below a thousand", -999, "-999"},
      {"six digits", 100000, "100,000"},
      {"smallest value", kMin, "-9,223,372,036,854,775,808"},
      {"largest value", kMax, "9,223,372,036,854,775,807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Number(c.n), c.want);
  }
}

TEST(Count, TakesThePluralForAnythingButOne) {
  struct Case {
    std::string_view name;
    std::int64_t n;
    std::string_view noun;
    std::string_view want;
  };
  const Case cases[] = {
      {"one", 1, "screen", "1 screen"},
      {"zero", 0, "screen", "0 screens"},
      {"thousands", 1200, "frame", "1,200 frames"},
      {"minus one", -1, "step", "-1 steps"},
      {"plural is always an s", 2, "match", "2 matchs"},
      {"smallest value", kMin, "byte", "-9,223,372,036,854,775,808 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Count(c.n, c.noun), c.want);
    // Written in place within the room it names, the same words.
    std::string room(c.noun.size() + kCountRoom, '#');
    // The room is exact for the smallest value: 19 digits, 6 commas and the sign make 26 bytes,
    // the space and the plural "s" make 28. Only the bytes up to the returned end are compared, so
    // no closing zero byte is expected.
    const char* end = PutCount(room.data(), c.n, c.noun);
    EXPECT_EQ(std::string_view(room.data(), static_cast<size_t>(end - room.data())), c.want);
  }
}

TEST(Bytes, UsesDecimalUnitsWithHalfEvenRounding) {
  struct Case {
    std::string_view name;
    std::int64_t n;
    std::string_view want;
  };
  // A unit ends at 999.5, not at 1000: 999,500 bytes would otherwise round to "1000 KB". TB has no
  // unit above it, so 999.5 TB does become "1000 TB", without Number's commas.
  const Case cases[] = {
      {"zero", 0, "0 bytes"},
      {"one", 1, "1 byte"},
      {"below a kilobyte", 999, "999 bytes"},
      {"a kilobyte", 1000, "1.0 KB"},
      {"a tie goes to the even digit", 1250, "1.2 KB"},
      {"a tie rounds up to an even digit", 1350, "1.4 KB"},
      {"a kibibyte is not a kilobyte", 1536, "1.5 KB"},
      {"just below ten", 9949, "9.9 KB"},
      {"ten drops the decimal", 9950, "10 KB"},
      {"just below a megabyte", 999499, "999 KB"},
      {"rounds into the next unit", 999500, "1.0 MB"},
      {"a gigabyte", 1000000000, "1.0 GB"},
      {"a terabyte", 1000000000000, "1.0 TB"},
      {"999.5 TB stays in terabytes", 999500000000000, "1000 TB"},
      {"a million terabytes", 1000000000000000000, "1000000 TB"},
      {"largest value", kMax, "9223372 TB"},
      {"minus one", -1, "-1 bytes"},
      {"negative sizes stay in bytes", -1500, "-1,500 bytes"},
      {"smallest value", kMin, "-9,223,372,036,854,775,808 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bytes(c.n), c.want);
  }
}

// The C library's "%.1f" and "%.0f" also round the real's exact value half to
// even: an independent check over the first decade of every unit, where the
// one-decimal form meets the form without decimals, with sizes on, just below
// and just above each tenth of the unit.
TEST(Bytes, RoundsAsTheCLibraryDoes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  for (int step = 1; step <= 4; ++step) {
    // A tenth of the step's unit in bytes: 100 for KB, 100,000 for MB. With k from 9 to 101 the
    // sweep runs from about 0.9 to 10.1 units.
    std::int64_t tenth = 100;
    for (int i = 1; i < step; ++i) tenth *= 1000;
    for (std::int64_t k = 9; k <= 101; ++k) {
      for (std::int64_t offset :
           {-tenth / 2, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, tenth / 2}) {
        std::int64_t n = k * tenth + offset;
        double v = static_cast<double>(n);
        int s = 0;
        while (v >= 999.5 && s < 4) {
          // The quotient is a binary real, so not every decimal tie stays one: 1250 gives exactly
          // 1.25 and "1.2", but 1150 gives a value just under 1.15 and so "1.1".
          v /= 1000;
          ++s;
        }
        if (s == 0) continue;
        char want[64];
        std::snprintf(want, sizeof want, v < 9.95 ? "%.1f %s" : "%.0f %s", v, units[s]);
        ASSERT_EQ(Bytes(n), want) << "n = " << n;
      }
    }
  }
}

TEST(Clip, CutsAtACharacterBoundary) {
  struct Case {
    std::string_view name;
    std::string_view s;
    std::int64_t limit;
    std::string_view want;
  };
  const Case cases[] = {
      {"fits exactly", "hello", 5, "hello"},
      {"one byte over", "hello", 4, "hell\u2026"},
      {"limit zero", "hello", 0, "\u2026"},
      {"negative limit", "hello", -3, "\u2026"},
      {"empty text with limit zero", "", 0, ""},
      {"empty text over a negative limit", "", -1, "\u2026"},
      {"inside a two-byte character", "h\u00e9llo", 2, "h\u2026"},
      {"after a two-byte character", "h\u00e9llo", 3, "h\u00e9\u2026"},
      {"inside a four-byte character", "\U0001F600\U0001F600", 7, "\U0001F600\u2026"},
      {"inside the first character", "\U0001F600", 3, "\u2026"},
      {"a combining mark may be cut off", "e\u0301x", 1, "e\u2026"},
      {"invalid bytes are cut as bytes", "ab\xff\xfe", 3, "ab\xff\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Clip(c.s, c.limit), c.want);
  }
}

}  // namespace
}  // namespace tandrel::wording
