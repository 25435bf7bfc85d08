/*
 * Checks ResolveProject and Ensure against real git repositories, which shell commands build in a
 * temporary folder. The resolving tests compare the folder, root commit and store path that come
 * back, or the wording of the refusal. The row test goes on from there: it opens a store under the
 * resolved root commit, lets Ensure write to it and reads the row back. The expected store paths
 * hold because the fixture points TANDREL_DATA_DIR at the same temporary folder.
 */
#include "project/project.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/json.h"
#include "gitx/command.h"
#include "gitx/testing/test_repo.h"
#include "project/testing/data_folder.h"
#include "model/capture.h"
#include "paths/paths.h"
#include "store/capture/runs.h"
#include "store/store.h"

namespace tandrel::project {
namespace {

class ProjectTest : public project::testing::DataFolderTest {};

TEST_F(ProjectTest, ResolvesARepositoryByItsRootCommit) {
  std::string repo = tmp_ / "shop";
  gitx::testing::Sh(tmp_.Path(), "mkdir shop");
  gitx::testing::InitRepo(repo);
  // With a second commit HEAD is no longer the root commit, so answering with HEAD would fail the
  // comparison below.
  gitx::testing::Sh(repo, "printf 'two\\n' > b.txt && git add b.txt && git commit -qm second");
  std::string root = gitx::testing::ShOut(repo, "git rev-list --max-parents=0 HEAD");
  gitx::testing::Sh(repo, "mkdir -p sub");

  struct Case {
    std::string arg;
  };
  // The folder as given, made absolute; a subfolder names the same project.
  for (const Case& c : {Case{repo}, Case{repo + "/./"}, Case{repo + "/sub/.."}}) {
    SCOPED_TRACE(c.arg);
    auto p = ResolveProject(base::Background(), c.arg);
    ASSERT_TRUE(p.has_value()) << p.error().Message();
    // Repo has one spelling for all three arguments: <repo>/./ and <repo>/sub/.. both come back as
    // <repo>, with no dots and no trailing slash.
    EXPECT_EQ(p->Repo, repo);
    EXPECT_EQ(p->RootCommit, root);
    EXPECT_EQ(p->DBPath, tmp_ / "data/projects/" + root + "/project.db");
    // Resolving only works out where the store would be; it must not create the file.
    EXPECT_FALSE(std::filesystem::exists(p->DBPath));
  }
  auto json = base::ToJson(*ResolveProject(base::Background(), repo));
  ASSERT_TRUE(json.has_value());
  // The whole text is compared, so the key names, their order and the lack of spaces are fixed
  // too.
  EXPECT_EQ(*json, "{\"repo\":\"" + repo + "\",\"rootCommit\":\"" + root + "\",\"dbPath\":\"" +
                       paths::ProjectDB(root) + "\"}");
}

TEST_F(ProjectTest, RefusesWhatIsNoRepository) {
  gitx::testing::WriteFile(tmp_ / "file.txt", "x");
  // Both are folders, so they pass the folder check and fail only when git is asked: plain was
  // never initialised and empty has no commit yet.
  gitx::testing::Sh(tmp_.Path(), "mkdir plain empty && git -C empty init -q");
  struct Case {
    std::string arg;
    std::string want;  // the whole message, or its start when prefix
    bool prefix;
  };
  const Case cases[] = {
      {"", "no repository given: pass --project <repo>", false},
      {tmp_ / "missing",
       "repository " + (tmp_ / "missing") + ": stat " + (tmp_ / "missing") +
           ": No such file or directory",
       false},
      {tmp_ / "file.txt", "repository " + (tmp_ / "file.txt") + " is not a folder", false},
      {tmp_ / "plain", "reading the root commit of " + (tmp_ / "plain") + ": ", true},
      {tmp_ / "empty", "reading the root commit of " + (tmp_ / "empty") + ": ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    auto p = ResolveProject(base::Background(), c.arg);
    ASSERT_FALSE(p.has_value());
    if (c.prefix) {
      // The text after the colon is the wrapped error of the git call, so only the part before it
      // is compared.
      EXPECT_TRUE(p.error().Message().starts_with(c.want)) << p.error().Message();
    } else {
      EXPECT_EQ(p.error().Message(), c.want);
    }
  }
}

TEST_F(ProjectTest, RefusesARootCommitThatIsNoCommitID) {
  std::string repo = tmp_ / "repo";
  gitx::testing::Sh(tmp_.Path(), "mkdir repo");
  gitx::testing::InitRepo(repo);
  // Forty hexadecimal digits, so the length is right and the capitals alone make it unacceptable.
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  // The upper-case id already has a project folder, so git's answer is taken as it stands.
  std::filesystem::create_directories(paths::ProjectDir(upper));
  // The script prints the upper-case id for a command line that contains rev-list and passes the
  // others on to git with their arguments unchanged.
  std::string fake = tmp_ / "fake-git";
  gitx::testing::WriteFile(fake, "#!/bin/sh\ncase \"$*\" in *rev-list*) echo " + upper +
                                     ";; *) exec git \"$@\";; esac\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  std::string was = gitx::Program();
  gitx::SetProgram(fake);
  auto p = ResolveProject(base::Background(), repo);
  // Put back before the first assertion, because a failing ASSERT leaves the test at once and
  // later tests would then run the script.
  gitx::SetProgram(was);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Message(),
            "git gave \"" + upper + "\" as the root commit of " + repo + ", which is not a commit id");
}

TEST_F(ProjectTest, EnsureAddsTheRowOnlyWhenMissing) {
  std::string repo = tmp_ / "Shop App";
  gitx::testing::Sh(tmp_.Path(), "mkdir 'Shop App'");
  gitx::testing::InitRepo(repo);
  auto p = ResolveProject(base::Background(), repo);
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  auto st = store::Store::Open(base::Background(), p->RootCommit);
  ASSERT_TRUE(st.has_value()) << st.error().Message();

  // The new store has no row for this key, so Ensure writes one. It returns nothing, hence the
  // reading back.
  p->Ensure(base::Background(), **st);
  auto row = store::GetProject(base::Background(), **st, p->RootCommit);
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  model::Project want;
  want.ID = p->RootCommit;
  want.Name = "Shop App";
  want.RootCommit = p->RootCommit;
  want.Path = repo;
  EXPECT_EQ(*row, want);

  // A row that is there stays as it is.
  model::Project renamed = want;
  // The name now differs from the last element of Repo, so an Ensure that overwrote the row would
  // bring "Shop App" back.
  renamed.Name = "Renamed";
  ASSERT_TRUE(store::PutProject(base::Background(), **st, renamed).has_value());
  p->Ensure(base::Background(), **st);
  EXPECT_EQ(store::GetProject(base::Background(), **st, p->RootCommit)->Name, "Renamed");
  EXPECT_EQ(store::ListProjects(base::Background(), **st)->size(), 1u);
  ASSERT_TRUE((*st)->Close().has_value());
}

}  // namespace
}  // namespace tandrel::project
