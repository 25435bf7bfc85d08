/*
 * Checks the decoder of prose positions twice per case, against a written-out expectation and
 * against the framework's own decoder, so its ASCII shortcut cannot drift from what the text input
 * counts.
 */
#include "ui/prose/input_chars.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ui/fw/controls/text_buffer.h"

namespace tandrel::ui::prose {
namespace {

using namespace std::string_view_literals;

// Prose positions are the text input's, so every case also reads as the
// input's own decoder reads it.
TEST(InputChars, CountsAsTheTextInputDoes) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::u32string_view want;
  };
  // A byte that cannot be decoded reads as U+DC00 plus its value, so 0xFF becomes U+DCFF. The sv
  // suffix keeps the full length of the row with a NUL, which would otherwise end its text early.
  const Case cases[] = {
      {"empty", "", U""},
      {"ASCII", "Save it", U"Save it"},
      {"accents after ASCII", "h\xc3\xa9llo", U"h\u00e9llo"},
      {"ASCII after the first wide character", "\xc3\xa9 then plain", U"\u00e9 then plain"},
      {"four bytes", "ok \xf0\x9f\x91\x8d", U"ok \U0001F44D"},
      {"a NUL is itself", "a\0b"sv, U"a\0b"sv},
      {"a bad byte is one character", "a\xff" "b", U"a\xDCFF" "b"},
      {"a cut-short sequence is one character a byte", "ab\xe2\x82", U"ab\xDCE2\xDC82"},
      {"an overlong form is bad", "\xc0\xaf!", U"\xDCC0\xDCAF!"},
      {"a surrogate is bad", "\xed\xa0\x80", U"\xDCED\xDCA0\xDC80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InputChars(c.text), c.want);
    EXPECT_EQ(InputChars(c.text), fw::DecodeUtf8(c.text));
  }
}

}  // namespace
}  // namespace tandrel::ui::prose
