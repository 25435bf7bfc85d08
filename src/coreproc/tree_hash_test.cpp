// The core tree hash on real folders, against an independent Python
// computation, with the refusals and the cache's rules.
#include "coreproc/tree_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::coreproc {
namespace {

using base::testing::ShellQuote;

// Runs the tree hash on temporary folders and compares it with a Python script that builds the
// same lines, then checks refusals, cache behaviour and a file that grows in the middle of a hash.
// The cache lives as long as the process, so the tests work in temporary folders of their own and
// force a recomputation by changing the tree. The last test finds its moment by polling the
// process's own open descriptors.
std::string hash(const std::string& dir) {
  base::Result<std::string> h = hashCoreContext(base::Background(), dir);
  EXPECT_TRUE(h.has_value()) << h.error().Message();
  return h.value_or("");
}

// The same tree hash, computed by Python from the folder (names here need no
// escaping beyond the surrounding quotes).
std::string pythonHash(const std::string& dir) {
  // os.walk lists links to folders among dirs, so they get a link line there and are then pruned
  // from dirs to keep the walk out of them. A real folder is neither a link nor a file and gets no
  // line. Sorting the encoded bytes matches the byte order of the C++ sort.
  std::string script = R"(
import hashlib, os, sys
root = sys.argv[1]
lines = []
for d, dirs, files in os.walk(root):
    for name in dirs + files:
        p = os.path.join(d, name)
        rel = os.path.relpath(p, root)
        if os.path.islink(p):
            lines.append('link "%s" "%s"' % (rel, os.readlink(p)))
        elif os.path.isfile(p):
            kind = 'exec' if os.stat(p).st_mode & 0o111 else 'file'
            lines.append('%s "%s" %s' % (kind, rel, hashlib.sha256(open(p, 'rb').read()).hexdigest()))
    dirs[:] = [x for x in dirs if not os.path.islink(os.path.join(d, x))]
lines = sorted(l.encode() for l in lines)
print(hashlib.sha256(b''.join(l + b'\n' for l in lines)).hexdigest())
)";
  std::optional<std::string> out =
      base::testing::Output("python3 -c " + ShellQuote(script) + " " + ShellQuote(dir));
  EXPECT_TRUE(out.has_value());
  // A SHA-256 in hex is 64 characters, so this drops the newline that print adds.
  return out ? out->substr(0, 64) : "";
}

TEST(TreeHash, EqualsAnIndependentComputation) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  base::testing::TempDir dir;
  EXPECT_EQ(hash(dir.Path()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
      << "an empty folder hashes to the SHA-256 of no input";
  dir.Script("bin/run", ". \"$(dirname \"$0\")/../.git/helper.sh\"");
  dir.Write("lib/data.txt", "data");
  dir.Write("lib/ünïcødé 名前.txt", "non-ASCII name");
  dir.Write(".git/helper.sh", "echo helper");
  dir.Write("assets/.DS_Store", "finder");
  // An empty folder adds no line on either side, so this checks that both computations leave it
  // out.
  dir.Mkdir("empty");
  std::filesystem::create_symlink("../lib/data.txt", dir.Path() + "/bin/data-link");
  // A link to a folder must count as one link line; following it would list the files of lib a
  // second time under lib-link.
  std::filesystem::create_directory_symlink("lib", dir.Path() + "/lib-link");
  std::string first = hash(dir.Path());
  EXPECT_EQ(first, pythonHash(dir.Path()));

  // What the core could run from its .git counts: editing it asks again.
  dir.Write(".git/helper.sh", "echo changed");
  std::string after = hash(dir.Path());
  EXPECT_NE(after, first);
  EXPECT_EQ(after, pythonHash(dir.Path()));

  struct Change {
    std::string_view name;
    std::function<void()> make;
  };
  // The changes build on each other, so their order matters. The rename leaves bin/data-link
  // pointing at a missing lib/data.txt, which must still hash as a link, and the last change
  // points it at lib/d.txt.
  const Change changes[] = {
      {"a file made executable", [&] { ::chmod((dir.Path() + "/lib/data.txt").c_str(), 0755); }},
      {"a file renamed", [&] { std::filesystem::rename(dir.Path() + "/lib/data.txt", dir.Path() + "/lib/d.txt"); }},
      {"a link retargeted", [&] {
         std::filesystem::remove(dir.Path() + "/bin/data-link");
         std::filesystem::create_symlink("../lib/d.txt", dir.Path() + "/bin/data-link");
       }},
  };
  std::string last = after;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.make();
    std::string now = hash(dir.Path());
    // Comparing with the previous sum, not the first, shows that each change alone moves the hash.
    EXPECT_NE(now, last);
    EXPECT_EQ(now, pythonHash(dir.Path()));
    last = now;
  }
}

TEST(TreeHash, RefusesWhatAGrantCannotCover) {
  base::testing::TempDir dir;
  struct Case {
    std::string_view name;
    std::function<void(const std::string&)> make;
    std::string want;
  };
  // In the wanted messages %s stands for the case's own folder, known only once it is made. The
  // last case uses a FIFO merely to provoke an error that shows the name: the raw escape byte must
  // come out as the text \x1b.
  const Case cases[] = {
      {"a link out", [](const std::string& d) { std::filesystem::create_symlink("../../etc/passwd", d + "/pw"); },
       "pw is a symlink out of the core's folder, to ../../etc/passwd, so a grant can't cover what it runs. "
       "Copy what it points at into the core"},
      {"an absolute link, even to inside", [](const std::string& d) {
         std::filesystem::create_directories(d + "/a");
         std::filesystem::create_symlink(d + "/a", d + "/abs");
       },
       "abs is a symlink out of the core's folder, to %s/a, so a grant can't cover what it runs. Copy what it "
       "points at into the core"},
      {"a FIFO", [](const std::string& d) { ::mkfifo((d + "/fifo").c_str(), 0644); },
       "fifo is neither a file, a folder nor a symlink"},
      {"a name with an escape character", [](const std::string& d) { ::mkfifo((d + "/a\x1b").c_str(), 0644); },
       "a\\x1b is neither a file, a folder nor a symlink"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, c0 to c3, so what one case leaves behind can't cause the
    // refusal expected of the next.
    std::string d = dir.Mkdir("c" + std::to_string(n++));
    c.make(d);
    base::Result<std::string> h = hashCoreContext(base::Background(), d);
    // This has to stop the test on a surprise success, because error() is read below.
    ASSERT_FALSE(h.has_value());
    std::string want = c.want;
    // For the absolute link, made in c1, "%s/a" becomes the full path of c1 followed by "/a".
    // Messages without the marker stay as they are.
    if (size_t at = want.find("%s"); at != std::string::npos) want.replace(at, 2, d);
    EXPECT_EQ(h.error().Message(), want);
  }
  // Root can read a file whatever its mode, so mode 0000 would cause no failure there.
  if (::geteuid() != 0) {
    std::string d = dir.Mkdir("unreadable");
    std::string f = dir.Write("unreadable/secret", "x", 0000);
    EXPECT_FALSE(hashCoreContext(base::Background(), d).has_value());
  }
  EXPECT_FALSE(hashCoreContext(base::Background(), dir.Path() + "/missing").has_value());
}

// The link and the changed modification time must both leave the sum as it was; the rewritten
// content is the step where a stale cache entry would show.
TEST(TreeHash, CacheFollowsTheSignature) {
  base::testing::TempDir dir;
  std::string core = dir.Mkdir("core");
  std::string file = dir.Write("core/run", "v1", 0755);
  std::filesystem::create_directory_symlink(core, dir.Path() + "/via-link");
  std::string h = hash(core);
  EXPECT_EQ(hash(dir.Path() + "/via-link"), h) << "the real path is the cache key";
  // Only the modification time moved: a miss, the same sum.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
  EXPECT_EQ(hash(core), h);
  // Content changed with the same size and time: the change time still tells.
  dir.Write("core/run", "v2", 0755);
  // "v1" and "v2" are both two bytes long and the old modification time is put back, which leaves
  // the change time to separate the signatures. utimes can't set that one.
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
  EXPECT_NE(hash(core), h);

  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  // A cancelled context fails whatever the cache holds, because the tree is walked before the
  // lookup.
  base::Result<std::string> cancelled = hashCoreContext(ctx, core);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(base::Is(cancelled.error(), base::ErrCanceled));
}

// Whether this process has the file open, as /proc/self/fd shows it.
bool openHere(const std::filesystem::path& file) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == file) return true;
  }
  return false;
}

TEST(TreeHash, ATreeChangedWhileHashedIsNotCached) {
  base::testing::TempDir dir;
  // At 1 MiB a read, 64 MiB takes at least 64 reads, which gives the polling thread time to see
  // the file open.
  constexpr off_t kBig = 64 << 20;  // a sparse file long enough to be caught while it is read
  // The names give the order: a-small sorts before z-big and so is hashed first. ftruncate sets
  // the size of z-big without writing any data.
  auto make = [&](const std::string& name, std::string_view small) {
    std::string core = dir.Mkdir(name);
    dir.Write(name + "/a-small", std::string(small));
    int fd = ::open((core + "/z-big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, kBig), 0);
    ::close(fd);
    return core;
  };
  // What the tree hashes to before and after the change, in folders of their own.
  const std::string before = hash(make("before", "v1"));
  const std::string after = hash(make("after", "v1+"));
  ASSERT_NE(before, after);

  // The walk reads a-small before z-big: a-small grows while z-big is still
  // open, so after a-small was hashed and before the check walk. A round
  // whose change can't be placed there (the poller came too late) is retried.
  for (int round = 0; round < 5; ++round) {
    // A new folder each round, since a failed round may already have grown a-small.
    const std::string core = make("core" + std::to_string(round), "v1");
    const std::filesystem::path big = std::filesystem::canonical(core + "/z-big");
    std::atomic<bool> done = false;
    std::atomic<bool> placed = false;
    std::thread changer([&] {
      // Seeing z-big open means a-small has been read and closed. done ends the polling if the
      // hash finishes before the file is ever seen.
      while (!done && !openHere(big)) {
      }
      if (done) return;
      std::ofstream(core + "/a-small", std::ios::app) << "+";
      // Checked again after the append: if z-big is still open, the change landed before the
      // second walk began. Otherwise the round proves nothing and is retried.
      placed = openHere(big);
    });
    base::Result<std::string> raced = hashCoreContext(base::Background(), core);
    // done must be set before the join, or a thread that never saw the file would poll forever.
    // The join in turn comes before the assertion, since leaving the scope with a joinable thread
    // ends the program.
    done = true;
    changer.join();
    ASSERT_TRUE(raced.has_value()) << raced.error().Message();
    if (!placed) continue;
    EXPECT_EQ(*raced, before) << "a-small was hashed before it grew";
    EXPECT_EQ(hash(core), after) << "the next hash is computed again, not taken from the cache";
    return;
  }
  FAIL() << "no round changed the tree while its big file was being hashed";
}

}  // namespace
}  // namespace tandrel::coreproc
