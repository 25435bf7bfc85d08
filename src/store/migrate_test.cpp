// The migration runner on real files: what runs from each starting version,
// files it must refuse, primary-key failures, and two processes racing to
// create one new file.
#include "base/testing/background.h"
#include "store/engine/migrate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "store/schema/schema.h"
#include "store/store.h"
#include "store/testing/test_support.h"
#include "store/internal/raw.h"

namespace tandrel::store {
namespace {

using namespace std::chrono_literals;
using base::testing::Child;
using storetest::TempDir;

using base::testing::kBg;

// Opens the file through Conn alone, so no migration runs on it, unlike Store::OpenAt, and a test
// can bring it to a chosen version by hand. A failed open is recorded as a test failure and gives
// a null pointer.
std::unique_ptr<Conn> rawConn(const std::string& path) {
  auto c = Conn::Open(path, false, 30s);
  EXPECT_TRUE(c) << c.error().Message();
  return c ? std::move(*c) : nullptr;
}

std::map<int64_t, std::string> appliedAt(Conn& c) {
  std::map<int64_t, std::string> out;
  auto rows = c.Query(kBg, "SELECT version, applied_at FROM schema_migrations");
  EXPECT_TRUE(rows) << rows.error().Message();
  for (const auto& r : rows->Values) out[num(r[0])] = str(r[1]);
  return out;
}

// Reads the first column of the first row. A failed query gives -1, which none of the counts and
// versions compared here can be; a query without rows throws from at(0).
int64_t queryNum(Conn& c, std::string_view sql) {
  auto rows = c.Query(kBg, sql);
  EXPECT_TRUE(rows) << rows.error().Message();
  return rows ? num(rows->Values.at(0).at(0)) : -1;
}

// Binary mode keeps line-ending translation out, so two results compare the file's exact bytes.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Migrate, RunsOnlyTheMigrationsAFileLacks) {
  const auto& all = Migrations();
  // The starting versions below and the literal 21s in this file depend on this length, so a new
  // migration moves them together.
  ASSERT_EQ(all.size(), 21u);
  struct Case {
    int64_t from;
    bool want_written;
    // From 19, rows 20 and 21 are added and must carry a single timestamp. From 20 there is one
    // new row, so the check would prove nothing.
    bool want_one_batch;  // the new rows share one timestamp
  };
  const Case cases[] = {
      {19, true, true},
      {20, true, false},
      {21, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    TempDir dir;
    auto db = rawConn(dir / "p.db");
    ASSERT_TRUE(db->Exec(kBg, "PRAGMA journal_mode=WAL"));
    ASSERT_TRUE(migrate(kBg, *db, std::vector<Migration>(all.begin(), all.begin() + c.from)));
    const auto before = appliedAt(*db);
    ASSERT_EQ(before.size(), static_cast<size_t>(c.from));
    // SQLite changes data_version on a connection when another connection commits, not for its own
    // commits. So the number is read twice on db while the second migrate runs on other; run on
    // db, a write would go unnoticed.
    const int64_t version_before = queryNum(*db, "PRAGMA data_version");

    auto other = rawConn(dir / "p.db");
    ASSERT_TRUE(migrate(kBg, *other, all));

    EXPECT_EQ(queryNum(*db, "PRAGMA data_version") != version_before, c.want_written);
    EXPECT_EQ(queryNum(*db, "PRAGMA user_version"), 21);
    const auto after = appliedAt(*db);
    ASSERT_EQ(after.size(), 21u);
    std::set<std::string> added;
    for (const auto& [v, at] : after) {
      if (v <= c.from) {
        EXPECT_EQ(at, before.at(v)) << "version " << v;
      } else {
        added.insert(at);
      }
    }
    if (c.want_one_batch) {
      EXPECT_EQ(added.size(), 1u);
    }
  }
}

TEST(Migrate, RefusesAFileOfANewerSchemaAndLeavesItUnchanged) {
  TempDir dir;
  const std::string path = dir / "p.db";
  {
    auto s = Store::OpenAt(kBg, path, dir / "blobs");
    ASSERT_TRUE(s) << s.error().Message();
    // This goes in after OpenAt has migrated the file, one past the 21 known here. The insert
    // leaves user_version alone, so the refusal has to come from the table's rows.
    ASSERT_TRUE(dbOf(**s).write(kBg, {{"INSERT INTO schema_migrations VALUES (22, 'future', 'then')",
                                   {}}}));
  }
  const std::string bytes = fileBytes(path);
  auto s = Store::OpenAt(kBg, path, dir / "blobs");
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::Is(s.error(), ErrNewerSchema));
  EXPECT_EQ(s.error().Message(),
            "store: database was written by a newer version of Tandrel: file is at schema 22, "
            "this build knows 21");
  EXPECT_EQ(fileBytes(path), bytes);
}

TEST(Migrate, TablesWithoutTheMigrationsTableFailAtTheFirstMigration) {
  TempDir dir;
  const std::string path = dir / "p.db";
  {
    auto db = rawConn(path);
    // Runs just the first statement of migration 1 and makes no schema_migrations, so the file
    // counts as version 0 yet already holds a table that migration 1 creates.
    ASSERT_TRUE(db->Exec(kBg, schemaV1().at(0)));
  }
  auto s = Store::OpenAt(kBg, path, dir / "blobs");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "store: migration 1 (first schema): sqlite: statement 2: sqlite: table settings "
            "already exists (code 1)");
  auto db = rawConn(path);
  auto v = readSchemaVersion(kBg, *db);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_FALSE(v->missing);  // the one-by-one path made the table before it failed
  EXPECT_EQ(v->version, 0);
}

TEST(Migrate, APrimaryKeyFailureIsAppliedElsewhereOnlyFromTheVersionsOwnRow) {
  struct Case {
    std::string_view name;
    std::vector<Migration> list;
    std::string_view want_err;  // empty: success
    int64_t want_version;
  };
  // The runner puts one statement ahead of a migration's own, so the third in the list fails as
  // statement 4 and the second as statement 3. In the last case migration 2 records version 3
  // itself, standing in for another process; migration 3 then collides on its own version row,
  // which counts as already applied and not as a failure.
  const Case cases[] = {
      {"a migration's own statement violates a primary key",
       {{1, "t",
         {"CREATE TABLE t (id INTEGER PRIMARY KEY)", "INSERT INTO t VALUES (1)",
          "INSERT INTO t VALUES (1)"}}},
       "store: migration 1 (t): sqlite: statement 4: sqlite: UNIQUE constraint failed: t.id "
       "(code 1555)",
       0},
      {"a later one fails and the earlier stays applied",
       {{1, "t", {"CREATE TABLE t (id INTEGER PRIMARY KEY)"}},
        {2, "twice", {"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)"}}},
       "store: migration 2 (twice): sqlite: statement 3: sqlite: UNIQUE constraint failed: t.id "
       "(code 1555)",
       1},
      {"another process recorded the version meanwhile",
       {{1, "t", {"CREATE TABLE t (id INTEGER PRIMARY KEY)"}},
        {2, "records 3", {"INSERT INTO schema_migrations VALUES (3, 'elsewhere', 'then')"}},
        {3, "u", {"CREATE TABLE u (id INTEGER PRIMARY KEY)"}}},
       "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto db = rawConn(dir / "p.db");
    auto st = migrate(kBg, *db, c.list);
    if (c.want_err.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.want_err);
    }
    auto v = readSchemaVersion(kBg, *db);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, c.want_version);
  }
}

TEST(Migrate, TwoProcessesOpeningOneNewFileBothSucceed) {
  TempDir dir;
  const std::string path = dir / "p.db";
  const std::string go = dir / "go";
  std::vector<std::unique_ptr<Child>> peers;
  for (int i = 0; i < 2; ++i) {
    peers.push_back(std::make_unique<Child>(
        std::vector<std::string>{STORE_PEER_PATH, "open", path, dir / "blobs", go}, base::testing::ChildPipes{.out = false}));
    ASSERT_TRUE(peers.back()->Started());
  }
  // The file both peers were given is written after both have started, so that their opens
  // overlap.
  std::ofstream(go) << "go";
  for (auto& p : peers) EXPECT_EQ(p->Wait(), 0);

  auto db = rawConn(path);
  EXPECT_EQ(queryNum(*db, "SELECT count(*) FROM schema_migrations"), 21);
  // With 21 rows, 21 distinct versions and a highest of 21, neither peer recorded a version twice
  // or left a gap.
  EXPECT_EQ(queryNum(*db, "SELECT count(DISTINCT version) FROM schema_migrations"), 21);
  EXPECT_EQ(queryNum(*db, "SELECT max(version) FROM schema_migrations"), 21);
  EXPECT_EQ(queryNum(*db, "PRAGMA user_version"), 21);
}

}  // namespace
}  // namespace tandrel::store
