/*
 * Checks the capture settings as plain values first, then through an app with a real repository
 * and real files on disk. The value tests need no project, while the others share a fixture. Saves
 * and commit lists finish in the background there, so a test waits for the saves or runs the loop
 * before it looks at a file or an answer. Saved files are compared as whole texts, so an added,
 * missing or reordered key fails the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/project_settings.h"
#include "app/root/saves.h"
#include "app/testing/project_fixtures.h"
#include "base/testing/temp_dir.h"
#include "coreproto/reports.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text, so whether a file exists has to be asserted
// separately.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Settings made by an edit of the empty ones.
CaptureSettings S(const std::function<void(CaptureSettings&)>& edit) {
  CaptureSettings s;
  edit(s);
  return s;
}

TEST(CaptureSettingsHeld, ClampsDropsAndTurnsTheOldBrowserSizeIntoADevice) {
  struct Case {
    std::string name;
    CaptureSettings in, want;
  };
  // In the negative case -3 and -9 become 1, because only zero means no choice, while -1 shards
  // falls to 0. In the older file's case 1280 by 800 is the size of the desktop preset, and the
  // scheme outlives the cleared size fields.
  const Case cases[] = {
      {"depth 40", S([](auto& s) { s.Crawl.Depth = 40; }), S([](auto& s) { s.Crawl.Depth = 12; })},
      {"negative numbers", S([](auto& s) { s.Crawl = {-3, -9}; s.Shards = -1; }),
       S([](auto& s) { s.Crawl = {1, 1}; })},
      {"steps huge", S([](auto& s) { s.Crawl.Steps = 100000; }), S([](auto& s) { s.Crawl.Steps = 9999; })},
      {"shards 1", S([](auto& s) { s.Shards = 1; }), {}},
      {"shards 9", S([](auto& s) { s.Shards = 9; }), S([](auto& s) { s.Shards = 4; })},
      {"shards 3", S([](auto& s) { s.Shards = 3; }), S([](auto& s) { s.Shards = 3; })},
      {"older browser size", S([](auto& s) { s.Browser = {1280, 800, 1, "dark", false}; }),
       S([](auto& s) { s.Browser.Scheme = "dark"; s.Devices = {"desktop"}; })},
      {"browser size of no preset", S([](auto& s) { s.Browser = {1000, 700, 2, "", true}; }), {}},
      {"devices win over the browser size",
       S([](auto& s) { s.Browser = {1280, 800, 1, "", false}; s.Devices = {"phone"}; }),
       S([](auto& s) { s.Devices = {"phone"}; })},
      {"repeated and unknown devices", S([](auto& s) { s.Devices = {"tablet", "watch", "phone", "tablet"}; }),
       S([](auto& s) { s.Devices = {"tablet", "phone"}; })},
      {"scheme sepia", S([](auto& s) { s.Browser.Scheme = "sepia"; }), {}},
      {"scheme light", S([](auto& s) { s.Browser.Scheme = "light"; }), S([](auto& s) { s.Browser.Scheme = "light"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.held(), c.want);
    // Normalizing again must change nothing, since settings are normalized both when they are set
    // and when they are read.
    EXPECT_EQ(c.in.held().held(), c.want);
  }
}

TEST(CaptureSettingsOptions, WhatACoreIsToldByTheSettingsItDeclares) {
  // Left raw on purpose: the wanted 12 and 4 below show that options() normalizes 40 and 9 by
  // itself.
  const CaptureSettings s = S([](auto& s) {
    s.Crawl.Depth = 40;
    s.Browser.Scheme = "dark";
    s.Devices = {"tablet", "phone"};
    s.Shards = 9;
  });
  using M = std::map<std::string, std::string>;
  struct Case {
    std::vector<std::string> declared;
    M want;
  };
  // The first drawn device is the smallest: the phone, whatever the list order.
  M phone = coreproto::DeviceOptions(devices::ByID("phone").first);
  const Case cases[] = {
      {{}, {}},
      {{"crawl"}, {{"crawlDepth", "12"}, {"crawlSeconds", "28800"}}},
      {{"browser"}, {{"colorScheme", "dark"}}},
      {{"shards"}, {{"shards", "4"}}},
      {{"devices"}, phone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.declared));
    EXPECT_EQ(s.options(c.declared), c.want);
  }
  // The wanted phone options come from the same function the code calls, so one literal value is
  // checked as well.
  EXPECT_EQ(phone.at("viewportWidth"), "393");
  // With nothing chosen, the crawl time is the one option still sent, even to a core that declares
  // all four settings.
  EXPECT_EQ(CaptureSettings{}.options({"crawl", "browser", "devices", "shards"}), (M{{"crawlSeconds", "28800"}}));
  // Drawn is sorted by size; MainDevice keeps the person's order.
  std::vector<std::string> drawn;
  for (const auto& d : s.held().Drawn()) drawn.push_back(d.ID);
  EXPECT_EQ(drawn, (std::vector<std::string>{"phone", "tablet"}));
  EXPECT_EQ(s.MainDevice(), "tablet");
  EXPECT_EQ(S([](auto& s) { s.Devices = {"watch", "desktop"}; }).MainDevice(), "desktop");
}

class CaptureSettingsTest : public testing::ProjectTest {};

TEST_F(CaptureSettingsTest, EqualSettingsWriteNothingAndAClosedProjectIsEditedInItsFile) {
  Project& p = Opened();
  const CaptureSettings wanted = S([](auto& s) {
    s.Crawl.Depth = 40;
    s.Devices = {"phone"};
  });
  EXPECT_EQ(app_->SetCaptureSettings(root_, wanted), wanted.held());
  EXPECT_EQ(p.settings.Capture, wanted.held());
  // The save has to land before the file is removed, or it could bring the file back later. That
  // the removal succeeds also proves that the first call did write.
  waitSaves(base::Background());
  ASSERT_TRUE(fs::remove(settingsFile(root_)));
  // The same raw settings again: depth 40 normalizes to the stored 12, so they count as equal. The
  // empty commit below equals the stored one too. Any write by either would recreate the file.
  EXPECT_EQ(app_->SetCaptureSettings(root_, wanted), wanted.held());
  app_->SetCaptureCommit(root_, "");
  waitSaves(base::Background());
  EXPECT_FALSE(fs::exists(settingsFile(root_)));
  // A project that is not open: its app.json, its store never opened.
  const std::string other = "0123456789abcdef0123456789abcdef01234567";
  fs::create_directories(paths::ProjectDir(other));
  // The shards value has the wrong type. The next line expects it to be passed over while latest,
  // which comes after it, is still read.
  gitx::testing::WriteFile(settingsFile(other), R"({"captureWalk":"w1","capture":{"shards":"x","latest":true}})");
  EXPECT_EQ(app_->CaptureSettings(other), S([](auto& s) { s.Latest = true; }));
  // Replaces the capture settings as a whole, so latest is gone from the text below. The walk w1
  // sits outside them and has to survive both edits.
  app_->SetCaptureSettings(other, S([](auto& s) { s.Browser.Scheme = "dark"; }));
  app_->SetCaptureCommit(other, "abcd");
  EXPECT_EQ(app_->CaptureCommit(other), "abcd");
  waitSaves(base::Background());
  EXPECT_EQ(readText(settingsFile(other)),
            "{\n  \"captureCommit\": \"abcd\",\n  \"captureWalk\": \"w1\",\n  \"capture\": {\n"
            "    \"browser\": {\n      \"scheme\": \"dark\"\n    }\n  }\n}");
  EXPECT_FALSE(fs::exists(paths::ProjectDB(other)));
  // The walk last chosen.
  p.capturing().SetCaptureWalk("checkout");
  EXPECT_EQ(p.capturing().CaptureWalk(), "checkout");
  EXPECT_EQ(app_->settingsOf(root_).CaptureWalk, "checkout");
}

TEST_F(CaptureSettingsTest, RecentCommitsAreGitsNewestThirty) {
  Opened();
  // Five commits more than the limit, so a list that is not cut at thirty fails the comparison.
  gitx::testing::Sh(repo_, "for i in $(seq 1 35); do git commit -q --allow-empty -m \"change $i\"; done");
  // An optional tells an answer that has not come yet from one that came with an empty list.
  std::optional<std::vector<CommitChoice>> got;
  app_->RecentCommits(repo_, [&](std::vector<CommitChoice> c) { got = std::move(c); });
  ASSERT_TRUE(loop_.RunUntil([&] { return got.has_value(); }, "the commits"));
  std::string lines;
  for (const auto& c : *got) lines += c.SHA + " " + c.Subject + "\n";
  EXPECT_EQ(lines, gitx::testing::ShOut(repo_, "git log -30 --format='%H %s'") + "\n");
  std::optional<std::vector<CommitChoice>> none;
  // Git fails in a folder that does not exist, and the callback must still come.
  app_->RecentCommits(tmp_ / "nowhere", [&](std::vector<CommitChoice> c) { none = std::move(c); });
  ASSERT_TRUE(loop_.RunUntil([&] { return none.has_value(); }, "no commits"));
  EXPECT_TRUE(none->empty());
}

TEST_F(CaptureSettingsTest, WalkFoldersLiveInWalksJson) {
  Project& p = Opened();
  const std::string file = walksFile(root_);
  // Before the first write there is no file, which is told apart from a file without folders.
  EXPECT_EQ(p.capturing().walkFolders(), std::nullopt);
  gitx::testing::WriteFile(file, "{damaged");
  EXPECT_EQ(p.capturing().WalkFolder("seed"), "");
  fs::create_directories(tmp_ / "seed");
  gitx::testing::WriteFile(tmp_ / "plain.txt", "x");
  auto bad = p.capturing().SetWalkFolder("seed", tmp_ / "plain.txt");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), (tmp_ / "plain.txt") + " is not a folder");
  // A refused folder must not touch the file, not even to replace damaged text.
  EXPECT_EQ(readText(file), "{damaged");
  // Nothing decodes from the damaged file, so the new text holds this one entry.
  ASSERT_TRUE(p.capturing().SetWalkFolder("seed", tmp_ / "seed"));
  EXPECT_EQ(p.capturing().WalkFolder("seed"), tmp_ / "seed");
  EXPECT_EQ(readText(file), "{\n  \"folders\": {\n    \"seed\": \"" + (tmp_ / "seed") + "\"\n  }\n}");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(p.capturing().SetWalkFolder("seed", ""));
  // Removing the last entry drops the folders key as well, since an empty map is not written.
  EXPECT_EQ(readText(file), "{}");
  // devicesFor only for a core that takes the setting "devices".
  p.settings.Capture.Devices = {"tablet", "phone"};
  coreproc::Core with, without;
  auto m = std::make_shared<coreproc::Manifest>();
  m->Capabilities.Settings = {"crawl", "devices"};
  with.Manifest = m;
  without.Manifest = std::make_shared<coreproc::Manifest>();
  ASSERT_EQ(p.capturing().devicesFor(with).size(), 2u);
  // The phone comes first although the tablet was chosen first, because the devices are sorted by
  // size.
  EXPECT_EQ(p.capturing().devicesFor(with)[0].ID, "phone");
  EXPECT_TRUE(p.capturing().devicesFor(without).empty());
}

}  // namespace
}  // namespace tandrel::app
