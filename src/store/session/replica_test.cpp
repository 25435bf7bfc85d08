// A guest copy replaced whole from a host's parts, refreshed over its live
// set writing only what differs, and left as it was by every refusal.
#include "store/session/replica.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/engine/sqlite.h"
#include "store/session/copy.h"
#include "store/session/testing/fixture.h"
#include "store/session/transfer.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using sessiontest::kBg;
using sessiontest::partsFrom;
using sessiontest::partsOf;

// The stamp that replace() writes; the refusal cases change one half of it at a time.
const ReplicaStamp kStamp{"g1", 5};

// Pairs the filled host store of StoreTest with a second store opened as the guest copy. Tests cut
// parts from the host, load them into the copy and compare the two by their snapshots.
class ReplicaTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sessiontest::fill(store());
    // The callback does nothing and reports success.
    auto c = OpenCopy(kBg, copyDB(), dir_ / "copy_blobs",
                      [](const base::Context&, std::string_view, const auto&) { return base::Ok(); });
    ASSERT_TRUE(c) << c.error().Message();
    copy_ = *c;
  }
  void TearDown() override {
    // copy_ is still null when SetUp stopped before the copy was opened.
    if (copy_) {
      EXPECT_TRUE(copy_->Close());
    }
    StoreTest::TearDown();
  }
  std::string copyDB() const { return dir_ / "copy.db"; }
  ReplicaStamp stamp() {
    auto s = ReadReplicaStamp(kBg, *copy_);
    EXPECT_TRUE(s) << s.error().Message();
    // On a failed read the generation "?" matches no stamp the tests expect, so the comparison
    // fails as well.
    return s.value_or(ReplicaStamp{"?", 0});
  }
  // ASSERT_TRUE leaves only this helper, so a test that calls it runs on after a failed load.
  void replace() {
    auto parts = partsOf(store());
    auto st = ReplaceReplica(kBg, *copy_, kStamp, partsFrom(parts));
    ASSERT_TRUE(st) << st.error().Message();
  }

  std::shared_ptr<Store> copy_;
};

TEST_F(ReplicaTest, AReplaceGivesTheHostsProjectAndItsStamp) {
  EXPECT_EQ(stamp(), ReplicaStamp{});
  // The epoch 0 equals that of the empty stamp, so the refusal here comes from the generation.
  auto refresh = RefreshReplica(kBg, *copy_, {"g1", 0}, partsFrom({}));
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error().Message(), "the copy does not hold these captured rows");

  replace();
  EXPECT_EQ(partsOf(*copy_), partsOf(store()));
  EXPECT_EQ(stamp(), kStamp);
  replace();  // over a loaded copy: the same again
  EXPECT_EQ(partsOf(*copy_), partsOf(store()));
}

// Counts writes with triggers in the copy's own database, so rewriting an unchanged comment would
// raise the count even though the final rows looked right.
TEST_F(ReplicaTest, ARefreshWritesOnlyTheRowsThatDiffer) {
  replace();
  // Every write into the copy's comments, counted.
  auto ran = storetest::Shell(
      copyDB(),
      "CREATE TABLE writes (n INTEGER);"
      "CREATE TRIGGER w_i AFTER INSERT ON comments BEGIN INSERT INTO writes VALUES (1); END;"
      "CREATE TRIGGER w_u AFTER UPDATE ON comments BEGIN INSERT INTO writes VALUES (1); END;"
      "CREATE TRIGGER w_d AFTER DELETE ON comments BEGIN INSERT INTO writes VALUES (1); END;");
  ASSERT_EQ(ran.Status, 0) << ran.Stdout;
  // One changed, one deleted and one new comment: three differences for the refresh to find.
  ASSERT_TRUE(sessiontest::rawWrite(
      store(),
      {R"(UPDATE comments SET doc = '{"text":"changed"}' WHERE no = 1)",
       "DELETE FROM comments WHERE no = 2",
       R"(INSERT INTO comments(no, id, frame_id, status, status_actor_kind, status_at, doc) VALUES (3, 'c_3', 'f1', 'open', 'person', 't', '{}'))",
       "DELETE FROM boards_gone"}));
  auto live = partsOf(store(), true);
  // Removing the boards part stands for a host with no boards: no part arrives, so the refresh
  // must empty that table.
  std::erase_if(live, [](const SnapshotPart& p) { return p.Table == "boards"; });
  auto st = RefreshReplica(kBg, *copy_, kStamp, partsFrom(live));
  ASSERT_TRUE(st) << st.error().Message();
  // Three writes: the insert triggers fire for comments 1 and 3, and the delete trigger for
  // comment 2. Replacing comment 1 counts once, since SQLite fires delete triggers for a REPLACE
  // only with recursive_triggers on.
  EXPECT_EQ(storetest::Shell(copyDB(), "SELECT count(*) FROM writes; SELECT count(*) FROM boards").Stdout,
            "3\n0\n");
  ASSERT_TRUE(storetest::Shell(copyDB(), "DROP TABLE writes").Status == 0);
  auto host = partsOf(store(), true);
  // The host still has its boards, so they are left out of the expected parts as they were left
  // out of the stream.
  std::erase_if(host, [](const SnapshotPart& p) { return p.Table == "boards"; });
  EXPECT_EQ(partsOf(*copy_, true), host);
  // A refresh leaves the stamp as the replace wrote it.
  EXPECT_EQ(stamp(), kStamp);
}

TEST_F(ReplicaTest, RefusalsLeaveTheCopyAsItWas) {
  replace();
  const auto live = partsOf(store(), true);
  // Takes the parts by value, so each case edits its own copy and live stays unchanged for the
  // next one.
  auto with = [&](std::vector<SnapshotPart> parts, const std::function<void(std::vector<SnapshotPart>&)>& f) {
    f(parts);
    return parts;
  };
  // Gives the first comments part by reference, to be edited in place; it needs the parts to hold
  // one.
  auto comments = [](std::vector<SnapshotPart>& p) -> SnapshotPart& {
    return *std::ranges::find(p, "comments", &SnapshotPart::Table);
  };
  const std::string stale = "the copy does not hold these captured rows";
  // The stamp field is used by the refresh cases only. Extra parts are appended at the end, so
  // those refusals come after the earlier parts were already loaded, and the unchanged copy shows
  // that this work was rolled back.
  struct Case {
    std::string name;
    bool refresh;
    ReplicaStamp stamp;
    std::vector<SnapshotPart> parts;
    std::string message;
  } cases[] = {
      {"another generation", true, {"g2", 5}, live, stale},
      {"another epoch", true, {"g1", 6}, live, stale},
      {"no generation", true, {"", 5}, live, stale},
      {"a part for frames", true, kStamp, with(live, [](auto& p) { p.push_back({"frames", {"no"}, "[[1]]"}); }),
       R"(store: invalid live snapshot of "frames")"},
      {"comments with their columns reordered", true, kStamp,
       with(live, [&](auto& p) { std::swap(comments(p).Columns[0], comments(p).Columns[1]); }),
       R"(store: invalid live snapshot of "comments")"},
      {"a part that repeats a key", true, kStamp, with(live, [&](auto& p) { p.push_back(comments(p)); }),
       "sqlite: UNIQUE constraint failed"},
      {"a part for session_state", false, kStamp,
       with(live, [](auto& p) { p.push_back({"session_state", {"id", "epoch", "armed"}, "[[1,1,0]]"}); }),
       R"(store: load "session_state": the copy has no such table)"},
      {"a blob column", false, kStamp, with(live, [](auto& p) { p.push_back({"blobs", {"no", "data"}, "[[9,null]]"}); }),
       R"(store: load "blobs": the copy has no column "data")"},
  };
  const auto before = partsOf(*copy_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A replace is given g9 at epoch 9, unlike the stamp held, so a stamp written despite the
    // refusal would show.
    auto st = c.refresh ? RefreshReplica(kBg, *copy_, c.stamp, partsFrom(c.parts))
                        : ReplaceReplica(kBg, *copy_, {"g9", 9}, partsFrom(c.parts));
    ASSERT_FALSE(st);
    // Only the start is compared, because SQLite adds the names of the columns concerned to its
    // constraint message.
    EXPECT_TRUE(st.error().Message().starts_with(c.message)) << st.error().Message();
    EXPECT_EQ(partsOf(*copy_), before);
    EXPECT_EQ(stamp(), kStamp);
  }
}

// Both loaders read a stream once: a busy retry after one part is refused,
// the copy and its stamp stay, and a fresh load then works.
TEST_F(ReplicaTest, ALoaderNeverRunsTwiceOverOneStream) {
  // Gives the copy kStamp, which the refresh round needs in order to get past the stamp check.
  replace();
  const auto before = partsOf(*copy_);
  for (bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh" : "replace");
    const auto parts = partsOf(store(), refresh);
    size_t given = 0;
    NextFunc busy = [&]() -> base::Result<SnapshotPart> {
      // The first call gives a part and later calls report busy. given stays at 1, so if the
      // loader did read the stream again it would get the busy error, not the message expected
      // below.
      if (given == 1) return base::Fail(MakeSqliteError(kSqliteBusy, "database is locked"));
      return parts[given++];
    };
    // The replace uses another stamp, g2 at epoch 1, so that a stamp left behind by the failed
    // load would be noticed.
    auto st = refresh ? RefreshReplica(kBg, *copy_, kStamp, busy) : ReplaceReplica(kBg, *copy_, {"g2", 1}, busy);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "store: the snapshot stream cannot be retried");
    EXPECT_EQ(partsOf(*copy_), before);
    EXPECT_EQ(stamp(), kStamp);
    // A new stream starts from the first part, and a new call to the loader has its own run flag.
    // Loading with kStamp also leaves the copy ready for the next round.
    st = refresh ? RefreshReplica(kBg, *copy_, kStamp, partsFrom(parts))
                 : ReplaceReplica(kBg, *copy_, kStamp, partsFrom(parts));
    EXPECT_TRUE(st) << st.error().Message();
  }
}

}  // namespace
}  // namespace tandrel::store
