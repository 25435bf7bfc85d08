// Seeded random texts through the map's word functions: whatever the bytes,
// lengths stay within their limits, cuts fall on character boundaries and
// nothing of a name is lost.
#include <gtest/gtest.h>

#include <random>

#include "app/map/journey_index.h"
#include "app/map/journey_names.h"
#include "app/root/actions.h"
#include "app/root/runes.h"
#include "text/utf8.h"

namespace tandrel::app {
namespace {

// Pieces that stress the rules: separators, brackets, multi-byte and broken
// characters.
const std::string_view kPieces[] = {"a",  "Bc", " ",  "(",  ")",       "\u2192", " \u2192 ", "\xff", "\xc3",
                                    "\u00e9", "\u00b7", " \u00b7 ", ",",  "-",  "\t",  "=", "[", "]", "7", ": "};

std::string randomText(std::mt19937& rng, size_t max_pieces) {
  std::uniform_int_distribution<size_t> count(0, max_pieces), piece(0, std::size(kPieces) - 1);
  std::string s;
  for (size_t n = count(rng); n > 0; --n) s += kPieces[piece(rng)];
  return s;
}

bool validUTF8(std::string_view s) {
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    if (d.rune == text::kReplacement && d.size == 1) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

size_t parts(std::string_view name) {
  size_t n = 1;
  for (size_t at = name.find(" \u2192 "); at != std::string_view::npos; at = name.find(" \u2192 ", at + 5)) ++n;
  return n;
}

TEST(MapWords, RandomTextsKeepTheirBounds) {
  std::mt19937 rng(20261229);
  for (int i = 0; i < 1000; ++i) {
    std::string s = randomText(rng, 40), t = randomText(rng, 12);
    SCOPED_TRACE(::testing::PrintToString(s));

    std::string arrow = ArrowLabel(s);
    EXPECT_LE(runes::Count(arrow), 22u);
    if (validUTF8(s)) {
      EXPECT_TRUE(validUTF8(arrow));
    }
    EXPECT_EQ(ArrowLabel(arrow), arrow);

    int64_t d = editDistance(s, t);
    EXPECT_EQ(d, editDistance(t, s));
    EXPECT_LE(d, static_cast<int64_t>(std::max(runes::Count(s), runes::Count(t))));
    EXPECT_EQ(editDistance(s, s), 0);

    for (int64_t n = 1; n <= 3; ++n) {
      std::string cut = shortOf(s, n);
      if (cut != s) {
        ASSERT_TRUE(cut.starts_with("\u2192 "));
        EXPECT_TRUE(s.ends_with(std::string_view(cut).substr(4)));
      }
    }
    auto [section, area] = SectionArea(s);
    EXPECT_EQ(area.empty() ? section : section + " \u00b7 " + area, s);

    // A rewritten name keeps its parts; one that is not rewritten stays whole.
    model::Action launch, tap;
    launch.Kind = "launch";
    tap.Kind = "tap";
    tap.Target.emplace();
    tap.Target->Label = t;
    tap.Target->Ref = "row(2)";
    tap.Target->Selectors.push_back({.Strategy = "typed-action", .Value = "pickItem", .Locale = "", .Stability = 0});
    tap.Semantic.TypedAction = "pickItem(" + t + ")";
    std::vector<store::StepView> steps(2);
    steps[0].Action = launch;
    steps[1].Action = tap;
    auto [name, ok] = nameFromSteps(s, steps);
    if (ok) {
      EXPECT_EQ(parts(name), parts(s)) << ::testing::PrintToString(name);
    } else {
      EXPECT_EQ(name, "");
    }
    (void)typedDetails(s);
    (void)cutRowNumber(s);
  }
}

// Lowering in place gives what Lower gives, ASCII or not, broken bytes too.
TEST(MapWords, LowerInPlaceAgreesWithLower) {
  std::mt19937 rng(11);
  for (int i = 0; i < 500; ++i) {
    const std::string s = randomText(rng, 12) + "ABC\u00c9";
    std::string in = s;
    runes::LowerInPlace(in);
    EXPECT_EQ(in, runes::Lower(s)) << s;
  }
}

}  // namespace
}  // namespace tandrel::app
