/*
 * Checks which names count as left-overs and what clearing them does to a real folder. The name
 * table calls leftover directly; the other two tests fill a temporary repo/agents/tasks folder,
 * open it with openTasks, run tidyTasks once and look at the files that remain. For a done task
 * that was set aside, the text of the resulting history file is compared too, because its picture
 * links depend on which pictures had already moved.
 */
#include "app/review/task_tidy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/review/task_history.h"
#include "app/review/tasks_folder.h"
#include "base/testing/golden.h"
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
  // The refused names each break one part of the form, in this order: five digits, number 0,
  // upper-case hex, no random part, no leading dot, a number before .tmp, and a hyphen in place of
  // a dot.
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
  // The last two stay for different reasons: 10000 has more than four digits, so that name is no
  // left-over at all, while the picture's name is one, but only .md files set aside in the top
  // folder are finished.
  const std::vector<std::string> stay = {"12-fix.md", ".notes.tmp", ".x.md.0A1B2C3D4E5F.tmp",
                                         ".x.md.0a1b2c3d4e5f.10000.old", "images/.12-fix.png.0a1b2c3d4e5f.1.old"};
  for (const std::string& f : gone) d.Write("repo/agents/tasks/" + f, "x");
  for (const std::string& f : stay) d.Write("repo/agents/tasks/" + f, "x");
  // The name has the right form, but only regular files are removed.
  fs::create_directory(t + "/.dir.md.0a1b2c3d4e5f.tmp");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  tidyTasks(*root);
  for (const std::string& f : gone) EXPECT_FALSE(fs::exists(t + "/" + f)) << f;
  for (const std::string& f : stay) EXPECT_TRUE(fs::exists(t + "/" + f)) << f;
  EXPECT_TRUE(fs::is_directory(t + "/.dir.md.0a1b2c3d4e5f.tmp"));
}

// A done task set aside by a move that never finished becomes its history file.
TEST(TaskTidy, SetAsideFilesAreFinished) {
  const std::string done =
      "---\nid: c12\nstatus: done\n---\n![s](images/12-fix.png)\n![Photo 1](images/12-fix.photo-1.jpg)\n"
      "![Photo 2](images/12-fix.photo-2.jpg)\n## Result\nok\n";
  // The picture and the first photo had moved; the second had not.
  const std::string moved =
      "---\nid: c12\nstatus: done\n---\n![s](images/12-fix.done-1.png)\n"
      "![Photo 1](images/12-fix.done-1.photo-1.jpg)\n![Photo 2](images/12-fix.photo-2.jpg)\n## Result\nok\n";
  struct Case {
    std::string_view name;
    std::string aside;
    std::string existing;  // 12-fix.done-1.md before, when not empty
    std::string made;      // the history file that holds the result after
  };
  // With "other" in 12-fix.done-1.md the carried number 1 cannot be used, and the result goes to
  // number 2. With the finished text already there, the set-aside file only has to go. An existing
  // history file must keep its text in every case.
  const Case cases[] = {
      {"numbered", ".12-fix.md.0a1b2c3d4e5f.1.old", "", "12-fix.done-1.md"},
      {"already made", ".12-fix.md.0a1b2c3d4e5f.1.old", moved, "12-fix.done-1.md"},
      {"number taken by another text", ".12-fix.md.0a1b2c3d4e5f.1.old", "other", "12-fix.done-2.md"},
      {"without a number", ".12-fix.md.0a1b2c3d4e5f.old", "other", "12-fix.done-2.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TempDir d;
    std::string t = d / "repo/agents/tasks";
    d.Write("repo/agents/tasks/" + c.aside, done);
    // Links follow the pictures found under their history names, so these files decide the
    // expected text: photo 2 exists only under its old name and keeps its old link.
    d.Write("repo/agents/tasks/images/12-fix.done-1.png", "png");
    d.Write("repo/agents/tasks/images/12-fix.done-1.photo-1.jpg", "p1");
    d.Write("repo/agents/tasks/images/12-fix.photo-2.jpg", "p2");
    d.Write("repo/agents/tasks/images/.12-fix.png.0a1b2c3d4e5f.1.old", "x");
    d.Write("repo/agents/tasks/.notes.txt.0a1b2c3d4e5f.1.old", "x");
    if (!c.existing.empty()) d.Write("repo/agents/tasks/12-fix.done-1.md", c.existing);
    auto root = openTasks(d / "repo", false);
    ASSERT_TRUE(root.has_value());
    tidyTasks(*root);
    EXPECT_FALSE(fs::exists(t + "/" + c.aside));
    if (!c.existing.empty()) {
      EXPECT_EQ(base::testing::ReadFile(t + "/12-fix.done-1.md"), c.existing);
    }
    std::string text = base::testing::ReadFile(t + "/" + c.made);
    if (c.made == "12-fix.done-1.md") {
      EXPECT_EQ(text, moved);
    } else {
      // The picture follows the number used, so it links one not there.
      EXPECT_NE(text.find("![s](images/12-fix.done-2.png)\n![Photo 1](images/12-fix.photo-1.jpg)\n"),
                std::string::npos)
          << text;
    }
    // Both names have the form of a left-over, but neither was made from an .md file.
    EXPECT_TRUE(fs::exists(t + "/images/.12-fix.png.0a1b2c3d4e5f.1.old"));
    EXPECT_TRUE(fs::exists(t + "/.notes.txt.0a1b2c3d4e5f.1.old"));
  }
}

}  // namespace
}  // namespace tandrel::app
