// The trash read back by the programs that list and restore it: gio (gvfs)
// and trash-cli, each with XDG_DATA_HOME pointed at the test's folder.
#include "platform/trash/trash.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::platform::trash {
namespace {

namespace fs = std::filesystem;
// Paths put into shell commands go through this, since the test names hold spaces.
auto q = base::testing::ShellQuote;

// The whole file, empty when it cannot be read.
std::string slurp(const fs::path& p) { return base::testing::ReadFile(p.string()); }

// The parent folder must exist already, as ofstream makes none.
void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(Trash, GioListsAndRestoresWhatWasTrashed) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  const fs::path data = root / "data", work = root / "work";
  fs::create_directories(work / "tasks");
  write(work / "task one.md", "first");
  write(work / "tasks" / "task one.md", "second, same name");
  fs::create_symlink(work / "task one.md", work / "link.md");
  // Only the data home is set, so the owner is the current user and the time comes from the clock.
  // The folder does not exist yet; the first move creates it.
  TrashOptions o{data.string()};
  ASSERT_TRUE(MoveToTrash((work / "task one.md").string(), o));
  // The name "task one.md" is already reserved by the first move, so this one becomes "task
  // one.md.2".
  ASSERT_TRUE(MoveToTrash((work / "tasks" / "task one.md").string(), o));
  ASSERT_TRUE(MoveToTrash((work / "link.md").string(), o));  // the link itself, target gone already
  // is_symlink looks at the link itself, so it holds although the target has moved away.
  EXPECT_TRUE(fs::is_symlink(data / "Trash" / "files" / "link.md"));
  EXPECT_TRUE(fs::exists(data / "Trash" / "files" / "task one.md.2"));
  EXPECT_FALSE(fs::exists(work / "task one.md"));

  const std::string env = "XDG_DATA_HOME=" + q(data.string()) + " ";
  // gio runs under a message bus of its own, so the test needs no desktop session.
  auto listed = base::testing::Run(env + "dbus-run-session -- gio trash --list 2>/dev/null");
  EXPECT_NE(listed.Stdout.find("trash:///task%20one.md\t" + (work / "task one.md").string() + "\n"), std::string::npos)
      << listed.Stdout;
  // Found by its original path alone, whatever name the trash gave it.
  EXPECT_NE(listed.Stdout.find("\t" + (work / "tasks" / "task one.md").string() + "\n"), std::string::npos);
  auto restored =
      base::testing::Run(env + "dbus-run-session -- gio trash --restore 'trash:///task%20one.md' 2>/dev/null && echo ok");
  // The "ok" is printed only when gio succeeds, which brings its exit status into the captured
  // output.
  EXPECT_EQ(restored.Stdout, "ok\n");
  EXPECT_EQ(slurp(work / "task one.md"), "first");
}

TEST(Trash, InfoFilesAndNamesFollowTheLayout) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  // The percent sign and the space both need encoding, as %25 and %20.
  const fs::path data = root / "data", file = root / "50% done.md";
  write(file, "x");
  TrashOptions o{data.string()};
  // A fixed time makes the DeletionDate line predictable.
  o.now = 1'700'000'000;
  // Every plain and numbered name already taken: a name is still found.
  fs::create_directories(data / "Trash" / "info");
  fs::create_directories(data / "Trash" / "files");
  // The plain name is blocked by an info file, the numbered ones by files without an info file.
  // This covers both ways a name can be taken.
  write(data / "Trash" / "info" / "50% done.md.trashinfo", "");
  // With ".2" to ".99" gone, the 100th attempt is the first to use a random suffix.
  for (int i = 2; i < 100; ++i) write(data / "Trash" / "files" / ("50% done.md." + std::to_string(i)), "");
  ASSERT_TRUE(MoveToTrash(file.string(), o));
  std::string name;
  for (const auto& e : fs::directory_iterator(data / "Trash" / "info")) {
    std::string n = e.path().filename().string();
    // The plain info name has 21 characters and a numbered one 24. The random one has 11 for the
    // name, 17 for the dot and 16 hex digits, and 10 for ".trashinfo", 38 in all, so 30 separates
    // them.
    if (n.size() > 30 && n.starts_with("50% done.md.")) name = n;
  }
  ASSERT_FALSE(name.empty());
  char when[32];
  time_t t = o.now;
  struct tm tm {};
  // The expected date is in local time like the one written, so the test holds in any time zone.
  localtime_r(&t, &tm);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  // The root is compared unencoded, so the temporary path must hold only characters that
  // PercentEncodedPath leaves alone.
  EXPECT_EQ(slurp(data / "Trash" / "info" / name),
            "[Trash Info]\nPath=" + root.string() + "/50%25%20done.md\nDeletionDate=" + when + "\n");
}

TEST(Trash, RefusesLinkedTrashFoldersAndKeepsTheFile) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  const fs::path data = root / "data", elsewhere = root / "elsewhere", file = root / "keep.md";
  fs::create_directories(data / "Trash" / "files");
  fs::create_directories(elsewhere);
  // mkdir reports that the name exists, which is accepted; the lstat after it then sees a link
  // instead of a folder, and the move is refused.
  fs::create_directory_symlink(elsewhere, data / "Trash" / "info");
  write(file, "x");
  auto st = MoveToTrash(file.string(), TrashOptions{data.string()});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("trash " + file.string() + ": ")) << st.error().Message();
  EXPECT_TRUE(fs::exists(file));
  // Nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // A missing entry fails at the first lstat, before the trash folders are looked at.
  EXPECT_FALSE(MoveToTrash((root / "missing").string(), TrashOptions{data.string()}));
}

TEST(Trash, AnotherFileSystemUsesItsTopFolder) {
  struct stat shm {}, tmp_st {};
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  // The test means something only when /dev/shm and the temporary folder are on different devices;
  // otherwise the home trash would be used.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root.c_str(), &tmp_st) != 0 || shm.st_dev == tmp_st.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  const std::string uid = std::to_string(::getuid());
  // The pid keeps runs going on at the same time from sharing a name.
  const fs::path file = "/dev/shm/tandrel-trash-test-" + std::to_string(::getpid());
  // Expected as long as /dev/shm has no sticky .Trash folder, which would be tried first.
  const fs::path own = "/dev/shm/.Trash-" + uid;
  // Remembered so that the cleanup removes the whole folder only when this test made it.
  const bool had_own = fs::exists(own);
  write(file, "x");
  ASSERT_TRUE(MoveToTrash(file.string(), TrashOptions{(root / "data").string()}));
  const std::string name = file.filename().string();
  EXPECT_TRUE(fs::exists(own / "files" / name));
  // Relative to the top folder, as the layout allows there.
  EXPECT_NE(slurp(own / "info" / (name + ".trashinfo")).find("\nPath=" + name + "\n"), std::string::npos);
  // With an error code, remove reports a failure there instead of throwing in the middle of the
  // cleanup.
  std::error_code ec;
  fs::remove(own / "files" / name, ec);
  fs::remove(own / "info" / (name + ".trashinfo"), ec);
  if (!had_own) fs::remove_all(own, ec);
}

TEST(Trash, TrashListNamesEachEntryWithItsOriginalPath) {
  // The probe prints "yes" only when the program is found.
  if (base::testing::Run("command -v trash-list >/dev/null && echo yes").Stdout != "yes\n")
    GTEST_SKIP() << "trash-cli is not installed (scripts/setup installs it)";
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  const fs::path data = root / "data", work = root / "work tree";
  fs::create_directories(work / "images");
  // The names share a beginning and differ in extension or folder. The last one has two bytes
  // above ASCII and a percent sign, written to the info file as "caf%C3%A9%20100%25.md".
  const fs::path entries[] = {work / "1-fix the total.md", work / "images" / "1-fix the total.png",
                              work / "images" / "1-fix the total.photo-1.jpg", work / "caf\xc3\xa9 100%.md"};
  for (const fs::path& e : entries) write(e, e.filename().string());
  TrashOptions o{data.string()};
  for (const fs::path& e : entries) ASSERT_TRUE(MoveToTrash(e.string(), o)) << e;
  // Error output is captured too, so a failing check shows why.
  auto listed = base::testing::Run("XDG_DATA_HOME=" + q(data.string()) + " trash-list 2>&1");
  for (const fs::path& e : entries) {
    // The space before and the newline after pin the whole path, so a longer name that merely
    // starts the same does not match.
    EXPECT_NE(listed.Stdout.find(" " + e.string() + "\n"), std::string::npos) << e << "\n" << listed.Stdout;
    EXPECT_FALSE(fs::exists(e));
  }
}

TEST(Trash, AFailedMoveTakesItsInfoFileBackAndKeepsTheEntry) {
  base::testing::TempDir tmp;
  // The trash lies inside the folder being trashed: the name is reserved,
  // then the rename fails (a folder cannot move into itself).
  const fs::path work = fs::path(tmp.Path()) / "work", data = work / "data";
  fs::create_directories(work);
  write(work / "keep.md", "x");
  // The first rename fails with EINVAL, which moveOnto also takes as a sign of a missing flag, so
  // it tries the plain rename; that fails the same way and the error is returned.
  auto st = MoveToTrash(work.string(), TrashOptions{data.string()});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("trash " + work.string() + ": ")) << st.error().Message();
  EXPECT_EQ(slurp(work / "keep.md"), "x");
  // The folders made for the trash stay, but the reserved info file must be gone, or the trash
  // would list an entry it does not hold.
  EXPECT_TRUE(fs::is_empty(data / "Trash" / "info"));
  EXPECT_TRUE(fs::is_empty(data / "Trash" / "files"));
}

}  // namespace
}  // namespace tandrel::platform::trash
