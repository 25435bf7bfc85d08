// Copies of scripted repositories through git archive, the plain road without
// commits or git, and hostile archives made with GNU tar.
#include "copies/project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>


#include "base/testing/temp_dir.h"
#include "copies/test_util.h"

namespace tandrel::copies {
namespace {

using namespace testing;  // NOLINT

class CopyProject : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "no git in /usr/bin";
  }
  base::testing::TempDir dir;
};

TEST_F(CopyProject, ACommitCopyEqualsItsArchivePlusLocalProperties) {
  dir.Write("p/src/main.c", "int main;\n");
  dir.Write("p/tool.sh", "#!/bin/sh\n", 0755);
  dir.Write("p/.gitignore", "local.properties\n");
  sh("cd " + dir / "p" + " && ln -s src/main.c alias && " + kGit + " init -q && " + kGit +
     " add -A && " + kGit + " commit -qm one");
  // Both files are written after the commit: the ignored local.properties must still arrive, the
  // untracked one must not.
  dir.Write("p/local.properties", "sdk.dir=/sdk\n");
  dir.Write("p/untracked", "u");
  const std::string head = sh("git -C " + dir / "p" + " rev-parse HEAD");

  auto hash = copyProject(base::Background(), dir / "p", dir / "c", "", systemGit());
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(*hash, head);
  sh("mkdir " + dir / "ref" + " && git -C " + dir / "p" + " archive HEAD | tar -x -C " + dir / "ref");
  // diff exits with 1 when trees differ, which is expected here; the one permitted difference is
  // the added file.
  EXPECT_EQ(sh("diff -r " + dir / "ref" + " " + dir / "c" + " || true"),
            "Only in " + dir / "c" + ": local.properties");
  EXPECT_FALSE(exists(dir / "c/untracked"));

  // An abbreviated revision must still give the full hash back.
  auto again = copyProject(base::Background(), dir / "p", dir / "d", head.substr(0, 12), systemGit());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, head);
}

TEST_F(CopyProject, TheRepositorysFilterDriversNeverRun) {
  dir.Write("p/a.txt", "text\n");
  dir.Write("p/.gitattributes", "* filter=x\n");
  const std::string marker = dir / "marker";
  // The smudge command would create the marker if git archive ran it. Since git fails when a
  // required filter has no command, a successful copy shows that the required setting was
  // overridden too.
  sh("cd " + dir / "p" + " && " + kGit + " init -q && " + kGit + " add -A && " + kGit +
     " commit -qm one && git config filter.x.smudge 'touch " + marker + "; cat' && " +
     "git config filter.x.required true");
  auto hash = copyProject(base::Background(), dir / "p", dir / "c", "", systemGit());
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_TRUE(exists(dir / "c/a.txt"));
  EXPECT_FALSE(exists(marker));
}

TEST_F(CopyProject, WithoutCommitsOrGitOrRoom) {
  dir.Write("p/a.txt", "a");
  dir.Write("p/node_modules/x/y.js", "y");
  sh("cd " + dir / "p" + " && " + kGit + " init -q");
  // The repository has no commit yet, so HEAD resolves to nothing and the working folder is
  // copied, without .git and node_modules.
  auto plain = copyProject(base::Background(), dir / "p", dir / "c", "", systemGit());
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(*plain, "");
  EXPECT_TRUE(exists(dir / "c/a.txt"));
  EXPECT_FALSE(exists(dir / "c/.git"));
  EXPECT_FALSE(exists(dir / "c/node_modules"));

  struct Case {
    std::string dest, commit;
    projectGit g;
    std::string want;
  };
  const std::string p = dir / "p";
  // An empty projectGit stands for no git found, and a named commit then has nothing to fall back
  // on. The last two cases show that the project itself and a folder below it are both refused.
  for (const Case& c : {
           Case{dir / "d", "abc", systemGit(), "no commit \"abc\" in " + p},
           Case{dir / "e", "abc", projectGit{}, "no git to read commit \"abc\" from in " + p},
           Case{p, "", systemGit(), "the copy at " + p + " would land inside the project"},
           Case{p + "/sub/copy", "", systemGit(), "the copy at " + p + "/sub/copy would land inside the project"},
       }) {
    auto r = copyProject(base::Background(), p, c.dest, c.commit, c.g);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // The refusal has to come before the destination is created.
  EXPECT_FALSE(exists(p + "/sub"));

  auto not_folder = copyProject(base::Background(), p + "/a.txt", dir / "f", "", systemGit());
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().Message(), p + "/a.txt is not a folder");

  // HEAD now names a commit, so the error below is about the unknown branch and not about an empty
  // repository.
  sh("cd " + p + " && " + kGit + " add a.txt && " + kGit + " commit -qm one");
  auto unknown = copyProject(base::Background(), p, dir / "g", "no-such-branch", systemGit());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "no commit \"no-such-branch\" in " + p);
}

TEST_F(CopyProject, AFailingRevParseReportsGitsOwnWords) {
  // A .git file is enough to count as a git project, but git exits with 128 here, not 1, so the
  // copy must fail and not fall back to the plain road.
  dir.Write("p/.git", "gitdir: /nowhere\n");  // a broken work tree
  auto r = copyProject(base::Background(), dir / "p", dir / "c", "", systemGit());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("git rev-parse: exit status 128: fatal:"))
      << r.error().Message();
}

TEST(SafeDirectories, ComeFromTheGlobalConfigurationAsOptions) {
  if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "no git in /usr/bin";
  base::testing::TempDir home;
  // The empty third value checks that splitting at NUL does not lose a last value without text.
  home.Write(".gitconfig", "[safe]\n\tdirectory = /srv/a\n\tdirectory = /srv/b c\n\tdirectory =\n");
  const char* old_home = std::getenv("HOME");
  // Copied into a string, because setenv may invalidate the pointer getenv gave.
  const std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.Path().c_str(), 1);
  const auto options = safeDirectories(base::Background(), "/usr/bin/git");
  ::setenv("HOME", saved.c_str(), 1);
  // A system file may add its own first; the global ones end the list.
  ASSERT_GE(options.size(), 6u);
  // Three values make six options, each a -c followed by its setting.
  EXPECT_EQ(std::vector<std::string>(options.end() - 6, options.end()),
            (std::vector<std::string>{"-c", "safe.directory=/srv/a", "-c", "safe.directory=/srv/b c",
                                      "-c", "safe.directory="}));
}

// Extracts an archive GNU tar made in dir/src with the given options.
base::Status extractMade(const base::testing::TempDir& dir, const std::string& tar_args,
                         const std::string& dest) {
  // The arguments have to write the archive to dir/a.tar, which is opened next.
  sh("cd " + dir / "src" + " && tar " + tar_args);
  const int fd = ::open((dir / "a.tar").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  // The reader only borrows the descriptor, so it stays open until the extraction is done.
  auto result = ExtractProjectTar(contextReader(base::Background(), fd), dest);
  ::close(fd);
  return result;
}

TEST(ExtractProjectTar, HostileNamesFailNamingTheStoredName) {
  base::testing::TempDir dir;
  dir.Write("src/f", "f");
  dir.Write("victim/keep", "k");
  const std::string a = dir / "a.tar";
  struct Case {
    std::string args, want;
  };
  // -P keeps GNU tar from stripping a leading slash or ../ from names, and --transform puts a
  // prefix before f, so the archives really hold such names.
  for (const Case& c : {
           Case{"-cPf " + a + " --transform=s,^,../, f",
                "the archive has a path outside the project: \"../f\""},
           Case{"-cPf " + a + " " + dir / "src/f",
                "the archive has a path outside the project: \"" + dir / "src/f" + "\""},
           // A pax global header first is passed over; the next entry is judged.
           Case{"--format=pax --pax-option=comment=hello -cPf " + a + " --transform=s,^,x/../../, f",
                "the archive has a path outside the project: \"x/../../f\""},
       }) {
    // Each case gets an empty destination of its own.
    base::testing::TempDir out;
    auto r = extractMade(dir, c.args, out.Path());
    ASSERT_FALSE(r) << c.args;
    // The message must show the name as stored, so the last case expects x/../../f and not its
    // cleaned form ../f.
    EXPECT_EQ(r.error().Message(), c.want);
  }
  EXPECT_TRUE(exists(dir / "victim/keep"));
}

TEST(ExtractProjectTar, LinksOutAndHardLinksNeverArrive) {
  base::testing::TempDir dir;
  dir.Write("src/f", "f");
  // The mode carries setuid and setgid on top of 0755, for the check at the end.
  dir.Write("src/sub/g", "g", 06755);
  // out and abs lead outside by their own text. sub/up leads to the destination itself and may
  // stay, but chain goes through it and one folder further up, so it is dropped although its text
  // alone reads as sub.
  sh("cd " + dir / "src" + " && ln -s ../../outside out && ln -s /etc abs && ln f hard && "
     "ln -s .. sub/up && ln -s sub/up/.. chain && ln -s sub/g inside");
  base::testing::TempDir out;
  auto r = extractMade(dir, "--format=pax --pax-option=comment=hi -cf " + dir / "a.tar" + " .",
                       out.Path());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(exists(out / "f"));
  EXPECT_TRUE(exists(out / "inside"));
  EXPECT_TRUE(exists(out / "sub/up"));
  for (const char* gone : {"out", "abs", "hard", "chain"}) {
    EXPECT_FALSE(exists(out / gone)) << gone;
  }
  struct stat st {};
  ASSERT_EQ(::stat((out / "sub/g").c_str(), &st), 0);
  // The mask 07777 keeps the special bits in the comparison; 0777 would hide a setuid bit that got
  // through.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "never setuid or setgid";
}

TEST(ExtractProjectTar, NonASCIINamesInPaxHeadersArrive) {
  base::testing::TempDir dir;
  // The name takes 130 bytes in UTF-8, more than the 100 of a plain tar header's name field.
  const std::string name = "\u00e9t\u00e9-" + std::string(120, 'x') + ".txt";  // long: a pax path record
  dir.Write("src/dossier/" + name, "summer");
  base::testing::TempDir out;
  auto r = extractMade(dir, "--format=pax -cf " + dir / "a.tar" + " dossier", out.Path());
  ASSERT_TRUE(r) << r.error().Message();
  // Looked up under the exact name, so a changed or shortened one fails the test.
  EXPECT_TRUE(exists(out / ("dossier/" + name)));
}

}  // namespace
}  // namespace tandrel::copies
