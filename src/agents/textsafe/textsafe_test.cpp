/*
 * Checks the character rules, the quoting and the marks for hidden characters against fixed
 * tables, against Python's Unicode data and against a CommonMark parser. The table tests loop over
 * their rows and name the failing one through SCOPED_TRACE. The other two kinds run an outside
 * program, read its output line by line and skip themselves when that program is not installed.
 * For the parser, texts are generated, quoted with InlineCode or Fence and parsed in one run;
 * results come back in input order, so they are matched to their texts by index.
 */
#include "agents/textsafe/textsafe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/temp_dir.h"
#include "base/testing/programs.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::agents::textsafe {
namespace {

// Holds no blank, which is why "checkout button" is refused with it while "checkout_button"
// passes.
constexpr std::string_view kCodePlace = "._-:$#/<>";

// n counts copies of s, not bytes: 101 copies of the two-byte U+00E9 make 202 bytes.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string ticks(std::size_t n) { return std::string(n, '`'); }

TEST(Text, AcceptsOnlyLettersDigitsMarksAndTheExtraCharacters) {
  struct Case {
    std::string_view name;
    // An owning string, because repeat returns a temporary that a view would outlive, and because
    // a row may hold a NUL.
    std::string s;
    std::string_view extra;
    std::int64_t limit;
    bool want;
  };
  // The 101 accented letters are 202 bytes and so exceed the limit of 200. The NUL row passes its
  // length, or the string would end at the NUL. The overlong slash is split into two literals
  // because a hex escape takes in every hex digit that follows, and the "b" would become part of
  // it.
  const Case cases[] = {
      {"code place", "checkout_button", kCodePlace, 200, true},
      {"a blank", "checkout button", kCodePlace, 200, false},
      {"200 bytes", repeat("a", 200), kCodePlace, 200, true},
      {"201 bytes", repeat("a", 201), kCodePlace, 200, false},
      {"the limit counts bytes, not characters", repeat("\u00e9", 101), kCodePlace, 200, false},
      {"empty", "", kCodePlace, 200, false},
      {"negative limit", "a", "", -1, false},
      {"accented letters", "\u00dcn\u00efc\u00f8d\u00e9", "", 200, true},
      {"letter and combining accent", "e\u0301", "", 200, true},
      {"spacing mark", "\u0915\u093f", "", 200, true},
      {"enclosing mark", "a\u20dd", "", 200, true},
      {"digits of another script", "\u0663\u0664", "", 200, true},
      {"superscript digit", "x\u00b2", "", 200, false},
      {"Roman numeral", "\u216b", "", 200, false},
      {"emoji", "\U0001F600", "", 200, false},
      {"Hangul filler is a letter", "\u3164", "", 200, true},
      {"extra character allowed", "a.b", ".", 200, true},
      {"extra character missing", "a.b", "", 200, false},
      {"multi-byte extra character", "a\u2192b", "\u2192", 200, true},
      {"symbol of the code place", "Foo#bar$<T>::baz/qux", kCodePlace, 200, true},
      // Hostile text.
      {"variation selector 16", "a\ufe0f", "", 200, false},
      {"ideographic variation selector", "\u845b\U000E0100", "", 200, false},
      {"Mongolian variation selector", "\u1820\u180b", "", 200, false},
      {"zero-width space", "ab\u200bcd", kCodePlace, 200, false},
      {"zero-width joiner", "a\u200db", kCodePlace, 200, false},
      {"zero-width non-joiner", "a\u200cb", kCodePlace, 200, false},
      {"byte order mark", "\ufeffabc", kCodePlace, 200, false},
      {"soft hyphen", "ab\u00adcd", kCodePlace, 200, false},
      {"right-to-left override", "abc\u202edcba", kCodePlace, 200, false},
      {"first strong isolate", "a\u2068b\u2069", kCodePlace, 200, false},
      {"right-to-left mark", "a\u200fb", kCodePlace, 200, false},
      {"NUL", std::string("a\0b", 3), kCodePlace, 200, false},
      {"escape sequence", "a\x1b[2Jb", kCodePlace, 200, false},
      {"DEL", "a\x7f", kCodePlace, 200, false},
      {"NEL", "a\u0085b", kCodePlace, 200, false},
      {"line feed", "a\nb", kCodePlace, 200, false},
      {"carriage return", "a\rb", kCodePlace, 200, false},
      {"tab", "a\tb", kCodePlace, 200, false},
      {"line separator", "a\u2028b", kCodePlace, 200, false},
      {"invalid byte", "caf\xff", kCodePlace, 200, false},
      {"cut-short character", "caf\xc3", kCodePlace, 200, false},
      {"overlong slash",
       "a\xc0\xaf"
       "b",
       kCodePlace, 200, false},
      {"encoded surrogate", "a\xed\xa0\x80", kCodePlace, 200, false},
      {"the replacement character", "a\ufffdb", kCodePlace, 200, false},
      {"fullwidth solidus", "a\uff0fb", kCodePlace, 200, false},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.s, c.extra, c.limit), c.want);
  }
}

// Rows fail in one of two places: on a character or the length, inside Text, or on an element such
// as "..", in the loop over the parts. A new row should be wrong in one way only, or it no longer
// shows which rule refused it.
TEST(Path, AcceptsOnlyPlainRelativePaths) {
  struct Case {
    std::string_view name;
    std::string p;
    bool want;
  };
  // The length rows sit on both sides of the limit: 199 times "a/" plus "ab" is 400 bytes, 200
  // times "a/" plus "a" is 401. Their elements are all plain, so only the length decides. Drive
  // letters, device paths and percent signs are refused because colon, backslash and percent are
  // not among the extra characters.
  const Case cases[] = {
      {"source file", "src/app/index.ts", true},
      {"allowed punctuation", "a/b(c)/[d]~e+f", true},
      {"scoped package", "node_modules/@scope/pkg/lib/x-1_2.js", true},
      {"one name", "README", true},
      {"dot file", ".github/workflows/ci.yml", true},
      {"letters of other scripts", "docs/\u00fcber/\u6587\u4ef6.md", true},
      {"400 bytes", repeat("a/", 199) + "ab", true},
      {"401 bytes", repeat("a/", 200) + "a", false},
      {"empty", "", false},
      // Absolute paths and roots.
      {"absolute", "/etc", false},
      {"root", "/", false},
      {"two slashes in front", "//server/share", false},
      {"drive letter", "C:/x", false},
      {"drive-relative", "C:x", false},
      {"backslash", "a\\b", false},
      {"UNC path", "\\\\server\\share", false},
      // Empty, staying and climbing elements.
      {"double slash", "a//b", false},
      {"trailing slash", "a/", false},
      {"dot", ".", false},
      {"dot in front", "./a", false},
      {"dot in the middle", "a/./b", false},
      {"dot at the end", "a/.", false},
      {"parent", "..", false},
      {"parent in front", "../x", false},
      {"parent in the middle", "a/../b", false},
      {"parent at the end", "a/..", false},
      {"parents climbing out", "a/../../etc/passwd", false},
      {"percent-encoded parent", "%2e%2e/x", false},
      {"fullwidth dots", "\uff0e\uff0e/x", false},
      {"overlong encoded dots and slash", "\xc0\xae\xc0\xae\xc0\xafx", false},
      {"fullwidth solidus", "a\uff0f..", false},
      // Reserved device names: with the colon of a device path they fail on
      // their characters; as plain names they are ordinary file names here.
      {"device with colon", "NUL:", false},
      {"port with colon", "COM1:", false},
      {"device path", "\\\\.\\COM1", false},
      {"console name as a plain name", "CON", true},
      {"device name with extension as a plain name", "aux/nul.txt", true},
      // Hostile characters.
      {"blank", "my file.txt", false},
      {"tab", "a\tb", false},
      {"line feed", "a\n/b", false},
      {"NUL", std::string("a\0b", 3), false},
      {"right-to-left override", "src/\u202etxt.exe", false},
      {"zero-width space", "src/a\u200b.ts", false},
      {"invalid byte", "src/\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Path(c.p), c.want);
  }
}

TEST(Bad, FlagsControlsDirectionControlsAndSeparators) {
  struct Case {
    std::string_view name;
    char32_t r;
    bool want;
  };
  // Zero-width space, soft hyphen, joiner and byte order mark are false here and true in the
  // Hidden table: they are format characters without being direction controls. CR goes the other
  // way, true here and false there. 0x110000 is one past the last code point and checks that a
  // value outside Unicode is answered with false.
  const Case cases[] = {
      {"NUL", 0x0000, true},
      {"CR", 0x000D, true},
      {"escape", 0x001B, true},
      {"DEL", 0x007F, true},
      {"NEL", 0x0085, true},
      {"CSI", 0x009B, true},
      {"RLO", 0x202E, true},
      {"LRI", 0x2066, true},
      {"PDI", 0x2069, true},
      {"LRM", 0x200E, true},
      {"ALM", 0x061C, true},
      {"line separator", 0x2028, true},
      {"paragraph separator", 0x2029, true},
      {"TAB", 0x0009, false},
      {"LF", 0x000A, false},
      {"A", 0x0041, false},
      {"blank", 0x0020, false},
      {"zero-width space", 0x200B, false},
      {"soft hyphen", 0x00AD, false},
      {"zero-width joiner", 0x200D, false},
      {"byte order mark", 0xFEFF, false},
      {"Hangul filler", 0x3164, false},
      {"no character", 0x110000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bad(c.r), c.want);
  }
}

// Hidden sees one code point without its neighbours, so the zero-width joiner is true here. The
// exception for emoji sequences is made in HiddenAt and tested through ShowHidden.
TEST(Hidden, FlagsWhatIsDrawnAsNothing) {
  struct Case {
    std::string_view name;
    char32_t r;
    bool want;
  };
  // Variation selector 16 and the combining grapheme joiner are marks by category, not format
  // characters, and are therefore not flagged. Direction controls need no test of their own in
  // Hidden, since they are format characters.
  const Case cases[] = {
      {"zero-width space", 0x200B, true},
      {"soft hyphen", 0x00AD, true},
      {"byte order mark", 0xFEFF, true},
      {"line separator", 0x2028, true},
      {"paragraph separator", 0x2029, true},
      {"NUL", 0x0000, true},
      {"DEL", 0x007F, true},
      {"NEL", 0x0085, true},
      {"Hangul filler", 0x3164, true},
      {"Hangul choseong filler", 0x115F, true},
      {"Hangul jungseong filler", 0x1160, true},
      {"halfwidth Hangul filler", 0xFFA0, true},
      {"zero-width joiner", 0x200D, true},
      {"word joiner", 0x2060, true},
      {"right-to-left override", 0x202E, true},
      {"Mongolian vowel separator", 0x180E, true},
      {"language tag", 0xE0001, true},
      {"blank", 0x0020, false},
      {"A", 0x0041, false},
      {"tilde", 0x007E, false},
      {"CR", 0x000D, false},
      {"TAB", 0x0009, false},
      {"LF", 0x000A, false},
      {"no-break space", 0x00A0, false},
      {"variation selector 16", 0xFE0F, false},
      {"combining grapheme joiner", 0x034F, false},
      {"no character", 0x110000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hidden(c.r), c.want);
  }
}

TEST(InlineCode, FencesWithOneBacktickMoreThanTheLongestRun) {
  struct Case {
    std::string_view name;
    std::string s;
    std::string want;
  };
  // With runs of one and two backticks inside, the longest is two and the fence gets three. For "
  // a " the padding gives two blanks on each side; the parser strips one from each end and the
  // text's own blanks remain.
  const Case cases[] = {
      {"plain", "x", "`x`"},
      {"empty", "", "``"},
      {"one backtick inside", "a`b", "``a`b``"},
      {"begins with a backtick", "`a", "`` `a ``"},
      {"ends with a backtick", "a`", "`` a` ``"},
      {"only a backtick", "`", "`` ` ``"},
      {"longest run counts", "a`b``c", "```a`b``c```"},
      {"run of five", "x`````y", "``````x`````y``````"},
      {"blanks on both ends are padded so Markdown keeps them", " a ", "`  a  `"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InlineCode(c.s), c.want);
  }
}

TEST(Fence, FencesWithAtLeastThreeBackticks) {
  struct Case {
    std::string_view name;
    std::string s;
    std::string want;
  };
  // The empty text still gets its line feeds, so both fences stand on lines of their own. In the
  // last row "js" begins the line after the fence, where it is text; on the fence's own line it
  // would be read as the language.
  const Case cases[] = {
      {"plain", "x", "```\nx\n```"},
      {"empty", "", "```\n\n```"},
      {"short runs stay at three", "a``b", "```\na``b\n```"},
      {"run of three", "```", "````\n```\n````"},
      {"run of five", "x`````y", "``````\nx`````y\n``````"},
      {"no language after the fence", "js\ncode", "```\njs\ncode\n```"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fence(c.s), c.want);
  }
}

TEST(Patterns, MatchTheWholeText) {
  struct Case {
    std::string_view name;
    // A reference is enough, as both patterns are function-local statics that live until the
    // program ends.
    const re2::RE2& pattern;
    std::string s;
    bool want;
  };
  // The length rows test both ends of each range: 3, 4, 64 and 65 digits for HexID, and 1, 16 and
  // 17 letters for ShortWord.
  const Case cases[] = {
      {"four hex digits", HexID(), "abcd", true},
      {"upper-case hex", HexID(), "ABCDEF0123", true},
      {"64 digits", HexID(), repeat("a", 64), true},
      {"three digits", HexID(), "abc", false},
      {"65 digits", HexID(), repeat("a", 65), false},
      {"no hex digit", HexID(), "abcg", false},
      {"final newline", HexID(), "abcd\n", false},
      {"newline in front", HexID(), "\nabcd", false},
      {"blank inside", HexID(), "ab cd", false},
      {"empty", HexID(), "", false},
      {"word", ShortWord(), "high", true},
      {"hyphenated", ShortWord(), "must-fix", true},
      {"one letter", ShortWord(), "a", true},
      {"16 letters", ShortWord(), repeat("a", 16), true},
      {"upper case", ShortWord(), "HIGH", true},
      {"hyphen first", ShortWord(), "-high", false},
      {"digit", ShortWord(), "p1", false},
      {"17 letters", ShortWord(), repeat("a", 17), false},
      {"final newline", ShortWord(), "high\n", false},
      {"accented letter", ShortWord(), "h\u00edgh", false},
      {"blank", ShortWord(), "must fix", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pattern that failed to compile matches nothing, so the rows that expect false would pass
    // without this check.
    EXPECT_TRUE(c.pattern.ok());
    EXPECT_EQ(re2::RE2::FullMatch(c.s, c.pattern), c.want);
    // A partial match must give the same answer as a full one, which holds only while the pattern
    // is anchored at both ends. Without the final anchor, "abcd" and a newline would match here.
    EXPECT_EQ(re2::RE2::PartialMatch(c.s, c.pattern), c.want);
  }
}

// --- Python's Unicode database as the reference ---------------------------

// oracle.py works the character rules out again from Python's own database;
// every code point assigned there and in utf8proc must get the same answers.
TEST(CharacterRules, AgreeWithPythonsDatabase) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  auto out =
      base::testing::Output("python3 " + base::testing::ShellQuote(TANDREL_TEXTSAFE_TESTING "/oracle.py"));
  ASSERT_TRUE(out.has_value()) << "oracle.py failed";
  std::istringstream in(*out);
  std::string version;
  // The first line is the Unicode version, used only in the failure message; the lines after it
  // hold a code point in hex and its expected answers.
  std::getline(in, version);
  std::vector<std::string> differences;
  std::size_t compared = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string hex, want;
    fields >> hex >> want;
    auto r = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    if (text::CategoryOf(r) == text::Category::Cn) continue;  // newer than utf8proc knows
    ++compared;
    std::string one;
    text::AppendRune(one, r);
    // Three digits in the order Text, Bad, Hidden, which oracle.py has to print in the same order.
    // "A" gives 100, CR gives 010 and U+200E gives 011. The limit of 4 is the longest UTF-8
    // character, so the length never decides.
    std::string got =
        std::string(Text(one, "", 4) ? "1" : "0") + (Bad(r) ? "1" : "0") + (Hidden(r) ? "1" : "0");
    // Keeps the first 20 differences so that a broad disagreement stays readable; a single one is
    // enough to fail the test.
    if (got != want && differences.size() < 20) {
      differences.push_back(hex + ": Text Bad Hidden " + got + ", Python " + want);
    }
  }
  // Guards against passing on little or no output, since an empty comparison would leave
  // differences empty too.
  EXPECT_GT(compared, 100000u) << "oracle.py (Unicode " << version << ") printed too little";
  EXPECT_EQ(differences, std::vector<std::string>{});
}

// --- The reference CommonMark parser -----------------------------------------

struct Parsed {
  std::string shape;    // "paragraph>code", "code_block", or the node types found
  std::string info;     // a code block's info string
  std::string literal;  // the code's text
};

// Parses each text as a Markdown document with the npm package commonmark
// (deps/), through testing/commonmark_parse.js.
std::optional<std::vector<Parsed>> commonmark(const std::vector<std::string>& documents) {
  base::testing::TempDir dir;
  std::string input = dir / "documents.jsonl";
  {
    // The inner block closes the file, and so writes out its buffer, before node reads it. JSON
    // escapes line feeds, which keeps each document on one line. dump throws on invalid UTF-8, so
    // the documents must be valid.
    std::ofstream f(input, std::ios::binary);
    for (const std::string& d : documents) f << nlohmann::json(d).dump() << '\n';
  }
  auto out =
      base::testing::Output("NODE_PATH=" + base::testing::ShellQuote(TANDREL_NODE_MODULES) + " node " +
                       base::testing::ShellQuote(TANDREL_TEXTSAFE_TESTING "/commonmark_parse.js") +
                       " < " + base::testing::ShellQuote(input));
  if (!out) return std::nullopt;
  std::vector<Parsed> parsed;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line);
    parsed.push_back({j.value("shape", ""), j.value("info", ""), j.value("literal", "")});
  }
  // Callers index the result by document, so a missing or additional line counts as failure rather
  // than shifting the results.
  if (parsed.size() != documents.size()) return std::nullopt;
  return parsed;
}

// Looks for the package's own file as well, because node can be installed without the package.
bool haveCommonmark() {
  return base::testing::HaveProgram("node") &&
         std::filesystem::exists(TANDREL_NODE_MODULES "/commonmark/package.json");
}

// Every text over the alphabet up to the given length, then texts holding
// backtick runs of every length from 1 to 40 (and a few long ones) in front,
// inside, at the end, on both ends and beside runs one shorter or longer.
std::vector<std::string> generated(std::string_view alphabet, std::size_t max_length) {
  // Starts with the empty text, which is the seed for length 1 and is itself part of the result.
  std::vector<std::string> out{""};
  for (std::size_t from = 0, len = 1; len <= max_length; ++len) {
    std::size_t to = out.size();
    // The range from..to holds exactly the texts of the previous length, and to is fixed before
    // out grows. Four characters up to length 6 give 1+4+16+64+256+1024+4096 = 5461 texts.
    for (std::size_t i = from; i < to; ++i) {
      for (char c : alphabet) out.push_back(out[i] + c);
    }
    from = to;
  }
  std::vector<std::size_t> lengths;
  for (std::size_t k = 1; k <= 40; ++k) lengths.push_back(k);
  for (std::size_t k : {64, 100, 255, 1000}) lengths.push_back(k);
  const std::string_view sides[] = {"", "a", " ", "\t", "\u00e9", "\\", "*", "<b>", "&amp;"};
  // Each of the 44 lengths adds 9 times 9 combinations of sides and four mixed texts, 85 in all,
  // so 3740 texts come on top of the short ones.
  for (std::size_t k : lengths) {
    for (std::string_view before : sides) {
      for (std::string_view after : sides) {
        out.push_back(std::string(before) + ticks(k) + std::string(after));
      }
    }
    out.push_back(ticks(k) + "a" + ticks(k));
    out.push_back("x" + ticks(k) + "y" + ticks(k + 1) + "z");
    out.push_back(ticks(k + 1) + " " + ticks(k) + " ");
    // For k = 1 a run one shorter would be empty and leave no second run, so it stays at one
    // backtick.
    out.push_back("a" + ticks(k) + "b" + ticks(k > 1 ? k - 1 : 1) + "c");
  }
  return out;
}

// Only the empty text is no code span at all; KnownRewrites below shows it.
bool inlineRoundTrips(const std::string& s) { return !s.empty(); }

TEST(InlineCode, ParsesBackToTheTextWithCommonMark) {
  if (!haveCommonmark()) GTEST_SKIP() << "node or the commonmark package (deps/) is missing";
  std::vector<std::string> texts;
  // The alphabet has no line feed, because a code span turns a line break into a blank and the
  // text could not come back unchanged.
  for (std::string& s : generated("`a \t", 6)) {
    if (inlineRoundTrips(s)) texts.push_back(std::move(s));
  }
  std::vector<std::string> documents;
  for (const std::string& s : texts) documents.push_back(InlineCode(s));
  auto parsed = commonmark(documents);
  ASSERT_TRUE(parsed.has_value()) << "commonmark_parse.js failed";
  // ASSERT stops at the first mismatch, as one fault in the quoting would otherwise be reported
  // for thousands of texts. The trace prints text and quote as JSON, where tabs and backticks at
  // the ends can be seen.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(nlohmann::json(texts[i]).dump() + " quoted as " +
                 nlohmann::json(documents[i]).dump());
    ASSERT_EQ((*parsed)[i].shape, "paragraph>code");
    ASSERT_EQ((*parsed)[i].literal, texts[i]);
  }
}

TEST(Fence, ParsesBackToTheTextWithCommonMark) {
  if (!haveCommonmark()) GTEST_SKIP() << "node or the commonmark package (deps/) is missing";
  // Line feeds and tildes are included, since a block keeps its lines and a tilde run is
  // Markdown's other fence. CR is left out because the parser turns it into a line feed.
  std::vector<std::string> texts = generated("`a \n\t~", 5);
  // Texts that look like blocks themselves: a complete fenced block, indented fences of both
  // kinds, blank lines only, and a run of four that a fence of three or four would not hold.
  for (std::string extra : {"```js\n```", "  ```\n    ~~~\n", "\n\n", "a\n```` \n\n````"}) {
    texts.push_back(extra);
  }
  std::vector<std::string> documents;
  for (const std::string& s : texts) documents.push_back(Fence(s));
  auto parsed = commonmark(documents);
  ASSERT_TRUE(parsed.has_value()) << "commonmark_parse.js failed";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(nlohmann::json(texts[i]).dump() + " quoted as " +
                 nlohmann::json(documents[i]).dump());
    ASSERT_EQ((*parsed)[i].shape, "code_block");
    ASSERT_EQ((*parsed)[i].info, "");
    // A code block's text always ends with the line feed before the closing fence.
    ASSERT_EQ((*parsed)[i].literal, texts[i] + "\n");
  }
}

// The texts that Markdown itself cannot carry unchanged, and what the parser
// makes of them: the quoting keeps its backticks from ending the quote, but a
// code span holds no line break and the parser's own rules still apply.
TEST(Quoting, KnownRewritesOfCommonMark) {
  if (!haveCommonmark()) GTEST_SKIP() << "node or the commonmark package (deps/) is missing";
  struct Case {
    std::string_view name;
    bool fence;
    std::string s;
    Parsed want;
  };
  // The two blanks come back although InlineCode does not pad them: Markdown strips nothing from a
  // span that holds only blanks. Blank, backtick, blank is padded, and stripping one blank from
  // each end restores it.
  const Case cases[] = {
      {"empty inline code is literal text", false, "", {"paragraph>text", "", ""}},
      {"blanks on both ends are kept", false, " a ", {"paragraph>code", "", " a "}},
      {"blank, backtick, blank", false, " ` ", {"paragraph>code", "", " ` "}},
      {"all blanks are kept", false, "  ", {"paragraph>code", "", "  "}},
      {"a line break in a code span becomes a blank", false, "a\nb", {"paragraph>code", "", "a b"}},
      {"a carriage return in a block becomes a line feed",
       true,
       "a\rb",
       {"code_block", "", "a\nb\n"}},
      {"NUL is replaced", true, std::string("a\0b", 3), {"code_block", "", "a\ufffdb\n"}},
  };
  std::vector<std::string> documents;
  for (const Case& c : cases) documents.push_back(c.fence ? Fence(c.s) : InlineCode(c.s));
  auto parsed = commonmark(documents);
  ASSERT_TRUE(parsed.has_value()) << "commonmark_parse.js failed";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ((*parsed)[i].shape, cases[i].want.shape);
    EXPECT_EQ((*parsed)[i].literal, cases[i].want.literal);
  }
}

TEST(ShowHidden, WritesEachHiddenCharacterAndLiteralOpenMarkAsItsMark) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view shown;
  };
  // In the last row only the opening bracket is replaced. The rest of the imitated mark is copied
  // as text, so a reader can tell it from the mark of a real U+202E. The joiner rows show both
  // outcomes: kept between emoji or after U+FE0F, marked between letters.
  const Case cases[] = {
      {"plain", "hello world", "hello world"},
      {"right-to-left override", "ab\u202Ecd", "ab⟦U+202E⟧cd"},
      {"family emoji", "👨\u200D👩\u200D👧", "👨\u200D👩\u200D👧"},
      {"joiner between letters", "a\u200Db", "a⟦U+200D⟧b"},
      {"joiner after selector", "❤\uFE0F\u200D🔥", "❤\uFE0F\u200D🔥"},
      {"zero width space", "a\u200Bb", "a⟦U+200B⟧b"},
      {"tab and newline stay", "a\tb\nc", "a\tb\nc"},
      {"bell", "a\x07", "a⟦U+0007⟧"},
      {"nul", std::string("a\0b", 3), "a⟦U+0000⟧b"},
      {"tag character", "a\U000E0041", "a⟦U+E0041⟧"},
      {"invalid bytes copied", "a\xff\u200Bb", "a\xff⟦U+200B⟧b"},
      {"no-break space stays", "a\u00A0b", "a\u00A0b"},
      // A literal open mark can never pass for a mark, nor a mark for a character.
      {"literal open mark", "x⟦U+202E⟧y", "x⟦U+27E6⟧U+202E⟧y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowHidden(c.text), c.shown);
  }
  std::string storage;
  std::string_view plain = "no marks here";
  // Equal addresses show that a text without marks is returned as a view of the input, not as a
  // copy in storage.
  EXPECT_EQ(ShowHidden(plain, storage).data(), plain.data());
}

}  // namespace
}  // namespace tandrel::agents::textsafe
