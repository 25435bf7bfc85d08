// The panel's words and orders: link ranks, headings, commits, quotes,
// "was" words, closed lines, captions and counts.
#include "ui/comments/words.h"

#include <gtest/gtest.h>

namespace tandrel::ui::comments {
namespace {

// An empty state leaves Current unset, which makes an unchecked link. Otherwise origin and current
// place start out equal, so a test that needs a link away from its origin must change Current
// afterwards.
model::Anchor link(std::string id, std::string state, std::string path = "src/a.ts", int64_t line = 3) {
  model::Anchor a;
  a.ID = std::move(id);
  a.Origin.Path = path;
  a.Origin.Range.Start = line;
  if (!state.empty()) {
    a.Current = model::AnchorCurrent{};
    a.Current->State = std::move(state);
    a.Current->Path = path;
    a.Current->Range.Start = line;
  }
  return a;
}

// Changed outranks anchored: "c" comes after "a" on the way in but before it on the way out.
// Anchored and moved keep the order they were given in, and so do the four that need a look.
TEST(Words, LinksSortNeedingAnEyeFirstAndKeepTheCallersOrder) {
  const std::vector<model::Anchor> in = {link("a", "anchored"), link("o", "orphaned"), link("s", "stale"),
                                         link("c", "changed"),  link("m", "moved"),    link("u", ""),
                                         link("n", "newer")};
  // Starts at -1 so that a count added to the old value, instead of written over it, would give 3
  // and fail.
  int look = -1;
  std::vector<std::string> ids;
  for (const model::Anchor& a : sortedLinks(in, &look)) ids.push_back(a.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"o", "s", "u", "n", "c", "a", "m"}));
  EXPECT_EQ(look, 4);  // orphaned, stale, unchecked and the unknown state
}

// A changed link counts as in place, and a single link drops the word "all". The last case has no
// links: with flagOnly set, the heading says that links need checking although none were counted.
TEST(Words, LinksHeading) {
  struct Case {
    std::vector<std::string> states;
    bool flagOnly;
    const char* want;
  } cases[] = {
      {{"anchored", "moved", "changed"}, false, "Linked code · 3 links, all in place"},
      {{"anchored"}, false, "Linked code · 1 link, in place"},
      {{"anchored", "stale", "moved"}, false, "Linked code · 3 links, 1 to check"},
      {{}, true, "Linked code · Links need checking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<model::Anchor> in;
    for (const std::string& s : c.states) in.push_back(link(s, s));
    int look = 0;
    sortedLinks(in, &look);
    EXPECT_EQ(linksHeading(static_cast<int>(in.size()), look, c.flagOnly), c.want);
  }
}

// Forty digits and eight both come down to seven with their case kept, while exactly seven stay as
// they are. The branch name is longer than seven but holds characters that aren't hex digits, so
// it stays whole.
TEST(Words, CommitsShortenOnlyWhenHex) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef01234567", "0123456"},
      {"ABCDEF12", "ABCDEF1"},
      {"abc1234", "abc1234"},
      {"feature/long-branch-name", "feature/long-branch-name"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Short(c.in), c.want);
  }
}

// The third link has no Current, so that must be tested before a commit or time is read. The other
// two start with a Current that has neither, which also gives empty text.
TEST(Words, CheckedWordsTakeTheLatestCheck) {
  std::vector<model::Anchor> in = {link("a", "anchored"), link("b", "anchored"), link("c", "")};
  EXPECT_EQ(checkedWords(in), "");
  in[0].Current->Commit = "1111111111111111111111111111111111111111";
  in[0].Current->CheckedAt = "2026-01-01T10:00:00Z";
  in[1].Current->Commit = "main";
  in[1].Current->CheckedAt = "2026-01-02T10:00:00Z";
  EXPECT_EQ(checkedWords(in), "checked at main");
  in[1].Current->CheckedAt = "2026-01-01T10:00:00Z";  // a tie keeps the first
  EXPECT_EQ(checkedWords(in), "checked at 1111111");
}

// The indent removed is the smallest among the lines that aren't blank: four, six and four spaces
// leave two before "y();", and two tabs over one leave one. A blank line doesn't count as indent
// zero, and a final newline adds no empty line.
TEST(Words, QuoteLines) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"five lines", "a\nb\nc\nd\ne\n", {"a", "b", "c", "…"}},
      {"indented by four", "    if (x) {\n      y();\n    }\n", {"if (x) {", "  y();", "}"}},
      {"blank lines keep no indent", "    a\n\n    b", {"a", "", "b"}},
      {"tabs and a short line", "\t\tx\n\ty\n", {"\tx", "y"}},
      {"no indent", "x\n  y", {"x", "  y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteLines(c.in), c.want);
  }
  std::string huge;
  for (int i = 0; i < 10000; ++i) huge += "  line\n";
  EXPECT_EQ(quoteLines(huge), (std::vector<std::string>{"line", "line", "line", "…"}));
}

// The file is named when the link went to another one, and then without its folder. A stale link
// gets words when its line differs, 20 against 12; a changed link gets none though both path and
// line differ.
TEST(Words, WasWords) {
  struct Case {
    const char* name;
    std::string state, path;
    int64_t line;
    const char* want;
  } cases[] = {
      {"moved within the file", "moved", "src/ui/a.ts", 40, "moved from :12"},
      {"moved to another file", "moved", "src/ui/b.ts", 40, "moved from a.ts:12"},
      {"stale in place", "stale", "src/ui/a.ts", 12, ""},
      {"stale elsewhere", "stale", "src/ui/a.ts", 20, "was :12"},
      {"changed says nothing", "changed", "src/ui/b.ts", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Anchor a = link("x", c.state, "src/ui/a.ts", 12);
    a.Current->Path = c.path;
    a.Current->Range.Start = c.line;
    EXPECT_EQ(wasWords(a), c.want);
  }
}

// A time that can't be read counts as no time, so "not a time" gives the same words as an empty
// one.
TEST(Words, ClosedWordsNeedAMoverOrATime) {
  const Time now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{12};
  Item it;
  it.Comment.Status = "resolved";
  EXPECT_EQ(closedWords(it, now), "");
  it.LastMove.By = "Ana";
  EXPECT_EQ(closedWords(it, now), "Resolved by Ana");
  it.LastMove.At = "not a time";
  EXPECT_EQ(closedWords(it, now), "Resolved by Ana");
  it.LastMove.At = "2026-03-01T11:00:00Z";
  const std::string words = closedWords(it, now);
  EXPECT_EQ(words.rfind("Resolved by Ana · ", 0), 0u) << words;
  EXPECT_GT(words.size(), std::string("Resolved by Ana · ").size());
}

// With two areas the element isn't named, even though it has a label and a role. An empty part
// goes together with its separator, so no stray " · " is left.
TEST(Words, Caption) {
  struct Case {
    const char* name;
    int areas;
    std::string label, role, screen, journey;
    const char* want;
  } cases[] = {
      {"two areas on a labelled element", 2, "Save", "button", "Cart", "Checkout", "2 areas · Cart · Checkout"},
      {"one area on a button", 1, "Save", "button", "", "", "1 area on the “Save” button"},
      {"one area, no label", 1, "", "button", "Cart", "", "1 area · Cart"},
      {"no area, no role word", 0, "Save", "", "", "Checkout", "On “Save” · Checkout"},
      {"nothing known", 0, "", "", "", "", ""},
      {"hidden characters kept, for the caption to mark", 1, "S\u202eave", "butt\u200bon", "Ca\u202ert", "Check\u2066out",
       "1 area on the “S\u202Eave” butt\u200Bon · Ca\u202Ert · "
       "Check\u2066out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item it;
    it.Comment.Areas.resize(c.areas);
    // Element stays unset when label and role are both empty. A role without a label still makes
    // an element, but one the caption doesn't name.
    if (!c.label.empty() || !c.role.empty()) {
      it.Comment.Element = model::CommentElement{};
      it.Comment.Element->Role = c.role;
      it.Comment.Element->Label = c.label;
    }
    it.Screen = c.screen;
    it.Journey = c.journey;
    EXPECT_EQ(caption(it), c.want);
  }
}

// An unknown status such as "later" comes back as it stands.
TEST(Words, Counts) {
  EXPECT_EQ(replyCount(1), "1 reply");
  EXPECT_EQ(replyCount(2), "2 replies");
  EXPECT_EQ(replyCount(1234), "1,234 replies");
  EXPECT_EQ(unlinkedWords(3), "+3 more unlinked");
  EXPECT_EQ(StatusLabel("needs_review"), "Completed");
  EXPECT_EQ(StatusLabel("later"), "later");
}

}  // namespace
}  // namespace tandrel::ui::comments
