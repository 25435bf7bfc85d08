/*
 * Checks the wording of actions mainly against tables of cases, each looped over under
 * SCOPED_TRACE so that a failure tells which case it was. Labels and sentences are checked on the
 * same action, arrow labels around their 22-character limit, and close names for their order as
 * well as their choice. Non-ASCII text and invalid bytes appear in several tables, because arrow
 * lengths and edit distances count code points. The tests share no state, so they can run in any
 * order.
 */
#include "app/root/actions.h"

#include <gtest/gtest.h>

#include "app/root/runes.h"

namespace tandrel::app {
namespace {

// No label leaves Target unset, while an empty label sets a Target with empty text; the table has
// both, since the two must read alike.
model::Action action(std::string kind, std::optional<std::string> label = std::nullopt,
                     std::string typed = "") {
  model::Action a;
  a.Kind = std::move(kind);
  if (label) {
    a.Target.emplace();
    a.Target->Label = *label;
  }
  a.Semantic.TypedAction = std::move(typed);
  return a;
}

TEST(Actions, LabelsAndSentences) {
  struct Case {
    std::string_view name;
    model::Action action;
    std::string label, sentence;
  };
  // The row with control characters shows where the two functions differ: the label keeps the
  // bytes as they are, the sentence puts a space for each such character.
  const Case cases[] = {
      {"tap trims its label", action("tap", "  Save \t"), "Save", "Tap \"Save\""},
      {"tap without label", action("tap"), "tap", "Tap"},
      {"tap with an empty target", action("tap", ""), "tap", "Tap"},
      {"tap controls become spaces", action("tap", "a\x01" "b\xc2\x85" "c\x7f"), "a\x01" "b\xc2\x85" "c\x7f",
       "Tap \"a b c \""},
      {"back", action("back", "Home"), "Back", "Go back"},
      {"idle", action("idle"), "Wait", "Wait, doing nothing"},
      {"launch", action("launch", "App"), "Launch", "Launch the app"},
      {"deeplink", action("deeplink", "x"), "Open link", "Open link"},
      {"type with label", action("type", "Email"), "Type in Email", "Type in Email"},
      {"type without label", action("type"), "Type", "Type"},
      {"swipe", action("swipe", " up "), "Swipe up", "Swipe up"},
      {"swipe without label", action("swipe"), "Swipe", "Swipe"},
      {"hold", action("longPress", "Row"), "Hold Row", "Hold Row"},
      {"hold without anything", action("longPress"), "longPress", "longPress"},
      {"typed action name", action("dispatch", std::nullopt, "selectPlan"), "selectPlan", "selectPlan"},
      {"hold falls to the typed name", action("longPress", "  ", "openMenu"), "openMenu", "openMenu"},
      {"empty kind", action(""), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActionLabel(&c.action), c.label);
    EXPECT_EQ(ActionSentence(&c.action), c.sentence);
  }
  // The empty optional goes through the inline overload, which passes on a null pointer.
  EXPECT_EQ(ActionLabel(nullptr), "");
  EXPECT_EQ(ActionSentence(std::optional<model::Action>()), "No action");
}

TEST(Actions, ArrowLabels) {
  struct Case {
    std::string_view name, in, out;
  };
  // Around the cut, 14 letters, a space and 6 more make 21 characters. A letter next sends the cut
  // back to 14, a space next keeps all 21, and a head of just 10 letters is too short to go back
  // to.
  const Case cases[] = {
      {"typed call as words", "OpenSettings(id: 3)", "Open settings"},
      {"capitals stay one piece", "OpenURLPage()", "Open urlpage"},
      {"bracketed role dropped", "Tap Save (button)", "Tap Save"},
      {"space before the bracket is no typed name", "OpenSettings (id: 3)", "OpenSettings"},
      {"white space collapsed", "  Tap \t\n Save  ", "Tap Save"},
      {"bracket at the start stays", " (x)", "(x)"},
      {"no closing bracket", "Tap (button", "Tap (button"},
      {"exactly 22", "abcdefghijklmnopqrstuv", "abcdefghijklmnopqrstuv"},
      {"23 is cut", "abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstu\u2026"},
      {"cut at the last space after 14", "abcdefghijklmn abcdefghijklmnopqrstuvwx", "abcdefghijklmn\u2026"},
      {"space as the 22nd keeps 21", "abcdefghijklmn abcdef ghijklmnopqrstuvwx", "abcdefghijklmn abcdef\u2026"},
      {"a short head keeps 21", "abcdefghij abcdefghijklmnopqrstuvwxyz", "abcdefghij abcdefghij\u2026"},
      {"trailing punctuation dropped", "abcdefghijklmnopq, \u00b7-.;:xyz", "abcdefghijklmnopq\u2026"},
      {"counted in characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                                "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"invalid bytes count one each", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
                                       "\xff\xff\xff\xff\xff\xff",
       "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArrowLabel(c.in), c.out);
  }
}

TEST(Actions, ArrowCutsOnCharacterBoundaries) {
  std::string label;
  // Thirty arrows make 90 bytes, and the cut must keep 21 of them, 63 bytes, before the ellipsis.
  for (int i = 0; i < 30; ++i) label += "\u2192";  // three bytes each
  std::string got = ArrowLabel(label);
  EXPECT_EQ(runes::Count(got), 22u);
  // A cut inside an arrow would leave part of its bytes before the ellipsis and fail here.
  EXPECT_TRUE(got.ends_with("\u2192\u2026"));
}

TEST(Actions, TypedNamesAndWords) {
  struct Case {
    std::string_view in;
    bool typed;
    std::string_view words;
  };
  // camelWords runs on names typedName refuses too, as it checks nothing itself: "Open Settings"
  // gains a second space, because the space before the S is no capital.
  const Case cases[] = {
      {"OpenSettings", true, "Open settings"},
      {"OpenURLPage", true, "Open urlpage"},
      {"Page2", true, "Page2"},
      {"Seite\u0663", true, "Seite\u0663"},  // an Arabic-Indic digit
      {"\u00c9cran", true, "\u00c9cran"},
      {"openSettings", false, "Open settings"},
      {"Open Settings", false, "Open  settings"},
      {"Open_Settings", false, "Open_ settings"},
      {"", false, ""},
      {"A\xff", false, "A\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(typedName(c.in), c.typed);
    EXPECT_EQ(camelWords(c.in), c.words);
  }
}

TEST(Actions, ClosestNames) {
  struct Case {
    std::string_view name;
    std::string query;
    std::vector<std::string> candidates;
    int64_t n;
    std::vector<std::string> want;
  };
  // "ab" allows one edit, so "a" and "abc" pass, shorter first, while "xy" and "cd" are two edits
  // away. "xxxxabyyyy" is eight edits away but holds the query, which counts as one.
  const Case cases[] = {
      {"both spellings in input order", "Setings", {"settings", "Settings", "login"}, 5, {"settings", "Settings"}},
      {"exact repeats only once", "Setings", {"Settings", "", "Settings"}, 5, {"Settings"}},
      {"two letters accept distance 1", "ab", {"abc", "xy", "a", "cd"}, 5, {"a", "abc"}},
      {"containing is always close", "ab", {"xxxxabyyyy"}, 5, {"xxxxabyyyy"}},
      {"best first then shorter", "profile", {"profiles", "/me/profile", "profile"}, 5,
       {"profile", "/me/profile", "profiles"}},
      {"tail after the last slash", "/app/setings", {"/other/settings"}, 5, {"/other/settings"}},
      {"n cuts", "Setings", {"settings", "Settings"}, 1, {"settings"}},
      {"n of 0", "Setings", {"settings"}, 0, {}},
      {"blank name", "  ", {"settings"}, 3, {}},
      {"name is trimmed", "  login ", {"Login"}, 3, {"Login"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClosestNames(c.query, c.candidates, c.n), c.want);
  }
}

TEST(Actions, EditDistanceOverCharacters) {
  struct Case {
    std::string_view a, b;
    int64_t want;
  };
  // Two different invalid bytes must be one edit apart, and so must a real U+FFFD and an invalid
  // byte; decoding all of them to one replacement character would give 0.
  const Case cases[] = {
      {"", "", 0},
      {"abc", "", 3},
      {"kitten", "sitting", 3},
      {"caf\u00e9", "cafe", 1},
      {"\u2192\u2192", "\u2192", 1},
      {"\xff", "\xfe", 1},
      {"\xef\xbf\xbd", "\xff", 1},  // a real U+FFFD is not an invalid byte
      {"\xff\xff", "\xff\xff", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "|" + std::string(c.b));
    EXPECT_EQ(editDistance(c.a, c.b), c.want);
    // Run both ways round, since distanceWithin swaps its inputs by length and the result must not
    // depend on the order.
    EXPECT_EQ(editDistance(c.b, c.a), c.want);
  }
}

}  // namespace
}  // namespace tandrel::app
