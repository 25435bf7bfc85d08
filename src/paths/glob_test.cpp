// File-name patterns: the matcher's table and globbing on a real folder.
#include "paths/glob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"

namespace tandrel::paths {
namespace {

// The two "a*b?c*x" rows make a star give up early fits: the first few "b" are not followed by "c"
// two places on, so the match must move to the later "bxc". The second name differs only in its
// last character, so all attempts fail.
TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"abc", "abc", true},
      {"*", "abc", true},
      {"*", ".hidden", true},  // a leading dot is an ordinary character
      {"*c", "abc", true},
      {"a*", "a", true},
      {"a*b?c*x", "abxbbxdbxebxczzx", true},
      {"a*b?c*x", "abxbbxdbxebxczzy", false},
      {"ab[c]", "abc", true},
      {"ab[b-d]", "abc", true},
      {"ab[e-g]", "abc", false},
      {"ab[^c]", "abc", false},
      {"ab[^b-d]", "abe", true},
      {"a?b", "a☺b", true},  // one character, not one byte
      {"a[^a]b", "a☺b", true},
      {"[a-ζ]*", "α", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "ab", false},
      {"[\\-]", "-", true},
      {"*.ts", "app.ts", true},
      {"*.ts", "app.tsx", false},
      // Malformed patterns match nothing, even a name they would otherwise fit.
      {"[", "a", false},
      {"[^", "a", false},
      {"a[", "a", false},
      {"[a-", "a", false},
      {"[]a]", "]", false},
      {"[-]", "-", false},
      {"[x-]", "x", false},
      {"[z-a]", "m", false},
      {"\\", "a", false},
      {"a\\", "a", false},
      {"*x[", "yx", false},
      {"a*[", "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlobMatch(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
  }
}

TEST(Glob, OneElementAtATimeInByteOrder) {
  base::testing::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path d(dir.Path());
  for (const char* f : {"package.json", "src/b.ts", "src/a.ts", "src/c.js", "src/deep/d.ts", "lib/x.ts"}) {
    // The parent of "package.json" is the temporary folder itself; create_directories accepts a
    // folder that already exists.
    fs::create_directories((d / f).parent_path());
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // Glob runs.
    std::ofstream(d / f) << "x";
  }
  fs::create_symlink("nowhere", d / "src" / "z.ts");  // a dangling link still exists as a name
  const std::string root = d.string();
  // "src/deep/d.ts" stays out because a star does not cross a "/", and "c.js" fails the suffix.
  EXPECT_EQ(Glob(root + "/src/*.ts"),
            (std::vector<std::string>{root + "/src/a.ts", root + "/src/b.ts", root + "/src/z.ts"}));
  // The star also fits "package.json", but matchIn passes over whatever is not a folder.
  EXPECT_EQ(Glob(root + "/*/x.ts"), (std::vector<std::string>{root + "/lib/x.ts"}));
  EXPECT_EQ(Glob(root + "/package.json"), (std::vector<std::string>{root + "/package.json"}));
  EXPECT_TRUE(Glob(root + "/missing.json").empty());
  // The first call meets an unclosed class, the second a folder that is not there; both come back
  // empty rather than failing.
  EXPECT_TRUE(Glob(root + "/src/[.ts").empty());
  EXPECT_TRUE(Glob(root + "/nope/*.ts").empty());
}

}  // namespace
}  // namespace tandrel::paths
