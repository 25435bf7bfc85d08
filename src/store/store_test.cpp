// The store handle and its primitives, on real files: opening, writes and
// guards, the reader pool, copies, bulk writes, closing, the data version, and
// other processes (store_peer, the sqlite3 shell) on the same file.
#include "base/testing/background.h"
#include "store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "paths/paths.h"
#include "store/internal/raw.h"
#include "store/schema/schema.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using namespace std::chrono_literals;
using base::testing::Child;
using storetest::TempDir;

using base::testing::kBg;

// The recursion has no bound and count(*) must see its last row, so the statement runs until it is
// interrupted.
constexpr std::string_view kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// Drops the value and keeps the outcome, so calls with different result types fit into one table
// of cases.
template <class T>
base::Status status(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

// A plain INSERT, with no conflict clause: using a key twice breaks the unique constraint, which
// the rollback tests rely on.
Statement put(std::string key, std::string value = "v") {
  return {"INSERT INTO settings(key, value) VALUES (?, ?)", {std::move(key), std::move(value)}};
}

// Statements the writer connection starts, as SQLite's trace reports them.
class Trace {
 public:
  // The callback holds this, so the object must stay where it is and the destructor must unhook it
  // before seen_ and mu_ go. The lock is needed because statements run on the writer's thread
  // while the test reads the list.
  explicit Trace(Store& s) : conn_(StoreTestHook::writer(s)) {
    conn_.Trace([this](std::string_view sql) {
      std::lock_guard lock(mu_);
      seen_.emplace_back(sql);
    });
  }
  ~Trace() { conn_.Trace(nullptr); }
  // Counts exact matches of the whole statement text; a statement with different spacing or case
  // would not be counted.
  int count(std::string_view sql) {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(seen_.begin(), seen_.end(), sql));
  }
  size_t size() {
    std::lock_guard lock(mu_);
    return seen_.size();
  }

 private:
  Conn& conn_;
  std::mutex mu_;
  std::vector<std::string> seen_;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = mustOpen(); }

  // Each call opens a separate handle on the same two paths, which gives tests a second handle or
  // a reopened store. A failed open is reported here and yields null.
  std::shared_ptr<Store> mustOpen() {
    auto s = Store::OpenAt(kBg, dbPath(), blobDir());
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : nullptr;
  }
  std::string dbPath() const { return dir_ / "project/project.db"; }
  std::string blobDir() const { return dir_ / "project/blobs"; }

  int64_t count(Store& s, std::string_view where) {
    auto n = dbOf(s).queryInt(kBg, "SELECT count(*) FROM settings WHERE " + std::string(where));
    EXPECT_TRUE(n) << n.error().Message();
    // -1 can't be a row count, so a failed query also fails the caller's comparison.
    return n.value_or(-1);
  }
  // The writer's own synchronous setting: 1 NORMAL, 2 FULL.
  int64_t writerSynchronous() {
    int64_t v = -1;
    // The setting belongs to a single connection, so it must be read inside a write transaction,
    // which runs on the writer; a pool reader would report its own value.
    auto st = dbOf(*store_).writeTx(kBg, [&](Tx& tx) -> base::Status {
      v = num(TRY(tx.Query("PRAGMA synchronous")).Values.at(0).at(0));
      return base::Ok();
    });
    EXPECT_TRUE(st) << st.error().Message();
    return v;
  }

  // Declared before store_ and therefore destroyed after it, so the handle is gone by the time its
  // folder is removed.
  TempDir dir_;
  std::shared_ptr<Store> store_;
};

TEST(Open, FreshProjectIsAtTheNewestSchemaInWAL) {
  TempDir dir;
  // A subfolder that doesn't exist yet, so the mode checked below is the one Open gives it and not
  // the temporary folder's.
  const std::string data = dir / "data";
  ::setenv("TANDREL_DATA_DIR", data.c_str(), 1);
  auto s = Store::Open(kBg, "c0ffee");
  ::unsetenv("TANDREL_DATA_DIR");
  ASSERT_TRUE(s) << s.error().Message();
  Store& st = **s;
  EXPECT_TRUE(st.DBPath().starts_with(data + "/"));

  struct Case {
    std::string_view sql;
    Value want;
  };
  // 21 rows with 21 distinct versions rule out a version recorded twice, and the highest agrees
  // with user_version. A single distinct applied_at shows that a fresh file gets all its
  // migrations under one time.
  const Case cases[] = {
      {"PRAGMA journal_mode", std::string("wal")},
      {"PRAGMA user_version", int64_t{21}},
      {"SELECT count(*) FROM schema_migrations", int64_t{21}},
      {"SELECT count(DISTINCT version) FROM schema_migrations", int64_t{21}},
      {"SELECT count(DISTINCT applied_at) FROM schema_migrations", int64_t{1}},
      {"SELECT max(version) FROM schema_migrations", int64_t{21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto rows = dbOf(st).query(kBg, c.sql);
    ASSERT_TRUE(rows) << rows.error().Message();
    EXPECT_EQ(rows->Values.at(0).at(0), c.want);
  }
  struct stat top, blobs;
  ASSERT_EQ(::stat(data.c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & 0777, 0700u);  // other users must not read the stores
  ASSERT_EQ(::stat(st.BlobDir().c_str(), &blobs), 0);
  EXPECT_TRUE(S_ISDIR(blobs.st_mode));

  // The empty id is refused before any path is built from it, so the environment variable no
  // longer matters here.
  auto empty = Store::Open(kBg, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "store: empty root commit");
}

TEST(Open, RefusesAJournalModeOtherThanWAL) {
  TempDir dir;
  // An in-memory database can't use a write-ahead log: SQLite answers the request for WAL with
  // "memory", and the open must fail on that answer.
  auto s = Store::OpenAt(kBg, ":memory:", dir / "blobs");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "store: journal mode is [[memory]], not wal");
}

TEST(Open, ReadOnlyMakesNothingMigratesNothingAndWritesNothing) {
  TempDir dir;
  const std::string db = dir / "p/project.db", blobs = dir / "p/blobs";
  // Neither the folder nor the file exists yet. The whole parent is checked afterwards, because
  // making just the folder would already break the read-only promise.
  auto none = Store::openAt(kBg, db, blobs, OpenMode::kReadOnly);
  ASSERT_FALSE(none);
  EXPECT_FALSE(std::filesystem::exists(dir / "p")) << "no folder or file for a store that isn't there";

  {
    // A normal open builds the file and one row for the read-only handle to find. It is closed
    // first, so nothing else has the file open.
    auto made = Store::OpenAt(kBg, db, blobs);
    ASSERT_TRUE(made) << made.error().Message();
    ASSERT_TRUE(dbOf(**made).write(kBg, {put("k")}));
    ASSERT_TRUE((*made)->Close());
  }
  auto ro = Store::openAt(kBg, db, blobs, OpenMode::kReadOnly);
  ASSERT_TRUE(ro) << ro.error().Message();
  auto rows = dbOf(**ro).query(kBg, "SELECT value FROM settings WHERE key = 'k'");
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(rows->Values.at(0).at(0), Value(std::string("v")));
  // The handle reads well, yet the write must fail and not be silently dropped.
  EXPECT_FALSE(dbOf(**ro).write(kBg, {put("other")}));
  ASSERT_TRUE((*ro)->Close());

  // A file of an older schema is refused, not brought up to date.
  ASSERT_TRUE(base::testing::Run("sqlite3 " + base::testing::ShellQuote(db) +
                                 " 'DELETE FROM schema_migrations WHERE version = (SELECT max(version) FROM schema_migrations)'")
                  .Status == 0);
  // With its newest migration row deleted, the file claims one version less than this build reads:
  // 20 against 21. The error must carry both numbers.
  auto older = Store::openAt(kBg, db, blobs, OpenMode::kReadOnly);
  ASSERT_FALSE(older);
  EXPECT_TRUE(base::Is(older.error(), ErrOtherSchema)) << older.error().Message();
  const SchemaVersions* v = base::As<SchemaVersions>(older.error());
  ASSERT_NE(v, nullptr);
  const int64_t newest = Migrations().back().version;
  EXPECT_EQ(v->file, newest - 1);
  EXPECT_EQ(v->reads, newest);
}

// A handle keeps reading and writing a file moved away while it is open;
// only its place tells that the project no longer keeps it.
TEST(Open, InPlaceSaysWhenTheFileLeftItsPath) {
  TempDir dir;
  const std::string db = dir / "project.db";
  const std::string away = dir / "away.db";
  namespace fs = std::filesystem;
  struct Case {
    std::string_view name;
    std::function<void()> change, undo;
    bool moved;
  };
  // Each change has an undo that restores the original file, so the cases can share one open
  // handle. The last case leaves a file with equal content at the path, which can be told apart by
  // its identity alone.
  const Case cases[] = {
      {"where it was opened", [] {}, [] {}, false},
      {"renamed away", [&] { fs::rename(db, away); }, [&] { fs::rename(away, db); }, true},
      {"its folder renamed away",
       [&] { fs::rename(dir.Path(), dir.Path() + ".away"); },
       [&] { fs::rename(dir.Path() + ".away", dir.Path()); },
       true},
      {"a copy put in its place",
       [&] {
         fs::rename(db, away);
         fs::copy_file(away, db);
       },
       [&] {
         // The copy goes first, then the original returns under its old name with its inode
         // unchanged, so InPlace accepts it again.
         fs::remove(db);
         fs::rename(away, db);
       },
       true},
  };
  // Opened before any change, since the file's identity is recorded at the open.
  auto s = Store::OpenAt(kBg, db, dir / "blobs");
  ASSERT_TRUE(s) << s.error().Message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    base::Status got = (*s)->InPlace();
    EXPECT_EQ(!got, c.moved);
    if (!got) {
      EXPECT_TRUE(base::Is(got.error(), ErrMoved));
      EXPECT_EQ(got.error().Message(), "store: the database is no longer where it was opened: " + db);
    }
    c.undo();
    // Put back, it is the project's again.
    EXPECT_TRUE((*s)->InPlace());
  }
  ASSERT_TRUE((*s)->Close());
}

TEST(Open, SweepsIncomingBlobFilesOlderThanADay) {
  TempDir dir;
  const std::string blobs = dir / "blobs";
  std::filesystem::create_directories(blobs + "/ab");
  struct Case {
    std::string_view name;
    int hours_old;
    bool want_kept;
  };
  // 25 and 23 hours lie on either side of the 24-hour limit. The file named "other" is old enough
  // but lacks the prefix, so age alone must not remove it.
  const Case cases[] = {
      {".incoming-111", 25, false},
      {".incoming-222", 23, true},
      {"ab/.incoming-333", 48, true},  // only the folder itself is swept
      {"other", 48, true},
  };
  const auto now = std::chrono::system_clock::now();
  for (const Case& c : cases) {
    const std::string path = blobs + "/" + std::string(c.name);
    std::ofstream(path) << "x";
    const auto t = std::chrono::system_clock::to_time_t(now - std::chrono::hours(c.hours_old));
    // Sets access and modification time alike. The files must be aged before the open below,
    // because the sweep runs as part of it.
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  auto s = Store::OpenAt(kBg, dir / "project.db", blobs);
  ASSERT_TRUE(s) << s.error().Message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(blobs + "/" + std::string(c.name)), c.want_kept);
  }
}

TEST_F(StoreTest, WriteRunsItsStatementsAsOneTransaction) {
  Trace trace(*store_);
  auto none = dbOf(*store_).write(kBg, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(trace.size(), 0u);  // not even a BEGIN

  // Explicit numbers 7 and 9, not 1 and 2, show that each result carries the insert id of its own
  // statement.
  auto two = dbOf(*store_).write(kBg, {{"INSERT INTO projects(no, id, doc) VALUES (7, 'p7', '{}')", {}},
                                 {"INSERT INTO projects(no, id, doc) VALUES (9, 'p9', '{}')", {}}});
  ASSERT_TRUE(two) << two.error().Message();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].Changes, 1);
  EXPECT_EQ((*two)[0].LastInsertID, 7);
  EXPECT_EQ((*two)[1].LastInsertID, 9);
  EXPECT_EQ(trace.count("BEGIN IMMEDIATE"), 1);

  ASSERT_TRUE(dbOf(*store_).write(kBg, {put("dup")}));
  // The second of three statements hits the existing key. Statements are numbered from 1, hence
  // "statement 2" in the error, and neither the row before it nor the one after may remain.
  auto failed = dbOf(*store_).write(kBg, {put("a"), put("dup"), put("c")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "sqlite: statement 2: sqlite: UNIQUE constraint failed: settings.key (code 1555)");
  EXPECT_EQ(count(*store_, "key IN ('a', 'c')"), 0);
}

// A flat batch is one transaction like a list: one result per statement, a
// failure numbered and rolled back, nothing run for an empty batch, and a
// session transaction's own when the context carries one.
TEST_F(StoreTest, WriteStatementsRunsAFlatBatchAsOneTransaction) {
  Trace trace(*store_);
  auto none = dbOf(*store_).writeStatements(kBg, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(trace.size(), 0u);

  // Mixes both ways of filling a batch, SQL with loose arguments and a ready Statement; results
  // must come back in the order added.
  Statements two;
  for (int no : {7, 9}) {
    two.Add("INSERT INTO projects(no, id, doc) VALUES (?, ?, '{}')", no, "p" + std::to_string(no));
  }
  two.Add(put("first"));
  auto written = dbOf(*store_).writeStatements(kBg, two);
  ASSERT_TRUE(written) << written.error().Message();
  ASSERT_EQ(written->size(), 3u);
  EXPECT_EQ((*written)[0].Changes, 1);
  EXPECT_EQ((*written)[0].LastInsertID, 7);
  EXPECT_EQ((*written)[1].LastInsertID, 9);
  EXPECT_EQ((*written)[2].Changes, 1);
  EXPECT_EQ(trace.count("BEGIN IMMEDIATE"), 1);

  // One batch, cleared and filled again for each write.
  two.Clear();
  // "first" was stored by the batch above, so the second statement fails and takes "a" back with
  // it.
  for (std::string key : {"a", "first", "c"}) two.Add(put(key));
  auto failed = dbOf(*store_).writeStatements(kBg, two);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "sqlite: statement 2: sqlite: UNIQUE constraint failed: settings.key (code 1555)");
  two.Clear();
  // Two placeholders but one argument: the count is checked, so the missing value is not bound as
  // NULL.
  two.Add("INSERT INTO settings(key, value) VALUES (?, ?)", "b");
  failed = dbOf(*store_).writeStatements(kBg, two);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "sqlite: statement 1: sqlite: the statement takes 2 arguments, got 1");
  EXPECT_EQ(count(*store_, "key IN ('a', 'b', 'c')"), 0);

  // Returning this error forces the rollback. One row seen inside and none afterwards show that
  // the batch joined the running transaction and didn't commit by itself.
  const base::Error undo("undo");
  int64_t inside = -1;
  auto st = dbOf(*store_).writeTx(kBg, [&](Tx& tx) -> base::Status {
    auto ctx = withSessionTx(kBg, dbOf(*store_), tx);
    Statements batch;
    batch.Add(put("in-session"));
    TRY_STATUS(dbOf(*store_).writeStatements(ctx, batch));
    inside = TRY(dbOf(*store_).queryInt(ctx, "SELECT count(*) FROM settings WHERE key = 'in-session'"));
    return base::Fail(undo);
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(count(*store_, "key = 'in-session'"), 0);
}

TEST_F(StoreTest, WriteIfWritesOnlyWhenItsGuardHolds) {
  ASSERT_TRUE(dbOf(*store_).write(kBg, {put("present"), put("also")}));
  const base::Error moved = base::Error("store: derive state moved");
  struct Case {
    std::string_view name;
    std::string_view condition;
    bool want_written;
    std::string_view want_err;
  };
  // The guard holds only for exactly one row with a non-zero value. The conditions bring their own
  // WHERE or FROM to produce no row, or two rows from the keys stored above.
  const Case cases[] = {
      {"holds", "EXISTS (SELECT 1 FROM settings WHERE key = 'present')", true, ""},
      {"zero", "0", false, "store: derive state moved"},
      {"no row", "1 WHERE 0", false, "store: derive state moved"},
      {"two rows", "1 FROM settings WHERE key IN ('present', 'also')", false,
       "store: derive state moved"},
      {"guard itself fails", "nosuch()", false, "sqlite: no such function: nosuch (code 1)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new key for each case, so that an earlier insert can't cause a conflict or be counted by a
    // later case.
    const std::string key = "k" + std::to_string(++n);
    auto [guard, args] = when(c.condition, {});
    auto r = dbOf(*store_).writeIf(kBg, guard, args, moved, {put(key)});
    EXPECT_EQ(r.has_value(), c.want_written);
    if (r) {
      EXPECT_EQ(r->size(), 1u);
    } else {
      EXPECT_EQ(r.error().Message(), c.want_err);
      // A guard that doesn't hold gives the caller's own error, while a guard that can't run gives
      // SQLite's. Callers tell the two apart by this identity.
      EXPECT_EQ(base::Is(r.error(), moved), c.want_err == moved.Message());
    }
    EXPECT_EQ(count(*store_, "key = '" + key + "'"), c.want_written ? 1 : 0);
  }
}

TEST_F(StoreTest, SessionTransactionCarriesTheStoresOperationsInsideIt) {
  TempDir other_dir;
  auto other = Store::OpenAt(kBg, other_dir / "p.db", other_dir / "blobs");
  ASSERT_TRUE(other);
  // Ends the outer transaction with a rollback, which must undo this store's row but leave the
  // other store's row in place.
  const base::Error undo("undo");
  int64_t inside = -1, other_sees = -1;
  auto st = dbOf(*store_).writeTx(kBg, [&](Tx& tx) -> base::Status {
    auto ctx = withSessionTx(kBg, dbOf(*store_), tx);
    // Through the writer this would wait for itself: it is the one running tx.
    TRY_STATUS(dbOf(*store_).write(ctx, {put("in-session")}));
    inside = TRY(dbOf(*store_).queryInt(ctx, "SELECT count(*) FROM settings WHERE key = 'in-session'"));
    // Another store's operations do not take this store's transaction.
    TRY_STATUS(dbOf(**other).write(ctx, {put("in-session")}));
    // The context is tied to the first store, so this write ran as the other store's own
    // transaction and its row is visible at once.
    other_sees = TRY(dbOf(**other).queryInt(ctx, "SELECT count(*) FROM settings"));
    return base::Fail(undo);
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), undo));
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(other_sees, 1);
  EXPECT_EQ(count(*store_, "key = 'in-session'"), 0);  // rolled back with the transaction
}

TEST_F(StoreTest, QueryWaitsForAFreeReader) {
  auto& pool = StoreTestHook::readers(*store_);
  std::vector<Conn*> taken;
  // A normal store has three readers; taking all of them leaves the pool empty, so the next query
  // has to wait.
  for (int i = 0; i < 3; ++i) taken.push_back(*pool.TryRecv());

  auto [ctx, cancel] = base::WithCancel(kBg);
  // Cancels from another thread while the query is waiting for a reader, which must end the wait
  // with the context's error.
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto gave_up = dbOf(*store_).query(ctx, "SELECT 1");
  ASSERT_FALSE(gave_up);
  EXPECT_TRUE(base::Is(gave_up.error(), base::ErrCanceled)) << gave_up.error().Message();

  std::atomic<bool> answered = false;
  base::Result<int64_t> waited;
  std::jthread waiter([&] {
    waited = dbOf(*store_).queryInt(kBg, "SELECT 42");
    answered = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(answered);  // no reader is free
  // One reader handed back is enough to release the waiting query. It is dropped from the list so
  // the loop at the end doesn't return it a second time.
  pool.TrySend(taken.back());
  taken.pop_back();
  waiter.join();
  ASSERT_TRUE(waited) << waited.error().Message();
  EXPECT_EQ(*waited, 42);
  // Returns the other two, leaving the pool complete before the fixture closes the store.
  for (Conn* c : taken) pool.TrySend(c);
}

TEST_F(StoreTest, CopyTakesOnlyTheSessionsOwnWrites) {
  // The function fetches nothing; merely holding one makes the store a copy and turns its own
  // writes off.
  StoreInternals::setFetch(*store_, [](const base::Context&, std::string_view,
                      const std::function<base::Status(std::span<const uint8_t>)>&) {
    return base::Ok();
  });
  ASSERT_TRUE(store_->IsCopy());
  Trace trace(*store_);
  auto [guard, args] = when("1", {});
  // All four ways to write are tried, the bare statement included, as it too runs on the writer.
  const base::Status refused[] = {
      status(dbOf(*store_).write(kBg, {put("x")})),
      dbOf(*store_).writeTx(kBg, [](Tx&) { return base::Ok(); }),
      status(dbOf(*store_).writeIf(kBg, guard, args, base::Error("no"), {put("x")})),
      dbOf(*store_).writeBare(kBg, "PRAGMA wal_checkpoint(PASSIVE)"),
  };
  for (const auto& st : refused) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "store: this is a copy of a hosted project; it changes only through the session");
    EXPECT_TRUE(base::Is(st.error(), ErrHostedCopy));
  }
  EXPECT_EQ(trace.size(), 0u);  // nothing reached the writer

  // Sent straight to the writer with apply set, the way a session's change arrives, so it passes
  // the refusal that stopped the four calls above.
  auto op = std::make_shared<writeOp>();
  op->ctx = kBg;
  op->apply = true;
  op->stmts = {put("from-session")};
  ASSERT_TRUE(dbOf(*store_).send(op));
  EXPECT_EQ(count(*store_, "key = 'from-session'"), 1);

  bool ran = false;
  ASSERT_TRUE(store_->BulkWrite(kBg, [&] {
    ran = true;
    return base::Ok();
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(trace.count("PRAGMA synchronous=NORMAL"), 0);
}

TEST_F(StoreTest, NestedBulkWritesLowerAndRestoreDurabilityOnce) {
  Trace trace(*store_);
  int64_t inner_after = -1;
  // Outside a bulk write nothing is recorded and the answer is false.
  EXPECT_FALSE(StoreInternals::noteBlobFolders(*store_, blobDir(), false));
  auto st = store_->BulkWrite(kBg, [&]() -> base::Status {
    // Nothing here creates the ab folder, so the final flush also meets a missing folder, which
    // must not turn into an error. The blob folder itself is recorded along with it.
    EXPECT_TRUE(StoreInternals::noteBlobFolders(*store_, blobDir() + "/ab", true));  // flushed at the end
    // Takes the depth from 1 to 2 and back to 1, so its end must neither restore FULL nor
    // checkpoint.
    TRY_STATUS(store_->BulkWrite(kBg, [&] { return base::Ok(); }));
    inner_after = writerSynchronous();
    return base::Ok();
  });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(inner_after, 1);
  EXPECT_EQ(writerSynchronous(), 2);
  EXPECT_EQ(trace.count("PRAGMA synchronous=NORMAL"), 1);
  EXPECT_EQ(trace.count("PRAGMA synchronous=FULL"), 1);
  EXPECT_EQ(trace.count("PRAGMA wal_checkpoint(PASSIVE)"), 1);
}

TEST_F(StoreTest, BulkWriteRestoresDurabilityAfterItsCallerGaveUp) {
  auto [ctx, cancel] = base::WithCancel(kBg);
  const base::Error mine("the function's own error");
  // The context ends inside the function, so the restore must work under a context of its own;
  // with the caller's it would fail and leave the writer at NORMAL.
  auto st = store_->BulkWrite(ctx, [&, cancel = cancel] {
    cancel();
    return base::Fail(mine);
  });
  ASSERT_FALSE(st);
  // The message equals the function's error exactly, which shows that flush, restore and
  // checkpoint added no failures of their own.
  EXPECT_EQ(st.error().Message(), mine.Message());
  EXPECT_TRUE(base::Is(st.error(), mine));
  EXPECT_EQ(writerSynchronous(), 2);
}

TEST_F(StoreTest, CloseIsOnceAndEveryLaterOperationIsClosed) {
  ASSERT_TRUE(store_->Close());
  // A second close must repeat the first result and not report the store as closed.
  ASSERT_TRUE(store_->Close());
  auto [guard, args] = when("1", {});
  struct Case {
    std::string_view name;
    base::Status st;
  };
  // The calls run while the table is being built, after the close. writeIf gets no statements, and
  // must still answer closed rather than succeed with nothing to do.
  const Case cases[] = {
      {"write", status(dbOf(*store_).write(kBg, {put("x")}))},
      {"writeTx", dbOf(*store_).writeTx(kBg, [](Tx&) { return base::Ok(); })},
      {"writeIf", status(dbOf(*store_).writeIf(kBg, guard, args, base::Error("no"), {}))},
      {"writeBare", dbOf(*store_).writeBare(kBg, "VACUUM")},
      {"query", status(dbOf(*store_).query(kBg, "SELECT 1"))},
      {"queryInt", status(dbOf(*store_).queryInt(kBg, "SELECT 1"))},
      {"DataVersion", status(store_->DataVersion(kBg))},
      {"BulkWrite", store_->BulkWrite(kBg, [] { return base::Ok(); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.st);
    EXPECT_TRUE(base::Is(c.st.error(), ErrClosed)) << c.st.error().Message();
  }
}

TEST_F(StoreTest, CloseInterruptsALongTransactionAfterItsGrace) {
  struct Case {
    std::string_view name;
    std::function<base::Status(Tx&)> work;
  };
  // The first case is one statement that can only be stopped by an interrupt. In the second no
  // statement runs long, so the transaction ends when one of them fails.
  const Case cases[] = {
      {"one endless statement",
       [](Tx& tx) -> base::Status {
         TRY_STATUS(tx.Query(kEndless));
         return base::Ok();
       }},
      {"short statements until one fails",
       [](Tx& tx) -> base::Status {
         for (;;) {
           // Each insert is deleted again at once, so the same key can be used in the next round
           // without a conflict.
           TRY_STATUS(tx.Exec(put("loop", "x")));
           TRY_STATUS(tx.Exec({"DELETE FROM settings WHERE key = 'loop'", {}}));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A closed handle can't be used again, so each case opens its own and the fixture's store
    // stays usable for the final count.
    auto s = mustOpen();
    std::atomic<bool> started = false;
    base::Status outcome;
    std::jthread caller([&] {
      outcome = dbOf(*s).writeTx(kBg, [&](Tx& tx) {
        started = true;
        return c.work(tx);
      });
    });
    while (!started) std::this_thread::sleep_for(1ms);
    // Called once the transaction is known to be running. A close before that would refuse the
    // work instead of interrupting it.
    EXPECT_TRUE(s->Close());
    caller.join();
    ASSERT_FALSE(outcome);
    // The caller sees the close as the reason, not SQLite's interrupt error.
    EXPECT_EQ(outcome.error().Message(), "store: closed");
    EXPECT_TRUE(base::Is(outcome.error(), ErrClosed));
  }
  // If the interrupt fell between an insert and its delete, the rollback must have removed the
  // row.
  EXPECT_EQ(count(*store_, "key = 'loop'"), 0);
}

TEST_F(StoreTest, CloseLetsAShortTransactionFinish) {
  std::atomic<bool> started = false;
  base::Status outcome;
  std::jthread caller([&] {
    outcome = dbOf(*store_).writeTx(kBg, [&](Tx& tx) -> base::Status {
      started = true;
      // 300 ms keeps the transaction busy when Close begins, yet lies well within the 2 s grace.
      std::this_thread::sleep_for(300ms);
      TRY_STATUS(tx.Exec(put("finished")));
      return base::Ok();
    });
  });
  while (!started) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(store_->Close());
  caller.join();
  // The statement ran after Close had begun, so an already running transaction may still start
  // statements and commit.
  EXPECT_TRUE(outcome) << outcome.error().Message();
  auto again = mustOpen();
  EXPECT_EQ(count(*again, "key = 'finished'"), 1);
}

TEST_F(StoreTest, DataVersionMovesWithEveryHandlesCommitsOnly) {
  // A second handle in this process has its own connections to the file, so its commits look like
  // those of another process.
  auto second = mustOpen();
  ASSERT_TRUE(second);
  struct Case {
    std::string_view name;
    std::function<base::Status()> change;
    bool want_moved;
  };
  // Commits through this handle, another handle and another process must all move the version. A
  // rollback must not, even though its insert ran.
  const Case cases[] = {
      {"own write", [&] { return status(dbOf(*store_).write(kBg, {put("own")})); },
       true},
      {"other handle's write",
       [&] { return status(dbOf(*second).write(kBg, {put("other")})); }, true},
      {"rolled back write",
       [&] {
         (void)dbOf(*second).writeTx(kBg, [](Tx& tx) -> base::Status {
           TRY_STATUS(tx.Exec(put("gone")));
           return base::Fail(base::Error("undo"));
         });
         return base::Ok();
       },
       false},
      {"sqlite3 shell commits",
       [&] {
         // The shell's exit is awaited, so its commit is complete before the version is read
         // again.
         Child shell({"sqlite3", dbPath(), "INSERT INTO settings VALUES ('shell', '1')"}, {.out = false});
         EXPECT_EQ(shell.Wait(), 0);
         return base::Ok();
       },
       true},
      {"sqlite3 shell rolls back",
       [&] {
         Child shell({"sqlite3", dbPath(),
                      "BEGIN; INSERT INTO settings VALUES ('shell-gone', '1'); ROLLBACK;"}, {.out = false});
         EXPECT_EQ(shell.Wait(), 0);
         return base::Ok();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = store_->DataVersion(kBg);
    ASSERT_TRUE(before) << before.error().Message();
    ASSERT_TRUE(c.change());
    auto after = store_->DataVersion(kBg);
    ASSERT_TRUE(after) << after.error().Message();
    // Compares for a difference only; the size or direction of the change carries no meaning.
    EXPECT_EQ(*after != *before, c.want_moved);
  }
  EXPECT_EQ(count(*store_, "key IN ('own', 'other', 'shell')"), 3);
  EXPECT_EQ(count(*store_, "key IN ('gone', 'shell-gone')"), 0);
}

// A poll that meets Close halfway answers "store: closed", whichever of the
// two gets to the watcher connection first.
TEST_F(StoreTest, DataVersionRacingCloseAnswersClosed) {
  // Close has closed the watcher after the poll looked at the closing signal.
  ASSERT_TRUE(StoreTestHook::watcher(*store_).Close());
  auto v = store_->DataVersion(kBg);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "store: closed");
  EXPECT_TRUE(base::Is(v.error(), ErrClosed));

  // The order of poll and close can't be forced through the public calls, so many rounds are run
  // to meet different interleavings.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    auto s = mustOpen();
    ASSERT_TRUE(s);
    std::atomic<bool> polling = false;
    std::optional<base::Error> failed;
    int64_t polls = 0;
    std::jthread poller([&] {
      for (;; ++polls) {
        auto v = s->DataVersion(kBg);
        // Set after the first call has returned, so Close starts with the poller already in its
        // loop.
        polling = true;
        if (!v) {
          failed = v.error();
          return;
        }
      }
    });
    while (!polling) std::this_thread::yield();
    EXPECT_TRUE(s->Close());
    poller.join();
    // Read after the join, so the poller's writes to failed and polls are finished and visible
    // here.
    ASSERT_TRUE(failed);
    ASSERT_TRUE(base::Is(*failed, ErrClosed)) << failed->Message() << " after " << polls;
  }
}

TEST_F(StoreTest, WriteWaitsBehindAnotherProcessesTransaction) {
  Child shell({"sqlite3", dbPath()}, {.in = true, .out = true});
  ASSERT_TRUE(shell.Started());
  // The shell prints "locked" after its insert, so reading that line proves that it holds the
  // write lock before the store tries to write.
  shell.Write("BEGIN IMMEDIATE;\nINSERT INTO settings VALUES ('shell', '1');\n.print locked\n");
  std::string line;
  ASSERT_TRUE(shell.ReadLine(line));
  ASSERT_EQ(line, "locked");

  std::atomic<bool> landed = false;
  base::Result<std::vector<Result>> written;
  std::jthread writer([&] {
    written = dbOf(*store_).write(kBg, {put("store")});
    landed = true;
  });
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(landed);  // the shell holds the write lock
  shell.Write("COMMIT;\n");
  // End of input lets the shell exit, which the Wait below depends on.
  shell.CloseInput();
  writer.join();
  ASSERT_TRUE(written) << written.error().Message();
  EXPECT_EQ(shell.Wait(), 0);
  EXPECT_EQ(count(*store_, "key IN ('shell', 'store')"), 2);
}

TEST_F(StoreTest, TwoProcessesWritingAtOnceLandEveryRow) {
  constexpr int kRows = 150;
  // Both peers receive this path, and the file is created once both have started, so that their
  // writes overlap with the loop below.
  const std::string go = dir_ / "go";
  Child a({STORE_PEER_PATH, "write", dbPath(), blobDir(), go, "A", std::to_string(kRows)}, {.out = false});
  Child b({STORE_PEER_PATH, "write", dbPath(), blobDir(), go, "B", std::to_string(kRows)}, {.out = false});
  ASSERT_TRUE(a.Started() && b.Started());
  std::ofstream(go) << "go";
  for (int i = 1; i <= kRows; ++i) {
    auto r = dbOf(*store_).write(kBg, {put("T-" + std::to_string(i))});
    ASSERT_TRUE(r) << r.error().Message();
  }
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  for (std::string_view tag : {"A", "B", "T"}) {
    SCOPED_TRACE(tag);
    // The tag and dash keep the three writers' keys apart, so a count below 150 names the writer
    // whose rows were lost.
    EXPECT_EQ(count(*store_, "key LIKE '" + std::string(tag) + "-%'"), kRows);
  }
}

TEST_F(StoreTest, AKilledWriterLeavesAStoreThatOpensWithEveryCommit) {
  store_.reset();  // the peer is the file's only user when it dies
  // The peer reports its progress as one number per line, taken here as the count of rows
  // committed so far.
  Child peer({STORE_PEER_PATH, "writeloop", dbPath(), blobDir()}, {.out = true});
  ASSERT_TRUE(peer.Started());
  int committed = 0;
  std::string line;
  while (committed < 40 && peer.ReadLine(line)) committed = std::stoi(line);
  // Also guards against a peer that stopped early, when the loop would end with fewer than 40 and
  // the later count would prove little.
  ASSERT_EQ(committed, 40);
  ::kill(peer.Pid(), SIGKILL);
  int status = peer.Wait();
  EXPECT_TRUE(WIFSIGNALED(status));

  // No clean close took place, so this open has to recover the commits from the write-ahead log
  // the peer left.
  auto s = mustOpen();
  ASSERT_TRUE(s);
  auto check = dbOf(*s).query(kBg, "PRAGMA integrity_check");
  ASSERT_TRUE(check) << check.error().Message();
  EXPECT_EQ(check->Values.at(0).at(0), Value(std::string("ok")));
  // Builds the numbers 1 to 40 and joins them with the keys loop-1 to loop-40, so a single lost
  // commit lowers the count. Rows the peer added between its 40th line and the kill are not
  // counted.
  auto present = dbOf(*s).queryInt(kBg,
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < ?) SELECT count(*) FROM n JOIN settings "
                             "ON key = 'loop-' || i",
                             {committed});
  ASSERT_TRUE(present) << present.error().Message();
  EXPECT_EQ(*present, committed);
}

}  // namespace
}  // namespace tandrel::store
