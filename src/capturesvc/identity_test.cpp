/*
 * Checks the identity helpers one by one: token, name and uid shapes, who may connect, and the
 * storage folder, workspace and search entries on real folders in a temporary directory. The
 * folder tests need root, because they give folders to other uids and depend on root's ownership.
 * They read the access lists back from the disk, so they check the effect and not just the
 * returned status.
 */
#include "capturesvc/identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/temp_dir.h"
#include "platform/acl/acl.h"

namespace tandrel::capturesvc {
namespace {

namespace acl = platform::acl;

TEST(Identity, TokensAndUidsHaveTheirShape) {
  std::string t = randomToken();
  ASSERT_EQ(t.size(), 26u);
  EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_NE(t, randomToken());
  EXPECT_EQ(containerName("AB"), "Tandrel.Capture.AB");
  uid_t u = profileUid(containerName(t));
  EXPECT_TRUE(IsLeaseUid(u));
  EXPECT_EQ(u, profileUid(containerName(t)));
  // The two uids just outside the block, one below its base and the first one past its end.
  EXPECT_FALSE(IsLeaseUid(0x6FFFFFFF));
  EXPECT_FALSE(IsLeaseUid(kLeaseUidBase + kLeaseUidSpan));
}

TEST(Identity, OnlyRootAndPeopleMayConnect) {
  base::testing::TempDir dir;
  // The comment line and the mixed tabs and spaces must not disturb the two values. With them
  // 1500, a person by the defaults, is refused and 2500 passes.
  std::string defs = dir.Write("login.defs", "# comment\nUID_MIN\t\t 2000\nUID_MAX 3000\n");
  struct Case {
    std::string_view name;
    uid_t uid;
    std::string file;
    bool want;
  } cases[] = {
      {"root", 0, defs, true},
      {"system account", 999, defs, false},
      {"below the file's minimum", 1500, defs, false},
      {"a person by the file", 2500, defs, true},
      {"above the file's maximum", 3001, defs, false},
      {"a person without the file", 59001, dir / "missing", true},
      {"a system account without the file", 999, dir / "missing", false},
      {"a lease identity", kLeaseUidBase + 5, dir / "missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isPersonOrRoot(c.uid, c.file), c.want);
  }
}

class RootFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running.
    if (::geteuid() != 0) GTEST_SKIP() << "the storage folder checks need root";
  }
  base::testing::TempDir dir_;
};

TEST_F(RootFolders, TheStorageFolderIsCheckedAndNeverRepaired) {
  std::string fresh = dir_ / "a/b/store";
  // The ancestors "a" and "a/b" are missing as well and are made on the way.
  ASSERT_TRUE(prepareCaptureRoot(fresh));
  ASSERT_TRUE(prepareCaptureRoot(fresh));  // an existing good folder passes

  const std::string rights = "capture storage has unexpected ownership or access rights";
  struct Case {
    std::string_view name;
    // Each folder is built when its case runs, so one case's setup comes right before its own
    // check.
    std::function<std::string()> make;
    std::string want;
  } cases[] = {
      {"0755", [&] { std::string p = dir_.Mkdir("m"); ::chmod(p.c_str(), 0755); return p; }, rights},
      {"another owner", [&] { std::string p = dir_.Mkdir("o"); ::chmod(p.c_str(), 0711);
                              (void)!::chown(p.c_str(), 59001, 59001); return p; }, rights},
      {"an extra entry", [&] { std::string p = dir_.Mkdir("e"); ::chmod(p.c_str(), 0711);
                               (void)acl::AddSearch(p, 59001); return p; }, rights},
      {"a file", [&] { return dir_.Write("f", "x"); }, "capture storage must be a local directory"},
      {"a link", [&] { std::string t = dir_.Mkdir("t"); ::chmod(t.c_str(), 0711);
                       ::symlink(t.c_str(), (dir_ / "l").c_str()); return dir_ / "l"; },
       "the capture storage directory is redirected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = c.make();
    struct stat before{};
    ::lstat(p.c_str(), &before);
    auto r = prepareCaptureRoot(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    struct stat after{};
    ::lstat(p.c_str(), &after);
    // The same mode as before shows that a refused folder was left as found: 0755 was not quietly
    // turned into 0711.
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

TEST_F(RootFolders, AWorkspaceAdmitsTheClientAndTheLeaseAlone) {
  std::string store = dir_ / "store";
  ASSERT_TRUE(prepareCaptureRoot(store));
  std::string ws = store + "/w-A";
  const uid_t lease = kLeaseUidBase + 7;
  ASSERT_TRUE(makeWorkspace(ws, 59001, lease));
  struct stat st{};
  ASSERT_EQ(::stat(ws.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // Root owns the folder and is not named; the client and the lease each have an entry of their
  // own.
  EXPECT_EQ(*acl::NamedUsers(ws), (std::vector<uid_t>{59001, lease}));
  EXPECT_FALSE(*acl::CanSearch(ws, 59002));
  // Seen from the storage folder, the same two uids are found without knowing the workspace's
  // name.
  EXPECT_EQ(namedUids(store), (std::set<uid_t>{59001, lease}));
  // A planted folder is neither taken nor changed.
  auto again = makeWorkspace(ws, 59002, lease + 1);
  ASSERT_FALSE(again);
  // The second call named other uids. The old list shows that it failed before changing access,
  // and that its clean-up did not take the folder away.
  EXPECT_EQ(*acl::NamedUsers(ws), (std::vector<uid_t>{59001, lease}));
}

TEST_F(RootFolders, TraversalGrantsAreAddedWhereNeededAndUndoneExactly) {
  // dir_ itself is 0700: the lease cannot pass it without an entry.
  std::string open = dir_.Mkdir("open");
  ::chmod(open.c_str(), 0711);
  // The ancestors differ on purpose: "open" is 0711 and needs no entry, while "store" is set to
  // 0700 and needs one.
  std::string ws = dir_.Mkdir("open/store/w-A");
  ::chmod((dir_ / "open/store").c_str(), 0700);
  const uid_t lease = kLeaseUidBase + 9;
  TraversalGrant grant;
  ASSERT_TRUE(grantTraversal(ws, lease, grant));
  // Parent first, then upwards. "open" is missing because its mode already lets the lease through,
  // so Revoke will leave it alone.
  EXPECT_EQ(grant.added, (std::vector<std::string>{dir_ / "open/store", dir_.Path()}));
  EXPECT_TRUE(*acl::CanSearch(dir_.Path(), lease));
  ASSERT_TRUE(grant.Revoke());
  EXPECT_FALSE(*acl::HasExtended(dir_.Path()));
  EXPECT_FALSE(*acl::HasExtended(dir_ / "open/store"));

  // A link on the way fails; what was granted before it stays in the grant.
  ::symlink((dir_ / "open").c_str(), (dir_ / "link").c_str());
  ::chmod((dir_ / "open/store").c_str(), 0700);
  TraversalGrant partial;
  auto r = grantTraversal(dir_ / "link/store/w-A", lease, partial);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "capture workspace ancestor " + (dir_ / "link") + " is a symbolic link");
  // "link/store" is handled before "link": lstat follows a link in the middle of a path, so that
  // step succeeds and is recorded, and the next one meets the link itself.
  EXPECT_EQ(partial.added, std::vector<std::string>{dir_ / "link/store"});
  ASSERT_TRUE(partial.Revoke());
  // The entry went through the link to the real folder, so that is where its removal is checked.
  EXPECT_FALSE(*acl::HasExtended(dir_ / "open/store"));
}

}  // namespace
}  // namespace tandrel::capturesvc
