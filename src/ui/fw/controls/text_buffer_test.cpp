#include "ui/fw/controls/text_buffer.h"

#include <gtest/gtest.h>

namespace tandrel::ui::fw {
namespace {

TEST(TextBuffer, ReplaceClampsAnyRange) {
  struct Case {
    std::string_view name;
    int from, to;
    std::string_view with;
    std::string_view want;
    int caret;
  };
  const Case cases[] = {
      {"inside", 1, 3, "XY", "aXYd", 3},
      {"reversed ends", 3, 1, "-", "a-d", 2},
      {"before the start", -5, 1, "", "bcd", 0},
      {"past the end", 2, 99, "!", "ab!", 3},
      {"all out of range", -3, 1000, "z", "z", 1},
      {"insert at end", 4, 4, "e", "abcde", 5},
      {"empty range and text", 2, 2, "", "abcd", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer b("abcd");
    b.Replace(c.from, c.to, c.with);
    EXPECT_EQ(b.utf8(), c.want);
    EXPECT_EQ(b.caret(), c.caret);
    EXPECT_EQ(b.anchor(), c.caret);
  }
}

TEST(TextBuffer, CountsCodePointsAndCleansBadBytes) {
  struct Case {
    std::string_view name, in, out;
    int size;
  };
  const Case cases[] = {
      {"ascii", "abc", "abc", 3},
      {"two, three and four bytes", "é€😀", "é€😀", 3},
      {"a lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz", 3},
      {"a cut sequence", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD", 3},
      {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
      {"NUL", std::string_view("a\0b", 3), "a\xEF\xBF\xBD" "b", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer b(c.in);
    EXPECT_EQ(b.utf8(), c.out);
    EXPECT_EQ(b.size(), c.size);
  }
}

TEST(TextBuffer, SelectionIsClamped) {
  TextBuffer b("héllo");
  b.Select(-4, 42);
  EXPECT_EQ(b.anchor(), 0);
  EXPECT_EQ(b.caret(), 5);
  EXPECT_EQ(b.SelectedText(), "héllo");
  b.Select(4, 1);
  EXPECT_EQ(b.Selection(), (TextRange{1, 4}));
  EXPECT_EQ(b.SelectedText(), "éll");
  b.Reset("hé");
  EXPECT_EQ(b.Selection(), (TextRange{1, 2}));
  EXPECT_FALSE(b.CanUndo());
}

TEST(TextBuffer, UndoRedoStepsByWordAndGroup) {
  TextBuffer b;
  for (char c : std::string("hello world")) b.ReplaceSelection(std::string(1, c), true);
  EXPECT_EQ(b.utf8(), "hello world");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.utf8(), "hello");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.utf8(), "");
  EXPECT_FALSE(b.Undo());
  ASSERT_TRUE(b.Redo());
  EXPECT_EQ(b.utf8(), "hello");
  EXPECT_EQ(b.caret(), 5);

  // A move ends the typing step; a new edit drops the redo steps.
  b.MoveTo(0, false);
  b.ReplaceSelection(">", true);
  EXPECT_FALSE(b.CanRedo());
  EXPECT_EQ(b.utf8(), ">hello");

  // A group undoes as one.
  b.BeginGroup();
  b.Replace(0, 1, "(");
  b.Replace(6, 6, ")");
  b.Select(1, 6);
  b.EndGroup();
  EXPECT_EQ(b.utf8(), "(hello)");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.utf8(), ">hello");
  EXPECT_EQ(b.caret(), 1);
  ASSERT_TRUE(b.Redo());
  EXPECT_EQ(b.utf8(), "(hello)");
}

TEST(TextBuffer, WordBoundaries) {
  // 0123456789012345678
  // "foo bar_baz, qux\nz"
  TextBuffer b("foo bar_baz, qux\nz");
  struct Case {
    int from, left, right;
  };
  const Case cases[] = {{0, 0, 3}, {2, 0, 3}, {3, 0, 11}, {5, 4, 11}, {11, 4, 16}, {12, 4, 16}, {16, 13, 18}, {18, 17, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(b.WordLeft(c.from), c.left);
    EXPECT_EQ(b.WordRight(c.from), c.right);
  }
  struct At {
    int index;
    TextRange want;
  };
  const At at[] = {{0, {0, 3}}, {3, {0, 3}}, {4, {4, 11}}, {11, {4, 11}}, {12, {12, 13}}, {16, {13, 16}}, {17, {17, 18}}};
  for (const At& c : at) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(b.WordAt(c.index), c.want);
  }
  EXPECT_EQ(b.ParagraphAt(5), (TextRange{0, 16}));
  EXPECT_EQ(b.ParagraphAt(18), (TextRange{17, 18}));
}

}  // namespace
}  // namespace tandrel::ui::fw
