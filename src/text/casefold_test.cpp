/*
 * Checks EqualFold on pairs that differ in case or in the form of a letter, and SimpleFold on
 * single code points.
 */
#include "text/casefold.h"

#include <gtest/gtest.h>

namespace tandrel::text {
namespace {

TEST(CaseFold, NamesEqualOnceEachCodePointIsFolded) {
  struct Case {
    std::string_view name;
    std::string_view a, b;
    bool equal;
  };
  // The two sides may differ in byte length: U+212A takes three bytes in UTF-8 and "k" one, so
  // comparing lengths first would be wrong.
  const Case cases[] = {
      {"ASCII", "Kim", "kIM", true},
      {"Kelvin sign folds to k", "\u212A", "k", true},
      {"long s folds to s", "\u017F", "S", true},
      {"Greek sigma forms", "\u03A3", "\u03C3", true},
      {"Deseret", "\U00010400", "\U00010428", true},
      {"a prefix is not equal", "kim", "ki", false},
      {"sharp s has no simple folding to ss", "\u00DF", "ss", false},
      {"empty", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
    // Equality must not depend on the order of the arguments.
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
  }
  EXPECT_EQ(SimpleFold(U'A'), U'a');
  EXPECT_EQ(SimpleFold(U'1'), U'1');
}

}  // namespace
}  // namespace tandrel::text
