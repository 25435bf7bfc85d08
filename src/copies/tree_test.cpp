// The plain tree copy, link rules, fresh file writes, run-folder moves and
// removal that never follows links.
#include "copies/tree.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/temp_dir.h"
#include "copies/test_util.h"

namespace tandrel::copies {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // NOLINT

// Exercises the tree functions on real files in a temporary folder, checking afterwards what is on
// disk. The copy tests cover the filter rules, an unreadable file and a cancelled context; the
// others cover single file writes, the link text rule, run-folder moves and removal. The helper
// here makes a link and, because it uses ASSERT in a function of its own, a failure ends the
// helper but not the calling test.
void link(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

// Keeps the setuid, setgid and sticky bits along with the permissions, so a test can see that a
// copy dropped them. A link is not followed.
mode_t modeOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// One project holds a case for each rule of copyTree, with near misses beside them: a file named
// node_modules, and a traces folder that is not at the top. The second half runs removeLinksOut on
// the result.
TEST(CopyTree, LeavesOutToolFoldersTracesSpecialFilesAndLinksOut) {
  base::testing::TempDir dir;
  dir.Write("p/src/a.txt", "a");
  dir.Write("p/one/two/three/node_modules/dep.js", "x");
  dir.Write("p/lib/node_modules", "a file named like a folder");
  dir.Write("p/.git/HEAD", "ref");
  dir.Write("p/.tandrel/traces/run/trace.ndjson", "{}");
  dir.Write("p/.tandrel/settings", "s");
  dir.Write("p/sub/.tandrel/traces/keep", "k");
  dir.Write("p/.tandrel-copy-kept", "");
  dir.Write("outside/secret", "s");
  dir.Mkdir("p/a");
  link("../src/a.txt", dir / "p/a/l");       // stays inside
  link("../x", dir / "p/l");                 // climbs out
  link(dir / "outside/secret", dir / "p/abs");
  link("c:x", dir / "p/drive");
  // Two links that each look local but lead out together.
  dir.Mkdir("p/deep");
  link("..", dir / "p/deep/up");
  // By text alone "deep/up/../.." cleans to the project folder itself, so copyTree keeps it.
  // Followed for real, deep/up leads back to the project root and the two ".." then climb out of
  // it, which only removeLinksOut notices.
  link("deep/up/../..", dir / "p/chain");
  ASSERT_EQ(::mkfifo((dir / "p/fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir / "p/sock";
  // Strictly smaller, so that the zeroed address keeps a terminating zero after the copied path.
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  dir.Write("p/tool", "#!/bin/sh\n", 04755);
  // Sets both setuid and setgid; 06775 masked with 0777 gives the 0775 expected below.
  ASSERT_EQ(::chmod((dir / "p/tool").c_str(), 06775), 0);

  ASSERT_TRUE(copyTree(base::Background(), dir / "p", dir / "c"));
  ::close(sock);
  EXPECT_EQ(slurp(dir / "c/src/a.txt"), "a");
  EXPECT_FALSE(exists(dir / "c/one/two/three/node_modules"));
  EXPECT_TRUE(exists(dir / "c/one/two/three"));
  EXPECT_EQ(slurp(dir / "c/lib/node_modules"), "a file named like a folder");
  EXPECT_FALSE(exists(dir / "c/.git"));
  EXPECT_FALSE(exists(dir / "c/.tandrel/traces"));
  EXPECT_TRUE(exists(dir / "c/.tandrel/settings"));
  EXPECT_TRUE(exists(dir / "c/sub/.tandrel/traces/keep"));
  EXPECT_TRUE(exists(dir / "c/a/l"));
  EXPECT_FALSE(exists(dir / "c/l"));
  EXPECT_FALSE(exists(dir / "c/abs"));
  EXPECT_FALSE(exists(dir / "c/drive"));
  EXPECT_FALSE(exists(dir / "c/fifo"));
  EXPECT_FALSE(exists(dir / "c/sock"));
  EXPECT_EQ(modeOf(dir / "c/tool"), 0775u) << "never setuid, setgid or sticky";
  EXPECT_EQ(modeOf(dir / "c/one"), 0755u);
  ASSERT_TRUE(exists(dir / "c/chain")) << "each link alone looks local";

  ASSERT_TRUE(removeLinksOut(dir / "c"));
  EXPECT_FALSE(exists(dir / "c/chain"));
  EXPECT_TRUE(exists(dir / "c/deep/up")) << "deep/up is the project root itself, still inside";
  EXPECT_TRUE(exists(dir / "c/a/l"));
}

// Permission bits do not stop root, so under root the copy has to run as another user in a child
// process, which reports through its exit code: 0 for copied, 1 for a failed copy, 2 when the user
// could not be changed.
TEST(CopyTree, AnUnreadableFileIsLeftOutForAnotherUser) {
  base::testing::TempDir dir;
  dir.Write("p/open", "o");
  dir.Write("p/closed", "c", 0000);
  dir.Mkdir("c");
  if (::geteuid() != 0) {
    ASSERT_TRUE(copyTree(base::Background(), dir / "p", dir / "c"));
  } else {
    // Root reads everything: the copy runs as nobody in a child.
    constexpr uid_t kNobody = 65534;
    // The other user must be able to pass through the temporary folder and list the project, and
    // must own the target to write into it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "p").c_str(), 0755), 0);
    ASSERT_EQ(::chown((dir / "c").c_str(), kNobody, kNobody), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group goes first, because after setuid the process no longer has the right to change
      // it. _exit keeps the child from running the test's destructors, which belong to the parent.
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
      ::_exit(copyTree(base::Background(), dir / "p", dir / "c") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become user nobody";
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_TRUE(exists(dir / "c/open"));
  EXPECT_FALSE(exists(dir / "c/closed"));
}

// The project needs at least one entry, since copyTree checks the context as it visits entries.
// The error must be the context's own, not a general copy failure.
TEST(CopyTree, CancelledCopyStopsWithTheContextsError) {
  base::testing::TempDir dir;
  dir.Write("p/a", "a");
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto copied = copyTree(ctx, dir / "p", dir / "c");
  ASSERT_FALSE(copied);
  EXPECT_TRUE(base::Is(copied.error(), ctx.Err().error()));
}

// A link stands where the file is to go. Writing through it would change the victim; instead the
// link is removed and a new file takes its place. The mode 04700 comes out as 0700.
TEST(WriteFileFrom, ReplacesWhatIsThereNeverWritingThroughIt) {
  base::testing::TempDir dir;
  const std::string victim = dir.Write("victim", "keep me");
  link(victim, dir / "at");
  std::string data = "new";
  size_t off = 0;
  // Hands out the three bytes on the first call and 0 on the next, which ends the copy.
  Reader reader = [&](char* buf, size_t len) -> base::Result<size_t> {
    const size_t n = std::min(len, data.size() - off);
    std::copy_n(data.data() + off, n, buf);
    off += n;
    return n;
  };
  ASSERT_TRUE(writeFileFrom(dir / "at", reader, 04700));
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_EQ(slurp(dir / "at"), "new");
  EXPECT_EQ(modeOf(dir / "at"), 0700u);
}

// The same text can pass or fail depending on the link's depth: "../x" stays inside from "a/l" but
// climbs out from "l". The backslash, drive-name and empty texts are refused before any path is
// worked out.
TEST(SymlinkStaysInside, JudgesTheTextAlone) {
  struct Case {
    const char* rel;
    const char* text;
    bool inside;
  };
  for (const Case& c : {Case{"a/l", "../x", true}, Case{"l", "../x", false},
                        Case{"l", "/etc/passwd", false}, Case{"l", "\\x", false},
                        Case{"l", "C:x", false}, Case{"a/b/l", "../../x", true},
                        Case{"a/l", "../../x", false}, Case{"l", "", false}}) {
    EXPECT_EQ(symlinkStaysInside(c.rel, c.text), c.inside) << c.rel << " -> " << c.text;
  }
}

// With run and run-2 taken, the move must settle on run-3. The copy is then called directly, since
// a rename within one temporary folder does not reach it.
TEST(RunFolders, MoveTakesTheFirstFreeNameAndCopiesAcrossDevices) {
  base::testing::TempDir dir;
  dir.Write("copy/.tandrel/traces/run/trace.ndjson", "{}\n");
  dir.Write("copy/.tandrel/traces/run/sub/shot.png", "png", 04644);
  link("trace.ndjson", dir / "copy/.tandrel/traces/run/alias");
  dir.Mkdir("out/run");
  dir.Mkdir("out/run-2");
  auto moved = moveRunFolder(dir / "copy/.tandrel/traces/run", dir / "out");
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_EQ(*moved, dir / "out/run-3");
  EXPECT_EQ(slurp(dir / "out/run-3/trace.ndjson"), "{}\n");
  EXPECT_FALSE(exists(dir / "copy/.tandrel/traces/run"));

  // The copy road itself, as a move across devices takes it.
  ASSERT_TRUE(copyRunFolder(dir / "out/run-3", dir / "again"));
  EXPECT_EQ(slurp(dir / "again/sub/shot.png"), "png");
  EXPECT_EQ(modeOf(dir / "again/sub/shot.png"), 0644u);
  char text[64] = {};
  // readlink writes no terminator; the zeroed array and the byte held back supply one for the
  // comparison.
  ASSERT_GT(::readlink((dir / "again/alias").c_str(), text, sizeof(text) - 1), 0);
  EXPECT_STREQ(text, "trace.ndjson");
  EXPECT_FALSE(copyRunFolder(dir / "out/run-3", dir / "again")) << "the destination must not exist";

  // A special file fails a run-folder copy, where copyTree would pass over it. The message shows
  // the path relative to the run folder.
  ASSERT_EQ(::mkfifo((dir / "out/run-3/fifo").c_str(), 0644), 0);
  auto refused = copyRunFolder(dir / "out/run-3", dir / "third");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "fifo is not a file, folder or link");
}

// Takes the EXDEV branch of moveRunFolder for real, so it needs a writable folder on another
// device than the temporary one and is skipped elsewhere.
TEST(RunFolders, MoveFromAnotherDeviceCopies) {
  // /dev/shm is a tmpfs on most machines; without one on another device the
  // copy road cannot be reached by a rename.
  struct stat shm {}, tmp {};
  base::testing::TempDir dir;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.Path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable tmpfs on another device than " << dir.Path();
  }
  // A writable array, because mkdtemp puts the chosen name into it in place.
  char tmpl[] = "/dev/shm/tandrel-run-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string run = std::string(tmpl) + "/run";
  fs::create_directories(run + "/sub");
  std::ofstream(run + "/trace.ndjson") << "{}\n";
  dir.Mkdir("out/run");
  dir.Mkdir("out/run-2");
  auto moved = moveRunFolder(run, dir / "out");
  fs::remove_all(tmpl);
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_EQ(*moved, dir / "out/run-3");
  EXPECT_EQ(slurp(dir / "out/run-3/trace.ndjson"), "{}\n");
  EXPECT_FALSE(exists(run));
}

// Two obstacles lie inside the tree: a link to a folder that must survive, and a folder with mode
// 0, which removeAt raises to 0700 before listing it. A missing path counts as already removed.
TEST(RemoveTree, RemovesLinksAsLinksAndOpensLockedFolders) {
  base::testing::TempDir dir;
  dir.Write("keep/file", "k");
  dir.Write("gone/a/b/c", "x");
  link(dir / "keep", dir / "gone/a/out");
  ASSERT_EQ(::chmod((dir / "gone/a/b").c_str(), 0), 0);
  ASSERT_TRUE(removeTree(base::Background(), dir / "gone"));
  EXPECT_FALSE(exists(dir / "gone"));
  EXPECT_EQ(slurp(dir / "keep/file"), "k");
  EXPECT_TRUE(removeTree(base::Background(), dir / "missing"));
}

}  // namespace
}  // namespace tandrel::copies
