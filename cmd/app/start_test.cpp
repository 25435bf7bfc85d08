// The program's start and quit: the generation step makes nothing, and a
// quit returns only after the update manager's running work has ended.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/testing/temp_dir.h"
#include "cmd/app/app.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;

TEST(Start, TheGenerationStepMakesNothing) {
  base::testing::TempDir tmp;
  ::setenv("TANDREL_UI_GENERATE", "1", 1);
  ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
  EXPECT_EQ(runApp({"tandrel://frame/f1"}), 0);
  ::unsetenv("TANDREL_UI_GENERATE");
  // runApp makes both folders soon after it looks at the variable, so their absence shows that it
  // returned before that.
  EXPECT_FALSE(fs::exists(tmp / "data"));
  EXPECT_FALSE(fs::exists(tmp / "cache"));
}

TEST(Start, LinksAreOurSchemeInAnyCaseAndGoOnInLowerCase) {
  // Only the scheme is lowered: F1 keeps its capital. "tandrel:/x" is as long as the scheme but
  // differs in its last character, and "TANDREL:" is too short to match.
  EXPECT_EQ(linksIn({"TANDREL://frame/F1?project=P", "Tandrel://comment/2", "tandrel://ran?file=a", "tandrel:/x",
                     "tandrelx://frame/1", "http://example.com", "--flag", "TANDREL:"}),
            (std::vector<std::string>{"tandrel://frame/F1?project=P", "tandrel://comment/2", "tandrel://ran?file=a"}));
}

// An engine whose check holds until the manager cancels it.
struct HeldCheck : updater::Engine {
  // Atomic because the check may run on a thread of the manager while the test reads them.
  std::atomic<bool> checking{false}, ended{false};
  base::Result<std::optional<updater::Release>> Check(const base::Context& ctx, const std::string&) override {
    checking = true;
    // Holds until the context ends, so ended turns true only after a cancel.
    ctx.Wait();
    ended = true;
    return base::Fail(ctx.Err().error());
  }
  base::Status Install(const base::Context&, const updater::Release&, const updater::Progress&) override {
    return {};
  }
  std::string ManualReason() override { return ""; }
  updater::InstallMode Mode() override { return updater::ModeOnRequest; }
  base::Status Relaunch(const updater::Release&) override { return {}; }
};

TEST(Quit, ReturnsOnceTheUpdaterHasStopped) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto host = ui::fw::Host::Start({});
  ASSERT_TRUE(host.has_value()) << host.error().Message();
  auto engine = std::make_shared<HeldCheck>();
  updater::ManagerOptions mo;
  mo.Engine = engine;
  mo.CurrentVersion = "1.0.0";
  mo.DisableBackground = true;
  // Declared after host and so destroyed before it, while the host it points to is still alive.
  MainApp app;
  app.host = host->get();
  app.updater = std::make_shared<updater::Manager>(std::move(mo));
  app.updater->Start();
  app.updater->CheckNow();
  // Waits up to 2000 × 5 ms, about 10 s, so that quit meets a check that is really running.
  for (int i = 0; i < 2000 && !engine->checking; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(engine->checking);
  app.quit();
  // Read with no wait: quit itself must have waited for the check to return.
  EXPECT_TRUE(engine->ended);
  EXPECT_TRUE(app.quitting);
  app.quit();  // a second ask does nothing
}

}  // namespace
}  // namespace tandrel::cmd_app
