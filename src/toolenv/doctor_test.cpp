// The tool doctor and its checks, with fixture tools on a PATH of their own,
// and the report on this machine printed by the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json.h"
#include "base/sync.h"
#include "base/testing/temp_dir.h"
#include "procgroup/command.h"
#include "toolenv/toolenv.h"

namespace tandrel::toolenv {
namespace {

using namespace std::chrono_literals;
using base::testing::TempDir;

// Tests the doctor on two levels, with environments built by hand in place of the machine's own.
// The Doctor tests mostly hand in a function that answers for each check, so they judge how Doctor
// orders, times out and sums up the answers. The Checks tests write scripts and files into a
// temporary folder, put its bin on PATH and call runCheck directly with a hand-made run record.
// The last test differs: it runs a separate report program with this machine's environment and
// reads the JSON it prints.
Toolenv envOf(std::vector<std::string> process, std::string home,
              std::function<std::optional<Check>(std::string_view, const doctorRun&)> check = {},
              Duration probe = 20s) {
  Options o;
  o.Process = std::move(process);
  o.Home = std::move(home);
  o.User = "tester";
  o.check = std::move(check);
  // The doctor's overall deadline follows from this value, so the hanging-check test passes a
  // short one to finish quickly.
  o.ProbeTimeout = probe;
  return Toolenv::New(o);
}

// Leaves Found, Required and Fix empty, because the tests that use it judge only order, status and
// what is turned off.
Check answer(std::string id, std::string status, std::string disables = "", bool blocking = false) {
  Check c;
  c.ID = std::move(id);
  c.Status = std::move(status);
  c.Disables = std::move(disables);
  c.Blocking = blocking;
  return c;
}

// Keeps the report's order, so comparing the result checks the sequence of the rows as well as
// which ones are there.
std::vector<std::string> ids(const Report& r) {
  std::vector<std::string> out;
  for (const auto& c : r.Checks) out.push_back(c.ID);
  return out;
}

TEST(Doctor, UnknownScopeIsOneBlockingCheck) {
  TempDir dir;
  const Report r = envOf({}, dir.Path()).Doctor("desktop", "");
  EXPECT_FALSE(r.OK);
  // An ASSERT, since the lines below index the first check and would read past the end of an empty
  // list.
  ASSERT_EQ(r.Checks.size(), 1u);
  const Check& c = r.Checks[0];
  EXPECT_EQ(c.ID, "scope");
  EXPECT_EQ(c.Status, "fail");
  EXPECT_EQ(c.Found, "desktop");
  EXPECT_EQ(c.Required, "one of agents, all, android, ios, parser, rails, web");
  EXPECT_TRUE(c.Blocking);
  EXPECT_EQ(c.Fix->Value, "Ask for a scope from: agents, all, android, ios, parser, rails, web");
  // The zero record: a refused scope reports nothing about the login environment either.
  EXPECT_EQ(r.Capture, Capture{});
}

// The root exists here but is a regular file, so a test for mere existence would not be enough.
// The web scope still adds its capture-service row after the project row.
TEST(Doctor, RootThatIsNoFolderIsOneBlockingCheck) {
  TempDir dir;
  const std::string file = dir.Write("file", "x");
  struct Case {
    std::string scope;
    std::vector<std::string> ids;
  };
  for (const Case& c : {Case{"all", {"project"}}, Case{"web", {"project", "capture-service"}}}) {
    SCOPED_TRACE(c.scope);
    const Report r = envOf({}, dir.Path()).Doctor(c.scope, file);
    EXPECT_FALSE(r.OK);
    EXPECT_EQ(ids(r), c.ids);
    // The project row must come first in both cases, since index 0 is read without looking it up
    // by id.
    EXPECT_EQ(r.Checks[0].Found, file + " is not a folder");
    EXPECT_TRUE(r.Checks[0].Blocking);
  }
}

// One check that never answers must not hold up the report. Doctor has to return with a made-up
// row for git, whose status depends on whether git blocks in that scope.
TEST(Doctor, DeadlineOvertakesAHangingCheck) {
  TempDir dir;
  base::Signal release;
  // The signal is captured by value because the git check is still waiting when Doctor returns,
  // and may go on running after this test's locals are gone.
  auto hang_git = [release](std::string_view name, const doctorRun&) -> std::optional<Check> {
    if (name == "git") release.Wait();
    return answer(std::string(name), "ok");
  };
  struct Case {
    std::string scope;
    std::string root;
    bool blocking;
  };
  const Case cases[] = {
      {"android", dir.Path(), true},  // git blocks in a project
      {"all", "", false},             // but not machine-wide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    // 400 ms probes give a deadline of 1.3 s.
    const Report r = envOf({}, dir.Path(), hang_git, 400ms).Doctor(c.scope, c.root);
    auto [git, found] = r.CheckOf("git");
    ASSERT_TRUE(found);
    // The message gives whole seconds, so the 1.3 s deadline reads as 1s.
    EXPECT_EQ(git.Found, "no answer after 1s");
    EXPECT_EQ(git.Required, "an answer from this check");
    EXPECT_EQ(git.Blocking, c.blocking);
    EXPECT_EQ(git.Status, c.blocking ? "fail" : "warn");
    // A warning leaves the report OK, so the machine-wide run passes although git never answered.
    EXPECT_EQ(r.OK, !c.blocking);
  }
  // Lets the git checks left waiting by both cases finish. It comes after the loop, since raising
  // it earlier would let git answer in the second case.
  release.Raise();
}

// The report must follow the scope's list and not the order of arrival, leave out a check that
// gives no answer, and name each disabled feature once.
TEST(Doctor, ChecksKeepScopeOrderAndDisabledHasNoRepeats) {
  TempDir dir;
  // Answers arrive in the reverse of the scope's order.
  const std::vector<std::string> android = {"login-env", "git", "java", "gradlew", "adb", "emulator"};
  auto check = [&](std::string_view name, const doctorRun&) -> std::optional<Check> {
    const auto pos = std::find(android.begin(), android.end(), name) - android.begin();
    // Position 0, login-env, sleeps 60 ms and position 5, emulator, sleeps 10 ms, so the last in
    // the list answers first.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * (6 - pos)));
    if (name == "gradlew") return std::nullopt;  // does not apply
    if (name == "java") return answer("java", "fail", "Android capture", true);
    if (name == "adb") return answer("adb", "fail", "Android capture", true);
    if (name == "emulator") return answer("emulator", "warn", "Android emulator capture");
    if (name == "login-env") return answer("login-env", "ok", "Never shown");
    return answer(std::string(name), "ok");
  };
  const Report r = envOf({}, dir.Path(), check).Doctor("android", "");
  EXPECT_EQ(ids(r), (std::vector<std::string>{"login-env", "git", "java", "adb", "emulator"}));
  // java and adb both turn off "Android capture", which is listed once, at its first place. The
  // text on login-env is left out because that check is ok.
  EXPECT_EQ(r.Disabled, (std::vector<std::string>{"Android capture", "Android emulator capture"}));
  EXPECT_EQ(r.Blocking(), (std::vector<std::string>{"java", "adb"}));
  EXPECT_FALSE(r.OK);

  // Every check names "Building" here but only clang is not ok, so the feature is listed because
  // of clang alone. Nothing blocks, and so the report stays OK.
  auto only_warn = [](std::string_view name, const doctorRun&) -> std::optional<Check> {
    return answer(std::string(name), name == "clang" ? "warn" : "ok", "Building");
  };
  const Report warned = envOf({}, dir.Path(), only_warn).Doctor("parser", "");
  EXPECT_TRUE(warned.OK);
  EXPECT_EQ(warned.Disabled, std::vector<std::string>{"Building"});
}

// iOS capture's tools run only on a Mac: here they are one check in the place
// of the first, with nothing to fix, and none of them is probed.
TEST(Doctor, IOSToolsAreOneCheckThatNeedsNoFix) {
  TempDir dir;
  std::vector<std::string> asked;
  // Checks run on several threads at once, so the list of asked names needs a lock.
  std::mutex mu;
  auto check = [&](std::string_view name, const doctorRun& run) -> std::optional<Check> {
    std::lock_guard lock(mu);
    asked.emplace_back(name);
    if (name == kIOSCheck) return envOf({}, dir.Path()).runCheck(name, run);
    return answer(std::string(name), "ok");
  };
  struct Case {
    std::string scope;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"ios", {"login-env", "git", "ios"}},
      {"all",
       {"login-env", "git", "java", "gradlew", "adb", "emulator", "ios", "ruby", "bundle", "node", "bun", "clang",
        "tree-sitter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    // The list is shared by both cases, so names from the first must not count in the second.
    asked.clear();
    const Report r = envOf({}, dir.Path(), check).Doctor(c.scope, "");
    EXPECT_EQ(ids(r), c.ids);
    for (std::string_view tool : {"simctl", "xcodebuild", "quillon"}) {
      // The single ios check replaces these three, so a call for one of them would mean that the
      // doctor had probed it after all.
      EXPECT_EQ(std::count(asked.begin(), asked.end(), tool), 0) << tool;
    }
    auto [ios, found] = r.CheckOf("ios");
    ASSERT_TRUE(found);
    EXPECT_EQ(ios.Status, "off");
    EXPECT_EQ(ios.Found, "Can't run on Linux");
    EXPECT_FALSE(ios.Blocking);
    EXPECT_FALSE(ios.Fix.has_value());
    EXPECT_TRUE(r.OK);
    // A row that is off counts neither as a failure nor as something to mend: the report stays OK
    // and the disabled list stays empty.
    EXPECT_TRUE(r.Disabled.empty());
  }
}

// The doctor works out the project's stacks from marker files under the root and passes them to
// the checks as flags. The test keeps the record given to the git check and compares its flags.
TEST(Doctor, StacksComeFromTheProjectsFiles) {
  TempDir dir;
  dir.Write("android/settings.gradle.kts", "");
  dir.Write("rails/config/application.rb", "");
  // This folder has a package.json as the web one does, yet its case expects web to be false: the
  // Rails marker decides.
  dir.Write("rails/package.json", "{}");
  dir.Write("web/package.json", "{}");
  // The lock file is what sets the bun flag, and only the web folder has one.
  dir.Write("web/bun.lockb", "");
  std::mutex mu;
  std::vector<doctorRun> runs;
  auto check = [&](std::string_view name, const doctorRun& run) -> std::optional<Check> {
    // Each check gets the run record. Keeping it for one name gives exactly one entry for each
    // Doctor call, which the size test below relies on.
    if (name == "git") {
      std::lock_guard lock(mu);
      runs.push_back(run);
    }
    return answer(std::string(name), "ok");
  };
  struct Case {
    std::string root;
    bool android, rails, web, bun;
  };
  const Case cases[] = {
      {"android", true, false, false, false},
      {"rails", false, true, false, false},
      {"web", false, false, true, true},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    runs.clear();
    // An empty root has to stay an empty string, meaning no project. Joining it to the temporary
    // folder would give a real folder as root.
    envOf({}, dir.Path(), check).Doctor("all", c.root.empty() ? "" : dir / c.root);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].android, c.android);
    EXPECT_EQ(runs[0].rails, c.rails);
    EXPECT_EQ(runs[0].web, c.web);
    EXPECT_EQ(runs[0].bun, c.bun);
  }
}

// Fixture tools in their own folders; the doctor sees only these.
struct Fixture {
  TempDir dir;
  // Declared after dir on purpose: members are initialised in the order of declaration, and both
  // folders are made inside dir.
  std::string bin = dir.Mkdir("bin");
  std::string home = dir.Mkdir("home");

  Toolenv Env(std::vector<std::string> extra = {}) const {
    extra.push_back("PATH=" + bin);
    // The home is an empty folder of its own, so lookups below the home folder can't find this
    // machine's tools.
    return envOf(extra, home);
  }
};

// Builds by hand the record that Doctor would otherwise derive from the root, so the flags need
// not match the files there. The rails and bun flags stay false.
doctorRun runFor(std::string scope, std::string root, bool android = false, bool web = false) {
  doctorRun r;
  r.scope = std::move(scope);
  r.root = std::move(root);
  r.android = android;
  r.web = web;
  return r;
}

// Covers the rule shared by simple command line tools: look on PATH, perhaps ask for a version,
// then choose the status by scope and project.
TEST(Checks, VersionRule) {
  Fixture f;
  // The claude script creates this file if it is ever run. The last line of the test expects it to
  // be absent, since claude is only to be found and never started.
  const std::string marker = f.dir / "claude-ran";
  f.dir.Script("bin/claude", "touch " + marker);
  // The output holds a control byte, a tab, 300 letters and a second line. The row must show only
  // the first line, with both control characters as question marks, cut to 200 characters: 6 for
  // "?v1.0?" and 194 letters, then three dots.
  f.dir.Script("bin/clang", "printf '\\001v1.0\\t" + std::string(300, 'x') + "\\nsecond\\n'");
  // The message goes to stderr and the exit status is 3, and both must turn up in the Found text.
  f.dir.Script("bin/node", "echo boom >&2; exit 3");
  const std::string project = f.dir.Mkdir("project");
  const Toolenv env = f.Env();
  struct Case {
    std::string_view name;
    std::string check;
    doctorRun run;
    std::string status;
    bool blocking;
    std::string found;
    std::optional<Fix> fix;
  };
  Fix npm_first = CommandFix("npm install -g @openai/codex");
  npm_first.First =
      "npm is missing too: install Node first, with `sudo apt-get install nodejs npm` or from "
      "https://nodejs.org.";
  // The two git rows differ only in scope and root: without the tool, a run with a project fails
  // and blocks, while a machine-wide one only warns.
  const Case cases[] = {
      {"git missing in a project", "git", runFor("android", project), "fail", true,
       "not found: not in the launch PATH", CommandFix("sudo apt-get install git")},
      {"git missing machine-wide", "git", runFor("all", ""), "warn", false,
       "not found: not in the launch PATH", CommandFix("sudo apt-get install git")},
      {"found and never run", "claude", runFor("agents", ""), "ok", false, f.bin + "/claude",
       std::nullopt},
      {"npm missing too", "codex", runFor("agents", ""), "warn", false,
       "not found: not in the launch PATH", npm_first},
      {"version line made safe", "clang", runFor("parser", ""), "ok", false,
       f.bin + "/clang (?v1.0?" + std::string(200 - 6, 'x') + "...)", std::nullopt},
      {"probe failure blocks a web run", "node", runFor("web", project, false, true), "fail", true,
       f.bin + "/node, but node --version failed: exit status 3: boom",
       CommandFix("sudo apt-get install nodejs npm")},
      {"no such check", "nonsense", runFor("all", ""), "warn", false,
       "this build has no such check", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Check> got = env.runCheck(c.check, c.run);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ID, c.check);
    EXPECT_EQ(got->Status, c.status);
    EXPECT_EQ(got->Blocking, c.blocking);
    EXPECT_EQ(got->Found, c.found);
    // An ok row must carry no fix. The row for an unknown check warns without an expected fix, so
    // neither branch judges its Fix.
    if (c.fix) {
      EXPECT_EQ(got->Fix, c.fix);
    } else if (c.status == "ok") {
      EXPECT_FALSE(got->Fix.has_value());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Checks, AndroidSDKTools) {
  Fixture f;
  const std::string sdk = f.dir.Mkdir("sdk");
  f.dir.Script("sdk/platform-tools/adb", "exit 0");
  // The adb script prints nothing, so the 35.0.2 in the row can only come from this file.
  f.dir.Write("sdk/platform-tools/source.properties", "Pkg.Revision=35.0.2\n");
  // The slash binds tighter than the plus, so the path is joined first and the text around it is
  // added afterwards.
  f.dir.Write("project/local.properties", "sdk.dir=" + f.dir / "missing-sdk" + "\n");
  const std::string project = f.dir / "project";

  // The project's sdk.dir leads nowhere but ANDROID_HOME has a working adb. The tool is usable, so
  // the row warns about the mismatch and turns nothing off.
  const auto under_home = f.Env({"ANDROID_HOME=" + sdk}).runCheck("adb", runFor("android", project, true));
  EXPECT_EQ(under_home->Status, "warn");
  EXPECT_EQ(under_home->Disables, "");
  EXPECT_EQ(under_home->Found, sdk + "/platform-tools/adb (35.0.2); the project's sdk.dir names \"" +
                                   f.dir / "missing-sdk" + "\", which has no platform-tools/adb");
  EXPECT_EQ(under_home->Fix->Value,
            "Fix sdk.dir in the project's local.properties, or install the SDK's platform-tools "
            "package where it points. Until then this comes from ANDROID_HOME, which Gradle may "
            "not build with.");

  // Without ANDROID_HOME the search ends at the default folder under the home, which is empty
  // here. The advice must list the places tried, with that one last.
  const auto missing = f.Env().runCheck("adb", runFor("android", project, true));
  EXPECT_EQ(missing->Status, "fail");
  EXPECT_TRUE(missing->Blocking);
  EXPECT_TRUE(missing->Fix->Value.ends_with(
      " Looked at: " + f.home + "/Android/Sdk/platform-tools/adb (~/Android/Sdk)"));

  const auto emulator = f.Env().runCheck("emulator", runFor("android", project, true));
  EXPECT_EQ(emulator->Status, "warn");  // never blocks
}

TEST(Checks, GradleWrapper) {
  Fixture f;
  // Mode 0644 leaves out the execute bit, and the blank in the folder name makes the suggested
  // chmod command need quotes.
  f.dir.Write("my project/gradlew", "#!/bin/sh\n", 0644);
  f.dir.Mkdir("bare");
  const Toolenv env = f.Env();
  const auto plain = env.runCheck("gradlew", runFor("android", f.dir / "my project", true));
  EXPECT_EQ(plain->Status, "fail");
  EXPECT_TRUE(plain->Blocking);
  EXPECT_EQ(plain->Found, "not found: ./gradlew is there but not executable");
  EXPECT_EQ(plain->Fix, CommandFix("chmod +x '" + f.dir / "my project/gradlew" + "'"));

  // With no wrapper file at all there is nothing to chmod, so the fix is advice and not a command.
  const auto none = env.runCheck("gradlew", runFor("android", f.dir / "bare", true));
  EXPECT_EQ(none->Fix->Kind, "text");
  EXPECT_TRUE(none->Fix->Value.starts_with("Add the Gradle wrapper"));

  const auto no_root = env.runCheck("gradlew", runFor("android", ""));
  EXPECT_EQ(no_root->Status, "warn");
  EXPECT_EQ(no_root->Found, "not found: no project given");
  // This run is machine-wide in scope and its android flag is false, so the check does not apply
  // and gives no answer instead of a warning.
  EXPECT_FALSE(env.runCheck("gradlew", runFor("all", f.dir / "bare")).has_value());
}

// The script plays the rex tool, and the row must tell apart a good answer, text that isn't JSON,
// JSON without the version, and a failed run. None of these blocks.
TEST(Checks, Rex) {
  struct Case {
    std::string_view name;
    std::string script;
    std::string status;
    std::string found_after_path;
  };
  const Case cases[] = {
      {"answers", R"(echo '{"rex_version":"1.2","other":3}')", "ok", " (rex 1.2, server running)"},
      {"not JSON", "echo hello", "warn", ", but whoami printed something that isn't JSON"},
      {"no version", "echo '{}'", "warn", ", but whoami's answer names no rex_version"},
      {"server down", "echo 'no server' >&2; exit 1", "warn",
       ", but whoami failed: exit status 1: no server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that every script starts in an empty bin folder.
    Fixture f;
    const std::string rex = f.dir.Script("bin/rex", c.script);
    const auto got = f.Env().runCheck("rex", runFor("agents", ""));
    EXPECT_EQ(got->Status, c.status);
    EXPECT_EQ(got->Found, rex + c.found_after_path);
    EXPECT_FALSE(got->Blocking);
  }
}

TEST(Checks, ThisPlatformsFixedAnswers) {
  Fixture f;
  // The java script below prints nothing, so the version 17.0.15 must be read from this release
  // file.
  f.dir.Write("jdk17/release", "JAVA_VERSION=\"17.0.15\"\n");
  f.dir.Script("jdk17/bin/java", "exit 0");
  const Toolenv env = f.Env({"JAVA_HOME=" + f.dir / "jdk17"});
  struct Case {
    std::string check;
    doctorRun run;
    std::string status;
    bool blocking;
    std::string found;
  };
  // Both java rows find the same JDK 17 and refuse it in the same words. Only the run differs:
  // machine-wide it warns, in an Android project it fails and blocks.
  const Case cases[] = {
      {"simctl", runFor("ios", ""), "warn", false, "not found: Xcode requires macOS"},
      {"xcodebuild", runFor("ios", f.dir.Path()), "warn", false, "not found: Xcode requires macOS"},
      {"java", runFor("all", ""), "warn", false,
       "not found: JAVA_HOME is " + f.dir / "jdk17" + ", which is JDK 17.0.15"},
      {"java", runFor("android", f.dir.Path(), true), "fail", true,
       "not found: JAVA_HOME is " + f.dir / "jdk17" + ", which is JDK 17.0.15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check + " " + c.run.scope);
    const auto got = env.runCheck(c.check, c.run);
    EXPECT_EQ(got->Status, c.status);
    EXPECT_EQ(got->Blocking, c.blocking);
    EXPECT_EQ(got->Found, c.found);
    EXPECT_TRUE(got->Fix.has_value());
  }
}

// The report on this machine, as a person would print it.
TEST(DoctorReport, NamesThisMachinesToolsWithVersions) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // JAVA_HOME is left out of the copy so that the one added below is the only one the program
    // sees.
    if (!std::string_view(*e).starts_with("JAVA_HOME=")) env.emplace_back(*e);
  }
  // A JDK of this machine, so that the java row names its version.
  std::string jdk;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/jvm", std::filesystem::directory_options::skip_permission_denied)) {
    // A release file marks the folder as a JDK. The order of a directory listing is not specified,
    // so any installed version may be picked.
    if (std::filesystem::is_regular_file(entry.path() / "release")) {
      jdk = entry.path().string();
      break;
    }
  }
  if (!jdk.empty()) env.push_back("JAVA_HOME=" + jdk);

  procgroup::Cmd cmd(TANDREL_DOCTOR_REPORT, {"all"});
  cmd.env = env;
  cmd.stdout_to = procgroup::Output::Capture();
  cmd.stderr_to = procgroup::Output::Capture();
  auto s = cmd.Run();
  // Exit status 2 is accepted as well as success, because the report on stdout is parsed in either
  // case. Any other failure ends the test and shows stderr.
  ASSERT_TRUE(s.has_value() || procgroup::ExitCodeOf(s.error()) == 2) << cmd.Stderr();
  const auto report = nlohmann::json::parse(cmd.Stdout());

  // Keyed by id, so the rows can be looked up by name below without relying on their order.
  std::map<std::string, nlohmann::json> checks;
  for (const auto& c : report["checks"]) checks[c["id"].get<std::string>()] = c;
  ASSERT_TRUE(checks.contains("git"));
  EXPECT_EQ(checks["git"]["status"], "ok");
  EXPECT_NE(checks["git"]["found"].get<std::string>().find("(git version "), std::string::npos);
  ASSERT_TRUE(checks.contains("node"));
  EXPECT_EQ(checks["node"]["status"], "ok");
  EXPECT_NE(checks["node"]["found"].get<std::string>().find(" (v"), std::string::npos);
  ASSERT_TRUE(checks.contains("java"));
  const std::string java = checks["java"]["found"];
  if (!jdk.empty()) {
    // The JDK picked may be one the check accepts or one it turns down, so either wording passes
    // as long as it names a version.
    EXPECT_TRUE(java.find("which is JDK ") != std::string::npos || java.starts_with("JDK 21")) << java;
  }
  // What is missing is said: every row that is not ok, and can be mended here, has a fix.
  for (const auto& [id, c] : checks) {
    SCOPED_TRACE(id);
    // Rows that are off are left out, since they stand for tools this system can't run at all.
    if (c["status"] != "ok" && c["status"] != "off") {
      EXPECT_TRUE(c.contains("fix"));
    }
  }
  EXPECT_EQ(report["scope"], "all");
  EXPECT_TRUE(report.contains("capture"));
  // The machine's load average, three numbers, so the text never reads "(load )".
  ASSERT_TRUE(report.contains("loadAverage"));
  const std::string load = report["loadAverage"];
  EXPECT_EQ(std::count(load.begin(), load.end(), ' '), 2) << load;
}

}  // namespace
}  // namespace tandrel::toolenv
