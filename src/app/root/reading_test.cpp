/*
 * Runs the folder reading against temporary folders built for each case and compares the result
 * field by field. A table covers the order in which stacks, flows and test data are chosen;
 * further tests cover oversized and special files, the line built from a real git repository, and
 * the limits of the two file readers. The tests need a file system with links and named pipes, and
 * the repository test also needs git and changes HOME for the process while it runs.
 */
#include "app/root/reading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

using base::testing::TempDir;
namespace fs = std::filesystem;

TEST(ReadFolder, StacksFlowsAndData) {
  // The trailing fields default to empty, so a case names only what it expects to find; every
  // field is compared all the same.
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string stack, from, flows = "", flows_from = "", data = "", data_from = "";
  };
  // Lists react before next to show that the order of the rule table decides, not the order in the
  // file.
  const std::string next_pkg = R"({"dependencies":{"react":"18","next":"14"}})";
  const Case cases[] = {
      {"next, typescript, yarn",
       {{"package.json", next_pkg}, {"tsconfig.json", "{}"}, {"yarn.lock", ""}},
       "Next.js \u00b7 TypeScript \u00b7 Yarn", "package.json"},
      {"typescript and npm only",
       {{"package.json", R"({"DevDependencies":{"typescript":"5"}})"}, {"package-lock.json", "{}"}},
       "TypeScript \u00b7 npm", "package.json"},
      // A package.json that names no framework, no TypeScript and no lock file gives no stack.
      {"plain node", {{"package.json", R"({"devDependencies":{"vite":"7"}})"}}, "", ""},
      {"empty version and rails",
       {{"package.json", R"({"dependencies":{"react":""}})"}, {"Gemfile", "gem 'RAILS'"}},
       "Rails", "Gemfile"},
      {"gemfile without rails", {{"Gemfile", "gem 'sinatra'"}, {"pubspec.yaml", "flutter:"}}, "Flutter", "pubspec.yaml"},
      {"gradle before swift", {{"settings.gradle", ""}, {"Package.swift", ""}}, "Gradle", "settings.gradle"},
      {"workspace before project",
       {{"App.xcodeproj/x", ""}, {"App.xcworkspace/x", ""}, {"B.xcworkspace", "a file"}},
       "iOS \u00b7 Swift", "App.xcworkspace"},
      {"quillon", {{"quillon.json", "{}"}, {"go.mod", ""}}, "iOS \u00b7 Swift \u00b7 Quillon", "quillon.json"},
      {"go", {{"go.mod", "module x"}}, "Go", "go.mod"},
      {"playwright needs its config", {{"tests/a.spec.ts", ""}}, "", "", "", ""},
      {"playwright",
       {{"tests/a.spec.ts", ""}, {"tests/deep/notes.md", ""}, {"playwright.config.ts", ""}, {"prisma/seed.ts", ""}},
       "", "", "1 Playwright test", "tests/", "Local database seeds", "prisma/seed.ts"},
      {"maestro yaml only", {{".maestro/a.yaml", ""}, {".maestro/b.yml", ""}, {"mocks/x", ""}, {"fixtures/y", ""}},
       "", "", "1 Maestro test", ".maestro/", "Mock fixtures", "mocks"},
      {"cypress", {{"cypress.config.js", ""}, {"cypress/e2e/a.cy.js", ""}, {"cypress/e2e/b.cy.js", ""}},
       "", "", "2 Cypress tests", "cypress/e2e/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Files are written by relative path, so a case such as "App.xcodeproj/x" is how a folder
    // comes into being.
    for (const auto& [name, content] : c.files) dir.Write(name, content);
    Reading r = ReadFolder(base::Background(), dir.Path());
    EXPECT_EQ(r.Path, dir.Path());
    EXPECT_EQ(r.Stack, c.stack);
    EXPECT_EQ(r.StackFrom, c.from);
    EXPECT_EQ(r.Flows, c.flows);
    EXPECT_EQ(r.FlowsFrom, c.flows_from);
    EXPECT_EQ(r.Data, c.data);
    EXPECT_EQ(r.DataFrom, c.data_from);
    // The temporary folder is expected to lie outside any git repository, so both git fields stay
    // empty.
    EXPECT_EQ(r.Branch, "");
    EXPECT_EQ(r.Commit, "");
  }
}

TEST(ReadFolder, HostileFoldersStayBoundedAndInside) {
  TempDir dir;
  // One byte over the cap, so the file is refused for its size before its content could matter.
  dir.Write("package.json", std::string(kReadingFileLimit + 1, ' '));
  // A plain blocking open of a pipe with no writer would wait for ever, so this test would hang if
  // Gemfile were opened that way.
  ASSERT_EQ(::mkfifo((dir / "Gemfile").c_str(), 0644), 0);
  dir.Write("playwright.config.ts", "");
  fs::create_directory_symlink("/", dir / "tests");
  // More files than one walk may visit, so the count must stop at the limit and not reach 6,000.
  for (int i = 0; i < 6000; ++i) dir.Write("e2e/" + std::to_string(i) + ".spec.ts", "");
  // The name is not valid UTF-8, though it does contain ".spec.".
  dir.Write("e2e/bad-\xff\xfe.spec.ts", "");
  Reading r = ReadFolder(base::Background(), dir.Path());
  EXPECT_EQ(r.Stack, "");
  EXPECT_EQ(r.Flows, "4,999 Playwright tests");  // the folder itself is the first of 5,000
  EXPECT_EQ(r.FlowsFrom, "e2e/");
}

// Follows one repository through three states: on a branch, on a detached head, and with a commit
// too short to show.
TEST(ReadFolder, WhereNamesFolderBranchAndShortCommit) {
  TempDir dir;
  gitx::testing::InitRepo(dir.Path());
  Reading r = ReadFolder(base::Background(), dir.Path());
  std::string head = gitx::testing::ShOut(dir.Path(), "git rev-parse HEAD");
  EXPECT_EQ(r.Branch, "main");
  EXPECT_EQ(r.Commit, head);
  // Where() shortens paths under HOME: a HOME elsewhere keeps the path whole.
  const char* home = ::getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string saved_home = home ? home : "";
  ::setenv("HOME", "/nowhere", 1);
  EXPECT_EQ(r.Where(), dir.Path() + " \u00b7 main \u00b7 " + head.substr(0, 7));
  gitx::testing::Sh(dir.Path(), "git checkout -q --detach");
  // The folder has to be read again, since a Reading is a snapshot and does not notice the
  // checkout.
  r = ReadFolder(base::Background(), dir.Path());
  EXPECT_EQ(r.Branch, "");
  EXPECT_EQ(r.Where(), dir.Path() + " \u00b7 " + head.substr(0, 7));
  // Three characters are fewer than the seven Where() needs, and the branch is already empty, so
  // only the path is left.
  r.Commit = "abc";
  EXPECT_EQ(r.Where(), dir.Path());
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
}

// Sizes sit on both sides of the limit of 10: "exact" just fits and "over" has one byte too many.
TEST(ReadPlain, LimitsAndRefusals) {
  TempDir dir;
  dir.Write("exact", std::string(10, 'x'));
  dir.Write("over", std::string(11, 'x'));
  // Points at a file that reads well by its own name, so the refusal can only come from its being
  // a link.
  fs::create_symlink(dir / "exact", dir / "link");
  fs::create_directory(dir / "folder");
  auto root = platform::Root::Open(dir.Path());
  ASSERT_TRUE(root.has_value());
  struct Case {
    std::string_view name, err;
  };
  const Case cases[] = {{"exact", ""},
                        {"over", "over is over 10 bytes"},
                        {"link", "link is a link, not a regular file"},
                        {"folder", "folder is not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = readPlain(*root, c.name, 10);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, std::string(10, 'x'));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
  // The same file that readPlain refuses is cut here, not failed: four bytes come back, while Size
  // still gives the full 11.
  auto part = readPlainUpTo(*root, "over", 4);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->Bytes, "xxxx");
  EXPECT_EQ(part->Size, 11);
  EXPECT_FALSE(part->Whole);
}

}  // namespace
}  // namespace tandrel::app
