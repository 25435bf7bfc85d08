// The filters' matching rule, the "ran:" chip, the found words, first
// sentences and the telling cuts (measured by a fixed width per character).
#include <gtest/gtest.h>

#include "text/utf8.h"
#include "ui/sidebar/rows.h"

namespace tandrel::ui::sidebar {
namespace {

// Pins the filter rule, the "ran:" chip, the found words, first sentences and the two label cuts.
// The cut tests pass a measure of 10 units per character in place of real fonts, so each expected
// string can be checked by counting characters against the room.
TEST(Matching, Matches) {
  struct Case {
    std::string text, filter;
    bool want;
  };
  // A filter is tried on the lower-cased text first, then on its spaced form. "signupform" does
  // not hold "sign up", but the spaced "sign up form" does. Runs of spaces in the filter shrink to
  // one, and ".*" is looked for as those two characters.
  const Case cases[] = {
      {"anything", "", true},
      {"anything", "   ", true},
      {"SignUpForm", "sign up", true},
      {"SignUp_flowV2", "up flow", true},
      {"Sign in  now", "sign    in", true},
      {"Sign in now", "sign  in now", true},
      {"Checkout", "out", true},
      {"Checkout", "cart", false},
      {"a.b", ".*", false},
      {"a.*b", ".*", true},
      {"short", std::string(10000, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.filter.substr(0, 20));
    EXPECT_EQ(matches(c.text, c.filter), c.want);
  }
  EXPECT_EQ(spaced("SignUp_flowV2"), "sign up flow v2");
  // A space goes in only where a capital directly follows a lower-case letter, so the digit before
  // "F" makes no break.
  EXPECT_EQ(spaced("v2Form"), "v2form");
  EXPECT_EQ(spaced("  →→ a"), "a");
}

TEST(Matching, RanToken) {
  struct Case {
    std::string text;
    bool ok;
    std::string value, tip;
  };
  // The chip shows the symbol when there is one, else what follows the last slash with its line
  // range. The tip keeps the full path either way.
  const Case cases[] = {
      {"ran:src/app/cart.ts:10-20", true, "cart.ts:10-20",
       "Screens that ran src/app/cart.ts:10-20"},
      {"ran:src/app/cart.ts:10-20#total", true, "total",
       "Screens that ran src/app/cart.ts:10-20#total"},
      {"ran:cart.ts", true, "cart.ts", "Screens that ran cart.ts"},
      {"ran:", false, "", ""},
      {"cart.ts", false, "", ""},
      // A range that runs backwards is not a line part: it stays in the file.
      {"ran:a.ts:10-5", true, "a.ts:10-5", "Screens that ran a.ts:10-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    theme::FilterToken t = ranToken(c.text);
    EXPECT_EQ(t.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t.word, "Ran");
    EXPECT_EQ(t.value, c.value);
    EXPECT_EQ(t.tip, c.tip);
  }
  std::string long_file = "ran:" + std::string(4096, 'f') + ".ts";
  EXPECT_TRUE(ranToken(long_file).ok);
}

TEST(Matching, FoundWordsAndSentences) {
  EXPECT_EQ(foundWords("zz", 0, 0, true),
            (std::pair<std::string, bool>{"Only unreached routes match “zz”", false}));
  EXPECT_EQ(foundWords("zz", 0, 0, false),
            (std::pair<std::string, bool>{"No screens match “zz”", true}));
  // The two numbers count different things: variants found, out of screens listed.
  EXPECT_EQ(foundWords("c", 1, 3, false),
            (std::pair<std::string, bool>{"1 variant of 3 screens found", false}));
  EXPECT_EQ(
      firstSentence("The login fails (see login.ts:42) because the form is hidden; retry later."),
      "The login fails because the form is hidden.");
  // A parenthesis that opens the text is kept, unlike the file reference in the case before, and
  // the missing full stop is added.
  EXPECT_EQ(firstSentence("(optional) Sign in"), "(optional) Sign in.");
  EXPECT_EQ(firstSentence("One. Two."), "One.");
  EXPECT_EQ(firstSentence(""), "");
}

// Every character is 10 wide, whatever the font.
float fixed(std::string_view t, int, float) { return 10.0f * text::RuneCount(t); }

// The labels are captured by value, so the returned function may outlive the argument. It stops as
// soon as the visitor returns false, which is how cutApart ends a walk early. An empty list still
// gives a callable function, a different case from passing no siblings at all.
Siblings of(std::vector<std::string> labels) {
  return [labels](const std::function<bool(std::string_view)>& visit) {
    for (const std::string& l : labels)
      if (!visit(l)) return;
  };
}

TEST(Matching, CutWay) {
  struct Case {
    std::string way;
    float room;
    std::string want;
  };
  // The full way is 17 characters, 170 wide. "… → Cart → Pay" is 14, so it just fits in 140, and
  // "… → Pay" just fits in 70. The last step stays even when it is too wide, and a single step is
  // not cut.
  const Case cases[] = {
      {"Home → Cart → Pay", 0, "Home → Cart → Pay"},
      {"Home → Cart → Pay", 1000, "Home → Cart → Pay"},
      {"Home → Cart → Pay", 140, "… → Cart → Pay"},
      {"Home → Cart → Pay", 70, "… → Pay"},
      {"Home → Cart → Pay", 10, "… → Pay"},
      {"Onlyonestep", 10, "Onlyonestep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way + " at " + std::to_string(c.room));
    EXPECT_EQ(cutWay(fixed, c.way, c.room), c.want);
  }
}

TEST(Matching, CutApart) {
  const Siblings none = of({});
  const Siblings apart = of({"Checkout with card"});
  const Siblings alike = of({"Checkout with visa"});
  struct Case {
    std::string name, label;
    const Siblings* siblings;
    bool steps;
    float room;
    std::string want;
  };
  // For the voucher label at 170, an end cut would leave about "Checkout with v". "Checkout with
  // card" does not start that way, so the label comes back whole; "Checkout with visa" does, so
  // the middle is cut and "Checkout… voucher" is exactly 17 characters. At 110 even that is too
  // wide and only the last word remains.
  const Case cases[] = {
      {"no siblings: unchanged", "a very long label indeed", nullptr, false, 50,
       "a very long label indeed"},
      {"fits: unchanged", "short", &apart, false, 100, "short"},
      {"no room: unchanged", "a very long label", &apart, false, 0, "a very long label"},
      {"an empty sequence still cuts", "alpha beta gamma delta", &none, false, 100,
       "alpha beta gamma delta"},
      {"a start no sibling shares stays", "Checkout with voucher", &apart, false, 170,
       "Checkout with voucher"},
      {"keeps the telling last word", "Checkout with voucher", &alike, false, 170,
       "Checkout… voucher"},
      {"only the telling word when less fits", "Checkout with voucher", &apart, false, 110,
       "… voucher"},
      {"front cut of steps", "Home → Cart → Pay now", &none, true, 120, "… → Pay now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cutApart(fixed, c.label, c.siblings, c.steps, 500, 13, c.room), c.want);
  }
  // A middle cut never puts "… " right after an arrow.
  std::string cut = cutApart(fixed, "Home → Basket → Pay card", &apart, false, 500, 13, 120);
  EXPECT_EQ(cut.find("→… "), std::string::npos) << cut;
}

}  // namespace
}  // namespace tandrel::ui::sidebar
