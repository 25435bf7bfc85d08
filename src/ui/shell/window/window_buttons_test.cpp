/*
 * Drives a whole shell through the test harness and reads the drawn node tree back, checking where
 * the window's buttons sit, how the Tasks button behaves and that the demo has none of them. Two
 * tests open a shop project and wait for its map; the third opens the demo through the app. After
 * a change of state two frames are drawn before the tree is read.
 */
#include <gtest/gtest.h>

#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// The keys of the row that holds the sidebar toggle, from the toggle on,
// leaving out spacers and gaps.
std::vector<std::string> buttonRow(fw::testing::Harness& ui, std::string* parent) {
  // An empty result means the toggle was not drawn or has no parent, and the caller's string is
  // then left as it was.
  const fw::Node* toggle = ui.tree().Find("toggle-sidebar");
  if (!toggle || !toggle->parent) return {};
  *parent = std::string(toggle->parent->key.text());
  std::vector<std::string> keys;
  for (const fw::Node* n : toggle->parent->children) {
    std::string k(n->key.text());
    // The sidebar toggle matches the prefix too, so it is part of the result. The live pill's key
    // lacks the prefix and needs its own test.
    if (k.starts_with("toggle-") || k == "live-pill") keys.push_back(k);
  }
  return keys;
}

TEST_F(ShellTest, TheWindowButtonsFollowTheSidebarToggleWhereverItIs) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  const std::vector<std::string> order = {"toggle-sidebar", "toggle-tasks", "toggle-components", "toggle-plan"};
  struct Case {
    const char* name;
    bool sidebarHidden;
    bool inSidebar;
  } cases[] = {
      {"the sidebar's top bar", false, true},
      {"the top-left pane's header", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.app().sidebarHidden = c.sidebarHidden;
    h.Frame();
    h.Frame();  // the header learns it is leftmost from the last layout
    std::string parent;
    // An exact match, so a live pill drawn in this row would fail it as well.
    EXPECT_EQ(buttonRow(h.ui(), &parent), order);
    EXPECT_EQ(parent == "sidebar-top", c.inSidebar) << parent;
    // While the sidebar is hidden its top bar must be gone from the tree, not merely empty.
    EXPECT_EQ(h.ui().tree().Find("sidebar-top") != nullptr, c.inSidebar);
  }
}

TEST_F(ShellTest, TheTasksButtonTogglesThePaneAndSaysSo) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  auto p = testing::WaitForMap(h);
  struct Step {
    bool shown;
    const char* tooltip;
  } steps[] = {{false, "Show Tasks"}, {true, "Hide Tasks"}, {false, "Show Tasks"}};
  bool first = true;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.tooltip);
    // The first step checks the opening state without a click, so three steps make two clicks:
    // hidden, shown, hidden again.
    if (!first) {
      ASSERT_TRUE(h.ui().Click("toggle-tasks"));
      h.Frame();
      h.Frame();
    }
    first = false;
    EXPECT_EQ(h.ws().paneOnShow("tasks"), s.shown);
    const fw::Node* b = h.ui().tree().Find("toggle-tasks");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->role, fw::Role::Toggle);
    // The label stays the same in both states; the checked flag carries the state, and the tooltip
    // names what the next click will do.
    EXPECT_EQ(b->label, "Tasks");
    EXPECT_EQ(b->checked, std::optional<bool>(s.shown));
    EXPECT_EQ(b->tooltip, s.tooltip);
  }
}

TEST_F(ShellTest, TheDemoHasNoWindowButtons) {
  Options opts;
  opts.Resources = testing::DemoResources(tmp_);
  ShellHarness h(tmp_, std::move(opts));
  h.app().OpenDemo();
  // The loop has to run until Opening is empty before the project is asked for below.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
  auto p = h.app().ctl().Project();
  ASSERT_TRUE(p && p->Demo);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "sidebar hidden" : "sidebar shown");
    h.app().sidebarHidden = hidden;
    h.Frame();
    h.Frame();
    // Finding the toggle shows that the row itself was drawn, so the keys missing below are not
    // down to an empty frame.
    EXPECT_TRUE(h.ui().tree().Find("toggle-sidebar"));
    for (const char* key : {"toggle-tasks", "toggle-components", "toggle-plan", "live-pill"}) {
      EXPECT_FALSE(h.ui().tree().Find(key)) << key;
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
