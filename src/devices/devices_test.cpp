/*
 * Checks device lookup in both directions: Size turns a text into numbers, Match and Of turn those
 * and a fold state into a device, and Qualifiers turns a device back into a text that Size can
 * read. Most tests loop over a table of inputs, with SCOPED_TRACE naming the row in a failure.
 * Presets is the shared read-only data behind them, and its expected sizes, order and qualifier
 * texts are spelt out here, so a change to a preset has to be made in both places.
 */
#include "devices/devices.h"

#include <gtest/gtest.h>

namespace tandrel::devices {
namespace {

TEST(Size, Patterns) {
  struct Case {
    std::string_view name;
    std::string_view text;
    int64_t w, h;
    bool ok;
  };
  // A number too large for 64 bits is clamped, not refused: the long width becomes INT64_MAX and
  // the result is still ok. The tails matter too: "@3" may follow a viewport size but "px" may
  // not, and "dpi" does not pass for "dp".
  const Case cases[] = {
      {"viewport with scale", "viewport-393x852@3", 393, 852, true},
      {"viewport alone", "viewport-393x852", 393, 852, true},
      {"viewport with another tail", "viewport-393x852px", 0, 0, false},
      {"viewport not at start", "x-viewport-393x852", 0, 0, false},
      {"qualifiers at start", "w393dp-h852dp-xxhdpi", 393, 852, true},
      {"qualifiers after dash", "pixel-w393dp-h852dp", 393, 852, true},
      {"qualifiers after a letter", "aw393dp-h852dp-xxhdpi", 0, 0, false},
      {"qualifiers with another tail", "w393dp-h852dpi", 0, 0, false},
      {"zero width", "viewport-0x852", 0, 852, false},
      {"too large for 64 bits", "viewport-99999999999999999999x2", INT64_MAX, 2, true},
      {"non-ASCII digits", "viewport-\xd9\xa3x2", 0, 0, false},
      {"empty", "", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [w, h, ok] = Size(c.text);
    // The numbers count even when ok is false: "viewport-0x852" gives 0 and 852, while a text that
    // fits neither pattern gives 0 and 0.
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(Of, PresetOrMadeUp) {
  struct Case {
    std::string_view name;
    std::string_view size, fold;
    bool ok;
    std::string_view id, device_name, cls;
    int64_t w, h;
    double scale;
  };
  // A fold state outranks width when a class is made up: 393 wide would be a phone, but with
  // "open" it is a foldable. Without one, 599 is the last phone width, 600 the first tablet width,
  // and 1024 is already a desktop. The fold state joins the made-up id, not the name.
  const Case cases[] = {
      {"preset", "viewport-393x852@3", "", true, "phone", "Phone", "phone", 393, 852, 3},
      {"folded preset", "w344dp-h882dp-420dpi", "closed", true, "fold-closed", "Foldable, closed",
       "foldable", 344, 882, 2.625},
      {"fold size without fold state", "viewport-344x882", "", true, "344x882", "344 \u00d7 882",
       "phone", 344, 882, 0},
      {"preset size with a fold state", "viewport-393x852", "open", true, "393x852-open",
       "393 \u00d7 852", "foldable", 393, 852, 0},
      {"599 wide", "viewport-599x900", "", true, "599x900", "599 \u00d7 900", "phone", 599, 900, 0},
      {"600 wide", "viewport-600x900", "", true, "600x900", "600 \u00d7 900", "tablet", 600, 900, 0},
      {"1024 wide", "viewport-1024x700", "", true, "1024x700", "1024 \u00d7 700", "desktop", 1024,
       700, 0},
      {"no size", "viewport-0x852", "", false, "", "", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [d, ok] = Of(c.size, c.fold);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(d.ID, c.id);
    EXPECT_EQ(d.Name, c.device_name);
    EXPECT_EQ(d.Class, c.cls);
    EXPECT_EQ(d.Width, c.w);
    EXPECT_EQ(d.Height, c.h);
    EXPECT_EQ(d.Scale, c.scale);
    // A device carries the fold state it was asked for, whether preset or made up; a failed call
    // leaves it empty.
    EXPECT_EQ(d.Fold, ok ? c.fold : "");
  }
}

TEST(Match, NeedsTheExactFoldState) {
  EXPECT_TRUE(Match("viewport-344x882", "closed").second);
  EXPECT_FALSE(Match("viewport-344x882", "").second);
  EXPECT_FALSE(Match("viewport-344x882", "Closed").second);
  auto [d, found] = Match("viewport-1x1", "");
  EXPECT_FALSE(found);
  // A miss hands back a default device, so a caller that skips the flag sees an empty ID and a
  // size of 0.
  EXPECT_EQ(d, Device{});
}

TEST(Qualifiers, EveryPresetAndMadeUp) {
  // Each preset's qualifiers are the ones its row gives.
  const std::string_view want[] = {
      "w344dp-h882dp-420dpi", "w360dp-h640dp-xxhdpi", "w393dp-h852dp-xxhdpi",
      "w430dp-h932dp-xxhdpi", "w690dp-h829dp-420dpi", "w820dp-h1180dp-xhdpi",
      "w1180dp-h820dp-xhdpi", "w1280dp-h800dp-mdpi",
  };
  // The loop indexes Presets by the length of want, so a length mismatch has to end the test here,
  // before it could read past the end.
  ASSERT_EQ(Presets().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(Presets()[i].ID);
    EXPECT_EQ(Presets()[i].Qualifiers(), want[i]);
    // A preset's own qualifiers name its size again.
    auto [w, h, ok] = Size(want[i]);
    EXPECT_TRUE(ok);
    EXPECT_EQ(w, Presets()[i].Width);
    EXPECT_EQ(h, Presets()[i].Height);
  }
  struct Case {
    double scale;
    std::string_view want;
  };
  // Scales without a named density are written as scale times 160: 2.5 gives 400dpi and 0.7 gives
  // 112dpi. The 0 of a made-up device follows the same rule and gives 0dpi.
  const Case scales[] = {{1.5, "w1dp-h2dp-hdpi"}, {4, "w1dp-h2dp-xxxhdpi"}, {0, "w1dp-h2dp-0dpi"},
                         {2.5, "w1dp-h2dp-400dpi"}, {0.7, "w1dp-h2dp-112dpi"}};
  for (const Case& c : scales) {
    SCOPED_TRACE(c.want);
    Device d;
    d.Width = 1;
    d.Height = 2;
    d.Scale = c.scale;
    EXPECT_EQ(d.Qualifiers(), c.want);
  }
  EXPECT_EQ(Of("viewport-500x700", "").first.Qualifiers(), "w500dp-h700dp-0dpi");
}

TEST(Sorted, SkipsUnknownAndRepeatedIDs) {
  const std::vector<std::string> ids = {"desktop", "no-such-device", "phone", "desktop"};
  auto got = Sorted(ids);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ID, "phone");
  EXPECT_EQ(got[1].ID, "desktop");

  std::vector<std::string> all;
  for (const Device& d : Presets()) all.push_back(d.ID);
  auto sorted = Sorted(all);
  ASSERT_EQ(sorted.size(), all.size());
  // Strictly below 0 proves more than the order: Compare gives 0 for equal width, height and id,
  // so a repeated preset would fail here.
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(Compare(sorted[i - 1], sorted[i]), 0);
}

TEST(Compare, WidthThenHeightThenID) {
  auto sized = [](std::string id, int64_t w, int64_t h) {
    Device d;
    d.ID = std::move(id);
    d.Width = w;
    d.Height = h;
    return d;
  };
  // Each pair is settled by a different key: b is wider than a, so its smaller height and id don't
  // count, while a and c share 1 by 5 and only the id is left to decide.
  const Device a = sized("b", 1, 5), b = sized("a", 2, 1), c = sized("a", 1, 5);
  EXPECT_EQ(Compare(a, b), -1);
  EXPECT_EQ(Compare(b, a), 1);
  EXPECT_EQ(Compare(c, a), -1);
  EXPECT_EQ(Compare(a, a), 0);
}

TEST(ByID, FindsPresetsOnly) {
  auto [d, found] = ByID("tablet-landscape");
  EXPECT_TRUE(found);
  EXPECT_EQ(d.Width, 1180);
  // This id has the form Of gives to made-up devices, such as "344x882". ByID searches the presets
  // alone and builds nothing from the numbers.
  EXPECT_FALSE(ByID("1180x820").second);
}

}  // namespace
}  // namespace tandrel::devices
