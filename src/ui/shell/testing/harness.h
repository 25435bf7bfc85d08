// The shell under test: a real shell::App over a real model, the model's test
// loop as its poster and one fake clock that the model, the notices and the
// framework's frame clock share. Every shell test drives the window through
// it: posted closures run between frames, as the desktop's main loop runs them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/fake_clock.h"
#include "app/testing/fixtures.h"
#include "app/testing/loop.h"
#include "base/testing/temp_dir.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::fw {
class Menu;
}  // namespace tandrel::ui::fw

namespace tandrel::ui::shell::testing {

class ShellHarness {
 public:
  // Data and cache folders under tmp; opts may carry the host's hooks. With
  // post false, no poster is installed until SetPost.
  explicit ShellHarness(const base::testing::TempDir& tmp, Options opts = {}, bool post = true,
                        fw::Size size = {1400, 900});
  ~ShellHarness();

  App& app() { return *app_; }
  workspace& ws() { return app_->ws(); }
  // The map and review mounts, for the window's tests that reach a mount's
  // own members (a selection, a tap's outcome, the sidebar's data, a ticket
  // opened directly), which its face leaves to the mount.
  MapPanes& mapPanes() { return app_->ws().mapPanes(); }
  ReviewPanes& reviewPanes() { return app_->ws().reviewPanes(); }
  fw::testing::Harness& ui() { return *ui_; }
  app::testing::Loop& loop() { return loop_; }
  app::testing::FakeClock& clock() { return *clock_; }

  void SetPost() {
    app_->SetPost(loop_.Poster());
    posting_ = true;
  }
  // Runs what was posted, then draws one frame.
  void Frame();
  // Moves the model's clock and the frame clock together, then draws.
  void Advance(std::chrono::milliseconds d);
  // Opens a folder and runs the loop until the open ended and a frame
  // showed it.
  base::Status Open(const std::string& path);
  // True while a frame is being built (hooks assert it is false).
  bool building() const { return building_; }

 private:
  app::testing::Loop loop_;
  std::shared_ptr<app::testing::FakeClock> clock_ = std::make_shared<app::testing::FakeClock>();
  std::unique_ptr<App> app_;
  std::unique_ptr<fw::testing::Harness> ui_;
  bool building_ = false;
  bool posting_ = false;
  // Runs what was posted after a frame, with the answers it asked for.
  void settle();
};

// A menu's row titles in order, each separator as "—".
std::vector<std::string> MenuTitles(const fw::Menu& m);
// The row of the menu bar's table at "Menu/Title" or "Menu/Sub/Title"; none
// when no row stands there.
const Command* MenuRowAt(const std::vector<Menu>& table, std::string_view path);

// A resources folder under tmp whose demo project is named "Tandrel demo".
std::string DemoResources(const base::testing::TempDir& tmp);

// Private data and cache folders and an isolated git for each test.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  base::testing::TempDir tmp_;
};

// A harness over a made repository ("shop"), open, with the default tiling.
class OpenedShellTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    std::string repo = tmp_ / "shop";
    app::testing::MakeRepo(repo);
    h_ = std::make_unique<ShellHarness>(tmp_);
    ASSERT_TRUE(h_->Open(repo));
    h_->ws().tiles = defaultTiling();
  }
  void TearDown() override {
    h_.reset();
    ShellTest::TearDown();
  }
  // The pane layout the project stores.
  std::string stored() { return h_->app().ctl().Project()->Panes(); }
  std::unique_ptr<ShellHarness> h_;
};

}  // namespace tandrel::ui::shell::testing
