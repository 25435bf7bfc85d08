/*
 * Checks openWritableProject against folders made with real git and shell commands under tmp_.
 * Opening a repository twice must leave one project row, keyed by the root commit that git itself
 * reports, and a folder outside git must fail before anything is made on disk.
 */
#include "cli/writable_project.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "gitx/testing/test_repo.h"
#include "project/testing/data_folder.h"
#include "model/capture.h"
#include "store/capture/runs.h"
#include "store/store.h"

namespace tandrel::cli {
namespace {

class WritableProjectTest : public project::testing::DataFolderTest {};

TEST_F(WritableProjectTest, CreatesTheStoreAndTheProjectRow) {
  std::string repo = tmp_ / "shop";
  gitx::testing::Sh(tmp_.Path(), "mkdir shop");
  gitx::testing::InitRepo(repo);
  std::string root = gitx::testing::ShOut(repo, "git rev-list --max-parents=0 HEAD");

  // The first pass creates the store and the second finds it there, so the same checks cover both
  // cases.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    auto opened = openWritableProject(base::Background(), repo);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    EXPECT_EQ(opened->Project.Repo, repo);
    EXPECT_EQ(opened->Project.RootCommit, root);
    EXPECT_EQ(opened->Project.DBPath, tmp_ / "data/projects/" + root + "/project.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(opened->Project.DBPath));
    auto rows = store::ListProjects(base::Background(), *opened->Store);
    ASSERT_TRUE(rows.has_value()) << rows.error().Message();
    ASSERT_EQ(rows->size(), 1u);  // the second opening adds no second row
    EXPECT_EQ((*rows)[0].ID, root);
    EXPECT_EQ((*rows)[0].Name, "shop");
    EXPECT_EQ((*rows)[0].Path, repo);
    // Closed within the pass, so the second opening starts from the file on disk.
    ASSERT_TRUE(opened->Store->Close().has_value());
  }
}

TEST_F(WritableProjectTest, CreatesNothingForAFolderThatIsNoRepository) {
  gitx::testing::Sh(tmp_.Path(), "mkdir plain");
  auto opened = openWritableProject(base::Background(), tmp_ / "plain");
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().Message().starts_with("reading the root commit of " + (tmp_ / "plain")))
      << opened.error().Message();
  // Not even the parent folder may appear, because resolving the folder fails before the store is
  // opened.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "data/projects"));
}

}  // namespace
}  // namespace tandrel::cli
