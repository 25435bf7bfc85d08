// The gc command: its text report, its JSON, its command line and how it
// ends when its output breaks or it is interrupted.
#include "cli/gc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::cli {
namespace {

namespace fs = std::filesystem;

storage::GCReport sample(bool dry) {
  storage::GCReport r;
  r.DataDir = "/d/Tandrel";
  r.CacheDir = "/c/tandrel";
  r.DryRun = dry;
  r.DataBytesBefore = 2500000;
  r.DataBytesAfter = dry ? 2500000 : 1200000;
  r.CacheBytesBefore = 5000;
  r.CacheBytesAfter = dry ? 5000 : 1000;
  r.AuthorKeyMigrated = true;
  r.LegacyRemoved = {{"/d/Tandrel/rigs", "legacy-rigs", 1500}};
  r.StrayProjects = {{"/d/x", "stray-project-dir", 10}, {"/d/y", "stray-project-file", 20}};
  r.Runs = {2, 1, 3000};
  if (!dry) {
    r.Thumbs = {3, 400};
    r.Components = {1, 40};
  }
  r.Grants = {1, 2, 0};
  storage::ProjectGC shop;
  shop.ID = "0123456789abcdef0123456789abcdef01234567";
  shop.Name = "Shop";
  shop.BytesBefore = 2000000;
  shop.BytesAfter = 900000;
  shop.SweptBlobs = 4;
  shop.AnchorBlobs = 1;
  shop.Vacuumed = true;
  if (dry) shop.Skipped = "dry-run";
  storage::ProjectGC live;
  live.ID = "fedcba9876543210fedcba9876543210fedcba98";
  live.BytesBefore = live.BytesAfter = 400000;
  live.Skipped = dry ? "dry-run" : "capture in progress";
  storage::ProjectGC gone;
  gone.ID = "demo";
  gone.Name = "A\x1b[31m";
  gone.BytesBefore = 100;
  gone.RemovedEmpty = true;
  r.Projects = {shop, live, gone};
  r.FreedBytes = dry ? 4530 : 1304970;
  r.Warnings = {"keep /d/projects/code: Tandrel did not make it"};
  return r;
}

std::string printed(const storage::GCReport& r) {
  StringStream s;
  stickyWriter w(s);
  printGCReport(w, r);
  return s.Text();
}

TEST(GCReportText, RealAndDryRuns) {
  EXPECT_EQ(printed(sample(false)),
            "Data folder:   /d/Tandrel (2.5 MB -> 1.2 MB)\n"
            "Cache folder:  /c/tandrel (5.0 KB -> 1.0 KB)\n"
            "Author key:    migrated joined/.author-key -> author.key\n"
            "Legacy dirs:   1 (1.5 KB)\n"
            "Stray entries: 2 (30 bytes)\n"
            "Run cache:     2 job(s), 1 trace(s) (3.0 KB)\n"
            "Thumbnails:    3 orphaned (400 bytes)\n"
            "Crops:         1 orphaned (40 bytes)\n"
            "Trust grants:  3 pruned (1 superseded, 2 legacy rig, 0 missing project)\n"
            "\n"
            "Projects:\n"
            "  Shop (0123456789ab)            2.0 MB -> 900 KB (4 blobs, 1 anchor blobs, vacuumed)\n"
            "  fedcba987654                   400 KB (skipped: capture in progress)\n"
            "  A\\x1b[31m (demo)               100 bytes -> removed (empty)\n"
            "warning: keep /d/projects/code: Tandrel did not make it\n"
            "\n"
            "Reclaimed 1.3 MB.\n");
  EXPECT_EQ(printed(sample(true)),
            "Data folder:   /d/Tandrel (2.5 MB -> 2.5 MB)\n"
            "Cache folder:  /c/tandrel (5.0 KB -> 5.0 KB)\n"
            "Author key:    would migrate joined/.author-key -> author.key\n"
            "Legacy dirs:   1 (1.5 KB)\n"
            "Stray entries: 2 (30 bytes)\n"
            "Run cache:     2 job(s), 1 trace(s) (3.0 KB)\n"
            "Trust grants:  3 pruned (1 superseded, 2 legacy rig, 0 missing project)\n"
            "\n"
            "Projects:\n"
            "  Shop (0123456789ab)            2.0 MB (skipped: dry-run)\n"
            "  fedcba987654                   400 KB (skipped: dry-run)\n"
            "  A\\x1b[31m (demo)               100 bytes -> removed (empty)\n"
            "warning: keep /d/projects/code: Tandrel did not make it\n"
            "\n"
            "Would reclaim 4.5 KB.\n");
}

// A data and cache folder of the test's own, holding one legacy folder.
struct Folders {
  base::testing::TempDir dir;
  paths::testing::EnvVar data{"TANDREL_DATA_DIR", dir.Path() + "/data"};
  paths::testing::EnvVar cache{"TANDREL_CACHE_DIR", dir.Path() + "/cache"};
  Folders() {
    fs::create_directories(dir.Path() + "/data/rigs");
    std::ofstream(dir.Path() + "/data/rigs/r.json") << "12345";
    fs::create_directories(dir.Path() + "/cache");
  }
};

struct Closed : Stream {
  base::Result<size_t> Write(std::string_view) override {
    return base::Fail(base::Sentinel("bad file descriptor"));
  }
};

TEST(GCCommand, CommandLineJsonBrokenOutputAndInterrupts) {
  Folders f;
  {
    StringStream out, err;
    EXPECT_EQ(gcCommand(base::Background(), {"x"}, out, err), 2);
    EXPECT_TRUE(err.Text().starts_with("tandrel gc: takes no arguments\n\nusage: tandrel gc [--dry-run]"));
    EXPECT_EQ(out.Text(), "");
    EXPECT_TRUE(fs::exists(f.dir.Path() + "/data/rigs"));
  }
  {
    StringStream out, err;
    EXPECT_EQ(gcCommand(base::Background(), {"--dry-run", "--json"}, out, err), 0);
    auto doc = base::ParseJson<base::JsonValue>(out.Text());
    ASSERT_TRUE(doc) << out.Text();
    const std::string& t = out.Text();
    EXPECT_LT(t.find("\"dryRun\": true"), t.find("\"legacyRemoved\""));
    EXPECT_LT(t.find("\"legacyRemoved\""), t.find("\"legacyJoined\""));
    EXPECT_EQ(t.find("\"projects\""), std::string::npos);
    EXPECT_EQ(t.find("\"warnings\""), std::string::npos);
    EXPECT_TRUE(fs::exists(f.dir.Path() + "/data/rigs"));
  }
  {
    Closed out;
    StringStream err;
    EXPECT_EQ(gcCommand(base::Background(), {}, out, err), 1);
    EXPECT_FALSE(fs::exists(f.dir.Path() + "/data/rigs"));  // the collection still ran
  }
  {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    cancel();
    StringStream out, err;
    EXPECT_EQ(gcCommand(ctx, {}, out, err), 1);
    EXPECT_TRUE(out.Text().starts_with("Data folder:   "));
    EXPECT_EQ(err.Text(), "tandrel gc: context canceled\n");
  }
}

}  // namespace
}  // namespace tandrel::cli
