/*
 * Checks the formatter by comparing its output with literal texts, table by table. The rows of a
 * table share one verb family or one kind of input, and a loop compares them one at a time with
 * non-fatal expectations, so a failing row doesn't hide the rows after it. The expected texts
 * follow Go's fmt conventions, down to the notes for missing and surplus arguments. The last test
 * leaves text aside and looks at which errors stay reachable through a formatted one.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tandrel::base {
namespace {

// The Sprintf calls run while the table is being built, before the loop starts, so a crash in one
// of them shows no row name.
TEST(Sprintf, Verbs) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  // 0x01 is there for its leading zero: the bytes must come out as ab01, two digits each, not ab1.
  const std::vector<uint8_t> bytes = {0xab, 0x01};
  const Case cases[] = {
      {"string", Sprintf("store: open %s: done", "/a b"), "store: open /a b: done"},
      {"int", Sprintf("%d items", 42), "42 items"},
      {"negative int", Sprintf("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"uint", Sprintf("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {"percent", Sprintf("100%%"), "100%"},
      {"hex int", Sprintf("%x %X %#x", 255, 255, 255), "ff FF 0xff"},
      {"hex string", Sprintf("%x", "ab"), "6162"},
      {"hex bytes", Sprintf("%x", bytes), "ab01"},
      {"bool", Sprintf("%v %t", true, false), "true false"},
      {"list", Sprintf("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
      {"nested list", Sprintf("%v", std::vector<std::vector<int>>{{1, 2}, {3}}), "[[1 2] [3]]"},
      {"empty list", Sprintf("%v", std::vector<int>{}), "[]"},
      {"error", Sprintf("%v", Error("boom")), "boom"},
      {"width", Sprintf("[%5s][%-5s][%05d]", "ab", "ab", -42), "[   ab][ab   ][-0042]"},
      {"precision string", Sprintf("%.3s", "abcdef"), "abc"},
      {"precision quote", Sprintf("%.2q", "héllo"), "\"hé\""},
      {"fixed", Sprintf("%.2f %f", 3.14159, 1.5), "3.14 1.500000"},
      {"explicit index", Sprintf("%[2]s-%[1]s-%[2]s", "a", "b"), "b-a-b"},
      {"missing", Sprintf("%s %d", "x"), "x %!d(MISSING)"},
      {"extra", Sprintf("x", 5), "x%!(EXTRA int=5)"},
      {"type", Sprintf("%T %T %T", int64_t{1}, "s", 1.5), "int string float64"},
      {"nil", Sprintf("%v", nullptr), "<nil>"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since the EXPECT line is the same for them all.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Sprintf, QuoteFollowsGo) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xe2\x80\x8b", "\"\\u200b\""},          // zero-width space is not printable
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji kept
      {"\xc2\xa0", "\"\\u00a0\""},               // no-break space is not printable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.want);
    // Quote and %q must agree, so each input goes through both.
    EXPECT_EQ(Sprintf("%q", c.in), c.want);
  }
  EXPECT_EQ(Sprintf("%+q", "caf\xc3\xa9"), "\"caf\\u00e9\"");
}

// The rows sit on both sides of the switch to exponent form: 123456 and 0.0001 stay plain, 1234567
// and 1e-5 do not.
TEST(Sprintf, FloatsAsGoPrintsThem) {
  struct Case {
    double v;
    std::string_view want;
  };
  const Case cases[] = {
      {2, "2"},           {0.5, "0.5"},        {0.1, "0.1"},         {1e6, "1e+06"},
      {4e6, "4e+06"},     {123456, "123456"},  {1234567, "1.234567e+06"},
      {1e-5, "1e-05"},    {0.0001, "0.0001"},  {1e-7, "1e-07"},      {-2.5, "-2.5"},
      {0, "0"},           {1e21, "1e+21"},     {100, "100"},         {0.30000000000000004, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Sprintf("%v", c.v), c.want);
  }
  EXPECT_EQ(Sprintf("%g", 1e100), "1e+100");
  EXPECT_EQ(Sprintf("%.3g", 3.14159), "3.14");
  EXPECT_EQ(Sprintf("%v", std::numeric_limits<double>::infinity()), "+Inf");
}

TEST(Errorf, KeepsEveryWrappedCause) {
  // Two separate causes, so that a wrapper keeping just the first or the last one fails.
  Error a("a"), b("b");
  Error e = Errorf("%w: %w", a, b);
  EXPECT_EQ(e.Message(), "a: b");
  EXPECT_TRUE(Is(e, a));
  EXPECT_TRUE(Is(e, b));
  Error v = Errorf("%v", a);
  EXPECT_FALSE(Is(v, a)) << "%v prints the text but does not wrap";
}

}  // namespace
}  // namespace tandrel::base
