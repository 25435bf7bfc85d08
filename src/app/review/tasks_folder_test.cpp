/*
 * Exercises the tasks folder and the task pictures on real folders: the tests that touch the disk
 * build a throwaway repository, open it through openTasks, and pass the returned root to the calls
 * under test. Results are then read back by ordinary paths and not through that root, so a write
 * that strayed elsewhere or a hidden file left behind can be seen. Two tests work as a pair: one
 * starts this same program again inside a private mount namespace, and the other is the child that
 * runs there. The swap test plays a competing writer from inside the was_read callback, the one
 * moment when it can save between two exchanges.
 */
#include "app/review/tasks_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/review/task_pictures.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

// Sorted because directory_iterator gives no fixed order. Names that begin with a dot are listed
// too, so a staged file left behind makes a comparison fail.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each case is opened with create set, so a refusal comes from what stands at the name and not
// from a missing folder.
TEST(TasksFolder, OpensOnlyRealFolders) {
  struct Case {
    std::string_view name;
    // Runs once repo and the canary folder exist, so a case may link to either.
    std::function<void(const TempDir&)> setup;
    std::string_view error;  // empty: opens
  };
  const Case cases[] = {
      {"made when missing", [](const TempDir&) {}, ""},
      {"there already", [](const TempDir& d) { d.Mkdir("repo/agents/tasks"); }, ""},
      {"agents a link outside",
       [](const TempDir& d) { fs::create_directory_symlink(d / "canary", d / "repo/agents"); },
       "agents in the project is a link or a file, not a folder, so no task is written there"},
      {"agents a link inside",
       [](const TempDir& d) {
         // The link's target lies inside the repository, so confinement alone would not rule it
         // out. It is refused because entryMode looks at the link itself, which is not a folder.
         d.Mkdir("repo/other/tasks");
         fs::create_directory_symlink("other", d / "repo/agents");
       },
       "agents in the project is a link or a file, not a folder, so no task is written there"},
      {"agents a file", [](const TempDir& d) { d.Write("repo/agents", "x"); },
       "agents in the project is a link or a file, not a folder, so no task is written there"},
      {"tasks a link outside",
       [](const TempDir& d) {
         // Here agents passes and the second step fails. The lookup uses only the last part,
         // tasks, while the message gives the whole agents/tasks.
         d.Mkdir("repo/agents");
         fs::create_directory_symlink(d / "canary", d / "repo/agents/tasks");
       },
       "agents/tasks in the project is a link or a file, not a folder, so no task is written there"},
      {"tasks a file",
       [](const TempDir& d) { d.Write("repo/agents/tasks", "x"); },
       "agents/tasks in the project is a link or a file, not a folder, so no task is written there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    d.Mkdir("repo");
    // Stands outside the repository as the target of the outside links; anything made through such
    // a link would show up beside keep.txt.
    d.Write("canary/keep.txt", "canary");
    c.setup(d);
    auto root = openTasks(d / "repo", true);
    if (c.error.empty()) {
      ASSERT_TRUE(root.has_value()) << root.error().Message();
      // Staging and committing a file shows that the returned root is the tasks folder itself and
      // not one of the folders above it.
      auto hidden = stageInRoot(*root, "1-x.md", "text");
      ASSERT_TRUE(hidden.has_value());
      ASSERT_TRUE(commitInRoot(*root, *hidden, "1-x.md").has_value());
      EXPECT_EQ(base::testing::ReadFile(d / "repo/agents/tasks/1-x.md"), "text");
    } else {
      ASSERT_FALSE(root.has_value());
      EXPECT_EQ(root.error().Message(), c.error);
    }
    // Checked for refused and opened cases alike: a refusal that came only after something was
    // made in the link's target would still fail here.
    EXPECT_EQ(namesIn(d / "canary"), std::vector<std::string>{"keep.txt"});
  }
}

// Only the last folder is missing. Without create, openTasks hands back the lookup's own error, so
// a caller can tell a missing folder from a link or a file in its place.
TEST(TasksFolder, MissingWithoutCreate) {
  TempDir d;
  d.Mkdir("repo/agents");
  auto root = openTasks(d / "repo", false);
  ASSERT_FALSE(root.has_value());
  EXPECT_TRUE(base::Is(root.error(), base::ErrNotExist)) << root.error().Message();
  EXPECT_FALSE(fs::exists(d / "repo/agents/tasks"));
}

// The half that runs inside the read-only mount. In an ordinary run the variable is unset and it
// skips itself. Opening still works there, since both folders exist and nothing has to be made;
// the first refusal comes when stageInRoot creates its hidden file.
TEST(TasksFolderReadOnly, Child) {
  const char* repo = ::getenv("TANDREL_TEST_READ_ONLY_REPO");
  if (repo == nullptr) GTEST_SKIP() << "run by AReadOnlyFolderIsToldByTheFileNotItsTemporary";
  auto root = openTasks(repo, false);
  ASSERT_TRUE(root.has_value());
  auto staged = stageInRoot(*root, "1-x.md", "x");
  ASSERT_FALSE(staged.has_value());
  // stageInRoot rebuilds the error from the number and the final name, so the random hidden name
  // never reaches the message.
  EXPECT_EQ(staged.error().Message(), "write 1-x.md: Read-only file system");
  EXPECT_TRUE(base::As<base::Errno>(staged.error()));  // its number stays for the callers
}

TEST(TasksFolder, AReadOnlyFolderIsToldByTheFileNotItsTemporary) {
  auto q = base::testing::ShellQuote;
  // A new mount namespace needs privileges that many build machines withhold, so it is tried first
  // and the test is skipped without it.
  if (base::testing::Run("unshare -m true 2>/dev/null && echo yes").Stdout != "yes\n") {
    GTEST_SKIP() << "no mount namespace to make a folder read-only in";
  }
  TempDir d;
  d.Mkdir("repo/agents/tasks");
  const std::string tasks = d / "repo/agents/tasks";
  // Resolved here because inside the shell started below /proc/self/exe would name the shell.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Binding the folder onto itself makes it a mount of its own, so the read-only remount touches
  // nothing else, and the private namespace keeps both from the rest of the system. Permission
  // bits would not do, since root is not held by them. Paths are quoted once for the inner script,
  // and the whole script again as the single argument of sh -c.
  auto ran = base::testing::Run("unshare -m sh -c " +
                                q("mount --bind " + q(tasks) + " " + q(tasks) + " && mount -o remount,bind,ro " +
                                  q(tasks) + " " + q(tasks) + " && TANDREL_TEST_READ_ONLY_REPO=" + q(d / "repo") +
                                  " " + q(self) + " --gtest_filter=TasksFolderReadOnly.Child") +
                                " 2>&1; echo \"status $?\"");
  // A skipped child also ends with status 0, so the exit status alone would not show that the
  // child's checks ran.
  EXPECT_NE(ran.Stdout.find("[  PASSED  ] 1 test"), std::string::npos) << ran.Stdout;
  EXPECT_TRUE(ran.Stdout.ends_with("status 0\n")) << ran.Stdout;
}

TEST(TasksFolder, StagesAndCommitsOnlyOntoPlainFiles) {
  TempDir d;
  // A folder that bears a task's file name; making it also makes the tasks folder above it.
  d.Mkdir("repo/agents/tasks/dir.md");
  d.Write("outside.md", "keep");
  fs::create_symlink(d / "outside.md", d / "repo/agents/tasks/link.md");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());

  auto onto_dir = stageInRoot(*root, "dir.md", "x");
  ASSERT_FALSE(onto_dir.has_value());
  EXPECT_EQ(onto_dir.error().Message(), "dir.md is not a plain file");
  auto onto_link = stageInRoot(*root, "link.md", "x");
  ASSERT_FALSE(onto_link.has_value());
  EXPECT_EQ(onto_link.error().Message(), "link.md is a link, not a plain file");
  // Both refusals came before the hidden file was created, so nothing has to be cleaned up.
  EXPECT_EQ(namesIn(d / "repo/agents/tasks"), (std::vector<std::string>{"dir.md", "link.md"}));

  auto a = stageInRoot(*root, "1-x.md", "a");
  auto b = stageInRoot(*root, "1-x.md", "b");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->starts_with(".1-x.md.") && a->ends_with(".tmp")) << *a;
  // 8 characters of ".1-x.md.", 12 hex digits from 6 random bytes and 4 for ".tmp" make 24.
  EXPECT_EQ(a->size(), std::string(".1-x.md.").size() + 12 + 4);
  struct stat st;
  ASSERT_EQ(::stat((d / "repo/agents/tasks/" + *a).c_str(), &st), 0);
  // The mask drops the file type bits. The process umask may take bits from the 0644 asked for;
  // the usual 022 takes none.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // An editor replaced the final name by a link meanwhile: the link stays.
  fs::create_symlink(d / "outside.md", d / "repo/agents/tasks/1-x.md");
  // The name was free when the file was staged, so only commitInRoot's own second look can catch
  // the link. A bare rename would have replaced the link.
  auto put = commitInRoot(*root, *a, "1-x.md");
  ASSERT_FALSE(put.has_value());
  EXPECT_EQ(put.error().Message(), "1-x.md is a link, not a plain file");
  EXPECT_TRUE(fs::is_symlink(d / "repo/agents/tasks/1-x.md"));
  EXPECT_EQ(base::testing::ReadFile(d / "outside.md"), "keep");

  // With a folder in the name, the dot goes before the last part, which keeps the hidden file in
  // the same folder as its final name.
  std::string beside = hiddenBeside("images/12-cut-off.png", ".tmp");
  EXPECT_TRUE(beside.starts_with("images/.12-cut-off.png.") && beside.ends_with(".tmp")) << beside;
  EXPECT_EQ(beside.size(), std::string("images/.12-cut-off.png.").size() + 12 + 4);
}

TEST(TasksFolder, ImagesFolder) {
  TempDir d;
  d.Mkdir("repo/agents/tasks");
  d.Mkdir("elsewhere");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(mkdirIn(*root, "images").has_value());
  // The second call finds the folder already there and counts that as success.
  EXPECT_TRUE(mkdirIn(*root, "images").has_value());
  fs::remove(d / "repo/agents/tasks/images");
  fs::create_directory_symlink(d / "elsewhere", d / "repo/agents/tasks/images");
  auto made = mkdirIn(*root, "images");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().Message(), "images is a link or a file, not a folder");
}

// Both layers must stay reachable: the payload through As, and the cause through Is, where EACCES
// matches ErrPermission.
TEST(TasksFolder, NotWritableUnwraps) {
  base::Error cause = base::PathErrno("rename", "x", EACCES);
  base::Error err = notWritableError("images/12-x.done-1.png", cause);
  EXPECT_EQ(err.Message(), "images/12-x.done-1.png isn't writable: " + cause.Message());
  ASSERT_NE(base::As<notWritable>(err), nullptr);
  EXPECT_EQ(base::As<notWritable>(err)->where, "images/12-x.done-1.png");
  EXPECT_TRUE(base::Is(err, base::ErrPermission));
}

TEST(TaskPictures, PhotoNames) {
  struct Case {
    std::string mime;
    std::string ext;
  };
  // A type that cannot serve as an extension gives a bare dot and not an empty string. The limit
  // is 16 characters after the slash: 16 letters are kept, 17 are not.
  const Case cases[] = {
      {"image/png", ".png"}, {"image/heic", ".heic"}, {"image/svg+xml", ".svg+xml"}, {"png", ".png"},
      {"", "."}, {"image/x/../../a.md", "."}, {"image/png) [x](http://e)", "."}, {"image/a..b", "."},
      {"image/PNG", "."}, {"image/" + std::string(17, 'a'), "."}, {"image/" + std::string(16, 'a'), "." + std::string(16, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime);
    EXPECT_EQ(photoExtension(c.mime), c.ext);
  }
  struct Name {
    std::string_view name;
    bool photo;
  };
  // Digits and then a dot must follow ".photo-", but the extension may be empty, which is the name
  // a photo gets when photoExtension answers with a bare dot.
  const Name names[] = {
      {"12-cut-off.photo-3.png", true}, {"12-cut-off.photo-3.", true}, {"images/12-cut-off.photo-10.heic", true},
      {"12-cut-off.photo-.png", false}, {"12-cut-off.photo-x.png", false}, {"12-cut-off.png", false},
      {"12-cut-off.photo-3", false},
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(isPhoto(n.name), n.photo);
  }
}

TEST(TaskPictures, FindsATasksPictures) {
  TempDir d;
  std::string t = d / "repo/agents/tasks";
  // The last two names begin like the task's but belong to 12-cut-off-2 and 12-cut-off.done-1, so
  // matching by prefix alone would wrongly list them.
  for (std::string_view f : {"12-cut-off.png", "12-cut-off.photo-1.png", "12-cut-off.photo-2.heic",
                             "12-cut-off-2.png", "12-cut-off.done-1.png"}) {
    d.Write("repo/agents/tasks/images/" + std::string(f), "p");
  }
  // Has a photo's name but is a folder, so it must not be listed.
  fs::create_directory(t + "/images/12-cut-off.photo-3.png");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(taskPictures(*root, "12-cut-off.md"),
            (std::vector<std::string>{"images/12-cut-off.photo-1.png", "images/12-cut-off.photo-2.heic",
                                      "images/12-cut-off.png"}));
  EXPECT_EQ(photosOf(*root, "images/12-cut-off.png"),
            (std::vector<std::string>{"images/12-cut-off.photo-1.png", "images/12-cut-off.photo-2.heic"}));
  EXPECT_EQ(taskPictures(*root, "nothing.md"), std::vector<std::string>{});

  // A history file still linking the picture of the task it was.
  std::string text = "x\n![Photo 1](images/12-cut-off.photo-1.png)\n  ![The screen](images/12-cut-off.png)  \n";
  // The photo link comes first and is passed over, and the spaces around the second link do no
  // harm.
  EXPECT_EQ(taskPicture(*root, "12-cut-off.done-1.md", text), "images/12-cut-off.png");
  // Once a task named 12-cut-off exists again, the linked picture counts as that task's, and the
  // history file falls back to the picture under its own name.
  d.Write("repo/agents/tasks/12-cut-off.md", "new");
  EXPECT_EQ(taskPicture(*root, "12-cut-off.done-1.md", text), "images/12-cut-off.done-1.png");
  // A link that steps out of images is ignored, and the name is built from the task's file name.
  // No images/5-a.png exists, so the answer is a name and no proof of a file.
  EXPECT_EQ(taskPicture(*root, "5-a.md", "![x](images/../up.png)"), "images/5-a.png");
  EXPECT_EQ(taskPicture(*root, "5-a.md", "![x](images/.hidden.png)"), "images/5-a.png");
  EXPECT_EQ(taskPicture(*root, "5-a.md", "no picture"), "images/5-a.png");
}

TEST(TaskPictures, StagesPhotosAndReportsAMissingBlob) {
  TempDir d;
  d.Mkdir("repo/agents/tasks");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  std::vector<model::Photo> photos(2);
  photos[0].Blob = "b1";
  photos[0].Mime = "image/png";
  photos[1].Blob = "b2";
  photos[1].Mime = "image/heic";
  auto read = [](const base::Context&, std::string_view hash) -> base::Result<std::string> {
    if (hash == "b1") return std::string("png bytes");
    return base::Fail(base::Error("store: blob not found"));
  };
  stagePhotosResult r = stagePhotos(base::Background(), *root, "12-cut-off.md", photos, read);
  // A failure at the second photo still returns what was staged for the first, so the caller knows
  // which hidden files exist. The message counts photos from 1.
  ASSERT_FALSE(r.status.has_value());
  EXPECT_EQ(r.status.error().Message(), "read photo 2: store: blob not found");
  ASSERT_EQ(r.staged.links, std::vector<std::string>{"images/12-cut-off.photo-1.png"});
  ASSERT_EQ(r.staged.hidden.size(), 1u);
  EXPECT_EQ(base::testing::ReadFile(d / "repo/agents/tasks/" + r.staged.hidden[0]), "png bytes");

  auto all = [](const base::Context&, std::string_view) -> base::Result<std::string> { return std::string("b"); };
  // The hidden file of the failed run is still there, yet the numbering starts at photo-1 again.
  r = stagePhotos(base::Background(), *root, "12-cut-off.md", photos, all);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_EQ(r.staged.links,
            (std::vector<std::string>{"images/12-cut-off.photo-1.png", "images/12-cut-off.photo-2.heic"}));
  // No photos: nothing made.
  TempDir e;
  e.Mkdir("repo/agents/tasks");
  auto bare = openTasks(e / "repo", false);
  ASSERT_TRUE(stagePhotos(base::Background(), *bare, "1-x.md", {}, all).status.has_value());
  EXPECT_FALSE(fs::exists(e / "repo/agents/tasks/images"));
}

// The staged file goes in only over the file it was made from; an agent's
// saves, made before the swap or while its save is put back, are what stays.
TEST(TasksFolder, ASwapLeavesTheNewestSave) {
  struct Case {
    std::string_view name;
    int saves_before;  // agent saves between the read and the swap
    int saves_during;  // agent saves while what came out is put back
    bool in;
    std::string_view stays;
  };
  // In the last case the first exchange brings out save 1 and puts ours in; saves 2 and 3 then
  // land on the final name. Putting save 1 back brings out save 3, which is not ours, so it is
  // exchanged again. This time save 1 comes out, the file just put in, and the loop ends with save
  // 3 in place.
  const Case cases[] = {
      {"nothing saved", 0, 0, true, "ours"},
      {"a save before the swap", 1, 0, false, "save 1"},
      {"saves while it is put back", 1, 2, false, "save 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    d.Mkdir("repo");
    auto root = openTasks(d / "repo", true);
    ASSERT_TRUE(root.has_value());
    const std::string path = d / "repo/agents/tasks/1-x.md";
    d.Write("repo/agents/tasks/1-x.md", "read");
    int saved = 0;
    // Written aside and renamed, so each save is a new inode. swapInRoot tells files apart by
    // inode, and a save written in place into the staged file would pass for the staged file
    // itself.
    auto save = [&] {
      d.Write("repo/agents/tasks/.agent", "save " + std::to_string(++saved));
      fs::rename(d / "repo/agents/tasks/.agent", path);
    };
    auto hidden = stageInRoot(*root, "1-x.md", "ours");
    ASSERT_TRUE(hidden.has_value());
    for (int i = 0; i < c.saves_before; ++i) save();
    int asked = 0;
    auto in = swapInRoot(*root, *hidden, "1-x.md", [&](std::string_view came) {
      ++asked;
      bool read = base::testing::ReadFile(d / ("repo/agents/tasks/" + std::string(came))) == "read";
      // Each save lands over what was just put in, so it comes out next.
      for (int i = 0; i < c.saves_during; ++i) save();
      return read;
    });
    ASSERT_TRUE(in.has_value()) << in.error().Message();
    EXPECT_EQ(*in, c.in);
    // Only the first file that came out is put to the callback; later ones are compared by inode.
    // On a file system without the exchange, swapInRoot renames without asking and this count
    // stays 0.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(base::testing::ReadFile(path), c.stays);
    // Neither the staged file nor an older save may remain under the hidden name.
    EXPECT_EQ(namesIn(d / "repo/agents/tasks"), std::vector<std::string>{"1-x.md"});
  }
}

}  // namespace
}  // namespace tandrel::app
