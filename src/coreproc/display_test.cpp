// Display escaping, command-line rendering and shortening.
#include "coreproc/display.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::coreproc {
namespace {

// Runs tables of inputs through the display functions and compares the exact text that comes out.
// The first table covers single characters, the second whole command lines, and the last test the
// cut of long commands. A doubled backslash in an expected string stands for one backslash in the
// output.
TEST(EscapeForDisplay, Characters) {
  struct Case {
    std::string_view name, in;
    bool keep;
    std::string_view want;
  };
  // An encoded U+FFFD decodes with size 3 and passes, while a bad byte decodes as the same rune
  // with size 1 and is escaped. Four hex digits are a minimum, so U+E0001 prints five.
  const Case cases[] = {
      {"plain ASCII", "core 1.0 (beta)", false, "core 1.0 (beta)"},
      {"accents and an emoji", "café 🎉", false, "café 🎉"},
      {"an encoded U+FFFD passes", "a\xef\xbf\xbd", false, "a\xef\xbf\xbd"},
      {"escape character", "a\x1b[31m", false, "a\\x1b[31m"},
      {"a lone 0xFF", "\xff", false, "\\xff"},
      {"right-to-left override", "a\u202eb", false, "a\\u202eb"},
      {"a plane-1 format character", "\U000E0001", false, "\\ue0001"},
      {"no-break space", "a\u00a0b", false, "a\\xa0b"},
      {"zero-width space", "a\u200bb", false, "a\\u200bb"},
      {"tab and line break", "a\tb\nc", false, "a\\tb\\nc"},
      {"kept tab and line break", "a\tb\nc", true, "a\tb\nc"},
      {"a carriage return even when kept", "a\r\n", true, "a\\r\n"},
      {"DEL", "\x7f", false, "\\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escapeForDisplay(c.in, c.keep), c.want);
  }
}

TEST(ShowArgv, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> argv;
    std::string_view show, display;
  };
  // The row with the escape character is the one where the two results differ: that character
  // doesn't trigger quoting, so showArgv leaves it raw and DisplayArgv escapes it. A line feed is
  // already escaped by the quoting.
  const Case cases[] = {
      {{"bin/core.exe", "--port", "8080"}, "bin/core.exe --port 8080", "bin/core.exe --port 8080"},
      {{"run", "a b"}, "run \"a b\"", "run \"a b\""},
      {{"run", ""}, "run \"\"", "run \"\""},
      {{"sh", "-c", "echo $HOME; ls | wc"}, "sh -c \"echo $HOME; ls | wc\"", "sh -c \"echo $HOME; ls | wc\""},
      {{"x", "say \"hi\"\\"}, "x \"say \\\"hi\\\"\\\\\"", "x \"say \\\"hi\\\"\\\\\""},
      {{"x", "a\nb"}, "x \"a\\nb\"", "x \"a\\nb\""},
      {{"x\x1b"}, "x\x1b", "x\\x1b"},
      {{"{journey}", "*.kt"}, "{journey} \"*.kt\"", "{journey} \"*.kt\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    EXPECT_EQ(showArgv(c.argv), c.show);
    EXPECT_EQ(DisplayArgv(c.argv), c.display);
  }
}

TEST(ShortCommand, CutsPast200Characters) {
  std::string exact(200, 'a');
  EXPECT_EQ(shortCommand("  " + exact + "\n"), exact);
  // 120 + 6 + 75 is 201 characters, one past the limit. The cut keeps characters 0 to 119 and 131
  // to 200, so MIDDLE and five of the t's go.
  std::string long_one = std::string(120, 'h') + "MIDDLE" + std::string(75, 't');
  ASSERT_EQ(long_one.size(), 201u);
  EXPECT_EQ(shortCommand(long_one), std::string(120, 'h') + "..." + std::string(70, 't'));
  // Counted in characters: a multi-byte character is never cut in two.
  std::string wide;
  // Each é takes two bytes, so the cuts at characters 120 and 131 fall at bytes 240 and 262.
  for (int i = 0; i < 201; ++i) wide += "é";
  std::string cut = shortCommand(wide);
  std::string want;
  for (int i = 0; i < 120; ++i) want += "é";
  want += "...";
  for (int i = 0; i < 70; ++i) want += "é";
  EXPECT_EQ(cut, want);
  // Escaping comes before counting, so a tab counts as two characters towards the limit.
  EXPECT_EQ(shortCommand("a\tb"), "a\\tb");
}

}  // namespace
}  // namespace tandrel::coreproc
