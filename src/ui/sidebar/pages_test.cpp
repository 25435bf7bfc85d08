// The gallery pages against their reference pictures: the first rows of the
// 5,000-journey sidebar, and the command palette.
#include "ui/sidebar/testing/pages.h"

#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::sidebar {
namespace {

TEST(Pages, MatchTheirPictures) {
  testing::SidebarPage sidebar;
  testing::PalettePage palette;
  struct Case {
    const char* name;
    std::function<void(fw::Ui&)> view;
    fw::Size size;
  };
  const Case cases[] = {{"sidebar-journeys", [&](fw::Ui& ui) { sidebar.View(ui); }, {320, 720}},
                        {"palette-commands", [&](fw::Ui& ui) { palette.View(ui); }, {900, 600}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::testing::Harness h(c.view, c.size);
    h.Step(3);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    EXPECT_TRUE(fw::testing::ExpectPicture(c.name, p.list(), static_cast<int>(c.size.w),
                                           static_cast<int>(c.size.h)));
  }
}

TEST(Pages, SidebarScrollsAndFilters) {
  testing::SidebarPage page;
  fw::testing::Harness h([&](fw::Ui& ui) { page.View(ui); }, {320, 720});
  h.Step(3);
  // 5,000 journeys; the journey on show was revealed. The wheel moves the list.
  EXPECT_EQ(page.state.list.FirstVisible(), 0);
  ASSERT_TRUE(h.Wheel("sidebar-list", 0, 600));
  h.Step(2);
  EXPECT_GT(page.state.list.FirstVisible(), 0);
  // Typing in the filter narrows the list through the shell's search.
  ASSERT_TRUE(h.FocusKey("journey-filter-box"));
  ASSERT_TRUE(h.Click("journey-filter-box"));
  h.Type("Pay 3");
  h.Step(2);
  EXPECT_EQ(page.data.Query, "Pay 3");
  // Two journeys of each of the 100 sections, under their heads.
  EXPECT_EQ(page.state.rows.size(), 304u);
  EXPECT_TRUE(h.Find("journey-j22"));
}

// The rows in the states that change their look, against pictures taken
// before rows lost their spacer elements: hovered and chosen rows, a picked
// band with a gap, open sub-journeys, titles cut to a narrow sidebar, the
// Screens tab, and the "ran:" chip in the kept filter field.
TEST(Pages, RowStatesMatchTheirPictures) {
  using Set = std::function<void(testing::SidebarPage&, fw::testing::Harness&)>;
  struct Case {
    const char* name;
    Set set;
    float width;
  };
  const Set none = [](testing::SidebarPage&, fw::testing::Harness&) {};
  const Set hover = [](testing::SidebarPage&, fw::testing::Harness& h) {
    fw::PointerEvent e;
    e.at = {120, 200};
    h.Pointer(e);
    h.Step(2);
  };
  const Set picks = [](testing::SidebarPage& p, fw::testing::Harness& h) {
    int n = 0;
    for (const row& r : p.state.rows)
      if (r.kind == kJourney && n < 12 && ++n > 3 && n != 7) p.state.journeyPicks.set(r.key, true);
    h.Step(2);
  };
  const Set ways = [](testing::SidebarPage& p, fw::testing::Harness& h) {
    for (int j = 0; j < 40; ++j) p.state.ways["j" + std::to_string(j)] = true;
    h.Step(3);
  };
  const Set ran = [](testing::SidebarPage& p, fw::testing::Harness& h) {
    p.state.Query = "ran:src/app/a.ts:10-20";
    h.Step(3);
  };
  const Set screens = [](testing::SidebarPage& p, fw::testing::Harness& h) {
    p.state.Tab = kScreens;
    h.Step(3);
  };
  const Case cases[] = {{"sidebar-hover", hover, 320},     {"sidebar-picks", picks, 320},
                        {"sidebar-ways", ways, 320},       {"sidebar-narrow", none, 190},
                        {"sidebar-ran", ran, 320},         {"sidebar-screens", screens, 320}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SidebarPage page;
    fw::testing::Harness h([&](fw::Ui& ui) { page.View(ui); }, {c.width, 720});
    h.Step(3);
    c.set(page, h);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    EXPECT_TRUE(fw::testing::ExpectPicture(c.name, p.list(), static_cast<int>(c.width), 720));
  }
}

}  // namespace
}  // namespace tandrel::ui::sidebar
