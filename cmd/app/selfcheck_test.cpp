// The resource checks and the self-check report on real folders, with a
// helper script standing in for the command-line tool.
#include "cmd/app/selfcheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "cmd/app/resources.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The whole file, empty when it cannot be read.
std::string readLog(const fs::path& p) { return base::testing::ReadFile(p.string()); }

// A resources folder with a helper script, the guide and the built parsing library.
fs::path resources(const fs::path& root, const std::string& helper_script) {
  const fs::path r = root / "resources";
  // Makes the missing parents too, so a caller may pass a root that does not exist yet, such as
  // root / "other".
  fs::create_directories(r / "bin");
  fs::create_directories(r / "guides");
  std::ofstream(r / "guides" / "capturing-a-project.md") << "# Capturing a project\n";
  // The temporary stream closes at the end of the statement, so the script is whole on disk before
  // its mode changes and before anything runs it.
  std::ofstream(r / "bin" / "tandrel") << helper_script;
  // A file made by a stream has no execute bit, and the helper must be runnable by its owner.
  fs::permissions(r / "bin" / "tandrel", fs::perms::owner_all);
  // copy_file throws when the target exists, so each call needs a folder that holds no library
  // yet.
  fs::copy_file(TANDREL_TEST_TS_LIBRARY, r / "bin" / "libtandrel-ts.so");
  return r;
}

TEST(Resources, TheHelperAndGuideChecks) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string helper, guide, parser = "";  // the problem's start, empty when it passes
  };
  const Case cases[] = {
      {"all there", [](const fs::path&) {}, "", ""},
      {"nothing there", [](const fs::path& r) { fs::remove_all(r); }, "helper: stat ", "guide: stat ", "parser: stat "},
      {"no parsing library", [](const fs::path& r) { fs::remove(r / "bin" / "libtandrel-ts.so"); }, "", "",
       "parser: stat "},
      {"a folder named like the helper",
       [](const fs::path& r) {
         // The file must go first, since a folder cannot take a name in use. A folder normally has
         // execute bits of its own, so a look at those bits alone would take it for a program.
         fs::remove(r / "bin" / "tandrel");
         fs::create_directory(r / "bin" / "tandrel");
       },
       "helper: " + (root / "resources" / "bin" / "tandrel").string() + " is not an executable file", ""},
      {"no execute bit", [](const fs::path& r) { fs::permissions(r / "bin" / "tandrel", fs::perms::owner_read); },
       "helper: ", ""},
      {"a guide that is a link",
       [](const fs::path& r) {
         // The expected text is about the link itself: the guide is refused for being a link,
         // whatever it points at.
         fs::remove(r / "guides" / "capturing-a-project.md");
         fs::create_symlink("/etc/hostname", r / "guides" / "capturing-a-project.md");
       },
       "", "guide: " + (root / "resources" / "guides" / "capturing-a-project.md").string() + " is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from nothing: a library left by the case before would make the copy throw,
    // and its damage would show up in this one.
    fs::remove_all(root / "resources");
    const fs::path r = resources(root, "#!/bin/sh\n");
    c.make(r);
    const std::vector<std::string> problems = bundleProblems(r.string());
    std::vector<std::string> want;
    // Pushed as helper, guide, parser, so the comparison by index also fixes the order of the
    // problems. "nothing there" wants all three, "no parsing library" only the last.
    if (!c.helper.empty()) want.push_back(c.helper);
    if (!c.guide.empty()) want.push_back(c.guide);
    if (!c.parser.empty()) want.push_back(c.parser);
    // Stops the test on a mismatch, because the loop below indexes problems by the size of want.
    ASSERT_EQ(problems.size(), want.size());
    // Only the start is compared; what follows it, such as the system's own error text, is left
    // open.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(problems[i].starts_with(want[i])) << problems[i];
  }
  // A file that does not load, at a path no case loaded the library from
  // (the loader keeps a loaded library by its path).
  {
    const fs::path r = resources(root / "other", "#!/bin/sh\n");
    // The file is still there and still regular, so only the attempt to use it as a library can
    // find the problem.
    std::ofstream(r / "bin" / "libtandrel-ts.so", std::ios::trunc) << "not a library\n";
    const std::vector<std::string> problems = bundleProblems(r.string());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("parser: ")) << problems[0];
  }
  // A library cut short is refused before it is loaded, in words.
  {
    const fs::path r = resources(root / "cut", "#!/bin/sh\n");
    // Half the length leaves the beginning of the library intact. Touching a mapped page that lies
    // beyond the end of its file raises SIGBUS, which would end the whole test program instead of
    // giving an error.
    fs::resize_file(r / "bin" / "libtandrel-ts.so", fs::file_size(r / "bin" / "libtandrel-ts.so") / 2);
    const std::vector<std::string> problems = bundleProblems(r.string());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("parser: load " + (r / "bin" / "libtandrel-ts.so").string() +
                                        ": the file is cut short: "))
        << problems[0];
  }
  // A development build says nothing of missing resources.
  testing::internal::CaptureStderr();
  // Both calls run under one capture: the single line expected below must come from the second,
  // which shows that false kept the first silent.
  logBundleProblems(false, base::Result<std::string>(base::Fail(base::Error("no resources folder"))));
  logBundleProblems(true, base::Result<std::string>(base::Fail(base::Error("no resources folder"))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bundle: no resources folder\n");

  // The resources folder beside the program, else in ../share/tandrel.
  fs::create_directories(root / "inst" / "bin");
  fs::create_directories(root / "inst" / "share" / "tandrel");
  // The program file itself is never made, only its folder. No resources folder lies beside it, so
  // the second place is used, and the expected path has no "bin/.." left in it.
  auto shared = resourcesFor((root / "inst" / "bin" / "tandrel-app").string());
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, (root / "inst" / "share" / "tandrel").string());
  EXPECT_FALSE(resourcesFor((root / "nowhere" / "tandrel-app").string()));
}

// Builds the facts for one run under root. The cache folder is made here, while the data folder is
// only named.
SelfCheckFacts factsFor(const fs::path& root, const fs::path& res) {
  SelfCheckFacts f;
  f.exe = (root / "tandrel-app").string();
  f.resources = res.string();
  f.data_dir = (root / "data").string();
  f.cache_dir = (root / "cache").string();
  fs::create_directories(root / "cache");
  return f;
}

TEST(SelfCheck, AHelperThatPrintsItsUsageStillPasses) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  // One line goes to stderr with two leading spaces, one to stdout, and the exit status is 2. The
  // report is expected to hold both streams in that order, without the outer white space.
  const fs::path res = resources(root, "#!/bin/sh\necho '  usage: tandrel COMMAND' >&2\necho more\nexit 2\n");
  const fs::path report = root / "report.json";
  ASSERT_TRUE(writeSelfCheck(report.string(), factsFor(root, res)));
  const std::string text = readLog(report);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto j = base::JsonValue::parse(text);
  // An exit status of 2 is recorded but does not fail the check.
  EXPECT_TRUE(j["ok"].get<bool>()) << text;
  EXPECT_EQ(j["helper"]["exit"], 2);
  EXPECT_EQ(j["helper"]["output"], "usage: tandrel COMMAND\nmore");
  EXPECT_FALSE(j["helper"].contains("error"));
  EXPECT_FALSE(j["guide"].contains("error"));
  EXPECT_FALSE(j["parser"].contains("error")) << text;
  EXPECT_TRUE(j["parser"]["version"].get<std::string>().starts_with("tandrel-ts ")) << text;
  EXPECT_FALSE(j.contains("sqliteError"));
  EXPECT_EQ(j["sqlite"]["journalMode"], "wal");
  // Members in their order.
  EXPECT_EQ(text.find("\"pid\""), 4u);
  // Order is read from the raw text, as a parsed object need not keep it. The offset 4 above is
  // the opening brace, a newline and a two-space indent.
  EXPECT_LT(text.find("\"launchPATH\""), text.find("\"helper\""));
  EXPECT_LT(text.find("\"sqlite\""), text.find("\"ok\""));
  EXPECT_LT(text.find("\"ok\""), text.find("\"tookMs\""));
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(SelfCheck, MissingResourcesAHangingHelperAndUnwritableReports) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  // The folder passed as resources is a filler, replaced by an error on the next line.
  SelfCheckFacts no_resources = factsFor(root, root);
  no_resources.resources = base::Fail(base::Error("no resources folder beside tandrel-app"));
  SelfCheck dev = runSelfCheck(no_resources);
  EXPECT_FALSE(dev.OK);
  EXPECT_EQ(dev.Helper.Error, "no resources folder beside tandrel-app");
  EXPECT_EQ(dev.Guide.Error, "no resources folder beside tandrel-app");
  EXPECT_EQ(dev.Parser.Error, "no resources folder beside tandrel-app");

  // exec puts sleep in the shell's own process, so ending the helper leaves no child behind that
  // could hold its output open.
  const fs::path res = resources(root, "#!/bin/sh\nexec sleep 30\n");
  // The limit of 300 ms is far below the 30 s of sleep, so only the deadline can end this run in
  // time.
  SelfCheck hung = runSelfCheck(factsFor(root, res), 300ms);
  EXPECT_FALSE(hung.OK);
  EXPECT_NE(hung.Helper.Error.find("deadline"), std::string::npos) << hung.Helper.Error;
  EXPECT_FALSE(hung.SQLiteErr.empty());  // no time was left for it

  // A folder at the path, or a path in a missing folder: an error to report;
  // a FIFO at the path is replaced, never written through.
  fs::create_directory(root / "a folder");
  EXPECT_FALSE(writeSelfCheck((root / "a folder").string(), no_resources));
  EXPECT_FALSE(writeSelfCheck((root / "missing" / "r.json").string(), no_resources));
  // Opening a FIFO for writing blocks until a reader comes, and none does here: writing through it
  // would hang the test.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
  // The check in this report fails for want of resources, yet the call succeeds: its result speaks
  // of the writing, not of the check.
  ASSERT_TRUE(writeSelfCheck((root / "fifo").string(), no_resources));
  EXPECT_TRUE(fs::is_regular_file(root / "fifo"));
}

}  // namespace
}  // namespace tandrel::cmd_app
