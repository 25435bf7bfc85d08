/*
 * Runs the keeping of a done task against real files in a temporary folder, then compares file
 * names, bytes and error sentences. Folder builds the starting state, one done task with a picture
 * and two photos, and opens the root that the tested functions take. Changes half-way are produced
 * in-process: a test sets a callback in keepingHooks(), the keeping calls it at a fixed step, and
 * the callback writes straight into the folder. Those hooks outlive a test, so a test that sets
 * them also holds a Hooks object. Naming, relinking and the sentences for the person are checked
 * from tables, without a folder.
 */
#include "app/review/task_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "app/review/tasks_folder.h"
#include "base/format.h"
#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::testing::ReadFile;
using base::testing::TempDir;

// Binary mode keeps "\n" and "\r\n" as given. The stream is a temporary, so it is flushed and
// closed before the statement ends and the next read sees the whole text.
void spit(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Hooks set for one test only.
struct Hooks {
  Hooks() = default;
  // Done in the destructor because a failed ASSERT returns early. The callbacks capture a test's
  // local folder by reference, so one left set would be called with a dangling reference by a
  // later test.
  ~Hooks() { keepingHooks() = {}; }
};

// The first photo line is indented and ends in "\r\n" while the other lines end in "\n", so a
// keeping that normalises either is caught.
const std::string kDone =
    "---\nid: c12\nstatus: done\n---\n# Fix it\n\n![The screen](images/12-fix.png)\n\n"
    "  ![Photo 1](images/12-fix.photo-1.jpg)\r\n![Photo 2](images/12-fix.photo-2.jpg)\n\n## Result\n\nFixed it.\n";

// A tasks folder holding 12-fix.md done, its picture and two photos.
struct Folder {
  // Must stay the first member: t is built from it, and root, declared later, is destroyed before
  // it.
  TempDir d;
  std::string t = d / "repo/agents/tasks";
  platform::Root root;
  explicit Folder(std::string_view text = kDone) {
    d.Write("repo/agents/tasks/12-fix.md", text);
    // The three pictures differ in content, so a test can tell which file ended up under a name.
    d.Write("repo/agents/tasks/images/12-fix.png", "png");
    d.Write("repo/agents/tasks/images/12-fix.photo-1.jpg", "p1");
    d.Write("repo/agents/tasks/images/12-fix.photo-2.jpg", "p2");
    auto r = openTasks(d / "repo", false);
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and can't be used
    // in a constructor.
    EXPECT_TRUE(r.has_value());
    if (r) root = std::move(*r);
  }
  // Directories are listed too, which is why "images" itself appears in expected lists. Sorting is
  // needed because directory iteration has no fixed order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(t)) out.push_back(fs::relative(e.path(), t).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(TaskHistory, Names) {
  EXPECT_EQ(historyName("12-fix.md", 3), std::make_pair(std::string("12-fix.done-3.md"),
                                                        std::string("images/12-fix.done-3.png")));
  // A name without ".md" has nothing to cut, so the suffix follows the whole name.
  EXPECT_EQ(historyName("notes", 1).first, "notes.done-1.md");
  struct Photo {
    std::string_view photo, want;
  };
  // The first photo starts with the picture's stem "images/12-fix", which is swapped for
  // "images/12-fix.done-3". The second doesn't, so its whole name follows the new stem.
  const Photo photos[] = {
      {"images/12-fix.photo-2.jpg", "images/12-fix.done-3.photo-2.jpg"},
      {"images/other.jpg", "images/12-fix.done-3images/other.jpg"},
  };
  for (const Photo& c : photos) {
    SCOPED_TRACE(c.photo);
    EXPECT_EQ(historyPhoto(c.photo, "images/12-fix.png", "images/12-fix.done-3.png"), c.want);
  }
}

TEST(TaskHistory, RelinkMovesOneImageLine) {
  struct Case {
    std::string_view name, text, want;
  };
  // The near misses fix what counts as a match: after optional indentation the line starts as an
  // image, and it ends with exactly "](images/a.png)". So "images/a.png.bak", "images/aa.png" and
  // text after the bracket all leave the line alone.
  const Case cases[] = {
      {"first match only", "a\n![x](images/a.png)\n![y](images/a.png)\n", "a\n![x](images/b.png)\n![y](images/a.png)\n"},
      {"line end kept", "  ![x](images/a.png)\r\nz", "  ![x](images/b.png)\r\nz"},
      {"last line without end", "t\n![x](images/a.png)", "t\n![x](images/b.png)"},
      {"not an image line", "[x](images/a.png)\nsee ![x](images/a.png)\n", "[x](images/a.png)\nsee ![x](images/a.png)\n"},
      {"other target", "![x](images/a.png.bak)\n![x](images/aa.png)\n", "![x](images/a.png.bak)\n![x](images/aa.png)\n"},
      {"trailing text", "![x](images/a.png) more\n", "![x](images/a.png) more\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relink(c.text, "images/a.png", "images/b.png"), c.want);
  }
  EXPECT_EQ(photosLinked(kDone, "images/12-fix.png"),
            (std::vector<std::string>{"images/12-fix.photo-1.jpg", "images/12-fix.photo-2.jpg"}));
  // The first line is a plain link, without "!", and the second is a photo of another task's
  // picture, so neither is listed.
  EXPECT_TRUE(photosLinked("[x](images/12-fix.photo-1.jpg)\n![x](images/9.photo-1.jpg)\n", "images/12-fix.png").empty());
}

TEST(TaskHistory, KeepsTheDoneTaskWithItsPictures) {
  Folder f;
  keptHistory kept = keepInRoot(f.root, "c12", "12-fix.md");
  ASSERT_TRUE(kept.status) << kept.status.error().Message();
  ASSERT_TRUE(kept.history);
  EXPECT_EQ(kept.history->Name, "12-fix.done-1.md");
  EXPECT_EQ(kept.history->Result, "Fixed it.");
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"12-fix.done-1.md", "images", "images/12-fix.done-1.photo-1.jpg",
                                                 "images/12-fix.done-1.photo-2.jpg", "images/12-fix.done-1.png"}));
  std::string text = ReadFile(f.t + "/12-fix.done-1.md");
  EXPECT_NE(text.find("![The screen](images/12-fix.done-1.png)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  ![Photo 1](images/12-fix.done-1.photo-1.jpg)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("![Photo 2](images/12-fix.done-1.photo-2.jpg)\n"), std::string::npos) << text;
  EXPECT_EQ(ReadFile(f.t + "/images/12-fix.done-1.photo-2.jpg"), "p2");

  // A second done result; its history picture name 2 is taken, so 3 is used.
  f.d.Write("repo/agents/tasks/12-fix.md", kDone);
  // Only the picture is written again. The photos went to their done-1 names in the first keeping,
  // so this one also shows that photo links without files don't stop it.
  f.d.Write("repo/agents/tasks/images/12-fix.png", "png2");
  f.d.Write("repo/agents/tasks/images/12-fix.done-2.png", "someone's");
  kept = keepInRoot(f.root, "c12", "12-fix.md");
  ASSERT_TRUE(kept.status) << kept.status.error().Message();
  EXPECT_EQ(kept.history->Name, "12-fix.done-3.md");
  EXPECT_EQ(ReadFile(f.t + "/images/12-fix.done-3.png"), "png2");
  EXPECT_EQ(ReadFile(f.t + "/images/12-fix.done-2.png"), "someone's");
  EXPECT_FALSE(fs::exists(f.t + "/12-fix.md"));
}

// Every refusal and every change half-way leaves the folder as it was.
TEST(TaskHistory, RefusalsAndRacesRollBack) {
  struct Case {
    std::string_view name;
    std::function<void(Folder&)> before;
    std::function<void(Folder&)> hooks;
    std::string error;
  };
  const Case cases[] = {
      {"gone", [](Folder& f) { fs::remove(f.t + "/12-fix.md"); }, nullptr, "12-fix.md was gone"},
      {"not done", [](Folder& f) { spit(f.t + "/12-fix.md", "---\nid: c12\nstatus: working\n---\n"); }, nullptr,
       "12-fix.md isn't this comment's done task now"},
      {"another comment's", [](Folder& f) { spit(f.t + "/12-fix.md", "---\nid: c13\nstatus: done\n---\n"); },
       nullptr, "12-fix.md isn't this comment's done task now"},
      {"over 8 MB",
       [](Folder& f) { spit(f.t + "/12-fix.md", "---\nid: c12\nstatus: done\n---\n" + std::string(9000000, 'x')); },
       nullptr, "12-fix.md is over 8 MB, so it isn't moved"},
      {"picture a folder",
       [](Folder& f) {
         fs::remove(f.t + "/images/12-fix.png");
         fs::create_directory(f.t + "/images/12-fix.png");
       },
       nullptr, "images/12-fix.png is not a plain file, so it isn't moved"},
      {"edited as it moved", nullptr,
       [](Folder& f) {
         // By now the pictures have their history names, so the unchanged name list below proves
         // that the roll-back moved them back.
         keepingHooks().afterPictures = [&f](std::string_view) { spit(f.t + "/12-fix.md", kDone + "more\n"); };
       },
       "it changed as it moved, so it was left as it is"},
      {"history name taken just before", nullptr,
       [](Folder& f) {
         keepingHooks().beforeRename = [&f](std::string_view, std::string_view to) {
           // The hook also runs for other renames, so it waits for the history file's own. Made
           // any earlier, this file would only have made the keeping choose number 2.
           if (to == "12-fix.done-1.md") spit(f.t + "/12-fix.done-1.md", "mine");
         };
       },
       "12-fix.done-1.md is there already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hooks hooks;
    Folder f;
    if (c.before) c.before(f);
    // Taken after the case's own preparation and before its hooks, so it is exactly the state that
    // the roll-back has to restore.
    std::vector<std::string> names = f.Names();
    std::string text = fs::is_regular_file(f.t + "/12-fix.md") ? ReadFile(f.t + "/12-fix.md") : "";
    if (c.hooks) c.hooks(f);
    keptHistory kept = keepInRoot(f.root, "c12", "12-fix.md");
    ASSERT_FALSE(kept.status);
    EXPECT_FALSE(kept.history);
    EXPECT_EQ(kept.status.error().Message(), c.error);
    std::vector<std::string> now = f.Names();
    std::erase(now, "12-fix.done-1.md");  // what the race itself made
    EXPECT_EQ(now, names);
    // The edited case is left out because its hook rewrote the text; there the name list and the
    // error are what count.
    if (c.name != "edited as it moved" && !text.empty()) {
      EXPECT_EQ(ReadFile(f.t + "/12-fix.md"), text);
    }
    if (c.name == "history name taken just before") {
      EXPECT_EQ(ReadFile(f.t + "/12-fix.done-1.md"), "mine");
    }
  }
}

// A roll-back after the set-aside whose task name was taken by a new save:
// the done result is kept as history all the same and the new file stays.
// A done file that can't be kept with its pictures still leaves its name, so
// a restart never reads the reopened comment's task as done again.
TEST(TaskHistory, ADoneTaskThatCannotMoveWithItsPicturesMovesWhole) {
  struct Case {
    std::string_view name;
    std::function<void(Folder&)> before;
    bool moves;
    std::string result;
  };
  const Case cases[] = {
      {"over 8 MB",
       [](Folder& f) {
         // The text does have a "## Result" section, yet the expected Result is empty: a file over
         // the read limit is renamed whole and its Result isn't filled in.
         spit(f.t + "/12-fix.md", "---\nid: c12\nstatus: done\n---\n" + std::string(9000000, 'x') + "\n## Result\nok\n");
       },
       true, ""},
      {"picture a folder",
       [](Folder& f) {
         fs::remove(f.t + "/images/12-fix.png");
         fs::create_directory(f.t + "/images/12-fix.png");
       },
       true, "Fixed it."},
      {"not done any more", [](Folder& f) { spit(f.t + "/12-fix.md", "---\nid: c12\nstatus: working\n---\n"); }, false,
       ""},
      {"gone", [](Folder& f) { fs::remove(f.t + "/12-fix.md"); }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    c.before(f);
    std::string text = fs::is_regular_file(f.t + "/12-fix.md") ? ReadFile(f.t + "/12-fix.md") : "";
    ::testing::internal::CaptureStderr();
    keptHistory kept = keepOrSetAside(f.root, "c12", "12-fix.md");
    ::testing::internal::GetCapturedStderr();
    if (!c.moves) {
      EXPECT_FALSE(kept.history);
      EXPECT_FALSE(kept.status);
      if (!text.empty()) {
        EXPECT_EQ(ReadFile(f.t + "/12-fix.md"), text);
      }
      continue;
    }
    ASSERT_TRUE(kept.status) << kept.status.error().Message();
    ASSERT_TRUE(kept.history);
    EXPECT_EQ(kept.history->Name, "12-fix.done-1.md");
    EXPECT_EQ(kept.history->Result, c.result);
    EXPECT_FALSE(fs::exists(f.t + "/12-fix.md"));
    // The text is byte for byte the old one, so its links still use the old picture names. That is
    // why the photo must still be at its old name below.
    EXPECT_EQ(ReadFile(f.t + "/12-fix.done-1.md"), text);
    EXPECT_TRUE(fs::exists(f.t + "/images/12-fix.photo-1.jpg"));
  }
}

TEST(TaskHistory, RollBackKeepsTheResultWhenANewFileTookTheName) {
  Hooks hooks;
  Folder f;
  keepingHooks().beforeRename = [&f](std::string_view, std::string_view to) {
    // Other renames pass through untouched, including the later one to "12-fix.done-2.md" that
    // rescues the result.
    if (to != "12-fix.done-1.md") return;
    spit(f.t + "/12-fix.done-1.md", "mine");
    // The done file has already been set aside, so this creates a new file under the task's name.
    // The roll-back then can't put the old one back without replacing it, and number 1 is taken as
    // well, so the result goes to number 2.
    spit(f.t + "/12-fix.md", "---\nid: c12\nstatus: open\n---\nnew\n");
  };
  keptHistory kept = keepInRoot(f.root, "c12", "12-fix.md");
  ASSERT_FALSE(kept.status);
  EXPECT_TRUE(base::Is(kept.status.error(), ErrKeptAnyway));
  EXPECT_EQ(kept.status.error().Message(),
            "a save took its name as it moved, so it is kept as history: 12-fix.done-1.md is there already");
  ASSERT_TRUE(kept.history);
  EXPECT_EQ(kept.history->Name, "12-fix.done-2.md");
  EXPECT_EQ(kept.history->Result, "Fixed it.");
  EXPECT_EQ(ReadFile(f.t + "/12-fix.md"), "---\nid: c12\nstatus: open\n---\nnew\n");
  EXPECT_EQ(ReadFile(f.t + "/12-fix.done-1.md"), "mine");
  // The pictures stay where the rescued file links them.
  std::string text = ReadFile(f.t + "/12-fix.done-2.md");
  EXPECT_NE(text.find("](images/12-fix.done-1.png)"), std::string::npos) << text;
  EXPECT_NE(text.find("](images/12-fix.done-1.photo-2.jpg)"), std::string::npos) << text;
  EXPECT_EQ(ReadFile(f.t + "/images/12-fix.done-1.png"), "png");
  // Names are relative to the tasks folder, so this finds a dot file left at its top level.
  for (const std::string& n : f.Names()) EXPECT_FALSE(n.starts_with(".")) << n;
}

TEST(TaskHistory, RenameFreeNeverReplaces) {
  Hooks hooks;
  TempDir d;
  d.Write("repo/agents/tasks/a.md", "a");
  d.Write("repo/agents/tasks/b.md", "b");
  fs::create_directory(d / "repo/agents/tasks/dir");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(renameFree(*root, "a.md", "b.md").error().Message(), "b.md is there already");
  EXPECT_EQ(renameFree(*root, "dir", "c.md").error().Message(), "dir is not a plain file");
  // A file made between the look and the rename survives byte for byte.
  keepingHooks().beforeRename = [&](std::string_view, std::string_view to) {
    spit(d / "repo/agents/tasks" + "/" + std::string(to), "appeared");
  };
  EXPECT_EQ(renameFree(*root, "a.md", "c.md").error().Message(), "c.md is there already");
  EXPECT_EQ(ReadFile(d / "repo/agents/tasks/c.md"), "appeared");
  EXPECT_EQ(ReadFile(d / "repo/agents/tasks/a.md"), "a");
  // Left set, the hook would create "d.md" too and the last rename would be refused like the one
  // before.
  keepingHooks() = {};
  ASSERT_TRUE(renameFree(*root, "a.md", "d.md"));
  EXPECT_EQ(ReadFile(d / "repo/agents/tasks/d.md"), "a");
}

TEST(TaskHistory, WordsForAResultNotKept) {
  struct Case {
    std::string_view name;
    base::Error err;
    std::string words;
    bool gone;
  };
  // A result that was gone gets a sentence of its own without the file name; other errors follow
  // "12-fix.md didn't move: ".
  const Case cases[] = {
      {"gone", base::Errorf("%s %w", "12-fix.md", ErrWasGone), "Its done task was gone, so no earlier result is kept",
       true},
      {"not writable", notWritableError("agents/tasks/images", base::PathErrno("rename", "x", EACCES)),
       "12-fix.md didn't move: agents/tasks/images isn't writable", false},
      {"changed", base::Errorf("it changed as it moved, so it was left as it is"),
       "12-fix.md didn't move: it changed as it moved, so it was left as it is", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notKeptOf("12-fix.md", c.err), std::make_pair(c.words, c.gone));
  }
}

TEST(TaskHistory, ARefusedFolderIsNotWritable) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Folder f;
  std::vector<std::string> names = f.Names();
  // Without write permission no entry can be added, renamed or removed here, but the files can
  // still be found and read, so the keeping gets past its checks before it fails.
  fs::permissions(f.t, fs::perms::owner_read | fs::perms::owner_exec);
  keptHistory kept = keepInRoot(f.root, "c12", "12-fix.md");
  // Restored before the first ASSERT, so an early return doesn't leave a folder whose entries
  // can't be removed.
  fs::permissions(f.t, fs::perms::owner_all);
  ASSERT_FALSE(kept.status);
  EXPECT_EQ(notKeptOf("12-fix.md", kept.status.error()).first, "12-fix.md didn't move: agents/tasks isn't writable");
  EXPECT_EQ(f.Names(), names);
}

}  // namespace
}  // namespace tandrel::app
