#include "text/unicode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/testing/programs.h"

namespace tandrel::text {
namespace {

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

TEST(Unicode, ValuesThatAreNoCharacterHaveNoCategory) {
  EXPECT_EQ(CategoryOf(0x110000), Category::Cn);
  EXPECT_EQ(CategoryOf(0xFFFFFFFF), Category::Cn);
  EXPECT_EQ(CategoryOf(0x10FFFF), Category::Cn);
  EXPECT_EQ(CategoryOf(0xD800), Category::Cs);
  EXPECT_EQ(CategoryOf(0xE000), Category::Co);
}

// Python's Unicode database (Unicode 14 in Python 3.11) is the reference: every
// code point assigned in both it and utf8proc has the same general category,
// and the fixed property tables hold exactly the code points it finds.
TEST(Unicode, AgreesWithPythonsDatabase) {
  if (!texttest::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  auto out = texttest::Output("python3 " + texttest::ShellQuote(TANDREL_TEXT_TESTING "/ucd.py"));
  ASSERT_TRUE(out.has_value()) << "ucd.py failed";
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
    std::string theirs_props = it == python.end() ? "0000" : it->second.second;
    std::string ours_props = std::string(IsVariationSelector(r) ? "1" : "0") +
                             (IsBidiControl(r) ? "1" : "0") + (IsSpace(r) ? "1" : "0") +
                             (IsHangulFiller(r) ? "1" : "0");
    if (ours_props != theirs_props)
      differ(r, "properties " + ours_props + ", Python " + theirs_props);
    std::string_view ours = nameOf(CategoryOf(r));
    if (it == python.end() || it->second.first == "Cn" || ours == "Cn") continue;
    ++compared;
    if (ours != it->second.first) differ(r, std::string(ours) + ", Python " + it->second.first);
  }
  EXPECT_GT(compared, 100000u);
  if (differences.size() > 20) differences.resize(20);
  EXPECT_EQ(differences, std::vector<std::string>{});
}

}  // namespace
}  // namespace tandrel::text
