// Free worktree names against a real repository.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/agents/run_book.h"
#include "app/testing/fixtures.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

TEST(WorkPlaces, ATakenFolderOrBranchMovesToTheNextNumber) {
  gitx::testing::IsolateGit();
  base::testing::TempDir tmp;
  const std::string repo = tmp / "repo";
  testing::MakeRepo(repo);
  const std::string trees = tmp / "worktrees";
  // The folder form of the wanted branch, with its slash turned into a dash. It takes number 1
  // though no such branch exists.
  std::filesystem::create_directories(trees + "/tandrel-12-fix-login");
  // Number 2 is taken the other way, by a branch without a folder, so the search must pass both
  // checks to arrive at 3.
  gitx::testing::Sh(repo, "git branch tandrel/12-fix-login-2");
  auto got = freeWorktree(base::Background(), repo, trees, "tandrel/12-fix-login");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->first, "tandrel/12-fix-login-3");
  EXPECT_EQ(got->second, trees + "/tandrel-12-fix-login-3");

  // Nothing holds this name, so it comes back without a number.
  auto first = freeWorktree(base::Background(), repo, trees, "tandrel/7-new");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, "tandrel/7-new");
}

TEST(WorkPlaces, AllNamesTaken) {
  gitx::testing::IsolateGit();
  base::testing::TempDir tmp;
  const std::string repo = tmp / "repo";
  testing::MakeRepo(repo);
  const std::string trees = tmp / "worktrees";
  std::filesystem::create_directories(trees + "/x");
  // With x itself these fill all 999 numbers. Each try stops at the folder check, so no branch is
  // looked up.
  for (int n = 2; n <= 999; ++n) std::filesystem::create_directories(trees + "/x-" + std::to_string(n));
  auto got = freeWorktree(base::Background(), repo, trees, "x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "every branch name from x on is taken");
}

}  // namespace
}  // namespace tandrel::app
