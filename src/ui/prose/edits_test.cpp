/*
 * Runs the prose edits over tables in which the caret or selection is drawn into the text itself.
 * Parse takes the marks out and turns them into code-point positions, the edit function under test
 * runs on the bare text, and Apply performs the returned edit and draws the new selection back in,
 * so one string comparison covers both text and positions. Positions that the marks cannot
 * express, such as indices out of range, are passed in directly.
 */
#include "ui/prose/edits.h"

#include <gtest/gtest.h>

#include <functional>

#include "ui/fw/controls/text_buffer.h"

namespace tandrel::ui::prose {
namespace {

// Cases are written with the selection marked: "|" a caret, "⟨" and "⟩" the
// ends of a selection.
struct Marked {
  std::string text;
  int start = 0, end = 0;
};

Marked Parse(std::string_view marked) {
  std::u32string in = fw::DecodeUtf8(marked), out;
  Marked m;
  for (char32_t r : in) {
    // The length of the output so far is the position a mark stands at, since marks are not
    // copied: in "a|b" the caret is 1.
    int at = static_cast<int>(out.size());
    if (r == U'|') {
      m.start = m.end = at;
    } else if (r == U'\u27E8') {
      m.start = at;
    } else if (r == U'\u27E9') {
      m.end = at;
    } else {
      out += r;
    }
  }
  m.text = fw::EncodeUtf8(out);
  return m;
}

// The text after the edit, marked the same way; "" for no edit.
std::string Apply(const Marked& m, const std::optional<Edit>& e) {
  // No edit cannot be mistaken for an edit that empties the text, which would still come back as
  // "|".
  if (!e) return "";
  std::u32string t = fw::DecodeUtf8(m.text);
  t.replace(e->from, e->to - e->from, fw::DecodeUtf8(e->text));
  if (e->start == e->end) {
    t.insert(e->start, U"|");
  } else {
    // The end mark goes in first; the other way round, the start mark would push the end one
    // character to the right.
    t.insert(e->end, U"\u27E9");
    t.insert(e->start, U"\u27E8");
  }
  return fw::EncodeUtf8(t);
}

struct Case {
  std::string_view name, before, after;  // after "" = no edit
};

// ToggleBullet returns a plain Edit, which converts to the optional that fn gives; SmartIndent's
// extra argument is fixed in the lambda.
void RunTable(const std::vector<Case>& cases, const std::function<std::optional<Edit>(const Marked&)>& fn) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Marked m = Parse(c.before);
    EXPECT_EQ(Apply(m, fn(m)), c.after);
  }
}

// Rows that expect "" check that Enter keeps its ordinary effect. The rows "  - |" and "- | " show
// that an empty item ends only with the caret at the line's end.
TEST(SmartEnter, Table) {
  RunTable(
      {
          {"done task keeps indent, opens task", "  - [x] some|", "  - [x] some\n  - [ ] |"},
          {"typed done task", "- [x] done|", "- [x] done\n- [ ] |"},
          {"star task", "* [X] a|", "* [X] a\n* [ ] |"},
          {"plus task is a plain bullet", "+ [ ] a|", "+ [ ] a\n+ |"},
          {"bullet", "- a|", "- a\n- |"},
          {"bullet character", "\u2022 a|", "\u2022 a\n\u2022 |"},
          {"quote", "> a|", "> a\n> |"},
          {"ordered 3 with text", "3. a|", "3. a\n4. |"},
          {"ordered 3 empty ends the item", "x\n3. |", "x\n|"},
          {"empty bullet with indentation", "  - |", "|"},
          {"never renumbers", "3. a|\n4. b", "3. a\n4. |\n4. b"},
          {"caret inside marker", "-| a", ""},
          {"five digits", "12345. a|", ""},
          {"paren delimiter", "1) a|", ""},
          {"plain paragraph", "hello|", ""},
          {"text after caret moves", "- ab|cd", "- ab\n- |cd"},
          {"empty item caret not at end", "- | ", "- \n- | "},
          {"tab indentation kept", "\t- a|", "\t- a\n\t- |"},
          {"selection", "- ⟨a⟩", ""},
      },
      [](const Marked& m) { return SmartEnter(m.text, m.start, m.end); });
  // Positions past the end and below zero must be refused before the text is indexed.
  EXPECT_FALSE(SmartEnter("- a", 9, 9));
  EXPECT_FALSE(SmartEnter("- a", -1, -1));
}

TEST(SmartIndent, Table) {
  // The two-line row has start 0 and end 5: the start moves by the 2 spaces of the first line, the
  // end by all 4, giving 2 and 9.
  RunTable(
      {
          {"plain paragraph", "hel|lo", ""},
          {"list line and plain line", "⟨- a\nb⟩", "  ⟨- a\n  b⟩"},
          {"caret in bullet", "- a|", "  - a|"},
          {"ordered", "1. a|", "  1. a|"},
          {"second line only", "x\n- a|\ny", "x\n  - a|\ny"},
      },
      [](const Marked& m) { return SmartIndent(m.text, m.start, m.end, false); });
  RunTable(
      {
          {"tab removed", "\t- a|", "- a|"},
          {"two spaces removed", "  - a|", "- a|"},
          {"one space removed", " - a|", "- a|"},
          {"no indentation", "- a|", ""},
          {"start never before block", "  |- a", "|- a"},
          {"three spaces lose two", "⟨   - a\n  b⟩", "⟨ - a\nb⟩"},
      },
      [](const Marked& m) { return SmartIndent(m.text, m.start, m.end, true); });
  EXPECT_FALSE(SmartIndent("- a", 0, 10, false));
}

TEST(SmartBackspace, Table) {
  RunTable(
      {
          {"lower-case done marker", "- [x] |", "|"},
          {"upper-case done marker is text", "- [X] |", ""},
          {"open task", "  - [ ] |", "  |"},
          {"bullet keeps indentation", "x\n  - |", "x\n  |"},
          {"ordered marker", "12. |", "|"},
          {"ordered with text", "12. a|", ""},
          {"empty parens", "(|)", "|"},
          {"empty backticks", "a`|`", "a|"},
          {"empty stars", "*|*", "|"},
          {"braces are not a pair", "{|}", ""},
          {"start of text", "|()", ""},
          {"plain", "ab|", ""},
          {"selection", "⟨- ⟩", ""},
      },
      [](const Marked& m) { return SmartBackspace(m.text, m.start, m.end); });
}

TEST(SmartInsert, Table) {
  struct TypedCase {
    std::string_view name, typed, before, after;
  };
  // A quote or star typed at a bare caret is not paired, while round a selection both wrap. "é" is
  // two bytes but one code point, so its row would show up any counting in bytes.
  for (const TypedCase& c : std::vector<TypedCase>{
           {"paren before letter", "(", "|a", ""},
           {"paren before space", "(", "| a", "(|) a"},
           {"paren at end", "(", "x |", "x (|)"},
           {"bracket before comma", "[", "|,", "[|],"},
           {"backtick after letter", "`", "a|", ""},
           {"backtick after space", "`", "a |", "a `|`"},
           {"backtick at start", "`", "|", "`|`"},
           {"step over paren", ")", "(|)", "()|"},
           {"step over quote", "\"", "\"|\"", "\"\"|"},
           {"quote at caret never paired", "\"", "a |", ""},
           {"star at caret never paired", "*", "|", ""},
           {"wrap in stars", "*", "⟨word⟩", "*⟨word⟩*"},
           {"wrap in tildes", "~", "a ⟨b⟩", "a ~⟨b⟩~"},
           {"wrap in quotes", "\"", "⟨é⟩", "\"⟨é⟩\""},
           {"no wrap for letter", "x", "⟨b⟩", ""},
           {"two characters", "((", "|", ""},
       }) {
    SCOPED_TRACE(c.name);
    Marked m = Parse(c.before);
    EXPECT_EQ(Apply(m, SmartInsert(m.text, m.start, m.end, c.typed)), c.after);
  }
}

TEST(ToggleWrap, Table) {
  struct WrapCase {
    std::string_view name, marker, before, after;
  };
  // The row with only "**" selected must wrap: reading it as an opening and a closing marker would
  // need four characters.
  for (const WrapCase& c : std::vector<WrapCase>{
           {"unwrap around selection", "**", "**⟨word⟩**", "⟨word⟩"},
           {"unwrap inside selection", "**", "⟨**word**⟩", "⟨word⟩"},
           {"wrap", "**", "a ⟨word⟩ b", "a **⟨word⟩** b"},
           {"caret inserts pair", "`", "a|", "a`|`"},
           {"strike", "~~", "⟨ß⟩", "~~⟨ß⟩~~"},
           {"too short to hold two markers", "**", "⟨**⟩", "**⟨**⟩**"},
       }) {
    SCOPED_TRACE(c.name);
    Marked m = Parse(c.before);
    EXPECT_EQ(Apply(m, ToggleWrap(m.text, m.start, m.end, c.marker)), c.after);
  }
  // Out-of-range and reversed ends are clamped and ordered.
  EXPECT_EQ(ToggleWrap("ab", 9, -3, "*"), (Edit{0, 2, "*ab*", 1, 3}));
}

TEST(ToggleBullet, Table) {
  // The result selects the whole rebuilt block, even from a caret: "a|b" comes back as "⟨- ab⟩".
  RunTable(
      {
          {"one has a bullet: both get one", "⟨- a\nb⟩", "⟨- - a\n- b⟩"},
          {"all have one: removed", "⟨  - a\n- b⟩", "⟨  a\nb⟩"},
          {"empty line gets one", "x\n|\ny", "x\n⟨- ⟩\ny"},
          {"caret line", "a|b", "⟨- ab⟩"},
      },
      [](const Marked& m) { return ToggleBullet(m.text, m.start, m.end); });
}

TEST(Readers, OrderedMarkerAndIndentable) {
  // digits counts characters, not value, so "07. " gives number 7 and digits 2.
  EXPECT_EQ(parseOrderedMarker(U"1234. x"), (OrderedMarker{1234, 4}));
  EXPECT_EQ(parseOrderedMarker(U"07. "), (OrderedMarker{7, 2}));
  for (std::u32string_view bad : {U"12345. x", U"1) x", U"1.x", U". x", U""}) {
    EXPECT_FALSE(parseOrderedMarker(bad));
  }
  // " - a" passes for its bullet, while " x" below fails because a single space does not count as
  // indentation.
  for (std::u32string_view yes : {U"  x", U"\tx", U" - a", U"> q", U"\u2022 b", U"9. c"}) {
    EXPECT_TRUE(isIndentableLine(yes));
  }
  for (std::u32string_view no : {U" x", U"-a", U"plain", U""}) {
    EXPECT_FALSE(isIndentableLine(no));
  }
}

}  // namespace
}  // namespace tandrel::ui::prose
