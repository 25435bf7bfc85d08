/*
 * Checks TextBuffer through its public calls: clamped edits, byte-exact round trips, selection,
 * undo steps and word boundaries. The table-driven tests mostly build a fresh buffer per row,
 * apply one edit and compare bytes, caret and sometimes the drawn form. The undo test instead runs
 * one buffer through a single sequence, so each step there depends on the history left by the
 * steps before it.
 */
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
  // Ends are sorted and clamped to 0..4 before the edit: 3, 1 with "-" removes "bc" and leaves the
  // caret at 1 + 1 = 2. The last row removes and inserts nothing, so the caret stays at 0 instead
  // of jumping to 2.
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

// Every byte is kept: a NUL is a character, and each byte that is not UTF-8
// one character of its own, written back as it was.
TEST(TextBuffer, CountsCodePointsAndKeepsEveryByte) {
  struct Case {
    std::string_view name, in;
    int size;
  };
  using namespace std::string_view_literals;
  // A cut sequence counts one character per byte, so "a", E2, 82 makes 3, while an encoded U+FFFD
  // is valid UTF-8 and counts once. The NUL row needs the sv suffix, since a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"ascii", "abc", 3},
      {"two, three and four bytes", "é€😀", 3},
      {"a lone continuation byte", "a\x80z", 3},
      {"a cut sequence", "a\xE2\x82", 3},
      {"an overlong slash", "\xC0\xAF", 2},
      {"a surrogate", "\xED\xA0\x80", 3},
      {"NUL", "a\0b"sv, 3},
      {"U+FFFD itself", "a\xEF\xBF\xBD", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer b(c.in);
    EXPECT_EQ(b.utf8(), c.in);
    EXPECT_EQ(b.size(), c.size);
    // Stepping through the bytes meets the characters the buffer counts.
    int chars = 0;
    // CharBytes must return at least 1 before the end, or this loop would never finish.
    for (size_t at = 0; at < c.in.size(); at += CharBytes(c.in, at)) ++chars;
    EXPECT_EQ(chars, c.size);
  }
}

// An edit beside a NUL, a kept bad byte or a hidden character changes only
// what it replaces; undo gives the bytes back; a layout sees bad bytes as U+FFFD.
TEST(TextBuffer, EditsBesideOddCharactersKeepTheirBytes) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name, in;
    int from, to;
    std::string_view with, want, drawn;
  };
  // Deleting "x" between E2 and 82 AC leaves the bytes of a valid euro sign, yet the buffer must
  // still hold three characters, hence three U+FFFD when drawn.
  const Case cases[] = {
      {"type after a NUL", "a\0b"sv, 3, 3, " x", "a\0b x"sv, "a\0b x"sv},
      {"type before a NUL", "a\0b"sv, 1, 1, "-", "a-\0b"sv, "a-\0b"sv},
      {"delete the letter after a NUL", "a\0b"sv, 2, 3, "", "a\0"sv, "a\0"sv},
      {"delete the NUL", "a\0b"sv, 1, 2, "", "ab", "ab"},
      {"type after a bad byte", "a\xFF" "b", 2, 2, "x", "a\xFFxb", "a\uFFFDxb"},
      {"bad bytes brought together stay apart", "\xE2x\x82\xAC", 1, 2, "", "\xE2\x82\xAC", "\uFFFD\uFFFD\uFFFD"},
      {"type beside an override", "a\u202eb", 2, 2, "x", "a\u202exb", "a\u202exb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer b(c.in);
    b.Replace(c.from, c.to, c.with);
    EXPECT_EQ(b.utf8(), c.want);
    std::string storage;
    EXPECT_EQ(b.Drawn(storage), c.drawn);
    // Layout positions are used as buffer positions, so the drawn text must have the same
    // character count.
    EXPECT_EQ(DecodeUtf8(b.Drawn(storage)).size(), b.text().size());
    ASSERT_TRUE(b.Undo());
    EXPECT_EQ(b.utf8(), c.in);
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
  // The anchor was 4 and the caret 1; only the anchor lies past the new size of 2, so it is
  // clamped to 2.
  b.Reset("hé");
  EXPECT_EQ(b.Selection(), (TextRange{1, 2}));
  EXPECT_FALSE(b.CanUndo());
}

TEST(TextBuffer, UndoRedoStepsByWordAndGroup) {
  TextBuffer b;
  // Typed one character at a time, this makes two undo steps, "hello" and " world": the space
  // opens the second step.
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
  // Position 6 is the end of "(hello", the text as the first edit left it.
  b.Replace(6, 6, ")");
  b.Select(1, 6);
  b.EndGroup();
  EXPECT_EQ(b.utf8(), "(hello)");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.utf8(), ">hello");
  // The caret returns to where it stood before the group, after ">", not to where Select put it.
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
  // Moves skip separators, then a whole word: from 11, right passes the comma and space and stops
  // after "qux" at 16. The underscore counts as part of the word.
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
  // An index just after a word picks that word, as 11 gives 4 to 11. At 12 no word touches the
  // index, so the single space is returned.
  const At at[] = {{0, {0, 3}}, {3, {0, 3}}, {4, {4, 11}}, {11, {4, 11}}, {12, {12, 13}}, {16, {13, 16}}, {17, {17, 18}}};
  for (const At& c : at) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(b.WordAt(c.index), c.want);
  }
  // The newline at 16 belongs to neither paragraph.
  EXPECT_EQ(b.ParagraphAt(5), (TextRange{0, 16}));
  EXPECT_EQ(b.ParagraphAt(18), (TextRange{17, 18}));
}

}  // namespace
}  // namespace tandrel::ui::fw
