// The inspector's words as tables of cases: short actions, routes, ran
// words, problems, RanOf and the Details grid's condition words.
#include <gtest/gtest.h>

#include "ui/inspector/words.h"

namespace tandrel::ui::inspector {
namespace {

// Pins both limits of the cut: 40 characters pass whole and 41 are shortened. With 39 letters, a
// space and "b", the cut ends on the space, which is trimmed away, leaving 39 letters before the
// ellipsis. The "é" case is 40 characters but 41 bytes, so it fails if the limit is ever counted
// in bytes.
TEST(Words, ShortAction) {
  const std::string forty(40, 'a');
  struct Case {
    std::string in, out;
    bool shortened;
  } cases[] = {
      {"Tap the button", "Tap the button", false},
      {"Tap \"half", "Tap \"half", false},
      {"Tap \"" + forty + "\"", "Tap \"" + forty + "\"", false},
      {"Tap \"" + forty + "b\"", "Tap \"" + forty + "…\"", true},
      {"Tap \"" + std::string(39, 'a') + " b\" now", "Tap \"" + std::string(39, 'a') + "…\" now", true},
      {"Tap \"Pay now , keep it\" twice", "Tap \"Pay now…\" twice", true},
      {"Type \"é" + std::string(39, 'x') + "\"", "Type \"é" + std::string(39, 'x') + "\"", false},
      {"Say \"a\" and \"b\"", "Say \"a\" and \"b\"", false},
      {"\"\"", "\"\"", false},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, since all cases share the same assertions.
    SCOPED_TRACE(c.in);
    auto [out, shortened] = ShortAction(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(shortened, c.shortened);
  }
}

// Runs one set of facts through StepWords, ActionHelp and WholeRoute together, because the three
// must agree on what the line already says and what is left for the help.
TEST(Words, StepWordsAndHelp) {
  // The first five strings are inputs in the order screen, action, store, from, to; the last three
  // are expected results. In the fifth case the store action already contains "Checkout (card)",
  // so the route is empty and the help shows that action only once.
  struct Case {
    std::string screen, action, store, from, to;
    std::string words, help, route;
  } cases[] = {
      {"", "Open", "", "", "", "Open", "", ""},
      {"", "Open", "", "Home (tab)", "Home (tab)", "Open · same screen", "Stays on Home (tab)", "Home (tab)"},
      {"", "Go", "", "Cart", "Checkout", "Go → Checkout", "", ""},
      {"Checkout", "Go", "", "Cart", "Checkout (card)", "Go", "Cart → Checkout (card)", "Cart → Checkout (card)"},
      {"Pay", "Go", "cart/open Checkout (card)", "", "Checkout (card)", "Go → Checkout", "cart/open Checkout (card)", ""},
      {"", "Go", "", "", "(modal)", "Go → (modal)", "", ""},
      {"", "Tap \"a, b\"", "", "", "", "Tap \"a…\"", "Tap \"a, b\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " " + c.from + " → " + c.to);
    Facts f;
    f.Screen = c.screen;
    f.Action = c.action;
    f.StoreAction = c.store;
    f.From = c.from;
    f.To = c.to;
    EXPECT_EQ(StepWords(f), c.words);
    EXPECT_EQ(ActionHelp(f), c.help);
    EXPECT_EQ(WholeRoute(f), c.route);
  }
  // Only blanks come before the bracket, so the route returns unchanged, leading spaces included.
  EXPECT_EQ(RouteName("  (x)"), "  (x)");
  EXPECT_EQ(RouteName("Home  (tab)"), "Home");
}

// Walks the order of preference in RanWords, including counted zeros giving way to symbols and
// uncounted 9s being ignored.
TEST(Words, RanWords) {
  // Each Ran is filled by position, so reordering its fields changes what these rows mean.
  struct Case {
    Ran ran;
    std::string words;
  } cases[] = {
      {{}, ""},
      {{true, 1, 1, 0, 0, {}}, "1 method · 1 line ran"},
      {{true, 0, 1234, 0, 5, {}}, "0 methods · 1,234 lines ran"},
      {{true, 0, 0, 0, 5, {}}, "5 symbols ran"},
      {{false, 9, 9, 0, 1, {{"api", 2}}}, "1 symbol ran · 2 on api"},
      {{false, 0, 0, 0, 0, {{"api", 1}}}, "1 symbol ran on api"},
      {{false, 0, 0, 0, 0, {{"api", 2}, {"billing", 3}, {"mail", 1}}}, "2 symbols ran on api · 3 on billing · 1 on mail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(RanWords(c.ran), c.words);
  }
}

// Checks that status decides whether a step problem exists, and that differing captures add one of
// their own even when the status is empty.
TEST(Words, Problems) {
  // The 79-letter error is 82 characters long; its first 80 end in a space, so trimming leaves 79
  // before the ellipsis. The captures "a" and "b" differ in their first field alone, which does
  // not count as a difference.
  struct Case {
    std::string status, error;
    std::vector<Repeat> repeats;
    std::vector<Problem> want;
  } cases[] = {
      {"passed", "boom", {}, {}},
      {"", "boom", {}, {}},
      {"failed", "", {}, {{5, "Step failed", false}}},
      {"failed", "  first line\nsecond  ", {}, {{5, "Step failed: first line", true}}},
      {"skipped", "", {}, {{4, "Step skipped", false}}},
      {"ineffective", "", {}, {{4, "The step changed nothing", false}}},
      {"timeout", "", {}, {{5, "Step timeout", false}}},
      {"failed", std::string(79, 'x') + " yz", {}, {{5, "Step failed: " + std::string(79, 'x') + "…", true}}},
      {"", "", {{"a", 1, 2}, {"b", 1, 2}}, {}},
      {"", "", {{"a", 1, 2}}, {}},
      {"", "", {{"a", 1, 2}, {"b", 1, 2}, {"c", 1, 3}}, {{4, "Differs between 3 captures", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + "/" + c.error);
    Facts f;
    f.Status = c.status;
    f.Error = c.error;
    f.Repeats = c.repeats;
    const std::vector<Problem> got = Problems(f);
    // Stops the test on a size mismatch, so the loop below cannot index past either list.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tone, c.want[i].tone);
      EXPECT_EQ(got[i].words, c.want[i].words);
      EXPECT_EQ(got[i].details, c.want[i].details);
    }
  }
}

// Follows one list of attributions through RanOf and then on into RanWords.
TEST(Words, RanOfCountsDistinctSymbolsPerRepository) {
  // Seven entries with two repeats. Without a repository, "f" in a.ts and in b.ts makes 2; srv has
  // "h" in x.go and z.go, also 2; api has 1.
  const std::vector<Attribution> attributions = {
      {"", "a.ts", "f"}, {"", "a.ts", "f"}, {"", "b.ts", "f"}, {"srv", "x.go", "h"},
      {"api", "y.go", "g"}, {"srv", "x.go", "h"}, {"srv", "z.go", "h"},
  };
  // "methods" is absent on purpose: it must read as 0 while "lines", present with 0, still sets
  // Counted.
  const Ran r = RanOf({{"lines", 0}, {"traceEvents", 17}}, attributions,
                      [](const std::string& repo) { return "Repo " + repo; });
  EXPECT_TRUE(r.Counted);
  EXPECT_EQ(r.Methods, 0);
  EXPECT_EQ(r.Events, 17);
  EXPECT_EQ(r.Symbols, 2);
  ASSERT_EQ(r.Elsewhere.size(), 2u);
  // srv comes first because it is attributed first; alphabetical order would put api ahead.
  EXPECT_EQ(r.Elsewhere[0].Name, "Repo srv");
  EXPECT_EQ(r.Elsewhere[0].Symbols, 2);
  EXPECT_EQ(r.Elsewhere[1].Name, "Repo api");
  EXPECT_EQ(r.Elsewhere[1].Symbols, 1);
  // Trace events alone do not make a run counted.
  EXPECT_FALSE(RanOf({{"traceEvents", 3}}, {}, {}).Counted);
  // Counted but both zero: the symbol count speaks.
  EXPECT_EQ(RanWords(RanOf({{"methods", 0}, {"lines", 0}}, attributions, {})), "2 symbols ran · 2 on srv · 1 on api");
}

// Goes through FactWords rather than the helpers, so the choice by label is tested along with
// LanguageName, DeviceWords and DriverWords.
TEST(Words, FactWords) {
  // Values that can't be turned into words must come back exactly: "xx_YY", a device with only a
  // width, a fractional width, and an unlisted label such as "Flavor".
  struct Case {
    std::string label, value, words;
  } cases[] = {
      {"OS", "android", "Android"},
      {"Theme", "dark", "Dark"},
      {"Seed", "42", "seed 42"},
      {"Clock", "FROZEN", "frozen clock"},
      {"Network", "Offline", "offline"},
      {"Locale", "pt_BR", "Portuguese"},
      {"Locale", "EN-gb", "English"},
      {"Locale", "xx_YY", "xx_YY"},
      {"Device", "pixel-w411dp-h891dp", "411×891 dp"},
      {"Device", "h800dp-w400dp-w360dp", "360×800 dp"},
      {"Device", "pixel-w411dp", "pixel-w411dp"},
      {"Device", "w41.5dp-h891dp", "w41.5dp-h891dp"},
      {"Driver", "typed-walk/2", "Logic only"},
      {"Driver", "mirror+Espresso", "UI test"},
      {"Driver", "adb-mirror", "By hand"},
      {"Driver", "By-Hand", "By hand"},
      {"Driver", "custom", "custom"},
      {"Flavor", "Free", "Free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + "=" + c.value);
    EXPECT_EQ(FactWords({c.label, c.value}), c.words);
  }
}

// Feeds RunFacts into RunLabel, the order the code expects.
TEST(Words, RunLabel) {
  // shown is the number of facts left after filtering. In the last case the empty Seed and the
  // Input are dropped, so the label is "Language" and not "Conditions".
  struct Case {
    std::vector<Fact> run;
    std::string label;
    size_t shown;
  } cases[] = {
      {{{"Input", "typed"}}, "", 0},
      {{{"Locale", "en"}}, "Language", 1},
      {{{"Theme", "dark"}}, "Theme", 1},
      {{{"Locale", "en"}, {"Theme", "dark"}}, "Language · theme", 2},
      {{{"Theme", "dark"}, {"Locale", "en"}}, "Theme · Language", 2},
      {{{"Locale", "en"}, {"Theme", "dark"}, {"Seed", "1"}}, "Conditions", 3},
      {{{"Locale", "en"}, {"Seed", ""}, {"Input", "x"}}, "Language", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Fact> shown = RunFacts(c.run);
    EXPECT_EQ(shown.size(), c.shown);
    // With nothing left to show, the label is not compared; the first row's empty label only
    // serves the trace.
    if (!shown.empty()) {
      EXPECT_EQ(RunLabel(shown), c.label);
    }
  }
  // The help keeps the stored "en" and "7", where FactWords would give "English" and "seed 7".
  EXPECT_EQ(RunLines(RunFacts({{"Locale", "en"}, {"Seed", "7"}})), "Locale: en\nSeed: 7");
}

// Covers the remaining rows of the grid, where each text is short enough to compare directly.
TEST(Words, DetailsRows) {
  EXPECT_EQ(RepeatWords({{"a", 1, 2}, {"b", 1, 2}}), "Same in 2 captures");
  // The event counts match; a difference in image size alone is enough.
  EXPECT_EQ(RepeatWords({{"a", 1, 2}, {"b", 1, 3}}), "Differs between 2 captures");
  EXPECT_EQ(RepeatHelp({{"a", 1200, 999}, {"b", 1, 2500}}),
            "Capture 1 · 1,200 events · 999 bytes\nCapture 2 · 1 events · 2.5 KB");
  // The verb is part of each request but appears in none of the expected texts. Times of 1 adds
  // nothing, while 3 adds "×3" after what was carried.
  struct Req {
    Request r;
    std::string text;
  } reqs[] = {
      {{"GET", "/a", "", "", 1, false}, "/a"},
      {{"GET", "/a", "", "", 2, false}, "/a ×2"},
      {{"POST", "/g", "Op1, Op2", "", 3, false}, "/g Op1, Op2 ×3"},
  };
  for (const Req& c : reqs) EXPECT_EQ(RequestText(c.r), c.text);
  EXPECT_EQ(AssetWords(1), "1 file loaded");
  // Checks both the plural and the thousands separator.
  EXPECT_EQ(AssetWords(1200), "1,200 files loaded");
  EXPECT_EQ(DetailKey("Store action"), "inspector-detail-store-action");
  // The first row fills all three inputs to show that core wins and hides the identifier. The
  // third keeps an identifier equal to the name, so RendererParts does not remove duplicates.
  struct Rend {
    std::string core, renderer, id, name, shown_id;
  } rends[] = {
      {"Web core", "React", "react", "Web core", ""},
      {"", "React DOM", "react-dom", "React DOM", "react-dom"},
      {"", "React", "React", "React", "React"},
      {"", "", "jetpack_compose-ui", "Jetpack compose ui", ""},
  };
  for (const Rend& c : rends) {
    SCOPED_TRACE(c.name);
    Facts f;
    f.Core = c.core;
    f.Renderer = c.renderer;
    f.RendererID = c.id;
    auto [name, id] = RendererParts(f);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(id, c.shown_id);
  }
}

}  // namespace
}  // namespace tandrel::ui::inspector
