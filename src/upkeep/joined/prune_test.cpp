// Pruning of joined rooms: limits, leases held by another process, queued
// edits, orphans, temporary copies, links and dry runs.
#include "upkeep/joined/prune.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "upkeep/testing/fixture.h"

namespace tandrel::upkeep::joined {
namespace {

using namespace std::chrono_literals;
using namespace upkeep::testing;

std::string roomName(char c) { return std::string(64, c); }

// A cache in a temporary folder. Each room made here has a replica and an unheld lease, so it is
// idle, and weighs 4 bytes with the default content.
struct Joined {
  base::testing::TempDir tmp;
  fs::path dir = fs::path(tmp.Path()) / "joined";

  fs::path room(char c, std::chrono::seconds age, const std::string& content = "copy") {
    const fs::path r = dir / roomName(c);
    Put(r / "replica-v1" / "copy.db", content, age);
    Put(r / "replica-v1" / "lease", "", age);
    return r;
  }
  Pruned prune(PruneOptions o = {}) {
    auto got = Prune(dir.string(), o);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(Pruned{});
  }
};

// Another process holding the lease's first byte, as a guest does.
struct LeaseHolder {
  int pid = 0;
  explicit LeaseHolder(const fs::path& lease) {
    // The shell starts Python in the background and prints its process id, so pclose does not wait
    // for the sleeper. The sleep also ends the helper after a minute if nothing kills it.
    const std::string cmd =
        "python3 -c 'import fcntl,time; f=open(\"" + lease.string() +
        "\",\"r+\"); fcntl.lockf(f, fcntl.LOCK_EX, 1, 0); time.sleep(60)' >/dev/null 2>&1 & echo $!";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p != nullptr && std::fscanf(p, "%d", &pid) != 1) pid = 0;
    if (p != nullptr) ::pclose(p);
    // The lock is taken some time after the process starts. This waits until the lease reads as
    // busy, for at most 500 steps of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !leaseBusy(lease.string()); ++i) std::this_thread::sleep_for(10ms);
  }
  ~LeaseHolder() {
    // A pid of 0 means the start failed, and kill with 0 would signal the test's own process
    // group.
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

TEST(JoinedPrune, KeepsTheThreeNewestAndHonoursCurrent) {
  {
    Joined j;
    for (int d = 1; d <= 5; ++d) j.room(static_cast<char>('0' + d), d * 24h);
    Put(j.dir / "notes.txt", "other");
    // The link has a valid room name, so only the lstat check keeps it from being treated as a
    // room.
    fs::create_directory_symlink(j.tmp.Path(), j.dir / roomName('f'));
    const std::string before = Listing(j.dir);
    PruneOptions dry_o;
    dry_o.DryRun = true;
    const Pruned dry = j.prune(dry_o);
    EXPECT_EQ(Listing(j.dir), before);
    const Pruned real = j.prune();
    EXPECT_EQ(real, dry);
    // Rooms are 1 to 5 days old and the default Keep is 3, so the rooms of 4 and 5 days go: two
    // rooms of 4 bytes, 8 in all.
    EXPECT_EQ(real.Rooms, 2);
    EXPECT_EQ(real.Bytes, 8);
    EXPECT_TRUE(fs::exists(j.dir / roomName('3')));
    EXPECT_FALSE(fs::exists(j.dir / roomName('4')));
    EXPECT_TRUE(fs::exists(j.dir / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(j.dir / roomName('f')));
  }
  {
    Joined j;
    for (int d = 1; d <= 5; ++d) j.room(static_cast<char>('0' + d), d * 24h);
    PruneOptions o;
    // The trailing slash checks that Current is cleaned before it is compared. Room 5 is the
    // oldest but takes one of the three places, so 1 and 2 stay while 3 and 4 go.
    o.Current = (j.dir / roomName('5')).string() + "/";
    EXPECT_EQ(j.prune(o).Rooms, 2);
    EXPECT_TRUE(fs::exists(j.dir / roomName('5')));
    EXPECT_TRUE(fs::exists(j.dir / roomName('2')));
    EXPECT_FALSE(fs::exists(j.dir / roomName('3')));
  }
  {
    Joined j;
    // One room is well within the count, so it is the 14-day age limit that removes it.
    j.room('1', 15 * 24h);
    EXPECT_EQ(j.prune().Rooms, 1);
  }
}

TEST(JoinedPrune, HeldLeasesAndQueuedEditsKeepTheirRooms) {
  Joined j;
  const fs::path held = j.room('1', 30 * 24h);
  const fs::path edits = j.room('2', 30 * 24h);
  const fs::path unreadable = j.room('3', 30 * 24h);
  const fs::path idle = j.room('4', 30 * 24h);
  const std::string db = (edits / "replica-v1" / "edits.db").string();
  ASSERT_EQ(std::system(("sqlite3 " + db +
                         " 'CREATE TABLE pending_edits(id INTEGER PRIMARY KEY, body TEXT);"
                         " INSERT INTO pending_edits(body) VALUES (\"x\");'")
                            .c_str()),
            0);
  // A file that cannot be read as a database makes the edit check fail, which must keep the room.
  Put(unreadable / "replica-v1" / "edits.db", "not a database");
  LeaseHolder holder(held / "replica-v1" / "lease");
  ASSERT_GT(holder.pid, 0);
  PruneOptions o;
  // With All no limit spares a room, so whatever survives does so because it is locked.
  o.All = true;
  const Pruned got = j.prune(o);
  EXPECT_EQ(got.Rooms, 1);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(edits));
  EXPECT_TRUE(fs::exists(unreadable));
  EXPECT_FALSE(fs::exists(idle));
  EXPECT_TRUE(leaseBusy((held / "replica-v1" / "lease").string()));  // the probe freed nothing
}

TEST(JoinedPrune, OrphansAndTemporaryCopies) {
  Joined j;
  // With the default OrphanAge of one hour, the orphan of 30 minutes stays and the one of 2 hours
  // goes.
  Put(j.dir / roomName('a') / "blobs" / "x", "young", 30min);
  Put(j.dir / roomName('b') / "blobs" / "x", "old", 2h);
  const fs::path room = j.room('c', 1h);
  Put(room / "copy-1" / "lease", "", 1min);  // nobody holds it
  Put(room / "copy-2" / "copy.db", "db", 10min);  // no lease yet
  Put(room / "copy-3" / "copy.db", "db", 2h);
  // This room has no replica and is old enough to go as an orphan; only the held lease of its copy
  // keeps it.
  Put(j.dir / roomName('d') / "copy-1" / "copy.db", "in use", 2h);
  Put(j.dir / roomName('d') / "copy-1" / "lease", "", 2h);
  LeaseHolder holder(j.dir / roomName('d') / "copy-1" / "lease");
  const Pruned got = j.prune();
  EXPECT_EQ(got.Orphans, 1);
  // copy-1 goes despite its age of one minute because its lease is free, and copy-3 because it has
  // no lease and is 2 hours old.
  EXPECT_EQ(got.Copies, 2);
  EXPECT_EQ(got.Rooms, 0);
  EXPECT_TRUE(fs::exists(j.dir / roomName('a')));
  EXPECT_FALSE(fs::exists(j.dir / roomName('b')));
  EXPECT_FALSE(fs::exists(room / "copy-1"));
  EXPECT_TRUE(fs::exists(room / "copy-2"));
  EXPECT_FALSE(fs::exists(room / "copy-3"));
  EXPECT_TRUE(fs::exists(j.dir / roomName('d') / "copy-1"));

  base::testing::TempDir none;
  auto missing = Prune((fs::path(none.Path()) / "joined").string(), {});
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, Pruned{});
}

}  // namespace
}  // namespace tandrel::upkeep::joined
