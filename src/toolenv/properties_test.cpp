// The properties reader against the format's awkward corners.
#include "toolenv/properties.h"

#include <gtest/gtest.h>

namespace tandrel::toolenv {
namespace {

// Feeds short texts to parseProperty and compares the value or the error message, then checks
// lookupProperty with a path that does not exist. Most cases need no file, since parseProperty
// works on text alone.
TEST(ParseProperty, FindsTheValue) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string key;
    std::string want;
  };
  // Backslashes are doubled for C++, so the even-backslashes row holds two of them before the line
  // end and yields one. Blanks after a value are kept, as the row with the colon shows.
  const Case cases[] = {
      {"plain", "sdk.dir=/opt/sdk\n", "sdk.dir", "/opt/sdk"},
      {"colon and blanks", "  sdk.dir : /opt/sdk  \n", "sdk.dir", "/opt/sdk  "},
      {"blank separator", "key value", "key", "value"},
      {"escaped colon in key", "key\\:a=b", "key:a", "b"},
      {"continuation", "key=one\\\n    two", "key", "onetwo"},
      {"even backslashes do not continue", "key=a\\\\\nother=x", "key", "a\\"},
      {"unicode escape", "key=caf\\u00e9", "key", "caf\u00e9"},
      {"surrogate pair", "key=\\ud83d\\ude00", "key", "\U0001F600"},
      {"lone surrogate", "key=\\ud83dx", "key", "\ufffdx"},
      {"escapes", "key=a\\tb\\qc\\", "key", "a\tbqc"},
      {"comments", "# key=no\n! key=no\nkey=yes", "key", "yes"},
      {"later wins", "key=1\r\nkey=2\rother=3", "key", "2"},
      {"lone backslash then comment", "\\\n# key=no\nkey=yes", "key", "yes"},
      {"absent", "other=1", "key", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parseProperty(c.text, c.key);
    ASSERT_TRUE(v.has_value()) << v.error().Message();
    EXPECT_EQ(*v, c.want);
  }
}

TEST(ParseProperty, BrokenUnicodeEscapeFails) {
  // The first text ends before four digits, the second has four characters of which two are not
  // hex digits.
  for (std::string text : {"key=\\u12", "key=\\u12zz"}) {
    SCOPED_TRACE(text);
    auto v = parseProperty(text, "key");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().Message(), "it has a broken \\u escape");
  }
  // Another key's broken escape does not matter.
  EXPECT_EQ(parseProperty("other=\\u1\nkey=ok", "key").value(), "ok");
}

TEST(LookupProperty, MissingFileStaysRecognisable) {
  auto v = lookupProperty("/nonexistent/local.properties", "sdk.dir");
  ASSERT_FALSE(v.has_value());
  // Compares the kind of error and not its message, since callers need to tell a missing file from
  // other failures.
  EXPECT_TRUE(base::Is(v.error(), base::ErrNotExist));
}

}  // namespace
}  // namespace tandrel::toolenv
