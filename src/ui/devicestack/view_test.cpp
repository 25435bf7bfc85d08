// The device stack drawn in a harness: focus and keys, a stage not laid out,
// the rail's order, tick sizes and tips, and clicks on cards and ticks.
#include <gtest/gtest.h>

#include "ui/devicestack/devicestack.h"
#include "ui/devicestack/pictures.h"
#include "ui/devicestack/testing/pages.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::devicestack {
namespace {

// The order of the members matters: state points into stack, and the harness's view reads state
// and act, so h comes last. The view also captures this, so a Stage must stay where it was made.
struct Stage {
  DeviceStack stack;
  State state;
  std::vector<std::string> heard;
  Actions act;
  fw::testing::Harness h;
  Stage(DeviceStack st, fw::Size size)
      : stack(std::move(st)),
        state(New(&stack, "")),
        h(
            [this](fw::Ui& ui) {
              fw::Style s;
              s.grow = 1;
              s.axis = fw::Axis::Row;
              ui.Row("page", s, [&] { View(ui, state, act); });
            },
            size) {
    // View copies act on each build, so callbacks set here take hold with the next one.
    act.OnBack = [this] { heard.push_back("back"); };
    act.OnOpen = [this](const DeviceEntry& e) { heard.push_back("open " + e.Device.ID); };
  }
  // Finds the front card by the ending of its label, as a user of the tree would read it; "" when
  // no card has it.
  std::string front() {
    for (const DeviceEntry& e : state.entries)
      if (auto f = h.Find("device-card-" + e.Device.ID); f && f->label.ends_with(", in front"))
        return e.Device.ID;
    return "";
  }
};

TEST(View, FocusKeysAndCards) {
  Stage s(testing::Stack(3, ""), {700, 600});
  EXPECT_TRUE(s.h.Find("device-stage"));
  EXPECT_FALSE(s.h.Find("device-card-pixel-8")) << "nothing inside a stage before its layout";
  // The first build found no bounds and asked for another, which this step runs.
  s.h.Step();
  ASSERT_TRUE(s.h.Find("device-card-pixel-8"));
  EXPECT_EQ(s.h.Find("device-card-pixel-8")->label, "Pixel 8 · 412 × 915, in front");
  ASSERT_TRUE(s.h.Key("Escape"));
  EXPECT_EQ(s.heard, std::vector<std::string>{"back"});
  ASSERT_TRUE(s.h.Key("Up"));
  s.h.Step(40);
  EXPECT_EQ(s.front(), "galaxy-s24");
  // One Up made turn 1; two Downs take it through 0 to -1, which among three devices is the last
  // one, iphone-15. turn itself is not wrapped.
  ASSERT_TRUE(s.h.Key("Down"));
  ASSERT_TRUE(s.h.Key("Down"));
  s.h.Step(40);
  EXPECT_EQ(s.front(), "iphone-15");
  EXPECT_EQ(s.state.turn, -1);

  // A single click on the front card does nothing; a double click opens it.
  s.heard.clear();
  ASSERT_TRUE(s.h.Click("device-card-iphone-15"));
  EXPECT_TRUE(s.heard.empty());
  ASSERT_TRUE(s.h.Click("device-card-iphone-15", 2));
  EXPECT_EQ(s.heard, std::vector<std::string>{"open iphone-15"});
  // A tick brings its device to the front.
  ASSERT_TRUE(s.h.Click("device-tick-pixel-8"));
  s.h.Step(40);
  EXPECT_EQ(s.front(), "pixel-8");
  EXPECT_EQ(s.h.Find("device-tick-pixel-8")->description, "In front");
}

TEST(View, RailGroupsClassesAndSizesTicks) {
  struct Case {
    std::string_view name;
    int n;
    float height;
    float tick;
    bool tips;
  };
  // Four devices need 39 × 4 + 20 = 176 points for tall ticks, and the two heights lie on either
  // side of that.
  const Case cases[] = {{"short stage", 4, 150, 22, true}, {"tall stage", 4, 400, 34, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage s(testing::Stack(c.n, ""), {700, c.height});
    s.h.Step(3);
    auto tick = s.h.Find("device-tick-pixel-8");
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->bounds.h, c.tick);
    EXPECT_EQ(!tick->tooltip.empty(), c.tips);
    // Size and commit stand either in the tick or in its tooltip, not in both. The commit shows at
    // all because Stack alternates two of them.
    EXPECT_EQ(s.h.FindText("412 × 915 · a81b99c").has_value(), !c.tips);
    if (c.tips) {
      EXPECT_EQ(tick->tooltip, "Pixel 8 · 412 × 915 · captured at a81b99c");
    }
  }

  // Phones, phones, tablet: the tablet on top, a gap, then the two phones.
  Stage s(testing::Stack(4, ""), {700, 600});
  s.h.Step(3);
  const float tablet = s.h.Find("device-tick-pixel-tablet")->bounds.y;
  const float iphone = s.h.Find("device-tick-iphone-15")->bounds.y;
  const float galaxy = s.h.Find("device-tick-galaxy-s24")->bounds.y;
  const float pixel = s.h.Find("device-tick-pixel-8")->bounds.y;
  EXPECT_LT(tablet, iphone);
  // The tablet's tick of 34 and the class gap of 10; the phones below follow at 34 with no gap
  // between them.
  EXPECT_NEAR(iphone - tablet, 34 + 10, 0.01);
  EXPECT_NEAR(galaxy - iphone, 34, 0.01);
  EXPECT_NEAR(pixel - galaxy, 34, 0.01);
}

TEST(View, WordsAndSingleEntries) {
  DeviceStack one = testing::Stack(1, "");
  // Set before Stage copies the stack, so the state is built from the unsized entry.
  one.Entries[0].Unsized = true;
  EXPECT_EQ(Words(one.Entries[0]), "Pixel 8");
  Stage s(one, {500, 500});
  s.h.Step(3);
  EXPECT_TRUE(s.h.Find("device-card-pixel-8"));
  EXPECT_FALSE(s.h.Find("device-rail"));
  // The key still counts as handled with one device, but there is nothing to turn to.
  ASSERT_TRUE(s.h.Key("Up"));
  EXPECT_EQ(s.state.turn, 0);

  // One commit: no commit in the tips.
  DeviceStack same = testing::Stack(4, "");
  for (auto& e : same.Entries) e.Commit = "a81b99c0d2e3f4a5";
  // The stage is short so that the ticks have tooltips to look at.
  Stage t(same, {700, 150});
  t.h.Step(3);
  EXPECT_EQ(t.h.Find("device-tick-pixel-8")->tooltip, "Pixel 8 · 412 × 915");

  // An empty stack still needs its stage laid out before the note appears, hence the steps.
  Stage none(DeviceStack{}, {500, 500});
  none.h.Step(3);
  EXPECT_TRUE(none.h.FindText("No picture of this screen"));
  EXPECT_FALSE(none.h.Find("device-rail"));
}

}  // namespace
}  // namespace tandrel::ui::devicestack
