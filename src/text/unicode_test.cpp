/*
 * Checks the character classes, the case mappings and TrimSpace, first with hand-picked tables and
 * then with sweeps against a second source. For trimming that source is IsSpace over the code
 * points and walkTrim, a decoding walk, over many short byte strings. For categories, properties
 * and case it is Python, run as a separate program whose output is read line by line. The Python
 * tests skip when python3 is not found, gather differences so that one run shows several, and
 * demand a minimum number of comparisons so that scant output cannot pass.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/programs.h"
#include "text/utf8.h"

namespace tandrel::text {
namespace {

// Indexed by the numeric value of Category, so the order must follow the enum in unicode.h, from
// Cn at 0 to Co at 29.
constexpr std::array<std::string_view, 30> kCategoryNames{
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co",
};

std::string_view nameOf(Category c) { return kCategoryNames[static_cast<std::size_t>(c)]; }

TEST(Unicode, ClassesOfCharactersThatAreEasilyMistaken) {
  struct Case {
    std::string_view name;
    bool (*test)(char32_t);
    char32_t r;
    bool want;
  };
  // Several rows sit at the edge of a table range. U+180E lies between the variation selectors
  // U+180D and U+180F, so joining those two ranges into one would wrongly take it in; U+1161 is
  // one past the filler U+1160.
  const Case cases[] = {
      {"Arabic-Indic digit three is a digit", IsDigit, 0x0663, true},
      {"Arabic-Indic digit three is no letter", IsLetter, 0x0663, false},
      {"superscript two is no decimal digit", IsDigit, 0x00B2, false},
      {"Roman numeral twelve is no decimal digit", IsDigit, 0x216B, false},
      {"combining acute accent is a mark", IsMark, 0x0301, true},
      {"enclosing circle is a mark", IsMark, 0x20DD, true},
      {"Hangul filler is a letter", IsLetter, 0x3164, true},
      {"NEL is a control", IsControl, 0x0085, true},
      {"zero-width space is a format character", IsFormat, 0x200B, true},
      {"soft hyphen is a format character", IsFormat, 0x00AD, true},
      {"zero-width space is no control", IsControl, 0x200B, false},
      {"NEL is white space", IsSpace, 0x0085, true},
      {"ideographic space is white space", IsSpace, 0x3000, true},
      {"line separator is white space", IsSpace, 0x2028, true},
      {"information separator four is no white space", IsSpace, 0x001C, false},
      {"zero-width space is no white space", IsSpace, 0x200B, false},
      {"Mongolian vowel separator is no white space", IsSpace, 0x180E, false},
      {"Mongolian vowel separator is no variation selector", IsVariationSelector, 0x180E, false},
      {"Mongolian free variation selector four", IsVariationSelector, 0x180F, true},
      {"last ideographic variation selector", IsVariationSelector, 0xE01EF, true},
      {"Arabic letter mark is a bidirectional control", IsBidiControl, 0x061C, true},
      {"zero-width joiner is no bidirectional control", IsBidiControl, 0x200D, false},
      {"Hangul jungseong filler", IsHangulFiller, 0x1160, true},
      {"Hangul jungseong A is no filler", IsHangulFiller, 0x1161, false},
      {"line separator", IsLineSeparator, 0x2028, true},
      {"paragraph separator", IsParagraphSeparator, 0x2029, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.test(c.r), c.want);
  }
}

TEST(TrimSpace, TakesWhiteSpaceOffBothEnds) {
  struct Case {
    std::string_view in, want;
  };
  // In the rows with broken UTF-8 only a complete, well-formed white-space character may go.
  // "\xe0\x82\xa0 " loses just its final space, because the three bytes before it are an overlong
  // form of U+00A0.
  const Case cases[] = {
      {"", ""},
      {" \t a b \n", "a b"},
      {"\u00a0x\u2028", "x"},
      {"\u2003 x y \u00a0", "x y"},
      {"\u00a05P\u2003", "5P"},
      {" 13P ", "13P"},
      {" \t\u3000", ""},
      {" \t\r\u2028", ""},
      {"\v\f\u0085\u1680\u2000\u200a\u2029\u202f\u205f\u3000x\u3000\u205f", "x"},
      {"\u200bx", "\u200bx"},  // a zero-width space is no white space
      {"\u180ex\u180e", "\u180ex\u180e"},
      {"\x1cx\x1c", "\x1cx\x1c"},
      {"\xff ", "\xff"},
      {" \xff ", "\xff"},
      {"\xc2 ", "\xc2"},          // a lead byte cut short
      {" \xe2\x80", "\xe2\x80"},  // U+2028 cut short
      {"\xc0\xa0", "\xc0\xa0"},   // an overlong space
      {"\xe0\x82\xa0 ", "\xe0\x82\xa0"},
      {"\xa0 x \x85", "\xa0 x \x85"},  // a continuation byte alone
      {"\xe2\xc2\xa0", "\xe2"},        // NBSP after a lead byte it cannot finish
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimSpace(c.in), c.want);
  }
}

// Every code point alone and around a letter is trimmed exactly when IsSpace
// holds, so the byte-level scan sees the whole White_Space table.
TEST(TrimSpace, AgreesWithIsSpaceForEveryCodePoint) {
  for (char32_t r = 0; r <= kMaxRune; ++r) {
    // Surrogates have no valid UTF-8 form, so there is no character to trim.
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    std::string c;
    AppendRune(c, r);
    // Alone, a white-space character is used up by the scan from the front; only with the letter
    // between two copies does the scan from the back have work to do.
    const std::string around = c + "x" + c;
    const bool space = IsSpace(r);
    ASSERT_EQ(TrimSpace(c), space ? "" : c) << std::hex << static_cast<unsigned>(r);
    ASSERT_EQ(TrimSpace(around), space ? "x" : around) << std::hex << static_cast<unsigned>(r);
  }
}

// What a walk from the front with DecodeRune keeps: from the first character
// that is not white space to the end of the last one.
std::string_view walkTrim(std::string_view s) {
  // Both start at the end, so a text that is empty or all white space gives an empty view. For " a
  // b " they become 1 and 4, which gives "a b".
  std::size_t begin = s.size(), end = s.size();
  for (std::size_t i = 0; i < s.size();) {
    // The walk relies on a size of at least 1 for broken bytes too, or it would not advance.
    Decoded d = DecodeRune(s.substr(i));
    if (!IsSpace(d.rune)) {
      // begin still at s.size() means nothing has been kept yet. Inside the loop i is below
      // s.size(), so begin is set once, while end moves on with each character kept.
      if (begin == s.size()) begin = i;
      end = i + d.size;
    }
    i += d.size;
  }
  return s.substr(begin, end - begin);
}

// Every text of up to four bytes drawn from the bytes of the white-space
// characters and of their broken, overlong and cut-short neighbours.
TEST(TrimSpace, TrimsBrokenUTF8AsAWalkFromTheFront) {
  const std::string_view bytes =
      "\x09\x20\x41\x80\x81\x85\x8a\x8b\x9a\x9f\xa0\xa8\xaf\xbf\xc0\xc2\xe0\xe1\xe2\xe3\xed\xf0"
      "\xf4\xff";
  std::vector<std::string> texts{""};
  // Each pass adds one byte to the texts of the pass before, which lie between from and to, and
  // the loop ends once the newest text has four bytes.
  for (std::size_t from = 0; texts.back().size() < 4;) {
    // Taken before the inner loop, because push_back makes the vector grow; testing against the
    // live size would make the loop chase its own output.
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i) {
      for (char b : bytes) texts.push_back(texts[i] + b);
    }
    from = to;
  }
  // One empty text plus 24, 576, 13824 and 331776 longer ones make 346201. The sum fails if a byte
  // is added to the set above without changing it here.
  ASSERT_EQ(texts.size(), 1u + 24 + 24 * 24 + 24 * 24 * 24 + 24 * 24 * 24 * 24);
  for (const std::string& t : texts) {
    const std::string_view got = TrimSpace(t), want = walkTrim(t);
    ASSERT_EQ(got, want) << ::testing::PrintToString(t);
    // Equal bytes could come from different places in t, so the start of the view is compared as
    // well. An empty view has no bytes to place.
    if (!got.empty()) {
      ASSERT_EQ(got.data(), want.data()) << ::testing::PrintToString(t);
    }
  }
}

TEST(Unicode, ValuesThatAreNoCharacterHaveNoCategory) {
  EXPECT_EQ(CategoryOf(0x110000), Category::Cn);
  // CategoryOf must test the range before its cast: as a signed 32-bit number this value would be
  // -1.
  EXPECT_EQ(CategoryOf(0xFFFFFFFF), Category::Cn);
  // Within the range, yet a noncharacter, so it is Cn like the two values above it. Surrogates and
  // private-use code points have categories of their own.
  EXPECT_EQ(CategoryOf(0x10FFFF), Category::Cn);
  EXPECT_EQ(CategoryOf(0xD800), Category::Cs);
  EXPECT_EQ(CategoryOf(0xE000), Category::Co);
}

// Python's Unicode database (Unicode 14 in Python 3.11) is the reference: every
// code point assigned in both it and utf8proc has the same general category,
// and the fixed property tables hold exactly the code points it finds.
TEST(Unicode, AgreesWithPythonsDatabase) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  auto out = base::testing::Output("python3 " + base::testing::ShellQuote(TANDREL_TEXT_TESTING "/ucd.py"));
  ASSERT_TRUE(out.has_value()) << "ucd.py failed";
  // The first line holds Python's Unicode version; each later one holds a code point in hex, its
  // category and four property flags.
  std::istringstream in(*out);
  std::string python_version;
  std::getline(in, python_version);
  std::map<char32_t, std::pair<std::string, std::string>> python;  // category, V B W H
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string hex, category, props;
    fields >> hex >> category >> props;
    python[static_cast<char32_t>(std::stoul(hex, nullptr, 16))] = {category, props};
  }
  ASSERT_GT(python.size(), 100000u) << "ucd.py printed too little";
  // atoi stops at the first dot, so only major versions are compared: "15.0.0" counts as 15.
  // Reading through data() works because the view covers a whole C string from utf8proc.
  EXPECT_GE(std::atoi(UnicodeVersion().data()), std::atoi(python_version.c_str()))
      << "utf8proc's Unicode " << UnicodeVersion() << " is older than Python's " << python_version;

  std::vector<std::string> differences;
  auto differ = [&](char32_t r, std::string what) {
    std::ostringstream s;
    s << "U+" << std::hex << std::uppercase << static_cast<unsigned>(r) << ": " << what;
    differences.push_back(s.str());
  };
  std::size_t compared = 0;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    auto it = python.find(r);
    // A code point Python did not list counts as having none of the properties, so a table entry
    // that takes in too much is still reported.
    std::string theirs_props = it == python.end() ? "0000" : it->second.second;
    // The flags must stand in the order of the script's V B W H. U+3000, which is only white
    // space, gives "0010".
    std::string ours_props = std::string(IsVariationSelector(r) ? "1" : "0") +
                             (IsBidiControl(r) ? "1" : "0") + (IsSpace(r) ? "1" : "0") +
                             (IsHangulFiller(r) ? "1" : "0");
    if (ours_props != theirs_props)
      differ(r, "properties " + ours_props + ", Python " + theirs_props);
    std::string_view ours = nameOf(CategoryOf(r));
    // A code point that either side calls unassigned is left out, since the two databases may be
    // of different Unicode versions. The properties above are compared regardless.
    if (it == python.end() || it->second.first == "Cn" || ours == "Cn") continue;
    ++compared;
    if (ours != it->second.first) differ(r, std::string(ours) + ", Python " + it->second.first);
  }
  EXPECT_GT(compared, 100000u);
  // Keeps the failure message readable. Shortening the list never empties it, so a difference
  // still fails the test.
  if (differences.size() > 20) differences.resize(20);
  EXPECT_EQ(differences, std::vector<std::string>{});
}

}  // namespace
}  // namespace tandrel::text

namespace tandrel::text {
namespace {

TEST(CaseMapping, OneCodePoint) {
  struct Case {
    char32_t in, upper, lower;
  };
  // U+01C5 is a titlecase letter, so both of its mappings differ from the character itself. The
  // last row is beyond U+10FFFF, which both functions hand back unchanged.
  const Case cases[] = {
      {U'a', U'A', U'a'},        {U'Z', U'Z', U'z'},          {U'é', U'É', U'é'},
      {U'ß', U'ß', U'ß'},        // only a two-letter upper case: unchanged
      {U'ǅ', U'Ǆ', U'ǆ'},        {U'ω', U'Ω', U'ω'},          {U'1', U'1', U'1'},
      {0x110000, 0x110000, 0x110000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.in));
    EXPECT_EQ(ToUpper(c.in), c.upper);
    EXPECT_EQ(ToLower(c.in), c.lower);
  }
}

// Where Python's str.upper or str.lower of one character is one character, the
// simple mapping must give the same (characters unknown to Python are skipped).
TEST(CaseMapping, AgreesWithPythonOnOneCharacterMappings) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  auto out = base::testing::Output("python3 " + base::testing::ShellQuote(TANDREL_TEXT_TESTING "/case.py"));
  ASSERT_TRUE(out.has_value()) << "case.py failed";
  std::istringstream in(*out);
  std::string version;
  std::getline(in, version);
  std::vector<std::string> differences;
  std::size_t compared = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string hex, upper, lower;
    fields >> hex >> upper >> lower;
    auto r = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    auto check = [&](const std::string& want, char32_t got, const char* what) {
      // A "-" marks a mapping that is not to be compared, and it does not count towards the
      // minimum below.
      if (want == "-") return;
      ++compared;
      // The limit of 20 stops only the recording; the count of comparisons goes on.
      if (static_cast<char32_t>(std::stoul(want, nullptr, 16)) != got && differences.size() < 20)
        differences.push_back(hex + " " + what + ": Python " + want);
    };
    check(upper, ToUpper(r), "upper");
    check(lower, ToLower(r), "lower");
  }
  // A line adds at most two comparisons, so passing takes more than 100000 lines from the script.
  EXPECT_GT(compared, 200000u);
  EXPECT_EQ(differences, std::vector<std::string>{});
}

}  // namespace
}  // namespace tandrel::text
