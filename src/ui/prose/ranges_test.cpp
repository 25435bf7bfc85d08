/*
 * Checks the prose ranges against tables of exact output, then against large and malformed texts
 * where only the bounds are tested. Describe turns an attribute into a short text and Role names
 * its colour by token, so a failing case prints a readable difference. The tables draw with the
 * Dark tokens that T gives. The last test takes one RangesMemo through a sequence of edits and
 * compares every answer with a fresh Ranges call, so the order of its steps is part of what is
 * tested.
 */
#include "ui/prose/ranges.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tandrel::ui::prose {
namespace {

const theme::Tokens& T() { return theme::Set(theme::SetName::Dark); }

// The first matching token gives the name, so the order of the tests decides if two tokens share a
// value. The scaled accents are matched by computing the same ScaleAlpha again. A colour that
// matches nothing comes out as hex text, so a wrong colour still shows in the failure.
std::string Role(const fw::Color& c) {
  const theme::Tokens& t = T();
  if (c == t.TextFaint) return "faint";
  if (c == t.TextBody) return "body";
  if (c == t.Text) return "text";
  if (c == t.TextMuted) return "muted";
  if (c == t.Accent) return "accent";
  if (c == theme::ScaleAlpha(t.Accent, 0.75)) return "accent75";
  if (c == theme::ScaleAlpha(t.Accent, 0.85)) return "accent85";
  return theme::HexText(c);
}

// "start-end" and the attributes set, e.g. "0-2 faint w600 s13 monospace i".
std::string Describe(const fw::TextAttribute& a) {
  // Of a background only the radius is printed, so two attributes that differ only in background
  // colour read the same here.
  std::ostringstream s;
  s << a.start << "-" << a.end;
  if (a.color) s << " " << Role(*a.color);
  if (a.weight) s << " w" << *a.weight;
  if (a.size) s << " s" << *a.size;
  if (!a.family.empty()) s << " " << a.family;
  if (a.italic) s << " i";
  if (a.strikethrough) s << " strike";
  if (a.background) s << " bg" << a.background_radius;
  return s.str();
}

// With a size of 10 the factors can be read off the wanted text: s13.2 is a level 1 heading at
// 1.32 times, s9.2 is code at 0.92 times.
std::vector<std::string> Described(std::string_view text, bool scale = true, float size = 10) {
  std::vector<std::string> out;
  for (const auto& a : Ranges(text, &T(), scale, size)) out.push_back(Describe(a));
  return out;
}

TEST(Ranges, Table) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view name, text;
    V want;
    // Last and defaulted, so a case names it only to turn heading scaling off.
    bool scale = true;
  };
  // Offsets are code points, end exclusive. Later ranges lie over earlier ones: in the quote case
  // 2-7 makes the whole quoted text muted italic, then 4-5 and 6-7 make the stars faint. In the
  // fence case the empty line at 6 gives no range, and the tildes at 7-10 are body because only
  // backticks close that fence. The é takes two bytes but counts once, so its strong mark starts
  // at 2.
  for (const Case& c : std::vector<Case>{
           {"empty", "", {}},
           {"one line break", "\n", {}},
           {"level 1 scaled", "# Hi", {"0-2 faint", "2-4 text w600 s13.2"}},
           {"level 2 unscaled", "## Hi", {"0-3 faint", "3-5 text w600 s10"}, false},
           {"level 6 never scaled", "###### x", {"0-7 faint", "7-8 text w600 s10"}},
           {"seven hashes are a paragraph", "####### x", {}},
           {"hash without space", "#x", {}},
           {"indented heading", "  # a", {"2-4 faint", "4-5 text w600 s13.2"}},
           {"spaced stars are a rule", "* * *", {"0-5 faint"}},
           {"dashes and spaces are a rule", "- - -", {"0-5 faint"}},
           {"bullet", "- a", {"0-1 accent85 w500"}},
           {"bullet character", "\u2022 a", {"0-1 accent85 w500"}},
           {"ordered", "12. a", {"0-3 accent85 w500"}},
           {"paren ordered is a paragraph", "1) a", {}},
           {"done task", "- [X] ab", {"0-5 accent w500", "6-8 muted strike"}},
           {"open task", "- [ ] ab", {"0-5 muted w500"}},
           {"quote", "> a *b*", {"0-1 accent75 w600", "2-7 muted i", "4-5 faint", "5-6 i", "6-7 faint"}},
           {"bare quote", ">", {"0-1 accent75 w600"}},
           {"not a quote", ">a", {}},
           {"fence and body",
            "```\nx\n\n~~~\n```\ny",
            {"0-3 faint s9.2 monospace", "4-5 body s9.2 monospace", "7-10 body s9.2 monospace",
             "11-14 faint s9.2 monospace"}},
           {"unclosed fence runs to the end", "~~~\n# a", {"0-3 faint s9.2 monospace", "4-7 body s9.2 monospace"}},
           {"inline code", "a `b` c",
            {"2-3 faint s9.2 monospace bg3", "3-4 body s9.2 monospace bg3", "4-5 faint s9.2 monospace bg3"}},
           {"two backticks are no code", "``", {}},
           {"strong", "**b**", {"0-2 faint", "2-3 text w600", "3-5 faint"}},
           {"strong unclosed falls to emphasis", "**b*", {"1-2 faint", "2-3 i", "3-4 faint"}},
           {"strike", "~~b~~", {"0-2 faint", "2-3 muted strike", "3-5 faint"}},
           {"underscores inside a word", "snake_case_name", {}},
           {"stars inside a word", "a*b*c", {"1-2 faint", "2-3 i", "3-4 faint"}},
           {"emphasis never starts with space", "* a*", {"0-1 accent85 w500"}},
           {"star at line end", "a *", {}},
           {"escaped star", "\\*a*", {"0-1 faint"}},
           {"link", "[a](u)", {"0-1 faint", "1-2 accent", "2-6 faint"}},
           {"link target with space", "[a](u v)", {}},
           {"empty link text", "[](u)", {}},
           {"nested bracket", "[[a](u)", {"1-2 faint", "2-3 accent", "3-7 faint"}},
           {"code points, not bytes", "é **b**", {"2-4 faint", "4-5 text w600", "5-7 faint"}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Described(c.text, c.scale), c.want);
  }
  EXPECT_TRUE(Ranges("# a", nullptr, true, 10).empty());
  // No size given means 13.
  EXPECT_EQ(Describe(Ranges("## a", &T(), false, 0).at(1)), "3-4 text w600 s13");
}

TEST(CodeSpans, Table) {
  using V = std::vector<std::pair<size_t, size_t>>;
  struct Case {
    std::string_view name, text;
    V want;
  };
  // Offsets here are bytes, and a span takes in its backticks. In "``a`" the first backtick has
  // nothing between it and the second, so the span starts at 1. An empty line inside a fenced
  // block still gives a span, {8, 8}, unlike in Ranges. The lone backtick after the tildes is code
  // because the block is still open.
  for (const Case& c : std::vector<Case>{
           {"inline", "a `b` c", {{2, 5}}},
           {"pair then one", "``a`", {{1, 4}}},
           {"two backticks", "a``b", {}},
           {"four backticks open a fence", "````", {{0, 4}}},
           {"two spans", "`a` `b`", {{0, 3}, {4, 7}}},
           {"spans stay on their line", "`a\nb`", {}},
           {"fenced block, empty line too", "  ```\nx\n\n```\ny `z`", {{0, 5}, {6, 7}, {8, 8}, {9, 12}, {15, 18}}},
           {"tilde does not close backtick fence", "```\n~~~\n`", {{0, 3}, {4, 7}, {8, 9}}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeSpans(c.text), c.want);
  }
}

// Large, degenerate and malformed texts: every range lies inside the text.
TEST(Ranges, HostileTexts) {
  // Each repeat opens and closes its own fence, so the next one is read as Markdown again and not
  // as one long code block.
  std::string md;
  while (md.size() < (1 << 20)) md += "# Title **bold** and `code` [l](u)\n- [x] done ~~gone~~\n> *q* _e_\n```\nx\n```\n";
  // One line of a megabyte without a single ")", so no link closes; a reader that searched the
  // rest of the line for every opener would take quadratic time.
  std::string unclosed;
  while (unclosed.size() < (1 << 20)) unclosed += "[a](b**c~~d_e*f`g ";
  // Holds bytes that are never valid, lead bytes followed by ASCII, sequences cut short and a
  // stray continuation byte, all mixed with marks.
  std::string invalid = "\xff\xfe# \xc3(**\xe2\x82**\n\x80`\xf0\x9f`";
  struct Case {
    std::string_view name;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{"1 MB Markdown", md},
                                         {"only backticks", std::string(1 << 20, '`')},
                                         {"unclosed openers", unclosed},
                                         {"invalid UTF-8", invalid}}) {
    SCOPED_TRACE(c.name);
    // The limit for Ranges is the decoded length, with a bad byte counted as one character; the
    // byte count would be too loose a limit.
    int chars = static_cast<int>(fw::DecodeUtf8(c.text).size());
    for (const auto& a : Ranges(c.text, &T(), true, 13)) {
      ASSERT_LE(0, a.start);
      ASSERT_LT(a.start, a.end);
      ASSERT_LE(a.end, chars);
    }
    for (auto [start, end] : CodeSpans(c.text)) {
      // Equal ends are allowed here, since an empty line in a fenced block gives an empty span.
      // The limit is the length in bytes.
      ASSERT_LE(start, end);
      ASSERT_LE(end, c.text.size());
    }
  }
}

// The memo gives Ranges' own list through a run of edits: lines typed,
// fences opened and closed above kept lines, repeated lines, bad bytes, and
// a change of tokens or size.
TEST(RangesMemo, GivesRangesThroughEdits) {
  struct Step {
    std::string_view name;
    std::string text;
    const theme::Tokens* tokens;
    float size;
  };
  const theme::Tokens* light = &theme::Set(theme::SetName::Light);
  const std::string body = "# Title **bold**\n\n- [x] done `code`\n\nplain *em* [l](u)\n\n";
  // Opening a fence above leaves the later lines' bytes as they were but changes the state they
  // start in, so lines kept by bytes alone would give their old ranges. The last steps change the
  // tokens, then only the size, over the same text.
  const std::vector<Step> steps = {
      {"first", body, &T(), 13},
      {"typed at the end", body + "a", &T(), 13},
      {"fence opened above", "```\n" + body + "a", &T(), 13},
      {"fence closed", "```\n" + body + "```\nafter **b**", &T(), 13},
      {"tilde fence inside", "~~~\n```\n" + body + "~~~\n**b**", &T(), 13},
      {"fence gone", body + "after **b**", &T(), 13},
      {"bad bytes", "\xff\xfe# \xc3(**\xe2\x82**\n\x80`\xf0\x9f`\n" + body, &T(), 13},
      {"other tokens", body, light, 13},
      {"other size", body, light, 16},
      {"empty", "", light, 16},
      {"ends in a line break", body + "\n", light, 16}};
  // One memo serves all steps; a new one for each step would have no kept lines to get wrong.
  RangesMemo memo;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    const auto want = Ranges(st.text, st.tokens, true, st.size);
    const auto got = memo.Get(st.text, st.tokens, true, st.size);
    // Must stop the test on a mismatch, because the loop below indexes got by want's size.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Describe(got[i]), Describe(want[i])) << i;
    // Compares the attributes themselves, beyond what Describe prints.
    EXPECT_TRUE(got == want);
  }
}

}  // namespace
}  // namespace tandrel::ui::prose
