// Line maps between captured and edited texts, and the display-text helpers.
#include "lspserver/linemap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::lspserver {
namespace {

using V = std::vector<int64_t>;

// Checks newLineMap against hand-written tables, then its two vectors against each other on a
// 3000-line edit, and after that the range lookups, lineCount, plain and md. The expected vectors
// count lines from 0, while mapRange and buffer take captured lines counted from 1 and give editor
// lines counted from 0.
TEST(LineMap, Examples) {
  struct Case {
    std::string name, captured, editor;
    V to_buffer, to_capture;
  };
  const Case cases[] = {
      {"identical", "a\nb\n", "a\nb\n", {0, 1}, {0, 1}},
      {"inserted", "a\nb\nc\n", "a\nx\nb\nc\n", {0, 2, 3}, {0, -1, 1, 2}},
      {"deleted", "a\nb\nc\n", "a\nc\n", {0, -1, 1}, {0, 2}},
      {"last line gains its line feed", "a\nb", "a\nb\n", {0, -1}, {0, -1}},
      {"empty captured", "", "a\nb\n", {}, {-1, -1}},
      {"line end changed", "a\r\nb\n", "a\nb\n", {-1, 1}, {-1, 1}},
      {"two at the top", "one\ntwo\n", "n\nm\none\ntwo\n", {2, 3}, {-1, -1, 0, 1}},
      {"replaced middle", "a\nb\nc\nd\n", "a\nx\ny\nd\n", {0, -1, -1, 3}, {0, -1, -1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lineMap m = newLineMap(c.captured, c.editor);
    EXPECT_EQ(m.toBuffer, c.to_buffer);
    EXPECT_EQ(m.toCapture, c.to_capture);
  }
}

TEST(LineMap, AgreesBothWaysOnLargeEdits) {
  std::string a, b;
  for (int i = 0; i < 3000; ++i) {
    a += "line " + std::to_string(i) + "\n";
    if (i % 7 == 0) b += "edited " + std::to_string(i) + "\n";
    if (i % 11 != 0) b += "line " + std::to_string(i) + "\n";
  }
  // The zero limit forces the early stop, so the checks in the loop must hold for a map cut short
  // as well as for a full one.
  for (auto limit : {std::chrono::nanoseconds(std::chrono::seconds(5)), std::chrono::nanoseconds(0)}) {
    lineMap m = newLineMap(a, b, limit);
    int64_t last = -1, matched = 0;
    for (size_t c = 0; c < m.toBuffer.size(); ++c) {
      const int64_t bl = m.toBuffer[c];
      if (bl < 0) continue;
      ++matched;
      // Matched lines keep their order, so editor lines must rise strictly; an equal value would
      // mean two captured lines claiming one editor line.
      ASSERT_GT(bl, last);
      last = bl;
      ASSERT_EQ(m.toCapture[static_cast<size_t>(bl)], static_cast<int64_t>(c));
    }
    // The loop above starts from captured lines only; this one finds an editor line that points at
    // a captured line which does not point back.
    for (size_t bl = 0; bl < m.toCapture.size(); ++bl) {
      if (m.toCapture[bl] >= 0) {
        ASSERT_EQ(m.toBuffer[static_cast<size_t>(m.toCapture[bl])], static_cast<int64_t>(bl));
      }
    }
    // b lacks the lines where i is 0, 11, ... 2992, which are 273, and its "edited" lines match
    // nothing in a, so a shortest script keeps 2727. With no time to search, fewer may match.
    if (limit > std::chrono::nanoseconds(0)) {
      EXPECT_EQ(matched, 3000 - 273);  // the shortest script
    }
  }
}

TEST(LineMap, Ranges) {
  const lineMap m = newLineMap("a\nb\nc\n", "a\nc\n");
  using R = std::optional<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(mapRange(m, 2, 2), R());
  EXPECT_EQ(mapRange(m, 1, 3), R({0, 1}));
  EXPECT_EQ(mapRange(m, 3, 1), R({1, 1}));
  EXPECT_EQ(mapRange(m, 4, 9), R());
  EXPECT_EQ(m.buffer(3), 1);
  EXPECT_EQ(m.buffer(2), std::nullopt);
  EXPECT_EQ(m.buffer(0), std::nullopt);
  EXPECT_EQ(lineCount(""), 0);
  EXPECT_EQ(lineCount("a"), 1);
  EXPECT_EQ(lineCount("a\n"), 1);
  EXPECT_EQ(lineCount("a\nb"), 2);
}

TEST(Text, PlainAndMarkdown) {
  EXPECT_EQ(plain("  Sign\tin\n", 9), "Sign in");
  // The limit counts characters, not bytes: 119 letters and the ellipsis make 120, though the
  // ellipsis takes three bytes in UTF-8.
  EXPECT_EQ(plain(std::string(130, 'w'), 120), std::string(119, 'w') + "\u2026");
  // The zero-width space goes without leaving a gap, while U+2028 is white space and merges with
  // the space before it.
  EXPECT_EQ(plain("zero\u200Bwidth \u2028and\x07 bell", 120), "zerowidth and bell");
  EXPECT_EQ(plain("\u3164x\u00ADy", 120), "xy");
  EXPECT_EQ(plain("abc", 3), "abc");
  EXPECT_EQ(md("a_b*c"), "a\\_b\\*c");
  EXPECT_EQ(md("plain words"), "plain words");
  EXPECT_EQ(md("[x](https://e) <b> #1 a-b.c"), "\\[x\\]\\(https://e\\) \\<b\\> \\#1 a\\-b\\.c");
  EXPECT_EQ(md("bad \xff"), "bad \uFFFD");
}

}  // namespace
}  // namespace tandrel::lspserver
