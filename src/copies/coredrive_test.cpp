// End to end through tandrel-coredrive on scripted repositories: nine lease
// processes at once, a copy equal to git archive of its commit, pruning that
// leaves a slot another process holds, and a move from another device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "copies/slots.h"
#include "copies/test_util.h"

namespace tandrel::copies {
namespace {

using base::testing::ShellQuote;
using namespace testing;  // NOLINT

const std::string kDrive = TANDREL_COREDRIVE;

// Gives each test a fresh repository p with a script and a text file; head is the commit that slot
// names and messages are checked against.
class DriveCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "no git in /usr/bin";
    dir.Write("p/src/a.txt", "a");
    dir.Write("p/run.sh", "#!/bin/sh\n", 0755);
    head = commitAll(dir / "p");
  }
  // Only builds the command's text, so that a test can start several in one shell; extra goes in
  // unquoted and may hold more than one option.
  std::string lease(const std::string& extra) {
    return ShellQuote(kDrive) + " lease --root " + ShellQuote(dir / "root") + " --core c1 " + extra +
           " " + ShellQuote(dir / "p");
  }
  base::testing::TempDir dir;
  std::string head;
};

TEST_F(DriveCopies, NineLeasesAtOnceGetEightSlotsAndOneRefusal) {
  std::string script;
  for (int i = 0; i < 9; ++i) {
    // Each process has its own output file, with stderr folded in, because a lease's JSON and a
    // refusal's words are both looked for there. The trailing & starts the next one without
    // waiting.
    script += lease("--hold 1500") + " > " + ShellQuote(dir / ("out" + std::to_string(i))) +
              " 2>&1 & ";
  }
  // The shell's wait ends when all nine background processes have, so the files are complete when
  // read.
  sh(script + "wait");
  std::set<std::string> dirs;
  int refused = 0;
  for (int i = 0; i < 9; ++i) {
    const std::string out = slurp(dir / ("out" + std::to_string(i)));
    // Refusals are sorted out before parsing, since the JSON parser throws on text that is not
    // JSON.
    if (out.find("8 jobs are already running on commit " + head + " with this core") !=
        std::string::npos) {
      ++refused;
      continue;
    }
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["commit"], head);
    EXPECT_EQ(j["removable"], false);
    dirs.insert(j["dir"].get<std::string>());
  }
  EXPECT_EQ(refused, 1);
  // Which process gets which slot depends on timing, so sets are compared; two processes given the
  // same folder would leave dirs with fewer than eight names.
  std::set<std::string> want;
  for (int n = 1; n <= 8; ++n) want.insert(dir / ("root/" + slotName(head, "c1", n)));
  EXPECT_EQ(dirs, want);

  // A slot equals git archive of its commit, plus its completion marker.
  const std::string slot = dir / ("root/" + slotName(head, "c1", 1));
  sh("mkdir " + dir / "ref" + " && git -C " + dir / "p" + " archive " + head + " | tar -x -C " +
     dir / "ref");
  EXPECT_EQ(sh("cd " + slot + " && find . | sort"),
            sh("cd " + dir / "ref" + " && { find .; echo ./.tandrel-copy-complete; } | sort"));
  // diff prints nothing for equal trees and lets echo run, so the output is exactly "same"; the
  // marker is left out because ref has none.
  EXPECT_EQ(sh("diff -r -x .tandrel-copy-complete " + dir / "ref" + " " + slot + " && echo same"),
            "same");
}

TEST_F(DriveCopies, PruningSparesTheKeptAndRecentAndASlotHeldElsewhere) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  // Copies of six other commits, aged with touch -d; the one of 'd' is held by
  // another process the whole time.
  const std::vector<std::pair<char, std::string>> others = {
      {'a', "1 day ago"}, {'b', "2 days ago"}, {'c', "3 days ago"},
      {'d', "20 days ago"}, {'e', "4 days ago"}, {'f', "8 days ago"}};
  // At 1 to 3 days a, b and c are to stay, while e at 4 and f at 8 are to go; d, older than both,
  // must survive because it is held.
  for (const auto& [c, when] : others) {
    const std::string name = slotName(std::string(40, c), "c1", 1);
    dir.Write("root/" + name + "/f", "x");
    dir.Write("root/.locks/" + name, "");
    // The age goes on the lock file, not on the copy's folder, and comes after the write, which
    // would set the time to now.
    sh("touch -d " + ShellQuote(when) + " " + ShellQuote(dir / ("root/.locks/" + name)));
  }
  const std::string held = slotName(std::string(40, 'd'), "c1", 1);
  // flock(1) takes BSD locks, which do not meet OFD locks; a lease does.
  dir.Write("root/" + held + "/.tandrel-copy-complete", "");
  // The script creates the file "locked" only once it has the lock, then sleeps three seconds with
  // the descriptor open so that prune meets the lock.
  const std::string holder = "python3 -c " +
                             ShellQuote("import fcntl,os,struct,sys,time\n"
                                        "fd=os.open(sys.argv[1],os.O_RDWR)\n"
                                        "fcntl.fcntl(fd,37,struct.pack('hhqqi',1,0,0,1,0))\n"
                                        "open(sys.argv[2],'w').close()\n"
                                        "time.sleep(3)\n") +
                             " " + ShellQuote(dir / ("root/.locks/" + held)) + " " +
                             ShellQuote(dir / "locked");
  // The holder runs in the background, and the loop polls for its "locked" file, so prune cannot
  // start before the lock is taken.
  sh("(" + holder + " > /dev/null 2>&1 &) ; while [ ! -e " + ShellQuote(dir / "locked") + " ]; do sleep 0.05; done; " +
     ShellQuote(kDrive) + " prune --root " + ShellQuote(dir / "root") + " --core c1 --keep " + head);
  for (char c : {'a', 'b', 'c', 'd'}) {
    EXPECT_TRUE(exists(dir / ("root/" + slotName(std::string(40, c), "c1", 1)))) << c;
  }
  for (char c : {'e', 'f'}) {
    EXPECT_FALSE(exists(dir / ("root/" + slotName(std::string(40, c), "c1", 1)))) << c;
  }
}

// A plain rename cannot cross file systems, so the source lies in /dev/shm and the test is skipped
// when that is the same device as the temporary folder.
TEST(DriveMove, FromATmpfsFolderToTheDiskTakesTheFirstFreeName) {
  base::testing::TempDir dir;
  struct stat shm {}, disk {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.Path().c_str(), &disk) != 0 ||
      shm.st_dev == disk.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable tmpfs on another device than " << dir.Path();
  }
  // mkdtemp writes the final name into this array, which therefore cannot be a string literal.
  char tmpl[] = "/dev/shm/tandrel-move-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string run = std::string(tmpl) + "/run";
  std::filesystem::create_directories(run);
  // With run and run-2 taken, the first free name is run-3.
  dir.Mkdir("out/run");
  dir.Mkdir("out/run-2");
  sh("echo '{}' > " + run + "/trace.ndjson");
  const std::string out =
      sh(ShellQuote(kDrive) + " move " + ShellQuote(run) + " " + ShellQuote(dir / "out"));
  // The tmpfs folder lies outside dir and has to be removed by hand, before the parsing below can
  // throw.
  std::filesystem::remove_all(tmpl);
  EXPECT_EQ(nlohmann::json::parse(out)["dir"], dir / "out/run-3");
  EXPECT_EQ(slurp(dir / "out/run-3/trace.ndjson"), "{}\n");
}

}  // namespace
}  // namespace tandrel::copies
