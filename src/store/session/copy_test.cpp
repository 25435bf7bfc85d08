// A guest's copy: what it refuses, the room's rows applied all or nothing, a
// reopen that drops new triggers, and a copy that stays in step with a hosted
// store through a thousand random edits.
#include "store/session/copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "store/collab/boards.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "store/collab/task_columns.h"
#include "store/engine/errors.h"
#include "store/session/edits.h"
#include "store/session/testing/fixture.h"
#include "store/session/transfer.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using sessiontest::kBg;
const Actor kAnn{"person", "Ann"};

// OpenCopy refuses an empty fetch, so the tests pass one that fails whenever it is called.
Fetch noFetch() {
  return [](const base::Context&, std::string_view, const std::function<base::Status(std::span<const uint8_t>)>&) {
    return base::Fail(base::Errorf("no room"));
  };
}

std::string run(const std::string& cmd) { return base::testing::Run(cmd).Stdout; }

// The copy is a real file, so that the sqlite3 shell and sha256sum can look at it from outside the
// store.
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = OpenCopy(kBg, copyDB(), dir_ / "blobs", noFetch());
    ASSERT_TRUE(c) << c.error().Message();
    copy_ = *c;
  }
  void TearDown() override {
    // The pointer is null when SetUp failed to open the copy.
    if (copy_) {
      EXPECT_TRUE(copy_->Close());
    }
  }
  std::string copyDB() const { return dir_ / "copy.db"; }
  std::string shell(const std::string& sql) {
    // Works on the file directly and so goes around the store's refusals, for reading and for
    // planting a trigger alike.
    auto ran = storetest::Shell(copyDB(), sql, "");
    EXPECT_EQ(ran.Status, 0) << ran.Stdout;
    return ran.Stdout;
  }

  // Declared before the store, so it is destroyed after it and the directory outlives the open
  // files.
  base::testing::TempDir dir_;
  std::shared_ptr<Store> copy_;
};

TEST_F(CopyTest, AppliesTheRoomsRowsAllOrNothing) {
  // Valid on its own, so when a batch fails the cause is the bad row put beside it.
  const LiveRow ok{"handoffs", R"({"no":1})", R"({"no":1,"id":"h_1","state":"new","doc":"{}"})"};
  struct Case {
    std::string name;
    LiveRow bad;
    std::string message;
  } cases[] = {
      {"blobs", {"blobs", R"({"no":1})", R"({"no":1})"}, R"(store: apply a "blobs" row: not a table that changes in a session)"},
      {"a table that is not live", {"frames", R"({"no":1})", R"({"no":1})"}, R"(store: apply a "frames" row: not a table that changes in a session)"},
      {"a key of two members", {"handoffs", R"({"no":1,"id":"h_1"})", std::nullopt}, R"(store: apply a "handoffs" row: its key isn't the table's)"},
      {"a key that is not JSON", {"handoffs", "no=1", std::nullopt}, R"(store: apply a "handoffs" row: its key isn't the table's)"},
      {"an empty document", {"handoffs", R"({"no":2})", ""}, R"(store: apply a "handoffs" row: its row isn't JSON)"},
      {"a document that is not JSON", {"handoffs", R"({"no":2})", "{no"}, R"(store: apply a "handoffs" row: its row isn't JSON)"},
      {"a document without a NOT NULL column", {"handoffs", R"({"no":2})", R"({"no":2,"id":"h_2","doc":"{}"})"},
       R"(store: apply a "handoffs" row: sqlite: NOT NULL constraint failed: handoffs.state)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad row stands between two good ones: the first has already been written when the batch
    // fails, and the count of 0 below shows that it was rolled back.
    auto st = ApplyChanges(kBg, *copy_, {ok, c.bad, ok});
    ASSERT_FALSE(st);
    // Only the start is compared, which leaves room for anything SQLite adds after its message.
    EXPECT_TRUE(st.error().Message().starts_with(c.message)) << st.error().Message();
    EXPECT_EQ(shell("SELECT count(*) FROM handoffs"), "0\n");
  }

  // Rows of any table in any order, a missing member as NULL, an absent document a delete.
  ASSERT_TRUE(ApplyChanges(
      kBg, *copy_,
      {{"comment_thread", R"({"no":1})", R"({"no":1,"comment_id":"c_1","doc":"{}"})"},
       {"comments_gone", R"({"no":1})", R"({"no":1,"id":"c_0","actor_kind":"person","at":"t"})"},
       ok,
       {"handoffs", R"({"no":1})", R"({"no":1,"id":"h_1","state":"sent","doc":"{}"})"},
       {"handoffs", R"({"no":9})", std::nullopt}}));
  // The second document for key 1 replaced the first, so the state is sent. The absent actor
  // became NULL, and the thread row went in although no comment c_1 exists. Deleting hand-off 9,
  // which was never there, did no harm.
  EXPECT_EQ(shell("SELECT state FROM handoffs; SELECT actor IS NULL FROM comments_gone; "
                  "SELECT count(*) FROM comment_thread"),
            "sent\n1\n1\n");
  ASSERT_TRUE(ApplyChanges(kBg, *copy_, {{"handoffs", R"({"no":1})", std::nullopt}}));
  EXPECT_EQ(shell("SELECT count(*) FROM handoffs"), "0\n");
}

TEST_F(CopyTest, RefusesEveryOtherWrite) {
  model::Comment c;
  c.FrameID = "f1";
  c.Pin = {0.5, 0.5};
  c.Text = "hi";
  // Each write is wrapped to return a plain Status, whatever its own result type. The transaction
  // case runs no statement at all, so being refused does not depend on what a write would change.
  struct Case {
    std::string name;
    std::function<base::Status()> write;
  } cases[] = {
      {"a raw write", [&]() -> base::Status {
         TRY(dbOf(*copy_).write(kBg, {{"INSERT INTO handoffs (id, state, doc) VALUES ('h', 's', '{}')", {}}}));
         return base::Ok();
       }},
      {"a transaction", [&] { return dbOf(*copy_).writeTx(kBg, [](Tx&) { return base::Ok(); }); }},
      {"a blob", [&] { auto r = PutBlob(kBg, *copy_, BytesReader(std::string_view("abc"))); return r ? base::Ok() : base::Fail(r.error()); }},
      {"a comment", [&] { auto r = AddComment(kBg, *copy_, c); return r ? base::Ok() : base::Fail(r.error()); }},
      {"a board", [&] { auto r = AddBoard(kBg, *copy_, "B", kAnn); return r ? base::Ok() : base::Fail(r.error()); }},
      {"a column", [&] { auto r = AddColumn(kBg, *copy_, "C", kAnn); return r ? base::Ok() : base::Fail(r.error()); }},
      {"an epic", [&] { auto r = AddEpic(kBg, *copy_, "E", kAnn); return r ? base::Ok() : base::Fail(r.error()); }},
      {"the aspiration", [&] { return SetAspiration(kBg, *copy_, "A", kAnn); }},
      {"arming the log", [&] { return StartChanges(kBg, *copy_); }},
      {"an import", [&] { return ImportSession(kBg, *copy_, [] { return base::Result<SnapshotPart>(base::Fail(ErrEOF)); }); }},
      {"an export", [&] { return ExportSession(kBg, *copy_, {}, {}); }},
  };
  // A checksum of the database file, taken before and after, shows that the refused writes left
  // its bytes as they were.
  const std::string sum = "sha256sum " + copyDB();
  const std::string before = run(sum);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto st = k.write();
    ASSERT_FALSE(st);
    // Looks for the error through any wrapping, since the calls may add words of their own.
    EXPECT_TRUE(base::Is(st.error(), ErrHostedCopy)) << st.error().Message();
  }
  EXPECT_EQ(run(sum), before);
}

TEST_F(CopyTest, EveryOpenDropsTheTriggersAndKeepsTheStamp) {
  EXPECT_EQ(shell("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), "0\n");
  // The stamp is written through applyTx, as a plain writeTx would be refused here.
  ASSERT_TRUE(applyTx(kBg, *copy_, [](Tx& tx) -> base::Status {
    TRY(tx.Exec({"INSERT INTO replica_state VALUES (1, 'g1', 7)", {}}));
    return base::Ok();
  }));
  ASSERT_TRUE(copy_->Close());
  // What a later migration might add.
  shell("CREATE TRIGGER handoffs_later AFTER INSERT ON handoffs BEGIN SELECT 1; END");
  auto again = OpenCopy(kBg, copyDB(), dir_ / "blobs", noFetch());
  ASSERT_TRUE(again) << again.error().Message();
  // TearDown then closes the store that is open now, not the one closed above.
  copy_ = *again;
  EXPECT_TRUE(copy_->IsCopy());
  // The planted trigger is gone and the stamp row is still there; the shell prints its three
  // columns with bars between them.
  EXPECT_EQ(shell("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'; SELECT * FROM replica_state"),
            "0\n1|g1|7\n");
}

// Each live table's rows in key order, as the sqlite3 shell lists them.
std::string liveDump(const std::string& db) {
  std::string sql;
  // The table's name is printed before its rows, so a difference can be placed. Sorting by the key
  // makes the order in which rows were written irrelevant: handoff_comments is listed by
  // handoff_id, then comment_id.
  for (const auto& t : LiveTables()) {
    std::string keys;
    for (const auto& k : t.key) keys += (keys.empty() ? "" : ", ") + k;
    sql += "SELECT '" + t.name + "'; SELECT * FROM " + t.name + " ORDER BY " + keys + ";";
  }
  return storetest::Shell(db, sql, "").Stdout;
}

TEST_F(CopyTest, StaysInStepWithAHostedStore) {
  base::testing::TempDir host_dir;
  auto opened = Store::openAt(kBg, host_dir / "project.db", host_dir / "blobs", OpenMode::kHosted);
  ASSERT_TRUE(opened) << opened.error().Message();
  Store& host = **opened;
  // Written before the log is armed, so these writes leave no entries for the copy.
  ASSERT_TRUE(sessiontest::rawWrite(host, {sessiontest::everyLiveRow().begin(), sessiontest::everyLiveRow().begin() + 3}));
  ASSERT_TRUE(StartChanges(kBg, host));

  // A fixed seed gives the same numbers on every run, so a failure can be met again.
  std::mt19937 rng(37);
  // The list must not be empty, or the remainder would divide by zero; the cases below check that
  // first.
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  std::vector<std::string> comments, boards, columns, epics;
  int applied = 0;
  // Kept for the replay at the end, because an edit's digest covers the name of its operation.
  std::string first_op;
  for (int i = 0; i < 1000; ++i) {
    // A number from 0 to 9: the cases name 0 to 8, and the default takes 9.
    const int op = static_cast<int>(rng() % 10);
    if (i == 0) first_op = base::Sprintf("op%d", op);
    const std::string word = base::Sprintf("w%d", i);
    // Every store call in here has to use the ctx it is handed, which carries the edit's open
    // transaction. With kBg the write would wait for the writer that is busy running this very
    // edit.
    std::function<base::Result<std::string>(const base::Context&)> apply =
        [&](const base::Context& ctx) -> base::Result<std::string> {
      switch (op) {
        case 0: {
          model::Comment c;
          c.FrameID = "f1";
          c.Pin = {0.5, 0.5};
          c.Text = word;
          c.Author = "Ann";
          auto added = TRY(AddComment(ctx, host, c));
          comments.push_back(added.ID);
          return added.ID;
        }
        case 1:
          // With nothing to act on yet, the edit succeeds with an empty answer; it is recorded and
          // counted as applied like the others.
          if (comments.empty()) return std::string();
          TRY_STATUS(AddThreadEntry(ctx, host, pick(comments), {"Ann", word, "t", true, "a1"}));
          return std::string();
        case 2:
          if (comments.empty()) return std::string();
          TRY(EditCommentText(ctx, host, pick(comments), word, kAnn));
          return std::string();
        case 3:
          if (comments.empty()) return std::string();
          TRY_STATUS(SetCommentStatus(ctx, host, pick(comments), rng() % 2 ? "sent" : "open", kAnn));
          return std::string();
        case 4: {
          auto b = TRY(AddBoard(ctx, host, word, kAnn));
          boards.push_back(b.ID);
          return b.ID;
        }
        case 5:
          if (boards.empty()) return std::string();
          TRY_STATUS(RenameBoard(ctx, host, pick(boards), word, kAnn));
          return std::string();
        case 6: {
          auto c = TRY(AddColumn(ctx, host, word, kAnn));
          columns.push_back(c.ID);
          return c.ID;
        }
        case 7: {
          auto e = TRY(AddEpic(ctx, host, word, kAnn));
          epics.push_back(e.ID);
          return e.ID;
        }
        case 8:
          if (epics.empty()) return std::string();
          TRY_STATUS(RenameEpic(ctx, host, pick(epics), word, kAnn));
          return std::string();
        default:
          TRY_STATUS(SetAspiration(ctx, host, word, kAnn));
          return std::string();
      }
    };
    // A refused edit (a status move the rules forbid) leaves no row behind.
    if (ApplySessionEdit(kBg, host, "ann", base::Sprintf("k%d", i), base::Sprintf("op%d", op), word, apply))
      ++applied;
    // Taken after every step, also after a refused edit, when there may be no rows and the copy
    // applies an empty batch.
    auto changes = TakeChanges(kBg, host, 1000);
    ASSERT_TRUE(changes) << changes.error().Message();
    auto st = ApplyChanges(kBg, *copy_, changes->Rows);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Two stores that hardly changed would match as well, so at least 501 of the 1000 edits must
  // have gone through, and some comments, boards and epics must exist.
  EXPECT_GT(applied, 500);
  EXPECT_FALSE(comments.empty() || boards.empty() || epics.empty());
  EXPECT_EQ(liveDump(host.DBPath()), liveDump(copyDB()));

  // An edit key once more: the first answer again; with other arguments, a refusal.
  int calls = 0;
  auto again = [&](const base::Context&) -> base::Result<std::string> {
    ++calls;
    return std::string("x");
  };
  // Step 0 used key k0, this operation and the word w0, so the digest is the same and the stored
  // answer comes back without a call. Changing only the word to w1 below is enough for a refusal.
  auto first = ApplySessionEdit(kBg, host, "ann", "k0", first_op, "w0", again);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(calls, 0);
  auto other = ApplySessionEdit(kBg, host, "ann", "k0", first_op, "w1", again);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "That edit key was already used for a different change.");
  EXPECT_TRUE(host.Close());
}

}  // namespace
}  // namespace tandrel::store
