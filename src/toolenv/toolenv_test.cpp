// The tool environment built from a given process environment.
#include "toolenv/toolenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/testing/temp_dir.h"
#include "toolenv/testing/env_of.h"

namespace tandrel::toolenv {
namespace {

using base::testing::TempDir;
using testing::EnvOf;

// Builds tool environments from hand-written entries and checks what Env, Getenv and detectJDK
// report about them. EnvOf fixes the user and the home, so those cases do not depend on the
// account that runs them; two tests call New directly to reach the real process environment and
// the home fallback. JDK and developer folders are laid out in temporary folders. The helper below
// compares up to and including the = sign, so the name A does not match an entry A0=2.
bool has(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env) {
    if (e.starts_with(std::string(name) + "=")) return true;
  }
  return false;
}

TEST(Toolenv, NamesAreUpperCasedAndLaterEntriesWin) {
  // Both spellings fold to PATH and the second entry wins. The entry that starts with = and the
  // one without any = are dropped.
  const Toolenv env = EnvOf({"Path=/x", "PATH=/y", "=C:=C:\\work", "NOEQUALS", "lower=1"});
  EXPECT_EQ(env.Getenv("path"), "/y");
  EXPECT_EQ(env.Getenv("LOWER"), "1");
  const auto list = env.Env();
  EXPECT_FALSE(has(list, "Path"));
  EXPECT_FALSE(has(list, ""));
  EXPECT_FALSE(has(list, "NOEQUALS"));
}

TEST(Toolenv, ShellStateGoesAndHomeUserLangAreSet) {
  struct Case {
    std::string_view name;
    std::vector<std::string> process;
    // Other entries may be present as well; the list is not compared as a whole.
    std::vector<std::string> want;  // NAME=value entries expected
    std::vector<std::string> gone;
  };
  const Case cases[] = {
      {"shell state dropped",
       {"TERM=xterm", "PWD=/p", "OLDPWD=/o", "SHLVL=2", "_=/bin/x", "A=1"},
       {"A=1", "HOME=/tmp", "LANG=en_US.UTF-8", "USER=tester", "LOGNAME=tester"},
       {"TERM", "PWD", "OLDPWD", "SHLVL", "_"}},
      {"inherited HOME replaced, LANG and USER kept",
       {"HOME=/elsewhere", "LANG=de_DE.UTF-8", "USER=other"},
       {"HOME=/tmp", "LANG=de_DE.UTF-8", "USER=other", "LOGNAME=tester"},
       {}},
      {"own settings kept", {"TANDREL_DATA_DIR=/d"}, {"TANDREL_DATA_DIR=/d"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = EnvOf(c.process).Env();
    for (const auto& w : c.want) EXPECT_NE(std::find(list.begin(), list.end(), w), list.end()) << w;
    for (const auto& g : c.gone) EXPECT_FALSE(has(list, g)) << g;
  }
}

TEST(Toolenv, EnvIsSortedByWholeEntry) {
  const auto list = EnvOf({"A=1", "A0=2", "B=3"}).Env();
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // Ordering by name would put A first; ordering by entry compares 0 with = and puts A0=2 first.
  EXPECT_LT(std::find(list.begin(), list.end(), "A0=2"), std::find(list.begin(), list.end(), "A=1"));
}

TEST(Toolenv, JavaHomeOnlyForAUsableJDK21) {
  TempDir dir;
  dir.Write("jdk21/release", "JAVA_VERSION=\"21.0.2\"\n");
  dir.Script("jdk21/bin/java", "exit 0");
  dir.Write("jdk17/release", "JAVA_VERSION=\"17.0.15\"\n");
  dir.Script("jdk17/bin/java", "exit 0");
  // The right version without bin/java, to show that the release file alone is not enough.
  dir.Write("jdk21-nojava/release", "JAVA_VERSION=\"21\"\n");
  // The old numbering, in which 1.8 means major version 8.
  dir.Write("old/release", "JAVA_VERSION=\"1.8.0_392\"\n");
  dir.Mkdir("bare");
  struct Case {
    std::string home;
    bool kept;
    std::string detail;
  };
  const Case cases[] = {
      {dir / "jdk21", true, ""},
      {dir / "jdk17", false, "JAVA_HOME is " + dir / "jdk17" + ", which is JDK 17.0.15"},
      {dir / "jdk21-nojava", false, "JAVA_HOME is " + dir / "jdk21-nojava" + ", which is JDK 21"},
      {dir / "old", false, "JAVA_HOME is " + dir / "old" + ", which is JDK 1.8.0_392"},
      {dir / "bare", false, "JAVA_HOME is " + dir / "bare" + ", which has no readable release file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    const Toolenv env = EnvOf({"JAVA_HOME=" + c.home});
    EXPECT_EQ(env.Getenv("JAVA_HOME"), c.kept ? c.home : "");
    // Checked for the accepted JDK too, where no detail may be left behind.
    EXPECT_EQ(env.detectJDK().detail, c.detail);
  }
}

TEST(Toolenv, DeveloperDirSurvivesOnlyAsCommandLineTools) {
  TempDir dir;
  const std::string clt = dir.Mkdir("CommandLineTools");
  struct Case {
    std::string value;
    bool kept;
  };
  // One existing folder with the expected name, one path with the name but no folder, and one
  // folder without the name: only the first meets both conditions.
  for (const Case& c : {Case{clt, true}, Case{dir / "missing/CommandLineTools", false},
                        Case{dir.Path(), false}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EnvOf({"DEVELOPER_DIR=" + c.value}).Getenv("DEVELOPER_DIR"), c.kept ? c.value : "");
  }
}

TEST(Toolenv, SnapshotOutlivesChangesAndRefresh) {
  ::setenv("TANDREL_TOOLENV_TEST_VAR", "before", 1);
  // New copies the process environment at this point, so the second setenv cannot reach env, and
  // Refresh renews only the facts derived from the copy.
  Toolenv env = Toolenv::New();
  ::setenv("TANDREL_TOOLENV_TEST_VAR", "after", 1);
  EXPECT_EQ(env.Getenv("TANDREL_TOOLENV_TEST_VAR"), "before");
  env.Refresh();
  EXPECT_EQ(env.Getenv("TANDREL_TOOLENV_TEST_VAR"), "before");
  ::unsetenv("TANDREL_TOOLENV_TEST_VAR");
}

TEST(Toolenv, RefreshWorksTheFactsOutAgain) {
  TempDir dir;
  dir.Write("jdk/release", "JAVA_VERSION=\"21.0.1\"\n");
  Toolenv env = EnvOf({"JAVA_HOME=" + dir / "jdk"});
  // This call also fills the memo, which is why adding java below changes nothing until Refresh.
  EXPECT_EQ(env.Getenv("JAVA_HOME"), "");  // no bin/java yet
  dir.Script("jdk/bin/java", "exit 0");
  EXPECT_EQ(env.Getenv("JAVA_HOME"), "");  // memoised
  env.Refresh();
  EXPECT_EQ(env.Getenv("JAVA_HOME"), dir / "jdk");
}

TEST(Toolenv, HomeFallsBackToAnExistingFolder) {
  Options o;
  // A relative HOME is not usable and Home is unset, so New goes on to the account's folder and
  // then to /.
  o.Process = std::vector<std::string>{"HOME=relative/home"};
  const Toolenv env = Toolenv::New(o);
  EXPECT_TRUE(isDir(env.options().Home));
  EXPECT_NE(env.options().Home, "relative/home");
  // The chosen home also replaces the inherited relative value in what tools are given.
  EXPECT_EQ(env.Getenv("HOME"), env.options().Home);
}

}  // namespace
}  // namespace tandrel::toolenv
