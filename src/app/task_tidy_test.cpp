/*
 * Checks how staged and set-aside file names are parsed, then what a tidy removes from a real
 * folder. The first test feeds names straight to the parser. The second fills a temporary
 * repository's tasks folder, tidies it once and looks at what is left on disk.
 */
#include "app/task_tidy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/tasks_folder.h"
#include "base/testing/temp_dir.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;

TEST(TaskTidy, LeftOverNames) {
  struct Case {
    std::string_view name;
    bool is;
    std::string from, ending;
    int number;
  };
  // The number belongs to .old alone: 9999 is accepted, 0 and 10000 are refused, and a missing one
  // reads as 0. Upper-case hex, a missing leading dot or a dash before the hex also refuse the
  // name.
  const Case cases[] = {
      {".12-fix.md.0a1b2c3d4e5f.tmp", true, "12-fix.md", ".tmp", 0},
      {".12-fix.md.0a1b2c3d4e5f.3.old", true, "12-fix.md", ".old", 3},
      {".12-fix.md.0a1b2c3d4e5f.old", true, "12-fix.md", ".old", 0},
      {".12-fix.png.0a1b2c3d4e5f.9999.old", true, "12-fix.png", ".old", 9999},
      {".x.md.0a1b2c3d4e5f.10000.old", false, "", "", 0},
      {".x.md.0a1b2c3d4e5f.0.old", false, "", "", 0},
      {".x.md.0A1B2C3D4E5F.tmp", false, "", "", 0},
      {".notes.tmp", false, "", "", 0},
      {"x.md.0a1b2c3d4e5f.tmp", false, "", "", 0},
      {".x.md.0a1b2c3d4e5f.3.tmp", false, "", "", 0},
      {".x.md-0a1b2c3d4e5f.tmp", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leftOver l = leftover(c.name);
    EXPECT_EQ(l.is, c.is);
    // For a refused name only the verdict is checked, not the other fields.
    if (!c.is) continue;
    EXPECT_EQ(l.from, c.from);
    EXPECT_EQ(l.ending, c.ending);
    EXPECT_EQ(l.number, c.number);
  }
}

TEST(TaskTidy, StagedFilesGoAndEverythingElseStays) {
  base::testing::TempDir d;
  std::string t = d / "repo/agents/tasks";
  const std::vector<std::string> gone = {".12-fix.done-1.md.0a1b2c3d4e5f.tmp", "images/.12-fix.png.0a1b2c3d4e5f.tmp"};
  // The last one parses as a leftover, yet stays: an .old file is kept even with no 12-fix.png
  // beside it.
  const std::vector<std::string> stay = {"12-fix.md", ".notes.tmp", ".x.md.0A1B2C3D4E5F.tmp",
                                         ".x.md.0a1b2c3d4e5f.10000.old", "images/.12-fix.png.0a1b2c3d4e5f.1.old"};
  for (const std::string& f : gone) d.Write("repo/agents/tasks/" + f, "x");
  for (const std::string& f : stay) d.Write("repo/agents/tasks/" + f, "x");
  // A folder whose name fits the staged pattern must survive too.
  fs::create_directory(t + "/.dir.md.0a1b2c3d4e5f.tmp");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  tidyTasks(*root);
  for (const std::string& f : gone) EXPECT_FALSE(fs::exists(t + "/" + f)) << f;
  for (const std::string& f : stay) EXPECT_TRUE(fs::exists(t + "/" + f)) << f;
  EXPECT_TRUE(fs::is_directory(t + "/.dir.md.0a1b2c3d4e5f.tmp"));
}

}  // namespace
}  // namespace tandrel::app
