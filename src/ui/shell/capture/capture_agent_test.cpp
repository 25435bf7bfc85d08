// The capture-agent sheet's ways in: Heal Capture With Agent after a failed
// capture, Explore New Screens only with a capture set-up of the project's
// own, and the sheet drawn over the window, taking the window's commands.
#include <gtest/gtest.h>

#include "app/capture/capturing.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;

class CaptureAgentTest : public testing::ShellTest {
 protected:
  std::shared_ptr<app::Project> Open(ShellHarness& h) {
    app::testing::MakeRepo(repo_);
    EXPECT_TRUE(h.Open(repo_));
    h.app().ShowMap();
    h.Frame();
    return h.app().ctl().Project();
  }
  std::string repo_ = tmp_ / "shop";
};

TEST_F(CaptureAgentTest, HealOpensOnlyAfterAFailedCapture) {
  ShellHarness h(tmp_);
  auto p = Open(h);
  ASSERT_NE(p, nullptr);
  App& a = h.app();
  struct Case {
    std::string outcome;
    bool opens;
  } cases[] = {{"", false}, {"passed", false}, {"failed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    a.ws().captureChrome().captureAgentSheet.Open = false;
    h.Frame();
    p->capturing().Capture.Outcome = c.outcome;
    EXPECT_EQ(a.Menus().CanHeal, c.opens);
    a.HealCapture();
    h.Frame();
    EXPECT_EQ(a.ws().captureChrome().captureAgentSheet.Open, c.opens);
    EXPECT_EQ(h.ui().Find("capture-agent-sheet").has_value(), c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(a.ws().captureChrome().captureAgentSheet.Kind, "heal");
    EXPECT_TRUE(a.SheetShowing());
    EXPECT_TRUE(a.Menus().Sheet);
  }
}

TEST_F(CaptureAgentTest, ExploreWantsTheProjectsOwnCaptureSetUp) {
  ShellHarness h(tmp_);
  auto p = Open(h);
  ASSERT_NE(p, nullptr);
  App& a = h.app();
  ASSERT_EQ(p->capturing().ProjectCapture(), nullptr);
  EXPECT_FALSE(a.Menus().CanExplore);
  a.ExploreNewScreens();
  h.Frame();
  EXPECT_FALSE(a.ws().captureChrome().captureAgentSheet.Open);
  EXPECT_FALSE(h.ui().Find("capture-agent-sheet").has_value());
}

}  // namespace
}  // namespace tandrel::ui::shell
