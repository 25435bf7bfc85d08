// The host's hooks as the shell calls them, before any window exists: the
// dialogs' words, a cancel and a failure, and the window hooks doing nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"
#include "app/agents/agent_runs.h"
#include "app/capture/capture_log.h"
#include "cmd/app/app.h"
#include "coreproc/version.h"

namespace tandrel::cmd_app {
namespace {

namespace desktop = platform::desktop;

TEST(Hooks, DialogsSayTheirWordsAndOnlyAFailureIsLogged) {
  // No zenity on this PATH: every dialog reaches the program's own chooser.
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);
  std::vector<desktop::ChooserRequest> asked;
  base::Result<desktop::Chosen> next = desktop::Chosen{};
  MainApp app;
  app.chooser = std::make_unique<desktop::Chooser>(nullptr, [&](const desktop::ChooserRequest& r) {
    asked.push_back(r);
    return next;
  });
  ui::shell::Options o = app.options();
  ::setenv("PATH", path.c_str(), 1);

  testing::internal::CaptureStderr();
  EXPECT_EQ(o.ChooseFolder(), "");  // cancelled
  EXPECT_EQ(o.ChooseRepoFolder("shop"), "");
  EXPECT_EQ(o.ChooseCaptureFolder(), "");
  EXPECT_EQ(o.ChooseBlueprint(), "");
  EXPECT_TRUE(o.ChoosePhotos().empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  next = base::Fail(base::Error("no file chooser"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(o.ChooseFolder(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "open dialog: no file chooser\n");
  next = desktop::Chosen{"/"};
  EXPECT_EQ(o.ChooseFolder(), "/");

  struct Words {
    std::string title, message, button;
    bool folder;
  };
  const Words want[] = {
      {"Open Project", "Select a project folder.", "Open", true},
      {"Locate shop", "Select the git repository for shop.", "Select", true},
      {"Choose Capture Folder", "Select where the agent should save the capture setup.", "Select", true},
      {"Import Blueprint", "Select a blueprint folder containing blueprint.json.", "Import", true},
      {"Attach photos", "Choose PNG, JPEG, GIF, or WebP images.", "Attach", false},
  };
  ASSERT_GE(asked.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(want[i].title);
    EXPECT_EQ(asked[i].title, want[i].title);
    EXPECT_EQ(asked[i].message, want[i].message);
    EXPECT_EQ(asked[i].button, want[i].button);
    EXPECT_EQ(asked[i].folder, want[i].folder);
  }
  EXPECT_TRUE(asked[4].multiple);
  EXPECT_EQ(asked[4].filter.name, "Pictures");
  EXPECT_EQ(asked[4].filter.mime_types,
            (std::vector<std::string>{"image/png", "image/jpeg", "image/gif", "image/webp"}));
}

TEST(Hooks, WindowHooksDoNothingBeforeTheMainWindow) {
  MainApp app;
  ui::shell::Options o = app.options();
  o.OnTitle("shop");
  o.ToggleFullScreen();
  o.OnProject(true);
  o.FocusMain();
  o.Notify("Set-up", "done");  // no notification service either
  EXPECT_FALSE(o.FullScreen());
}

// One application version, read alike by Settings and About, the updater,
// the capture log and Copy for Agent, the agent handshake and the manifests'
// app.compatible check.
TEST(Hooks, EveryVersionReaderGivesTheApplicationsVersion) {
  const std::string version(coreproc::kAppVersion);
  MainApp app;
  EXPECT_EQ(app.options().Version, version);
  auto updater = newAppUpdater(true, "", "", {});
  EXPECT_EQ(updater->Snapshot().CurrentVersion, version);
  updater->Stop();
  EXPECT_TRUE(app::versionText() == version || app::versionText().starts_with(version + " (")) << app::versionText();
  EXPECT_EQ(app::AgentClientInfo().version, version);
  EXPECT_EQ(coreproc::versionSatisfies(version, "=" + version), true);
}

// Web Live's runtime is looked for in the resources: found whole, its host
// program and bundle; this build carries none, and says what is missing.
TEST(Hooks, TheWebRuntimeIsLookedForInTheResources) {
  base::testing::TempDir tmp;
  MainApp app;
  ui::shell::Options o = app.options();
  ASSERT_TRUE(o.WebRuntime);
  ::unsetenv("TANDREL_WEBEMBED_DIR");
  const std::filesystem::path dir = std::filesystem::path(tmp.Path()) / "webembed";
  const std::filesystem::path bundle = dir / "cef-host.app";
  // No runtime at all: the folder is named, not a file of the bundle's layout.
  auto none = o.WebRuntime(tmp.Path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "direct web rendering needs the bundled CEF runtime: stat " + dir.string() + ": No such file or directory");
  // A runtime folder without its files names the first one missing.
  std::filesystem::create_directories(dir);
  auto partial = o.WebRuntime(tmp.Path());
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.error().Message().find((bundle / "Contents" / "MacOS" / "cef-host").string()), std::string::npos)
      << partial.error().Message();
  for (const auto& f : {bundle / "Contents" / "MacOS" / "cef-host", dir / "libtandrel-webembed.dylib",
                        bundle / "Contents" / "Frameworks" / "Chromium Embedded Framework.framework" /
                            "Chromium Embedded Framework"}) {
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f) << "x";
  }
  auto found = o.WebRuntime(tmp.Path());
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->first, (bundle / "Contents" / "MacOS" / "cef-host").string());
  EXPECT_EQ(found->second, bundle.string());
}

}  // namespace
}  // namespace tandrel::cmd_app
