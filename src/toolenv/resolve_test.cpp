// Tool resolution against fixture folders: PATH lookup, Android SDKs, the
// project's wrapper and the tools this platform cannot have.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "toolenv/testing/env_of.h"
#include "toolenv/toolenv.h"

namespace tandrel::toolenv {
namespace {

using base::testing::TempDir;
using testing::EnvOf;

TEST(LookPath, FirstAbsoluteFolderWithAnExecutable) {
  TempDir dir;
  dir.Mkdir("a/tool");                     // a folder is not a hit
  dir.Write("b/tool", "data", 0644);      // nor a file without an execute bit
  const std::string hit = dir.Script("c/tool", "exit 0");
  dir.Script("d/tool", "exit 0");
  ::symlink(hit.c_str(), (dir / "e-tool").c_str());
  dir.Mkdir("e");
  ::symlink(hit.c_str(), (dir / "e/linked").c_str());
  struct Case {
    std::string_view name;
    std::string tool;
    std::string list;
    std::string want;
  };
  const Case cases[] = {
      {"order and kinds", "tool", dir / "a" + ":" + dir / "b" + ":" + dir / "c" + ":" + dir / "d", hit},
      {"relative entries skipped", "tool", ".:c:" + dir / "d", dir / "d/tool"},
      {"links are followed", "linked", dir / "e", dir / "e/linked"},
      {"empty list", "tool", "", ""},
  };
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LookPath(c.tool, c.list), c.want);
  }
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(ExecutableFile, RegularFileWithAnExecuteBit) {
  EXPECT_TRUE(ExecutableFile("tool", S_IFREG | 0755));
  EXPECT_TRUE(ExecutableFile("tool.exe", S_IFREG | 0100));
  EXPECT_FALSE(ExecutableFile("tool.exe", S_IFREG | 0644));
  EXPECT_FALSE(ExecutableFile("x", S_IFDIR | 0755));
}

TEST(Resolve, PathRuleAndPlatformTools) {
  TempDir dir;
  dir.Script("bin/mytool", "exit 0");
  dir.Script("rbenv/.rbenv/shims/ruby", "exit 0");
  const Toolenv env = EnvOf({"PATH=" + dir / "bin" + ":" + dir / "rbenv/.rbenv/shims"});
  struct Case {
    std::string tool;
    std::string path;
    std::string source;
    std::string detail;
  };
  const Case cases[] = {
      {"mytool", dir / "bin/mytool", "launch PATH, no login environment", ""},
      {"missing", "", "", "not in the launch PATH"},
      {"ruby", dir / "rbenv/.rbenv/shims/ruby", "rbenv shim in the login PATH", ""},
      {"simctl", "", "", "Xcode requires macOS"},
      {"xcodebuild", "", "", "Xcode requires macOS"},
      {"java", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const Resolution r = env.Resolve(c.tool);
    EXPECT_EQ(r.Tool, c.tool);
    EXPECT_EQ(r.Path, c.path);
    EXPECT_EQ(r.Source, c.source);
    EXPECT_EQ(r.Detail, c.detail);
  }
}

TEST(Resolve, JavaFromAJDK21) {
  TempDir dir;
  dir.Write("jdk/release", "JAVA_VERSION=\"21.0.2\"\n");
  dir.Script("jdk/bin/java", "exit 0");
  const Resolution r = EnvOf({"JAVA_HOME=" + dir / "jdk"}).Resolve("java");
  EXPECT_EQ(r.Path, dir / "jdk/bin/java");
  EXPECT_EQ(r.Source, "JAVA_HOME");
  EXPECT_EQ(r.Detail, "JDK 21.0.2");
  EXPECT_EQ(r.ToolEnv, std::vector<std::string>{"JAVA_HOME=" + dir / "jdk"});
}

TEST(Resolve, AndroidSDKSearch) {
  TempDir dir;
  const std::string good = dir.Mkdir("good-sdk");
  dir.Script("good-sdk/platform-tools/adb", "exit 0");
  dir.Mkdir("empty-sdk");
  dir.Script("sdk/platform-tools/adb", "exit 0");  // for the relative sdk.dir
  dir.Write("proj-bad/local.properties", "sdk.dir=" + dir / "empty-sdk" + "\n");
  dir.Write("proj-rel/local.properties", "sdk.dir=../sdk\n");
  dir.Mkdir("proj-unreadable/local.properties");
  dir.Write("proj-broken/local.properties", "sdk.dir=\\u12\n");
  const Toolenv env = EnvOf({"ANDROID_HOME=" + good}, dir / "home");

  const Resolution bad = env.ResolveIn(dir / "proj-bad", "adb");
  EXPECT_EQ(bad.Path, good + "/platform-tools/adb");
  EXPECT_EQ(bad.Source, "ANDROID_HOME");
  EXPECT_EQ(bad.Detail, "SDK at " + good);
  EXPECT_EQ(bad.ToolEnv, std::vector<std::string>{"ANDROID_HOME=" + good});
  EXPECT_EQ(bad.Tried,
            std::vector<std::string>{dir / "empty-sdk/platform-tools/adb (local.properties sdk.dir)"});
  EXPECT_EQ(bad.Problem, "the project's sdk.dir names \"" + dir / "empty-sdk" +
                             "\", which has no platform-tools/adb");

  const Resolution rel = env.ResolveIn(dir / "proj-rel", "adb");
  EXPECT_EQ(rel.Path, dir / "sdk/platform-tools/adb");
  EXPECT_EQ(rel.Source, "local.properties sdk.dir");

  struct Case {
    std::string project;
    std::string problem;
  };
  for (const Case& c : {Case{"proj-unreadable", "the project's local.properties can't be read: it is not a regular file"},
                        Case{"proj-broken", "the project's local.properties can't be read: it has a broken \\u escape"}}) {
    SCOPED_TRACE(c.project);
    const Resolution r = env.ResolveIn(dir / c.project, "adb");
    EXPECT_EQ(r.Problem, c.problem);
    EXPECT_EQ(r.Source, "ANDROID_HOME");
  }

  const Resolution none = EnvOf({}, dir / "home").Resolve("emulator");
  EXPECT_EQ(none.Path, "");
  EXPECT_EQ(none.Detail, "not in any Android SDK looked at");
  EXPECT_EQ(none.Tried, std::vector<std::string>{dir / "home/Android/Sdk/emulator/emulator (~/Android/Sdk)"});

  // Where Android Studio puts the SDK on Linux, with no variable naming it.
  dir.Script("home/Android/Sdk/emulator/emulator", "exit 0");
  const Resolution found = EnvOf({}, dir / "home").Resolve("emulator");
  EXPECT_EQ(found.Path, dir / "home/Android/Sdk/emulator/emulator");
  EXPECT_EQ(found.Source, "~/Android/Sdk");
  EXPECT_EQ(found.ToolEnv, std::vector<std::string>{"ANDROID_HOME=" + dir / "home/Android/Sdk"});
}

TEST(Resolve, ProjectWrapper) {
  TempDir dir;
  dir.Script("exec/gradlew", "exit 0");
  dir.Write("plain/gradlew", "#!/bin/sh\n", 0644);
  dir.Mkdir("none");
  const Toolenv env = EnvOf({});
  struct Case {
    std::string root;
    std::string tool;
    std::string path;
    std::string detail;
  };
  const Case cases[] = {
      {"", "./gradlew", "", "no project given"},
      {dir / "exec", "gradlew", dir / "exec/gradlew", ""},
      {dir / "plain", "./gradlew", "", "./gradlew is there but not executable"},
      {dir / "none", "gradlew", "", "the project has no ./gradlew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + c.tool);
    const Resolution r = env.ResolveIn(c.root, c.tool);
    EXPECT_EQ(r.Tool, "gradlew");
    EXPECT_EQ(r.Path, c.path);
    EXPECT_EQ(r.Detail, c.detail);
  }
}

TEST(Resolve, RexFallsBackToItsAppFolder) {
  TempDir dir;
  const Toolenv env = EnvOf({"PATH=/nonexistent"}, dir.Path());
  const Resolution before = env.Resolve("rex");
  ASSERT_EQ(before.Tried.size(), 1u);
  EXPECT_EQ(before.Path, "");
  const std::string app = before.Tried[0];
  EXPECT_TRUE(app.starts_with(dir.Path() + "/Library/Application Support/"));
  EXPECT_TRUE(app.ends_with("/RexServer/Versions/Current/Rex Server.app/Contents/MacOS/rex"));
  dir.Script(app.substr(dir.Path().size() + 1), "exit 0");
  const Resolution after = env.Resolve("rex");
  EXPECT_EQ(after.Path, app);
  EXPECT_EQ(after.Source, "Rex app folder");
  EXPECT_EQ(after.Detail, "not in the login PATH");
}

TEST(Resolution, JSONLeavesEmptyFieldsOut) {
  Resolution r;
  r.Tool = "git";
  EXPECT_EQ(base::ToJson(r).value(), R"({"tool":"git"})");
  r.Path = "/usr/bin/git";
  r.Source = "login PATH";
  r.Tried = {"a"};
  EXPECT_EQ(base::ToJson(r).value(),
            R"({"tool":"git","path":"/usr/bin/git","source":"login PATH","tried":["a"]})");
}

}  // namespace
}  // namespace tandrel::toolenv
