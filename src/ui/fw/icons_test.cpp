/*
 * Checks the icons through the names they resolve to, the display list that DrawIcon records and a
 * reference picture. Most tests draw into a fresh Painter and look at its list, so no window is
 * involved. The log test depends on state shared by the whole process, because an unknown name is
 * reported once per run.
 */
#include "ui/fw/icons.h"

#include <gtest/gtest.h>

#include <variant>

#include "ui/fw/painter.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::fw {
namespace {

TEST(Icons, EveryNameTheApplicationUsesDraws) {
  EXPECT_GE(IconNames().size(), 100u);
  for (const std::string& name : IconNames()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(HasIcon(name));
    Painter p;
    DrawIcon(p, name, {0, 0, 24, 24});
    EXPECT_GT(p.list().size(), 0u);
  }
}

TEST(Icons, NamesResolveByTheirParts) {
  struct Case {
    std::string name;
    bool known;
  };
  // The refused names cover an unknown glyph, an outline with no glyph before its dot, and an
  // empty name. The doubled badge exercises the recursion.
  const std::vector<Case> cases = {
      {"checkmark.circle.fill", true}, {"xmark.octagon.fill", true}, {"exclamationmark.triangle", true},
      {"doc.text.badge.plus", true},   {"nosuch", false},            {"nosuch.circle.fill", false},
      {"circle.circle", true},         {".circle", false},           {"", false},
      {"checkmark.badge.plus.badge.plus", true},
      {"map", true},  // the Components pane's Spotlight on Map
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasIcon(c.name), c.known);
  }
}

TEST(Icons, UnknownNameDrawsNothingAndLogsOnce) {
  ::testing::internal::CaptureStderr();
  Painter p;
  // The name must not be drawn by another test in the same process before this one, or the
  // captured log would be empty.
  for (int i = 0; i < 3; ++i) DrawIcon(p, "no.such.symbol", {0, 0, 24, 24});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.list().size(), 0u);
  EXPECT_EQ(log, "ui: no icon named \"no.such.symbol\"\n");
}

TEST(Icons, WeightStepSetsTheStrokeWidth) {
  struct Case {
    int weight;
    float size, width;
  };
  const std::vector<Case> cases = {{1, 24, 1.25f}, {3, 24, 1.75f}, {9, 24, 3.25f}, {3, 48, 3.5f}, {0, 24, 1.25f},
                                   {12, 24, 3.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    Painter p;
    IconStyle st;
    st.weight = c.weight;
    DrawIcon(p, "checkmark", {10, 10, c.size, c.size}, st);
    // The checkmark is a single stroke item, so it gives exactly one operation to inspect.
    ASSERT_EQ(p.list().size(), 1u);
    const auto* stroke = std::get_if<DisplayList::StrokePath>(&p.list().ops[0]);
    ASSERT_NE(stroke, nullptr);
    EXPECT_FLOAT_EQ(stroke->stroke.width, c.width);
  }
}

TEST(Icons, TheTableMatchesItsPicture) {
  Painter p;
  p.FillRect({0, 0, 520, 300}, Color::Rgb(0xffffff));
  const auto& names = IconNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // Cells are 26 apart, 20 to a row, so the last column ends at 6 + 19 * 26 + 20 = 520, the
    // picture's width. Six rows end at 156, which leaves room for 120 names in a height of 160.
    const float x = 6 + static_cast<float>(i % 20) * 26, y = 6 + static_cast<float>(i / 20) * 26;
    IconStyle st;
    st.color = Color::Rgb(0x1f5fbf);
    st.weight = i % 2 ? 3 : 5;
    DrawIcon(p, names[i], {x, y, 20, 20}, st);
  }
  EXPECT_TRUE(testing::ExpectPicture("icons", p.list(), 520, 160));
}

}  // namespace
}  // namespace tandrel::ui::fw
