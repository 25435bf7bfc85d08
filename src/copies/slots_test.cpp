// Copy slots on scripted repositories, plain copies, setting aside, and the
// pruner's choice of what to trash.
#include "copies/slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "copies/pruner.h"
#include "copies/test_util.h"
#include "paths/paths.h"

namespace tandrel::copies {
namespace {

using namespace testing;  // NOLINT

// Exercises leases, locks and pruning on real files in a temporary folder. The fixture commits a
// small project with the system git and skips its tests where that is absent; the other tests make
// slot folders and lock files by hand. Ages are set by writing file times into the past. Locks are
// contended within one process, which works because each claim opens its own descriptor.
class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "no git in /usr/bin";
    dir.Write("p/a.txt", "a");
    // Committed with the project on purpose: a built slot must not inherit this marker.
    dir.Write("p/.tandrel-copy-kept", "");
    head = commitAll(dir / "p");
    root = dir / "root";
  }
  base::Result<captureCopy> lease() {
    return leaseCommitCopy(base::Background(), dir / "p", root, "core.a", head, systemGit());
  }
  base::testing::TempDir dir;
  std::string head, root;
};

TEST_F(Slots, EightLeasesGetEightSlotsAndTheNinthIsRefused) {
  std::vector<captureCopy> held;
  for (int n = 1; n <= kSlots; ++n) {
    auto l = lease();
    ASSERT_TRUE(l) << l.error().Message();
    EXPECT_EQ(l->dir, root + "/" + slotName(head, "core.a", n));
    EXPECT_EQ(l->commit, head);
    EXPECT_FALSE(l->removable);
    EXPECT_TRUE(exists(l->dir + "/a.txt"));
    EXPECT_TRUE(exists(l->dir + "/" + std::string(kCompleteMarker)));
    EXPECT_FALSE(exists(l->dir + "/" + std::string(kKeptMarker))) << "the project's marker goes";
    // The leases are held so that each round finds the earlier slots locked and moves one further.
    held.push_back(std::move(*l));
  }
  EXPECT_EQ(slotName(head, "core.a", 2), head + "-core.a+2");
  auto ninth = lease();
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().Message(),
            "8 jobs are already running on commit " + head + " with this core");
  // Index 2 is slot 3. With the seven others still locked, the next lease has to pass slots 1 and
  // 2 and land there.
  held[2].release(false);
  EXPECT_TRUE(exists(held[2].dir)) << "a slot copy stays for reuse";
  auto again = lease();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->dir, held[2].dir);
  // held[2] is released a second time here; its lock is already closed and a slot copy is not
  // removable, so nothing happens.
  for (auto& h : held) h.release(false);
  again->release(false);
}

TEST_F(Slots, AnIncompleteSlotIsRebuiltAndAKeptOneSkipped) {
  const std::string slot1 = root + "/" + slotName(head, "core.a", 1);
  const std::string slot2 = root + "/" + slotName(head, "core.a", 2);
  // The folder has no complete marker, so it counts as unfinished and is replaced.
  dir.Write("root/" + slotName(head, "core.a", 1) + "/junk", "left by a crash");
  auto l = lease();
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ(l->dir, slot1);
  EXPECT_FALSE(exists(slot1 + "/junk"));
  EXPECT_TRUE(exists(slot1 + "/a.txt"));
  l->release(false);
  for (const auto& e : std::filesystem::directory_iterator(root)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".copy-")) << e.path();
  }

  // Slot 1 still has its complete marker; the kept one must win.
  dir.Write("root/" + slotName(head, "core.a", 1) + "/" + std::string(kKeptMarker), "");
  auto next = lease();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->dir, slot2);

  // setAside renames the slot out of the slot names.
  ASSERT_TRUE(next->setAside());
  EXPECT_TRUE(next->dir.starts_with(root + "/kept-" + slotName(head, "core.a", 2) + "-"));
  EXPECT_FALSE(exists(slot2));
  next->release(true);
}

TEST_F(Slots, APlainCopyIsRemovedOnRelease) {
  dir.Write("q/a.txt", "a");
  auto l = leaseCaptureCopy(base::Background(), dir / "q", root, "core.a", nullptr, "");
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_TRUE(l->removable);
  EXPECT_EQ(l->commit, "");
  EXPECT_TRUE(paths::Base(l->dir).starts_with("plain-"));
  EXPECT_TRUE(exists(l->dir + "/a.txt"));
  l->release(false);
  EXPECT_FALSE(exists(l->dir));

  // An empty commit means the present state, which can be copied without git. A named one cannot,
  // so the same folder now fails.
  auto named = leaseCaptureCopy(base::Background(), dir / "q", root, "core.a", nullptr, "v1");
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().Message(), "no git to read commit \"v1\" from in " + dir / "q");

  auto at_head = leaseCaptureCopy(base::Background(), dir / "p", root, "core.a", nullptr, "");
  ASSERT_TRUE(at_head) << at_head.error().Message();
  EXPECT_EQ(at_head->commit, head);
  at_head->release(false);
}

TEST(SlotLock, ALockFileMadeAgainBetweenOpenAndLockIsNotHeld) {
  base::testing::TempDir dir;
  const std::string path = dir / "slot";
  auto opened = openCopySlotLock(path);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(lockStillNamed(*opened, path));
  // The open descriptor keeps the old inode in use, so the new file of that name gets a different
  // number and the comparison must fail.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  dir.Write("slot", "");
  EXPECT_FALSE(lockStillNamed(*opened, path));

  auto first = claimSlot(path);
  ASSERT_TRUE(first && first->has_value());
  auto second = claimSlot(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value()) << "busy";
}

TEST(CommitCopyOf, AcceptsOnlyThisCoresSlotNames) {
  const std::string c40(40, 'a');
  struct Case {
    std::string name;
    bool ok;
  };
  // The 42-digit commit passes because 40 is only the lower bound. "+02" fails because the number
  // must be a single digit, and "-core2" because without a plus the whole rest must equal the
  // core.
  for (const Case& c : {Case{c40 + "-core", true}, Case{c40 + "-core+2", true},
                        Case{c40 + "-core+8", true}, Case{c40 + "0f-core", true},
                        Case{c40 + "-core+1", false}, Case{c40 + "-core+9", false},
                        Case{c40 + "-core+02", false}, Case{c40 + "-core+", false},
                        Case{std::string(39, 'a') + "-core", false},
                        Case{std::string(40, 'A') + "-core", false}, Case{c40 + "-other", false},
                        Case{c40 + "-core2", false}, Case{"plain-" + c40 + "-core", false},
                        Case{c40, false}}) {
    EXPECT_EQ(commitCopyOf(c.name, "core").ok, c.ok) << c.name;
  }
  EXPECT_EQ(commitCopyOf(c40 + "-core+3", "core").commit, c40);
}

// Sets access and modification time alike; lastUsed reads the latter. A failed assertion leaves
// only this helper, and the calling test goes on.
void age(const std::string& path, int days) {
  const auto when = wallClock::now() - std::chrono::hours(24 * days);
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch());
  timespec times[2] = {{secs.count(), 0}, {secs.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(Pruner, SparesTheKeptCommitAndThreeRecentOnesInUseOrMarked) {
  base::testing::TempDir dir;
  auto commit = [](char c) { return std::string(40, c); };
  // commit 'a' is kept however old; b, c, d used 1-3 days ago; e 4 days; f 8 days.
  const std::vector<std::pair<char, int>> ages = {{'a', 30}, {'b', 1}, {'c', 2}, {'d', 3},
                                                  {'e', 4},  {'f', 8}, {'1', 20}, {'2', 20}};
  // Sorted by last use the commits are b, c, d, e, f, then 1 and 2; a is left out before sorting
  // and takes none of the three places. So e is fourth and goes, though 4 days is within the week.
  for (const auto& [c, days] : ages) {
    dir.Write("root/" + slotName(commit(c), "core", 1) + "/f", "x");
    dir.Write("root/.locks/" + slotName(commit(c), "core", 1), "");
    age(dir / ("root/.locks/" + slotName(commit(c), "core", 1)), days);
  }
  dir.Write("root/" + slotName(commit('e'), "core", 2) + "/f", "x");  // no lock file: the folder's age
  // Both slots of e form one group, dated by the newer use of 4 days, and they go together.
  age(dir / ("root/" + slotName(commit('e'), "core", 2)), 5);
  dir.Write("root/" + slotName(commit('f'), "other", 1) + "/f", "x");  // another core's
  // Commit '1' is in use; commit '2' is marked kept.
  auto held = claimSlot(dir / ("root/.locks/" + slotName(commit('1'), "core", 1)));
  ASSERT_TRUE(held && held->has_value());
  // Writing the marker changes the folder's time, but the lock file is read first, so this commit
  // still counts as 20 days old and only the marker saves it.
  dir.Write("root/" + slotName(commit('2'), "core", 1) + "/" + std::string(kKeptMarker), "");
  age(dir / ("root/.locks/" + slotName(commit('1'), "core", 1)), 20);
  dir.Write("root/.trash-old/x", "x");

  copyPruner pruner(dir / "root");
  pruner.request("core", commit('a'));
  // The run task empties the trash last.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // close cancels the pass, so calling it right after request could leave e and f in place. The
  // old trash entry serves as the sign that the slots are done.
  while (exists(dir / "root/.trash-old") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pruner.close(base::Background());

  for (char c : {'a', 'b', 'c', 'd', '1', '2'}) {
    EXPECT_TRUE(exists(dir / ("root/" + slotName(commit(c), "core", 1)))) << c;
  }
  for (char c : {'e', 'f'}) {
    EXPECT_FALSE(exists(dir / ("root/" + slotName(commit(c), "core", 1)))) << c;
    EXPECT_FALSE(exists(dir / ("root/.locks/" + slotName(commit(c), "core", 1)))) << c;
  }
  EXPECT_FALSE(exists(dir / ("root/" + slotName(commit('e'), "core", 2))));
  // The same commit lost its slot for "core", but a pass looks at one core only.
  EXPECT_TRUE(exists(dir / ("root/" + slotName(commit('f'), "other", 1))));
  for (const auto& e : std::filesystem::directory_iterator(dir / "root")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".trash-")) << e.path();
  }
}

TEST(Pruner, AnOnlyCopyEightDaysOldGoes) {
  base::testing::TempDir dir;
  const std::string name = slotName(std::string(40, 'b'), "core", 1);
  dir.Write("root/" + name + "/f", "x");
  dir.Write("root/.locks/" + name, "");
  // Being alone, this commit is first in order, within the three spared places; 8 days against a
  // limit of 7 is what removes it.
  age(dir / ("root/.locks/" + name), 8);
  pruneCommitCopies(base::Background(), dir / "root", "core", std::string(40, 'a'),
                    wallClock::now());
  EXPECT_FALSE(exists(dir / ("root/" + name)));
}

}  // namespace
}  // namespace tandrel::copies
