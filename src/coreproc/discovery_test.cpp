// Discovery over real cores folders, and the repository test shared with trust.
#include "coreproc/discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/testing/temp_dir.h"

namespace tandrel::coreproc {
namespace {

// Builds cores folders on disk under a temporary home and checks what Discover and insideARepo
// make of them. The fixture points HOME at that temporary folder, so the upward walk for a repo
// marker ends there, whatever lies above it. The helper here gives the short manifest the tests
// write, and its second argument adds raw lines at the end.
std::string manifest(std::string_view id, std::string_view extra = "") {
  return "schema = 1\nid = \"" + std::string(id) + "\"\nversion = \"1.0\"\nlevel = 0\n" + std::string(extra);
}

// HOME set to a folder of the test's own, outside any checkout.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* h = std::getenv("HOME");
    old_home_ = h ? h : "";
    ::setenv("HOME", home_.Path().c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }
  // gtest builds a new fixture object for each test, so no test sees folders left by another.
  base::testing::TempDir home_;
  std::string old_home_;
};

TEST_F(Folders, BundledFirstThenInstalledWithReasons) {
  std::string res = home_.Mkdir("res");
  std::string data = home_.Mkdir("data");
  home_.Write("res/cores/web/tandrel-core.toml", manifest("web"));
  // Loads as android, because the check of folder name against id applies to installed folders
  // only.
  home_.Write("res/cores/named-apart/tandrel-core.toml", manifest("android"));
  home_.Write("data/cores/web/tandrel-core.toml", manifest("web"));
  home_.Write("data/cores/other/tandrel-core.toml", manifest("mine"));
  home_.Write("data/cores/broken/tandrel-core.toml", "schema = 1\nid = \"broken\"\nversion = \"x\"\nlevel = 0\n");
  // The extra key doesn't refuse the core, and nothing about it reaches d.Problems.
  home_.Write("data/cores/ok/tandrel-core.toml", manifest("ok", "mystery = 1\n"));
  // Neither this nor plain-file below may show up in the results: scan skips names starting with a
  // dot before loading, and passes over entries that aren't folders.
  home_.Write("data/cores/.hidden/tandrel-core.toml", "garbage");
  home_.Write("data/cores/plain-file", "");
  // The target holds a core that loads, so the problem expected for it comes from the link check,
  // which runs before a manifest is read.
  std::filesystem::create_directory_symlink(res + "/cores/web", data + "/cores/linked");

  Discovery d = Discover(res, data);
  std::vector<std::string> cores;
  for (const Core& c : d.Cores) cores.push_back(c.Origin + " " + c.Manifest->ID + " " + c.Dir);
  // Bundled comes before installed, and within one origin the folder name decides: named-apart
  // sorts before web.
  EXPECT_EQ(cores, (std::vector<std::string>{"bundled android " + res + "/cores/named-apart",
                                             "bundled web " + res + "/cores/web",
                                             "installed ok " + data + "/cores/ok"}));
  std::vector<std::string> problems;
  for (const DiscoveryProblem& p : d.Problems) {
    for (const Problem& q : p.Problems) problems.push_back(p.Dir + " " + q.String());
  }
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                data + "/cores/broken version: \"x\" is not a version. Fix: Use numbers with dots, such as \"0.1.0\".",
                data + "/cores/linked id: this is a symlink, and a core has to be a real folder here. Fix: Copy the "
                       "core into a real folder here instead of symlinking it.",
                data + "/cores/other id: the folder is \"other\" and the manifest says \"mine\". Fix: Rename the "
                       "folder to match the manifest id, or remove it.",
                data + "/cores/web id: \"web\" is already taken by a first-party core, which wins. Fix: Give "
                       "this core another id."}));
  EXPECT_EQ(d.Cores[0].Ref().ID, "android");
}

TEST_F(Folders, ADataFolderInsideARepoUsesNoInstalledCore) {
  std::string repo = home_.Mkdir("work/project");
  home_.Mkdir("work/project/.git");
  home_.Write("work/project/data/cores/x/tandrel-core.toml", manifest("x"));
  Discovery d = Discover("", repo + "/data");
  EXPECT_TRUE(d.Cores.empty());
  // ASSERT rather than EXPECT, since the lines below index the first problem.
  ASSERT_EQ(d.Problems.size(), 1u);
  EXPECT_EQ(d.Problems[0].Dir, repo + "/data/cores");
  EXPECT_EQ(d.Problems[0].Problems[0].Message, "this folder is inside a repo, so the cores in it aren't used.");
  // A missing cores folder there says nothing.
  EXPECT_TRUE(Discover("", repo + "/elsewhere").Problems.empty());
}

TEST_F(Folders, InsideARepoStopsAtTheHomeFolder) {
  home_.Mkdir(".git");  // the home folder itself a repository: never counts
  // With .git only in the home folder, the walk from c passes b and a, then stops at home before
  // looking for markers there.
  std::string deep = home_.Mkdir("a/b/c");
  EXPECT_FALSE(insideARepo(deep));
  home_.Write("a/.tandrel", "");
  EXPECT_TRUE(insideARepo(deep));
  // The folder needn't exist: the walk goes on to its parents, and a holds the marker.
  EXPECT_TRUE(insideARepo(home_.Path() + "/a/b/not-yet-made"));
  EXPECT_FALSE(insideARepo(home_.Path()));
}

}  // namespace
}  // namespace tandrel::coreproc
