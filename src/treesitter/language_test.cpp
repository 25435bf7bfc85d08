// Language names and the path table.
#include "treesitter/language.h"

#include <gtest/gtest.h>

namespace tandrel::treesitter {
namespace {

// Pins the names, the number range and the path table of the languages. The first test casts
// numbers just outside the enum, 6 and -1; the second runs a table of paths, with nullopt for
// those that must not match.
TEST(Language, NamesAndOthers) {
  EXPECT_EQ(String(Language::kKotlin), "kotlin");
  EXPECT_EQ(String(Language::kTsx), "tsx");
  EXPECT_EQ(String(Language::kErb), "erb");
  EXPECT_EQ(String(static_cast<Language>(6)), "language(6)");
  EXPECT_EQ(String(static_cast<Language>(-1)), "language(-1)");
  EXPECT_FALSE(Valid(static_cast<Language>(6)));
  EXPECT_TRUE(Valid(Language::kKotlin));
}

TEST(Language, ForPath) {
  struct Case {
    const char* path;
    std::optional<Language> want;
  };
  // Extensions are tried in mixed case, while "rakefile" and "GEMFILE" show that whole names are
  // case-sensitive. "Gemfile.lock" must not pass as a Gemfile, "dir.kt/file" must not take its
  // folder's extension, and "a." and the empty path cover an extension of a lone dot and no name
  // at all.
  const Case cases[] = {
      {"a/B.kt", Language::kKotlin},          {"build.gradle.kts", Language::kKotlin},
      {"App.swift", Language::kSwift},         {"x.D.TS", Language::kTypeScript},
      {"m.mts", Language::kTypeScript},        {"c.cts", Language::kTypeScript},
      {"view.HTML.ERB", Language::kErb},       {"a.js", Language::kTsx},
      {"a.JSX", Language::kTsx},               {"a.mjs", Language::kTsx},
      {"a.cjs", Language::kTsx},               {"a.tsx", Language::kTsx},
      {"lib/x.rb", Language::kRuby},           {"config.ru", Language::kRuby},
      {"t.rake", Language::kRuby},             {"t.thor", Language::kRuby},
      {"g.gemspec", Language::kRuby},          {"v.jbuilder", Language::kRuby},
      {"Rakefile", Language::kRuby},           {"dir\\Gemfile", Language::kRuby},
      {"Capfile", Language::kRuby},            {"Podfile", Language::kRuby},
      {"Brewfile", Language::kRuby},           {"Fastfile", Language::kRuby},
      {"Guardfile", Language::kRuby},          {"Vagrantfile", Language::kRuby},
      {"rakefile", std::nullopt},              {"GEMFILE", std::nullopt},
      {"Gemfile.lock", std::nullopt},          {"README", std::nullopt},
      {"a.py", std::nullopt},                  {"a.", std::nullopt},
      {"dir.kt/file", std::nullopt},           {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the path into a failure's message, since every row shares the one expectation below.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LanguageForPath(c.path), c.want);
  }
}

}  // namespace
}  // namespace tandrel::treesitter
