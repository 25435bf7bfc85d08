// The installed program check: finding the program inside its folder and its hash.
#include "agentcatalog/verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"

namespace tandrel::agentcatalog {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kScript = "#!/bin/sh\n";

// An empty want means success, and the result must then be the real path of bin/tool, whichever
// spelling or link led to it.
TEST(Verify, ResolveInside) {
  base::testing::TempDir tmp;
  const std::string dir = tmp / "agent";
  fs::create_directories(dir + "/bin/sub");
  std::ofstream(dir + "/bin/tool") << kScript;
  std::ofstream(tmp / "outside") << "x";
  fs::create_symlink("tool", dir + "/bin/inlink");
  // Two steps up from bin is tmp, so this link reaches the file beside the agent's folder.
  fs::create_symlink("../../outside", dir + "/bin/outlink");
  fs::create_symlink("nowhere", dir + "/bin/dangling");
  struct Case {
    std::string_view name, path, want;
  };
  const Case cases[] = {
      {"slashes", "bin/tool", ""},
      {"backslashes", "bin\\tool", ""},
      {"link inside", "bin/inlink", ""},
      {"link outside", "bin/outlink", "the program \"bin/outlink\" leads outside its folder"},
      {"folder", "bin/sub", "the program \"bin/sub\" isn't a file"},
      {"climbing", "../outside", "the program \"../outside\" is outside its folder"},
      {"absolute", "/etc/passwd", "the program \"/etc/passwd\" is outside its folder"},
      {"drive", "C:tool", "the program \"C:tool\" is outside its folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolveInside(dir, c.path);
    EXPECT_EQ(got ? "" : got.error().Message(), c.want);
    if (got) {
      // Holds only while the temporary folder's own path has no links in it, as resolveInside
      // returns a real path.
      EXPECT_EQ(*got, dir + "/bin/tool");
    }
  }
  // The dangling link and the missing folder both fail in realpath; their messages carry the
  // system's words and aren't compared.
  EXPECT_FALSE(resolveInside(dir, "bin/dangling"));
  EXPECT_FALSE(resolveInside(tmp / "missing", "bin/tool"));
}

// Takes one agent through a series of changes on disk. The order matters, as each step starts from
// the state the last one left.
TEST(Verify, Agent) {
  base::testing::TempDir tmp;
  const std::string dir = tmp / "agent";
  fs::create_directories(dir + "/bin");
  std::ofstream(dir + "/bin/tool") << kScript;
  // Has the same contents as the real tool, so its hash matches. When bin/tool later becomes a
  // link to it, only the path check can refuse it.
  std::ofstream(tmp / "outside") << kScript;
  auto hash = hashFile(dir + "/bin/tool");
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->size(), 64u);

  EXPECT_TRUE(Agent{.Name = "Npx"}.Verify());
  Agent a{.Name = "Tool", .Executable = Executable{dir, "bin/tool", *hash}};
  EXPECT_TRUE(a.Verify());

  // One added byte changes the hash while the path still resolves, so the last comparison in
  // Verify is what fails.
  std::ofstream(dir + "/bin/tool", std::ios::app) << "#";
  auto changed = a.Verify();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Message(),
            "Tool's program has changed since Tandrel installed it, so it wasn't started. Remove it in "
            "Settings and add it again.");

  const std::string missing =
      "Tool's program can't be found in its folder, so it wasn't started. Remove it in Settings and add it again.";
  fs::remove(dir + "/bin/tool");
  EXPECT_EQ(a.Verify().error().Message(), missing);
  // The removal above also freed the name, since create_symlink doesn't replace a file.
  fs::create_symlink("../../outside", dir + "/bin/tool");
  // A link leading out gives the same sentence as a missing file, because Verify drops the reason
  // from resolveInside.
  EXPECT_EQ(a.Verify().error().Message(), missing);
}

}  // namespace
}  // namespace tandrel::agentcatalog
