// The doctor command: its usage mistakes and help through the built program,
// its JSON read back with jq, and its text report.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "cli/testing/program.h"

namespace tandrel::cli {
namespace {

using base::testing::ShellQuote;

// These tests run the built program's doctor command with its home, data and cache folders inside
// a temporary folder. Usage mistakes are compared word for word, while reports are searched for
// the parts a test is about, as text or through jq. Where the result depends on the tools the
// machine has, the exit status is compared with what the report itself says. Several tests expect
// the wording for Linux and a machine without the capture service.
const std::string kListing =
    "Usage of doctor:\n"
    "  -json\n"
    "    \tprint the result as JSON\n"
    "  -project folder\n"
    "    \tproject folder to check, for ./gradlew and sdk.dir\n"
    "  -scope string\n"
    "    \tscope: agents, all, android, ios, parser, rails, web (default \"all\")\n";

// Nothing is put in the temporary home beforehand; a test that needs a folder or a tool there
// creates it.
class DoctorCommand : public ::testing::Test {
 protected:
  testing::Ran run(std::vector<std::string> args, testing::Streams streams = {}) const {
    return testing::Run(TANDREL_PROGRAM, std::move(args),
                        {"HOME=" + tmp_ / "home", "TANDREL_DATA_DIR=" + tmp_ / "data",
                         "TANDREL_CACHE_DIR=" + tmp_ / "cache"},
                        streams);
  }
  // With -c each result is one compact line with a line break, so a filter that yields two values
  // gives two lines.
  std::string jq(const std::string& filter, const std::string& path) const {
    return base::testing::Output("jq -c " + ShellQuote(filter) + " " + ShellQuote(path))
        .value_or("jq failed");
  }
  base::testing::TempDir tmp_;
};

// In all these cases standard output stays empty: runDoctor points the option parser at err, so
// even help that was asked for goes there, with status 0.
TEST_F(DoctorCommand, UsageMistakesAndHelp) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The same names in the same order as the scope line of the listing above.
  const std::string seven = "agents, all, android, ios, parser, rails, web";
  // In the case "options first", parsing stops at x, so x and --json are both left over and the
  // message names the first. The unknown option has no "tandrel doctor:" before its message
  // because the parser prints that message itself.
  const Case cases[] = {
      {"unknown scope",
       {"doctor", "--scope", "foo"},
       2,
       "tandrel doctor: unknown scope \"foo\": use one of " + seven + "\n"},
      {"a scope with an escape",
       {"doctor", "--scope=w\x1b[0m"},
       2,
       "tandrel doctor: unknown scope \"w\\x1b[0m\": use one of " + seven + "\n"},
      {"a positional", {"doctor", "extra"}, 2, "tandrel doctor: unexpected argument \"extra\"\n"},
      {"options first",
       {"doctor", "--scope", "web", "x", "--json"},
       2,
       "tandrel doctor: unexpected argument \"x\"\n"},
      {"unknown option",
       {"doctor", "--all"},
       2,
       "flag provided but not defined: -all\n" + kListing},
      {"help doctor", {"help", "doctor"}, 0, kListing},
      {"doctor -h", {"doctor", "-h"}, 0, kListing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Ran ran = run(c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, c.err);
  }
}

// Ties three things together for each run: the exit status, the report's ok field and whether any
// check blocks.
TEST_F(DoctorCommand, JsonReadsBackAndTheStatusFollowsOK) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    std::string scope;
  };
  // --scope= replaces the default with an empty text, and the report must still name the scope
  // all. The case with a project must stay last, because the check of projectRoot after the loop
  // reads the report it left.
  const Case cases[] = {
      {"web", {"doctor", "--json", "--scope", "web"}, "web"},
      {"an empty scope is all", {"doctor", "--scope=", "--json"}, "all"},
      {"a project", {"doctor", "--json", "--scope=android", "--project", "."}, "android"},
  };
  const std::string report = tmp_ / "report.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Ran ran = run(c.args, testing::Streams::OutTo(report));
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(jq(".scope", report), "\"" + c.scope + "\"\n");
    // Taking the known keys away must leave nothing. A key may be absent, but one that is not in
    // this list would remain and fail the test.
    EXPECT_EQ(jq("keys_unsorted - [\"scope\", \"projectRoot\", \"ok\", \"disabled\", \"capture\", "
                 "\"durationMs\", \"loadAverage\", \"checks\"]",
                 report),
              "[]\n");
    EXPECT_EQ(jq(".ok", report), ran.status == 0 ? "true\n" : "false\n") << ran.status;
    // Status 0 must mean no blocking check, and another status at least one.
    EXPECT_EQ(jq("[.checks[] | select(.blocking)] | length > 0", report),
              ran.status == 0 ? "false\n" : "true\n");
  }
  // The project is named as an absolute folder.
  EXPECT_EQ(jq(".projectRoot", report), "\"" + std::filesystem::current_path().string() + "\"\n");

  // No capture service is installed where the tests run: the web scope blocks.
  testing::Ran ran = run({"doctor", "--json", "--scope", "web"}, testing::Streams::OutTo(report));
  EXPECT_EQ(ran.status, 1);
  // The brackets gather the values of all matching rows, so a second capture-service row would
  // make the array longer and fail.
  EXPECT_EQ(jq("[.checks[] | select(.id == \"capture-service\") | .status, .blocking]", report),
            "[\"fail\",true]\n");
  // Its words say it isn't running and how it starts, and the login row
  // asks for no login shell, which Linux never starts.
  EXPECT_EQ(jq(".checks[] | select(.id == \"capture-service\") | .found, .fix.value", report),
            "\"the Tandrel Capture service isn't running\"\n"
            "\"Start it as an administrator: sudo /opt/tandrel-capture/tandrel-capture install\"\n");
  EXPECT_EQ(jq(".checks[] | select(.id == \"login-env\") | .required", report), "\"a PATH that names your tools\"\n");
}

TEST_F(DoctorCommand, TextReportAndWriteFailures) {
  const std::string project = tmp_ / "shop\n\x1b[31m";
  std::filesystem::create_directories(project);
  testing::Ran ran = run({"doctor", "--scope", "web", "--project", project});
  // The web scope blocks on the capture service, which the line of blocking checks must also name.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "");
  // The doctor's own cleaning keeps the head line one line.
  EXPECT_TRUE(ran.out.starts_with("Tandrel doctor: scope web, project " + tmp_.Path() +
                                  "/shop?"
                                  "?[31m\n\n"))
      << ran.out;
  EXPECT_NE(ran.out.find("\nblocked by: "), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("capture-service"), std::string::npos) << ran.out;

  // Only the head line is compared here, and the status is left open.
  ran = run({"doctor", "--scope", "parser"});
  EXPECT_TRUE(ran.out.starts_with("Tandrel doctor: scope parser, project none\n\n")) << ran.out;

  struct Case {
    std::string_view name;
    std::vector<std::string> args;
  };
  // One case for each way of writing the report, since JSON and text take different calls before
  // they share the error message.
  const Case cases[] = {
      {"JSON", {"doctor", "--json", "--scope", "agents"}},
      {"text", {"doctor", "--scope", "agents"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ran = run(c.args, testing::Streams::OutClosed());
    // A failed write returns before DoctorStatus is asked, so this 1 does not depend on which
    // agents are installed.
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.err.starts_with("tandrel doctor: ")) << ran.err;
  }
}

// iOS capture can't run on Linux: every scope that names its tools shows one
// row for them, with nothing to fix.
TEST_F(DoctorCommand, IOSCaptureIsOneRowThatNeedsNoFix) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  const std::string report = tmp_ / "report.json";
  for (std::string_view scope : {"all", "ios"}) {
    SCOPED_TRACE(scope);
    testing::Ran ran = run({"doctor", "--scope", std::string(scope)});
    EXPECT_EQ(ran.err, "");
    // The names must be missing from the whole text, not just from the ios row.
    for (std::string_view gone : {"simctl", "xcodebuild", "quillon", "brew"}) {
      EXPECT_EQ(ran.out.find(gone), std::string::npos) << gone << " in\n" << ran.out;
    }
    // The match begins at the line break before the row, so the row itself runs from row + 1 up to
    // end.
    const size_t row = ran.out.find("\noff   ios");
    ASSERT_NE(row, std::string::npos) << ran.out;
    const size_t end = ran.out.find('\n', row + 1);
    EXPECT_TRUE(std::string_view(ran.out).substr(row + 1, end - row - 1).ends_with("  Can't run on Linux"))
        << ran.out;
    // Lines that belong to a row are indented, so a next line that starts with a space would be a
    // need or a fix.
    EXPECT_FALSE(std::string_view(ran.out).substr(end + 1).starts_with(" ")) << "no needs or fix under it:\n"
                                                                            << ran.out;

    run({"doctor", "--json", "--scope", std::string(scope)}, testing::Streams::OutTo(report));
    // Keeps the rows whose status is none of ok, warn and fail. The one left must be ios, and it
    // must have no fix key at all.
    EXPECT_EQ(jq("[.checks[] | select(.status != \"ok\" and .status != \"warn\" and .status != \"fail\")]"
                 " | map([.id, .status, .found, .blocking, has(\"fix\")])",
                 report),
              "[[\"ios\",\"off\",\"Can't run on Linux\",false,false]]\n");
  }
}

// On Linux no login shell is started, so none is said to have failed: the
// login row says what was looked at, and an iOS scope ends by saying that
// iOS capture stays off on this system.
TEST_F(DoctorCommand, TheLoginAndIOSWordsAreTrueOnLinux) {
  struct Case {
    std::string_view name, path, status, found, end;
  };
  // The "(2 folders)" counts the entries of /usr/bin:/bin. For nothing to block in that case, git
  // must be found in one of them.
  const Case cases[] = {
      {"a PATH", "/usr/bin:/bin", "ok",
       "no login shell is started on Linux; tools are looked up in the PATH Tandrel started with (2 folders)",
       "nothing is blocking\n"},
      // git is not found either.
      {"no PATH", "", "warn", "the environment Tandrel started with has no PATH", "blocked by: git\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the program directly because run() has no way to pass a PATH.
    testing::Ran ran = testing::Run(TANDREL_PROGRAM, {"doctor", "--scope", "ios"},
                                    {"HOME=" + tmp_ / "home", "TANDREL_DATA_DIR=" + tmp_ / "data",
                                     "TANDREL_CACHE_DIR=" + tmp_ / "cache", "PATH=" + std::string(c.path)});
    EXPECT_EQ(ran.err, "");
    // The status is padded to six columns, so ok gets four spaces and warn gets two.
    const size_t row = ran.out.find("\n" + std::string(c.status) + std::string(6 - c.status.size(), ' ') + "login-env  ");
    ASSERT_NE(row, std::string::npos) << ran.out;
    const size_t end = ran.out.find('\n', row + 1);
    EXPECT_TRUE(std::string_view(ran.out).substr(row + 1, end - row - 1).ends_with(c.found)) << ran.out;
    for (std::string_view untrue : {"No login shell could be started", "not captured", "getent passwd"})
      EXPECT_EQ(ran.out.find(untrue), std::string::npos) << untrue << " in\n" << ran.out;
    // The summary and the iOS line must be the last two lines, with nothing between or after them.
    EXPECT_TRUE(ran.out.ends_with(std::string(c.end) + "iOS capture stays off on Linux: it needs a Mac with Xcode\n"))
        << ran.out;
  }
}

// With no ANDROID_HOME, the SDK is looked for where Android Studio puts it on
// Linux, and the doctor names that folder.
TEST_F(DoctorCommand, TheAndroidSDKIsLookedForInAndroidSdk) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  const std::string report = tmp_ / "report.json";
  const std::string sdk = tmp_ / "home/Android/Sdk";
  tmp_.Mkdir("home");
  // Both SDK variables are passed empty, so an SDK set up on the test machine can't be found in
  // place of the one under the temporary home.
  const std::vector<std::string> env = {"HOME=" + tmp_ / "home", "TANDREL_DATA_DIR=" + tmp_ / "data",
                                        "TANDREL_CACHE_DIR=" + tmp_ / "cache", "ANDROID_HOME=", "ANDROID_SDK_ROOT="};
  // Runs the doctor again at each call, so it sees files added since the last one.
  auto adb = [&](const std::string& filter) {
    testing::Run(TANDREL_PROGRAM, {"doctor", "--json", "--scope", "android"}, env, testing::Streams::OutTo(report));
    return jq("[.checks[] | select(.id == \"adb\")][0] | " + filter, report);
  };
  // The quote at the end closes the JSON string, so this must be the only place the fix says it
  // looked at.
  EXPECT_NE(adb(".fix.value").find("Looked at: " + sdk + "/platform-tools/adb (~/Android/Sdk)\""), std::string::npos)
      << adb(".");

  // The script prints nothing, so the version 35.0.2 in the answer can only come from
  // source.properties.
  tmp_.Script("home/Android/Sdk/platform-tools/adb", "exit 0");
  tmp_.Write("home/Android/Sdk/platform-tools/source.properties", "Pkg.Revision=35.0.2\n");
  EXPECT_EQ(adb("[.status, .source, .found]"),
            "[\"ok\",\"~/Android/Sdk\",\"" + sdk + "/platform-tools/adb (35.0.2)\"]\n");
}

}  // namespace
}  // namespace tandrel::cli
