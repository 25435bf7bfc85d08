/*
 * Table tests fix the exact normal form of roles and labels, since texts count as equal only when
 * these strings match byte for byte. They cover Unicode spaces and digits, invalid UTF-8 and the
 * length limit at its edge. The last test also checks the trimming and counting helpers that the
 * normalisers call.
 */
#include "identity/text.h"

#include <gtest/gtest.h>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::identity {
namespace {

TEST(NormalizeRole, Table) {
  struct Case {
    std::string_view in, want;
  };
  // The package path goes before the platform prefix, so the "com.example." row loses both. A bad
  // byte comes back as the three bytes of U+FFFD.
  const Case cases[] = {
      {"XCUIElementTypeButton", "button"},
      {"android.widget.Button", "button"},
      {"  android.widget.TextView\u3000", "textview"},
      {"com.example.XCUIElementTypeCell", "cell"},
      {"Heading.", ""},
      {"\u0130stanbul", "istanbul"},  // simple lower-case mapping of U+0130
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeRole(c.in), c.want);
  }
}

TEST(NormalizeLabel, Table) {
  struct Case {
    std::string_view name;
    std::string in, want;
  };
  // The last row is 202 characters as given, but its three spaces join to one, and 100 + 1 + 99 is
  // exactly the 200 allowed.
  const Case cases[] = {
      {"fields joined", "  Save \t\n Draft\u00a0NOW  ", "save draft now"},
      {"every Unicode space", "a\u0085b\u1680c\u2000d\u200ae\u2028f\u2029g\u202fh\u205fi\u3000j",
       "a b c d e f g h i j"},
      {"zero-width space is no space", "a\u200bb", "a\u200bb"},
      {"digit runs", "Item 1 of 20", "item # of #"},
      {"digit runs again", "Item 7 of 9", "item # of #"},
      {"version", "build 2.0.13", "build #.#.#"},
      {"Arabic-Indic digits", "page \u0661\u0662", "page #"},
      {"fullwidth digits", "\uff11\uff12x", "#x"},
      {"superscript two is no digit", "m\u00b2", "m\u00b2"},
      {"invalid bytes", "a\xff" "1", "a\xef\xbf\xbd#"},
      {"200 characters kept", std::string(200, 'a'), std::string(200, 'a')},
      {"201 characters dropped", std::string(201, 'a'), ""},
      {"200 characters after joining", std::string(100, 'a') + "   " + std::string(99, 'b'),
       std::string(100, 'a') + " " + std::string(99, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeLabel(c.in), c.want);
  }
}

TEST(MaskDigits, TextWithoutDigitsIsUnchanged) {
  // With no digit the bad byte survives; on the next line a single digit forces the rewrite that
  // replaces it.
  EXPECT_EQ(maskDigits("bad\xff"), "bad\xff");
  // The literal is split because "\xff7" would be read as one longer hex escape.
  EXPECT_EQ(maskDigits("bad\xff" "7"), "bad\xef\xbf\xbd#");
  EXPECT_EQ(maskDigits("42"), "#");
  EXPECT_EQ(text::TrimSpace("\u2003 x y \u00a0"), "x y");
  EXPECT_EQ(text::TrimSpace(" \xff "), "\xff");
  // The invalid byte counts as one character, as does the two-byte letter.
  EXPECT_EQ(text::RuneCount("a\xffé"), 3u);
}

}  // namespace
}  // namespace tandrel::identity
