// The built tandrel-appdrive, as end-to-end tests run it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/testing/fixtures.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

// Processes whose environment holds the marker: what a run left behind.
int processesMarked(const std::string& marker) {
  // Counts by reading each /proc entry's environ. Entries that aren't processes, or that can't be
  // read, give an empty text and so don't count.
  int n = 0;
  DIR* proc = ::opendir("/proc");
  // If /proc can't be opened the loop ends at once and the count is 0.
  while (const dirent* d = proc ? ::readdir(proc) : nullptr) {
    std::ifstream env(std::string("/proc/") + d->d_name + "/environ");
    std::stringstream s;
    s << env.rdbuf();
    if (s.str().find(marker) != std::string::npos) ++n;
  }
  if (proc) ::closedir(proc);
  return n;
}

TEST(AppDrive, OpenSnapshotShutdownPrintsThreeLinesAndLeavesNoChild) {
  // The commands below pipe the program's output through jq, so without it there would be nothing
  // to compare.
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  base::testing::TempDir tmp;
  std::string repo = tmp / "shop";
  std::string root = testing::MakeRepo(repo);
  // The process id keeps this marker apart from that of another test process running at the same
  // time. It is handed over through env, so the driver and the children that inherit its
  // environment carry it, while the test process itself doesn't.
  std::string marker = "TANDREL_APPDRIVE_MARK=" + std::to_string(::getpid());
  auto q = base::testing::ShellQuote;
  // In jq, // moves on to the next choice when a value is null or false. The third element is
  // therefore the root commit where a line has one, else the version, else the milliseconds.
  std::string cmd = "env " + marker + " TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" +
                    q(tmp / "cache") + " " TANDREL_APPDRIVE " -- open " + q(repo) +
                    " -- snapshot -- shutdown | jq -c '[.action, .ok, .rootCommit // .version // .ms]'";
  auto ran = base::testing::Run(cmd);
  std::istringstream lines(ran.Stdout);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // An assertion rather than an expectation, because the lines below index got up to 2.
  ASSERT_EQ(got.size(), 3u) << ran.Stdout;
  EXPECT_EQ(got[0], "[\"open\",true,\"" + root + "\"]");
  EXPECT_EQ(got[1], "[\"snapshot\",true,\"" + root + "\"]");
  // The last value varies from run to run, so just the start of the line is compared.
  EXPECT_TRUE(got[2].starts_with("[\"shutdown\",true,")) << got[2];
  // Checked after the pipeline has ended: a process still carrying the marker now has outlived the
  // driver.
  EXPECT_EQ(processesMarked(marker), 0);
}

TEST(AppDrive, WriteRunsAnOperationOfTheWriteInterfaceThenReloads) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  base::testing::TempDir tmp;
  std::string repo = tmp / "shop";
  testing::MakeRepo(repo);
  auto q = base::testing::ShellQuote;
  // Two of the four writes are meant to fail: one passes an object where an array is needed, the
  // other names an unknown operation. The snapshot comes last to show that the sequence goes on
  // after them.
  std::string cmd = "env TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" + q(tmp / "cache") +
                    " " TANDREL_APPDRIVE " -- open " + q(repo) + " -- write AddEpic '[\"Pay\"]'" +
                    " -- write SetAspiration '[\"A calm checkout\"]' -- write AddEpic '{}' -- write Nothing '[]'" +
                    " -- snapshot | jq -c '[.action, .ok, .value.Name // .error // .epics]'";
  auto ran = base::testing::Run(cmd);
  std::istringstream lines(ran.Stdout);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // One line for each action, in the order given. The third value is the written item's name, else
  // the error, else the number of epics, and null where a line has none of these. The final 1
  // counts Pay alone, as the refused AddEpic added nothing.
  const std::vector<std::string> want = {
      R"(["open",true,null])",
      R"(["write",true,"Pay"])",
      R"(["write",true,null])",
      R"(["write",false,"AddEpic: the arguments must be a JSON array, not an object"])",
      R"(["write",false,"Unknown write operation \"Nothing\""])",
      R"(["snapshot",true,1])",
  };
  EXPECT_EQ(got, want) << ran.Stdout;
}

TEST(AppDrive, SettingsCommitsFoldersToolsAndTheHelper) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  base::testing::TempDir tmp;
  std::string repo = tmp / "shop";
  testing::MakeRepo(repo);
  // This folder serves twice: as the value of TANDREL_HELPER and as a real folder for walk-folder
  // to accept. The file src/a.txt is the counterexample that must be refused.
  std::filesystem::create_directories(tmp / "seed");
  auto q = base::testing::ShellQuote;
  // Actions share one process, so later ones read what earlier ones set: capture-settings repeats
  // the stored settings, and capture-commit without an argument answers with abc. For
  // recent-commits jq prints the length of the list, since the commits themselves differ between
  // runs.
  std::string cmd = "env TANDREL_HELPER=" + q(tmp / "seed") + " TANDREL_DATA_DIR=" + q(tmp / "data") +
                    " TANDREL_CACHE_DIR=" + q(tmp / "cache") + " " TANDREL_APPDRIVE " -- open " + q(repo) +
                    " -- set-capture-settings '{\"crawl\":{\"depth\":40},\"devices\":[\"tablet\",\"x\",\"phone\"],"
                    "\"browser\":{\"scheme\":\"sepia\"}}' -- capture-settings -- capture-commit abc -- capture-commit"
                    " -- walk-folder seed " + q(repo + "/src/a.txt") + " -- walk-folder seed " + q(tmp / "seed") +
                    " -- walk-folder seed '' -- recent-commits -- helper -- found -- project-tools -- question"
                    " | jq -c '[.action, .ok, if .action == \"recent-commits\" then (.commits | length) else "
                    "(.settings // .commit // .folder // .error // .helper // .found // .tools.lines // .question) end]'";
  auto ran = base::testing::Run(cmd);
  std::istringstream lines(ran.Stdout);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // What remains of the settings sent above: depth 40 is held to 12, the unknown device x is
  // dropped while tablet and phone keep their order, and the browser part with the scheme sepia is
  // gone. Setting and reading must both show this form.
  const std::string held = R"({"crawl":{"depth":12},"devices":["tablet","phone"]})";
  const std::vector<std::string> want = {
      R"(["open",true,null])",
      R"(["set-capture-settings",true,)" + held + "]",
      R"(["capture-settings",true,)" + held + "]",
      R"(["capture-commit",true,"abc"])",
      R"(["capture-commit",true,"abc"])",
      R"(["walk-folder",false,")" + repo + R"(/src/a.txt is not a folder"])",
      R"(["walk-folder",true,")" + (tmp / "seed") + R"("])",
      R"(["walk-folder",true,""])",
      R"(["recent-commits",true,2])",
      R"(["helper",true,""])",
      R"(["found",true,null])",
      R"(["project-tools",true,[{"blocking":false,"problem":false,"words":"Ready to capture"}]])",
      R"(["question",true,null])",
  };
  EXPECT_EQ(got, want) << ran.Stdout;
}

}  // namespace
}  // namespace tandrel::app
