// A file other than project.db opened through the engine: its own schema
// versions applied once, writes through the writer thread, reads on the
// readers, the data version, and the refusals of a closed or copied file.
#include "base/testing/background.h"
#include "store/engine/db.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"

namespace tandrel::store {
namespace {

using base::testing::kBg;

// The schema of a small symbol table, in two versions.
const std::vector<Migration> kSymbols = {
    {1, "symbols", {"CREATE TABLE symbols(name TEXT PRIMARY KEY, file TEXT NOT NULL)"}},
    {2, "symbol lines", {"ALTER TABLE symbols ADD COLUMN line INTEGER NOT NULL DEFAULT 0"}},
};

TEST(Db, AFileWithItsOwnSchemaIsWrittenAndReadThroughTheEngine) {
  base::testing::TempDir dir;
  const std::string path = dir / "symbols.db";
  auto opened = Db::Open(kBg, path, kSymbols);
  ASSERT_TRUE(opened) << opened.error().Message();
  Db& db = **opened;
  auto before = db.DataVersion(kBg);
  ASSERT_TRUE(before);

  // Writers on several threads, each write one transaction on the writer thread.
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&db, t] {
      for (int i = 0; i < 25; ++i) {
        auto r = db.write(kBg, {{"INSERT INTO symbols(name, file, line) VALUES (?, ?, ?)",
                                 {"f" + std::to_string(t) + "_" + std::to_string(i), "a.kt", i}}});
        EXPECT_TRUE(r) << r.error().Message();
      }
    });
  }
  writers.clear();

  // Readers from several threads see every row.
  std::vector<std::jthread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&db] {
      auto n = db.queryInt(kBg, "SELECT count(*) FROM symbols WHERE line >= 0");
      ASSERT_TRUE(n) << n.error().Message();
      EXPECT_EQ(*n, 100);
    });
  }
  readers.clear();
  EXPECT_TRUE(db.writeTx(kBg, [](Tx& tx) -> base::Status {
    TRY(tx.Exec({"UPDATE symbols SET line = line + 1 WHERE file = ?", {"a.kt"}}));
    return base::Ok();
  }));
  auto summed = db.queryInt(kBg, "SELECT sum(line) FROM symbols");
  ASSERT_TRUE(summed);
  EXPECT_EQ(*summed, 4 * (24 * 25 / 2) + 100);
  auto after = db.DataVersion(kBg);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  ASSERT_TRUE(db.Close());

  // Opened again, no version runs twice; the file records both.
  auto again = Db::Open(kBg, path, kSymbols);
  ASSERT_TRUE(again) << again.error().Message();
  auto versions = (*again)->queryInt(kBg, "SELECT count(*) FROM schema_migrations");
  ASSERT_TRUE(versions);
  EXPECT_EQ(*versions, 2);
  EXPECT_TRUE((*again)->Close());
}

TEST(Db, RefusesWritesOnceClosedAndOwnWritesOfACopy) {
  base::testing::TempDir dir;
  auto opened = Db::Open(kBg, dir / "symbols.db", kSymbols, DbOptions{.readers = 1, .copy = true});
  ASSERT_TRUE(opened) << opened.error().Message();
  Db& db = **opened;
  db.refuseOwnWrites(true);
  auto refused = db.write(kBg, {{"INSERT INTO symbols(name, file) VALUES ('a', 'b')", {}}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), ErrHostedCopy));
  db.refuseOwnWrites(false);
  EXPECT_TRUE(db.write(kBg, {{"INSERT INTO symbols(name, file) VALUES ('a', 'b')", {}}}));

  ASSERT_TRUE(db.Close());
  auto closed = db.write(kBg, {{"INSERT INTO symbols(name, file) VALUES ('c', 'd')", {}}});
  ASSERT_FALSE(closed);
  EXPECT_TRUE(base::Is(closed.error(), ErrClosed));
  auto read = db.query(kBg, "SELECT count(*) FROM symbols");
  ASSERT_FALSE(read);
  EXPECT_TRUE(base::Is(read.error(), ErrClosed));

  // A file of a newer version than the schema knows is refused.
  auto newer = Db::Open(kBg, dir / "symbols.db", {kSymbols[0]});
  ASSERT_FALSE(newer);
}

// Rows handed one at a time read as the built values of the same query do,
// for every kind of value; a failure of the row function stops the read.
TEST(Db, StreamedRowsReadAsBuiltRowsDo) {
  base::testing::TempDir dir;
  auto opened = Db::Open(kBg, dir / "symbols.db", kSymbols);
  ASSERT_TRUE(opened) << opened.error().Message();
  Db& db = **opened;
  const std::string sql =
      "SELECT 7, 2.9, 'a\x01b', x'00ff41', NULL, -1e30, 1e30, '12' UNION ALL "
      "SELECT -3, -2.5, '', x'', 0.0, 9, '3.5', 4.0 ORDER BY 1";
  auto built = db.query(kBg, sql);
  ASSERT_TRUE(built) << built.error().Message();
  ASSERT_EQ(built->Values.size(), 2u);
  size_t n = 0;
  ASSERT_TRUE(db.each(kBg, sql, {}, [&](const RowView& r) -> base::Status {
    const auto& values = built->Values.at(n++);
    EXPECT_EQ(r.Count(), static_cast<int>(values.size()));
    for (int i = 0; i < r.Count(); ++i) {
      EXPECT_EQ(r.Text(i), str(values[i])) << "row " << n << " column " << i;
      EXPECT_EQ(r.Int(i), num(values[i])) << "row " << n << " column " << i;
      EXPECT_EQ(r.Real(i), real(values[i])) << "row " << n << " column " << i;
      EXPECT_EQ(r.Get(i), values[i]) << "row " << n << " column " << i;
    }
    return base::Ok();
  }));
  EXPECT_EQ(n, 2u);

  const base::Error stop = base::Sentinel("enough");
  n = 0;
  auto stopped = db.each(kBg, sql, {}, [&](const RowView&) -> base::Status {
    ++n;
    return base::Fail(stop);
  });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(base::Is(stopped.error(), stop));
  EXPECT_EQ(n, 1u);

  // The reader goes back: reads still run, until the file is closed.
  EXPECT_TRUE(db.queryInt(kBg, "SELECT 1"));
  ASSERT_TRUE(db.Close());
  auto closed = db.each(kBg, sql, {}, [](const RowView&) { return base::Ok(); });
  ASSERT_FALSE(closed);
  EXPECT_TRUE(base::Is(closed.error(), ErrClosed));
}

}  // namespace
}  // namespace tandrel::store
