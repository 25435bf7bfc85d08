// Times, link words, excerpts, paragraphs, path labels and shell quoting,
// each as a table of cases.
#include "ui/theme/words.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "text/utf8.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::theme {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

class Words : public ::testing::Test {
 protected:
  // The expected day and hour words hold only in UTC; tzset makes the C library pick up the
  // changed variable.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Initialised before SetUp runs, which does no harm because the stamp carries its own offset.
  Time now = *ParseTime("2026-03-07T12:00:00Z");
};

TEST_F(Words, Times) {
  struct Case {
    std::string_view name;
    // Subtracted from now, so a negative value lies in the future.
    Time::duration back;
    std::string_view ago, short_ago, words;
  };
  // Units round down, and the forms switch at different ages: at 24 h Ago turns to a date while
  // the other two count days, then weeks (34 days / 7 gives 4w); from 35 days on all three give
  // the date. A date in another year also shows its year.
  const Case cases[] = {
      {"59 s", seconds(59), "Just now", "now", "just now"},
      {"future", -hours(3), "Just now", "now", "just now"},
      {"5 min", minutes(5), "5 min ago", "5m", "5m ago"},
      {"61 min", minutes(61), "1 h ago", "1h", "1h ago"},
      {"23 h 59", hours(23) + minutes(59), "23 h ago", "23h", "23h ago"},
      {"24 h", hours(24), "6 Mar", "1d", "1d ago"},
      {"6 d 23 h", days(6) + hours(23), "28 Feb", "6d", "6d ago"},
      {"7 d", days(7), "28 Feb", "1w", "1w ago"},
      {"34 d", days(34), "1 Feb", "4w", "4w ago"},
      {"35 d", days(35), "31 Jan", "31 Jan", "31 Jan"},
      {"40 d", days(40), "26 Jan", "26 Jan", "26 Jan"},
      {"last year", days(80), "17 Dec 2025", "17 Dec 2025", "17 Dec 2025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ago(now, now - c.back), c.ago);
    EXPECT_EQ(ShortAgo(now, now - c.back), c.short_ago);
    EXPECT_EQ(AgoWords(now, now - c.back), c.words);
  }
  // The zero Time means no time and gives empty text, not a date in 1970.
  EXPECT_EQ(ShortAgo(now, Time{}), "");
  EXPECT_EQ(AgoWords(now, Time{}), "");

  struct Stamp {
    std::string_view text, ago, edited;
  };
  // 10:30+01:00 is 09:30 UTC, two and a half hours before now, hence "2 h ago". A month 13 or a
  // missing offset fails to parse, which gives empty text from both functions.
  const Stamp stamps[] = {
      {"2026-03-07T11:55:00Z", "5 min ago", "Edited 7 Mar 2026 at 11:55."},
      {"2026-03-07T09:30:00.123456789Z", "2 h ago", "Edited 7 Mar 2026 at 09:30."},
      {"2026-03-07T10:30:00+01:00", "2 h ago", "Edited 7 Mar 2026 at 09:30."},
      {"", "", ""},
      {"yesterday", "", ""},
      {"2026-13-07T10:30:00Z", "", ""},
      {"2026-03-07T10:30:00", "", ""},
  };
  for (const Stamp& s : stamps) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(AgoStamp(now, s.text), s.ago);
    EXPECT_EQ(EditedHelp(s.text), s.edited);
  }
}

TEST_F(Words, Labels) {
  struct Links {
    int count, in_place;
    std::string_view words;
  };
  // An in_place above count is clamped: 2 links with 5 in place must not leave a negative number
  // to check.
  for (Links c : {Links{0, 0, "No links"}, Links{3, 1, "3 links, 2 to check"}, Links{1, 1, "1 link, in place"},
                  Links{2, 5, "2 links, all in place"}, Links{1, 0, "1 link, 1 to check"}}) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(LinksWords(c.count, c.in_place), c.words);
  }
  // A full 40-digit hash is cut to 7 digits; the branch name and the 7-digit hash below stay
  // whole.
  EXPECT_EQ(LineWalkByHand("0123456789abcdef0123456789abcdef01234567"),
            "Builds 0123456 on a temporary emulator. Deleted when you stop.");
  EXPECT_EQ(LineWalkByHand("feature/login-fix"), "Builds feature/login-fix on a temporary emulator. Deleted when you stop.");
  EXPECT_EQ(LineWalkByHand("abcdef0"), "Builds abcdef0 on a temporary emulator. Deleted when you stop.");
  EXPECT_EQ(TrustLabel("run the tests", true), "Run the tests");
  EXPECT_EQ(TrustLabel("éditer", false), "Trust and Éditer");
}

TEST_F(Words, ClippedAndQuoted) {
  std::string long_text(200, 'a');
  std::string clipped = Clipped(long_text, 120);
  // The "…" counts towards the limit: 119 letters and the ellipsis make 120.
  EXPECT_EQ(clipped, std::string(119, 'a') + "…");
  struct Case {
    std::string_view name, text;
    int limit;
    std::string_view clipped;
  };
  // One character of the limit is reserved for "…" once text is cut. With limit 12 that leaves 11,
  // just enough for "ab", the mark of 8 and "c". A literal ⟦ is also drawn longer than one
  // character, so "x⟦yz" overruns a limit of 9.
  const Case cases[] = {
      {"collapses space", "  one \n\t two   three ", 50, "one two three"},
      {"fits exactly", "abcde", 5, "abcde"},
      {"trailing space before the cut", "abc defgh", 5, "abc…"},
      // The text stays as it is (the framework draws the marks), cut so that
      // as drawn it keeps to the limit: "ab" + a mark of 8 characters, the
      // drawn prefix of 9 would split it.
      {"mark not split", "ab\u202Ecdefgh", 10, "ab…"},
      {"mark kept whole", "ab\u202Ecdefgh", 12, "ab\u202Ec…"},
      {"literal open mark", "x⟦y", 20, "x⟦y"},
      {"literal open mark cut", "x⟦yz", 9, "x…"},
      {"limit below one", "abc", 0, "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Clipped(c.text, c.limit), c.clipped);
    // Counted on the marked text because the limit is in drawn characters, not bytes; a limit
    // below one still yields the lone "…".
    EXPECT_LE(tandrel::text::RuneCount(fw::Marked(Clipped(c.text, c.limit))), static_cast<size_t>(std::max(c.limit, 1)));
  }
  EXPECT_EQ(Quoted("he said “hi” there", 50), "he said \"hi\" there");
}

TEST_F(Words, ShellQuote) {
  struct Case {
    std::string_view name, arg, quoted;
  };
  // Three forms appear: bare, single-quoted, and $'…' when a control, hidden or invalid character
  // must show as an escape. A single quote inside plain quotes closes them, adds \' and reopens.
  // The empty argument needs '' or the shell would drop it.
  const Case cases[] = {
      {"bare", "--flag=a/b.c:1@x%+,", "--flag=a/b.c:1@x%+,"},
      {"empty", "", "''"},
      {"space", "my file", "'my file'"},
      {"single quote", "it's", "'it'\\''s'"},
      {"line break", "a\nb", "$'a\\nb'"},
      {"tab and quote", "a\t'\\", "$'a\\t\\'\\\\'"},
      {"hidden", "a\u202Eb", "$'a\\u202Eb'"},
      {"hidden astral", "a\U000E0041", "$'a\\U000E0041'"},
      {"invalid byte", "a\xffz", "$'a\\xffz'"},
      {"unicode plain", "café", "'café'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShellQuote(c.arg), c.quoted);
  }
  EXPECT_EQ(ShellWords({"git", "commit", "-m", "a b"}), "git \\\n  commit \\\n  -m \\\n  'a b'");
}

TEST_F(Words, PathLabels) {
  struct Case {
    std::string_view name;
    std::vector<std::string> paths, labels, compact;
  };
  // Labels start as the last segment and grow leftwards while they clash, stopping when they
  // differ, when a path has no more segments, or when the paths are equal apart from outer
  // slashes. Compacting keeps the first and last segment of labels longer than three. In the last
  // case a/b/c/d and a/x/y/d would both become a/…/d, so nothing is compacted.
  const Case cases[] = {
      {"tails", {"a/b/x.go", "c/b/x.go", "d/y.go"}, {"a/b/x.go", "c/b/x.go", "y.go"}, {"a/b/x.go", "c/b/x.go", "y.go"}},
      {"equal paths", {"/a/x.go/", "a/x.go"}, {"x.go", "x.go"}, {"x.go", "x.go"}},
      {"runs out", {"x.go", "a/x.go"}, {"x.go", "a/x.go"}, {"x.go", "a/x.go"}},
      {"deep, compact unique",
       {"p/q/r/s/main.go", "t/q/r/s/main.go"},
       {"p/q/r/s/main.go", "t/q/r/s/main.go"},
       {"p/…/main.go", "t/…/main.go"}},
      {"deep, compact unique by first segment",
       {"p/q/r/s/main.go", "p/u/r/s/main.go"},
       {"q/r/s/main.go", "u/r/s/main.go"},
       {"q/…/main.go", "u/…/main.go"}},
      {"three segments stay",
       {"z/k/q/r/main.go", "y/k/u/r/main.go"},
       {"q/r/main.go", "u/r/main.go"},
       {"q/r/main.go", "u/r/main.go"}},
      // Two groups grow to labels that compact alike: all stay whole.
      {"compact collides",
       {"a/b/c/d", "k/b/c/d", "a/x/y/d", "j/x/y/d"},
       {"a/b/c/d", "k/b/c/d", "a/x/y/d", "j/x/y/d"},
       {"a/b/c/d", "k/b/c/d", "a/x/y/d", "j/x/y/d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathLabels(c.paths), c.labels);
    EXPECT_EQ(CompactPathLabels(c.paths), c.compact);
  }
}

TEST_F(Words, PlainParagraphs) {
  struct Case {
    std::string_view name, markdown, plain;
  };
  // The lengths for the NUL case are explicit because a view built from a plain literal would end
  // at the NUL; 13 bytes include the final line break, 12 leave it out.
  const Case cases[] = {
      {"paragraphs", "# Title\n\nSome *soft*\nbreak and `code`.\n\n- one\n- two\n", "Title\nSome soft break and code.\none\ntwo"},
      {"code block", "```\nlet  x\n  = 1\n```\n", "let x = 1"},
      {"html inline as written", "The <Button> on the <b>lamp</b> page\n", "The <Button> on the <b>lamp</b> page"},
      {"empty", "", ""},
      // The parser would make it U+FFFD, hiding it from its mark.
      {"nul kept", std::string_view("Before\0after\n", 13), std::string_view("Before\0after", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlainParagraphs(c.markdown), c.plain);
    EXPECT_EQ(PlainParagraphs(c.markdown), c.plain);  // from the memo
    // With a single paragraph find gives npos, and substr then takes the whole text, even an empty
    // one.
    EXPECT_EQ(PlainText(c.markdown), c.plain.substr(0, c.plain.find('\n')));
  }
  // The number makes each key distinct. 10000 keys of just over 600 bytes come to about 6 MB, past
  // the 4 MiB bound, so the memo has to clear itself during the loop.
  std::string filler(600, 'x');
  for (int i = 0; i < 10000; ++i) {
    PlainParagraphs(std::to_string(i) + filler);
    ASSERT_LE(PlainParagraphsMemo().key_bytes, kPlainParagraphsMemoBytes);
  }
  EXPECT_GT(PlainParagraphsMemo().entries, 0u);
}

TEST_F(Words, CutHead) {
  std::vector<std::string> got;
  // Measuring text needs a live Ui, so the calls run inside a harness frame; assigning got whole
  // keeps it at four entries if the frame is built again.
  fw::testing::Harness h([&](fw::Ui& ui) {
    got = {CutHead(ui, "src/deep/folder/file.go", 13, 0), CutHead(ui, "short", 13, 500),
           CutHead(ui, "src/deep/folder/file.go", 13, 80), CutHead(ui, "abc", 13, 1)};
  });
  h.Step();
  ASSERT_EQ(got.size(), 4u);
  // A width of 0 returns the text uncut, while a width of 1 below leaves only the ellipsis.
  EXPECT_EQ(got[0], "src/deep/folder/file.go");
  EXPECT_EQ(got[1], "short");
  EXPECT_TRUE(got[2].starts_with("…")) << got[2];
  // The exact cut depends on font metrics, so only its shape is checked: after the 3 bytes of "…"
  // comes a true tail of the path.
  EXPECT_TRUE(std::string_view("src/deep/folder/file.go").ends_with(std::string_view(got[2]).substr(3))) << got[2];
  EXPECT_LT(got[2].size(), std::string_view("…src/deep/folder/file.go").size());
  EXPECT_EQ(got[3], "…");
}

}  // namespace
}  // namespace tandrel::ui::theme
