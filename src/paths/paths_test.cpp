/*
 * Checks the folder rules against real temporary folders and the lexical helpers against tables of
 * inputs and results. Tests of the data and cache folders set environment variables through EnvVar
 * before calling, because the functions read them on each call. The case of a user without any
 * home runs in a forked child that changes its uid and reports back through a pipe. SCOPED_TRACE
 * names the table row in a failure message.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::paths {
namespace {

namespace fs = std::filesystem;

using base::testing::TempDir;
using testing::EnvVar;

// What stands at a folder name before DataDir is asked.
enum class Entry { kNone, kFolder, kFile, kBrokenLink };

void makeEntry(const std::string& path, Entry kind) {
  switch (kind) {
    case Entry::kNone:
      return;
    case Entry::kFolder:
      fs::create_directories(path);
      return;
    case Entry::kFile:
      std::ofstream(path) << "x";
      return;
    case Entry::kBrokenLink:
      // The link points to a neighbouring name that is not created, so stat on the link fails
      // while the link itself exists.
      fs::create_symlink(path + ".missing", path);
      return;
  }
}

// Covers the order of choice: the variable, then whatever stands at "Tandrel", then "Ostmere" if
// it is a folder. The plain-file rows show the difference: a file wins at the first name and is
// ignored at the second.
TEST(DataDir, ChoosesTheFolder) {
  struct Case {
    std::string_view name;
    std::optional<std::string> env;
    Entry tandrel;
    Entry ostmere;
    std::string want;  // "Tandrel", "Ostmere", or the literal result
  };
  const Case cases[] = {
      {"relative env value is returned unchanged", "rel/../data/", Entry::kNone, Entry::kFolder,
       "rel/../data/"},
      {"empty env value counts as unset", "", Entry::kNone, Entry::kNone, "Tandrel"},
      {"neither folder present", std::nullopt, Entry::kNone, Entry::kNone, "Tandrel"},
      {"only the earlier folder present", std::nullopt, Entry::kNone, Entry::kFolder, "Ostmere"},
      {"earlier name is a plain file", std::nullopt, Entry::kNone, Entry::kFile, "Tandrel"},
      {"both present", std::nullopt, Entry::kFolder, Entry::kFolder, "Tandrel"},
      {"a plain file at the current name still wins", std::nullopt, Entry::kFile, Entry::kFolder,
       "Tandrel"},
      {"a broken link at the current name counts as absent", std::nullopt, Entry::kBrokenLink,
       Entry::kFolder, "Ostmere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so entries from one case cannot influence the next.
    TempDir home;
    EnvVar h("HOME", home.Path());
    EnvVar d("TANDREL_DATA_DIR", c.env);
    const std::string base = home.Path() + "/Library/Application Support";
    // The parent has to exist first, since neither opening a file nor creating a link makes
    // missing folders.
    fs::create_directories(base);
    makeEntry(base + "/Tandrel", c.tandrel);
    makeEntry(base + "/Ostmere", c.ostmere);

    // The two short names are completed here because the temporary folder's path is known only at
    // run time; other values are compared literally.
    const std::string want =
        c.want == "Tandrel" || c.want == "Ostmere" ? base + "/" + c.want : c.want;
    EXPECT_EQ(DataDir(), want);
  }
}

// DataDir returns the variable untouched, but the paths below it go through Join, which cleans
// them. That is why "rel/../data" turns into "data/projects" and the trailing "/" of "/srv/t/"
// leaves no double slash.
TEST(DataDir, LayoutBelowIt) {
  struct Case {
    std::string_view name;
    std::string data_dir;
    std::string projects;
    std::string db;
    std::string blobs;
  };
  const Case cases[] = {
      {"absolute", "/srv/t/", "/srv/t/projects", "/srv/t/projects/p1/project.db",
       "/srv/t/projects/p1/blobs/sha256"},
      {"relative stays relative", "rel/../data", "data/projects", "data/projects/p1/project.db",
       "data/projects/p1/blobs/sha256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar d("TANDREL_DATA_DIR", c.data_dir);
    EXPECT_EQ(ProjectsDir(), c.projects);
    EXPECT_EQ(ProjectDB("p1"), c.db);
    EXPECT_EQ(BlobDir("p1"), c.blobs);
  }
}

TEST(CacheDir, EnvOrHome) {
  TempDir home;
  EnvVar h("HOME", home.Path());
  {
    EnvVar c("TANDREL_CACHE_DIR", "cache//x/");
    // The cache folder itself keeps its odd spelling, while ThumbDir on the next line shows the
    // cleaned form.
    EXPECT_EQ(CacheDir(), "cache//x/");
    EXPECT_EQ(ThumbDir("k1"), "cache/x/thumbs/k1");
  }
  // An absent value and an empty one must both lead to the folder below home.
  for (std::optional<std::string> unset :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    EnvVar c("TANDREL_CACHE_DIR", unset);
    EXPECT_EQ(CacheDir(), home.Path() + "/Library/Caches/tandrel");
  }
}

// A uid the account database does not know, so that no home folder can be found.
std::optional<uid_t> unknownUid() {
  // Tries the 100 uids from 54321 to 54420 and gives up with nullopt if all of them have accounts.
  for (uid_t uid = 54321; uid < 54421; uid++) {
    if (::getpwuid(uid) == nullptr) return uid;
  }
  return std::nullopt;
}

TEST(Home, UnusableHomeFolders) {
  EnvVar d("TANDREL_DATA_DIR", std::nullopt);
  EnvVar c("TANDREL_CACHE_DIR", std::nullopt);
  EnvVar h("HOME", "relative/home");

  // A relative $HOME is passed over for the account database's folder.
  EXPECT_TRUE(IsAbs(DataDir())) << DataDir();
  EXPECT_EQ(DataDir().find("relative/home"), std::string::npos);

  // With no account entry either, the fixed fallback; checked in a child that
  // drops to an unknown uid.
  auto uid = unknownUid();
  // Changing to an arbitrary uid needs root. The skip leaves the test here, after the checks on a
  // relative $HOME have already run.
  if (::geteuid() != 0 || !uid) GTEST_SKIP() << "needs root to run as an unknown uid";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The uid change would stay with the process, so it happens in a child. The child inherits the
  // relative $HOME, which HomeDir passes over, and the account lookup then finds no entry for the
  // new uid.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // Exit code 2 marks a failed uid change and 3 a short write. _exit ends the child without
    // running the exit handlers or flushing the buffers it inherited from the test program.
    if (::setuid(*uid) != 0) ::_exit(2);
    const std::string out = DataDir() + "\n" + CacheDir();
    ssize_t n = ::write(fds[1], out.data(), out.size());
    ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  // Reads until end of file, which comes only when no write end is open; the parent therefore
  // closes its own copy first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Checked before the text, so a child that failed is reported by its status and not as a wrong
  // path.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got,
            "/dev/null/no-home-folder/Library/Application Support/Tandrel\n"
            "/dev/null/no-home-folder/Library/Caches/tandrel");
}

TEST(TildePath, WritesTheHomeFolderAsATilde) {
  struct Case {
    const char *path, *home, *want;
  };
  // "/home/anna/x" shares its first bytes with "/home/ana" and must stay whole. A home of "/" or
  // "" would otherwise shorten unrelated paths.
  for (const Case& c : std::vector<Case>{{"/home/ana", "/home/ana", "~"},
                                         {"/home/ana/x", "/home/ana/", "~/x"},
                                         {"/home/anna/x", "/home/ana", "/home/anna/x"},
                                         {"/home/ana/x", "/", "/home/ana/x"},
                                         {"/home/ana/x", "", "/home/ana/x"},
                                         {"relative", "/home/ana", "relative"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TildePath(c.path, c.home), c.want);
  }
}

TEST(BlobPath, SplitsTheHash) {
  const std::string h64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Case {
    std::string_view name;
    std::string hash;
    std::string want;
  };
  // The rows sit on both sides of the three-byte limit: "ab" stays in one piece, while "abc"
  // becomes folder "ab" and file "c".
  const Case cases[] = {
      {"two bytes stay whole", "ab", "/b/ab"},
      {"three bytes split 2+1", "abc", "/b/ab/c"},
      {"a full hash splits 2+62", h64, "/b/01/" + h64.substr(2)},
      {"empty names the folder", "", "/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BlobPath("/b", c.hash), c.want);
  }
}

TEST(IsBlobHash, LowerCaseSha256HexOnly) {
  const std::string h64(64, 'a');
  struct Case {
    std::string_view name;
    std::string text;
    bool want;
  };
  // The bad texts differ from a valid hash in one respect each, either the length by one or a
  // single character, so a failure points to one rule.
  const Case cases[] = {
      {"64 digits", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {"63 digits", h64.substr(1), false},
      {"65 digits", h64 + "a", false},
      {"an upper-case letter", "A" + h64.substr(1), false},
      {"a letter past f", "g" + h64.substr(1), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsBlobHash(c.text), c.want);
  }
}

TEST(Lexical, Clean) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // "..b" and "..." are ordinary names because only a whole element of one or two dots is special.
  // In "../../a/.." the last ".." removes "a" and leaves the leading pair alone.
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc/", "abc"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/..", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../a/..", "../.."},
      {"a/../..", ".."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"abc/./../def", "def"},
      {"a/..b/c", "a/..b/c"},
      {"./a/.../", "a/..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Clean(c.in), c.want);
  }
}

TEST(Lexical, JoinDirBase) {
  // The elements join to "a//b//../c"; cleaning drops the empty elements and lets ".." remove "b",
  // which leaves "a/c".
  EXPECT_EQ(Join("a", "", "b/", "../c"), "a/c");
  EXPECT_EQ(Join("", "", "/x"), "/x");
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("/", ".."), "/");

  struct Case {
    std::string_view in;
    std::string_view dir;
    std::string_view base;
  };
  // For "a/b/" the trailing slash makes Dir return "a/b" while Base still returns "b", so joining
  // the two does not give the path back.
  const Case cases[] = {
      {"", ".", "."},
      {"/", "/", "/"},
      {"a", ".", "a"},
      {"/a", "/", "a"},
      {"a/b/", "a/b", "b"},
      {"a//b", "a", "b"},
      {"/a/b/c.json", "/a/b", "c.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Dir(c.in), c.dir);
    EXPECT_EQ(Base(c.in), c.base);
  }
}

TEST(Lexical, Rel) {
  struct Case {
    std::string_view base;
    std::string_view target;
    std::optional<std::string_view> want;  // nullopt: refused
  };
  // For "a/b" to "a/../c" the target cleans to "c". Nothing is shared, so two steps up come first
  // and the result is "../../c".
  const Case cases[] = {
      {"/a/b", "/a/b", "."},         {"/a/b/.", "/a/b", "."},     {"/a/b", "/a/b/c/d", "c/d"},
      {"/a/b", "/a", ".."},          {"/a/b", "/", "../.."},      {"/", "/a/b", "a/b"},
      {"/a/b", "/a/c/d", "../c/d"},  {"/a/b", "/a/b/..x", "..x"}, {".", "a/b", "a/b"},
      {"ab/cd", "ab/cde", "../cde"}, {"a/b/../c", "a/b", "../b"}, {"a/b", "a/../c", "../../c"},
      {"/a", "b", std::nullopt},     {"a", "/b", std::nullopt},   {"../a", "b", std::nullopt},
      {"..", ".", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + std::string(c.target));
    auto got = Rel(c.base, c.target);
    if (!c.want) {
      // Leaves the test at once if a path came back, because error() below is meaningful only for
      // a refusal.
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error().Message(),
                "Rel: can't make " + std::string(c.target) + " relative to " + std::string(c.base));
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, *c.want);
  }
}

TEST(Lexical, Abs) {
  // An absolute input is merely cleaned; the next check depends on the folder the test runs in, so
  // it asks for that folder.
  EXPECT_EQ(*Abs("/a/../b/"), "/b");
  EXPECT_EQ(*Abs("x/./y"), (fs::current_path() / "x/y").string());
}

}  // namespace
}  // namespace tandrel::paths
