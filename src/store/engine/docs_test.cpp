// Document rows against a real store file: ids, chunked writes, the
// not-found rule, and documents read back from rows.
#include "store/engine/docs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "base/testing/temp_dir.h"

namespace tandrel::store {

// A record shape for the tests, with the JSON conventions of every stored document.
struct Note {
  std::string Key;
  std::string Text;
  double Weight = 0;
};
// The lower-case names are what the SQL in these tests looks up: '$.key' finds Key. A document
// that leaves out text or weight still reads.
TANDREL_JSON_DEFINE(Note, (Key, "key"), (Text, "text", kOmitEmpty), (Weight, "weight", kOmitEmpty))

namespace {

// Documents in a file of their own, opened through the engine.
const std::vector<Migration> kNotesSchema = {
    {1, "settings", {"CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)"}},
};

// The test database holds one settings table. The folder is declared before the handle, so on
// destruction the handle goes first.
class DocsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = Db::Open(ctx_, dir_ / "notes.db", kNotesSchema);
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::move(*opened);
  }
  void TearDown() override {
    // googletest runs this even after an ASSERT in SetUp has failed, and then there is no database
    // to close.
    if (db_) {
      EXPECT_TRUE(db_->Close());
    }
  }

  base::Context ctx_ = base::Background();
  base::testing::TempDir dir_;
  std::unique_ptr<Db> db_;
};

// Covers the general maker and the named ones with the same two checks. A board item id, for
// example, is "bi_" and 20 lower-case hex digits, 23 characters in total.
TEST(NewID, PrefixAnd20HexDigits) {
  struct Case {
    std::string_view name;
    std::string id;
    std::string_view prefix;
  };
  const Case cases[] = {
      {"newID", newID("c_"), "c_"},
      {"agent run", NewAgentRunID(), "run_"},
      {"board", NewBoardID(), "b_"},
      {"board item", NewBoardItemID(), "bi_"},
      {"column", NewColumnID(), "col_"},
      {"epic", NewEpicID(), "ep_"},
      {"epic screen", NewEpicScreenID(), "es_"},
      {"signal", NewSignalID(), "sg_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This check is fatal because cutting off the prefix below means nothing for an id that does
    // not start with it.
    ASSERT_TRUE(c.id.starts_with(c.prefix)) << c.id;
    const std::string digits = c.id.substr(c.prefix.size());
    EXPECT_EQ(digits.size(), 20u) << c.id;
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << c.id;
  }
  // A set drops repeats, so 1000 ids leave a size of 1000 only when no two were equal.
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(newID("c_"));
  EXPECT_EQ(seen.size(), 1000u);
}

// Rows are cut in order, with the remainder in the last statement. No rows must give an empty
// list, not one statement with an empty array.
TEST(RowsStatements, ChunksOf5000AfterTheLeadingArguments) {
  struct Case {
    std::string_view name;
    size_t rows;
    std::vector<size_t> chunks;
  };
  const Case cases[] = {
      {"no rows", 0, {}},
      {"one row", 1, {1}},
      {"exactly one chunk", 5000, {5000}},
      {"one past a chunk", 5001, {5000, 1}},
      {"12,000 rows", 12000, {5000, 5000, 2000}},
  };
  // The text is compared and not run, so no table t is needed.
  const std::string sql = "INSERT INTO t(a, b) SELECT ?, value->>'$.key' FROM json_each(?)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Note> rows(c.rows);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].Key = "k" + std::to_string(i);
    auto stmts = rowsStatements(sql, rows, {Arg("lead"), Arg(7)});
    ASSERT_TRUE(stmts) << stmts.error().Message();
    ASSERT_EQ(stmts->size(), c.chunks.size());
    // Counts the rows seen so far. With 5001 rows the first chunk must start at k0 and the second
    // at k5000, and the count must end at 5001, so a row lost or repeated at a border shows up.
    size_t next = 0;
    for (size_t k = 0; k < stmts->size(); ++k) {
      const Statement& st = (*stmts)[k];
      EXPECT_EQ(st.SQL, sql);
      ASSERT_EQ(st.Args.size(), 3u);
      EXPECT_EQ(std::get<std::string>(st.Args[0].value()), "lead");
      // The int 7 comes back as int64_t; std::get throws if the argument held another type.
      EXPECT_EQ(std::get<int64_t>(st.Args[1].value()), 7);
      std::vector<Note> chunk;
      ASSERT_TRUE(base::FromJson(std::get<std::string>(st.Args[2].value()), chunk));
      ASSERT_EQ(chunk.size(), c.chunks[k]);
      EXPECT_EQ(chunk.front().Key, "k" + std::to_string(next));
      next += chunk.size();
    }
    EXPECT_EQ(next, c.rows);
  }
}

TEST(RowsStatements, AnUnencodableRowGivesNoStatements) {
  std::vector<Note> rows(6000);
  // JSON has no NaN. Row 5500 falls in the second chunk, after 5000 rows that encode well, so an
  // error there must discard the finished first statement too.
  rows[5500].Weight = std::numeric_limits<double>::quiet_NaN();
  auto stmts = rowsStatements("SELECT 1 FROM json_each(?)", rows);
  EXPECT_FALSE(stmts);
}

TEST(UnmarshalList, CommaJoinedDocuments) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> keys;  // of the list afterwards
  };
  const Case cases[] = {
      {"two objects", R"({"key":"a","text":"x"},{"key":"b"})", {"a", "b"}},
      {"empty text keeps the list", "", {"kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a filled list tells the outcomes apart: documents replace what was there,
    // while empty text succeeds and changes nothing.
    std::vector<Note> list = {Note{"kept", "", 0}};
    ASSERT_TRUE(unmarshalList(c.text, list));
    std::vector<std::string> keys;
    for (const Note& n : list) keys.push_back(n.Key);
    EXPECT_EQ(keys, c.keys);
  }
  std::vector<Note> list;
  // A document cut off in the middle is an error, unlike empty text.
  EXPECT_FALSE(unmarshalList("{\"key\":", list));

  // The reader of a single document keeps the same rule for empty text.
  Note kept{"kept", "", 0};
  ASSERT_TRUE(jsonUnmarshalString("", kept));
  EXPECT_EQ(kept.Key, "kept");
}

// {1, 0} followed by {0, 0} counts as missing although the first statement changed a row; the
// reverse order passes. An empty result list has no last entry and counts as missing too.
TEST(ErrIfMissing, TheLastStatementMustChangeARow) {
  const base::Error boom("boom");
  struct Case {
    std::string_view name;
    base::Result<std::vector<Result>> written;
    std::optional<std::string> want;  // the error's text, none for success
  };
  const Case cases[] = {
      {"the write's own error", base::Fail(boom), "boom"},
      {"no results", std::vector<Result>{}, "store: not found: run r1"},
      {"last changed nothing", std::vector<Result>{{1, 0}, {0, 0}}, "store: not found: run r1"},
      {"last changed a row", std::vector<Result>{{0, 0}, {1, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = errIfMissing(c.written, "run", "r1");
    if (!c.want) {
      EXPECT_TRUE(st);
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), *c.want);
    // A failed write must not pass for a missing row, so ErrNotFound may match only where the
    // write itself gave results.
    EXPECT_EQ(base::Is(st.error(), ErrNotFound), c.written.has_value());
    if (!c.written) {
      EXPECT_TRUE(base::Is(st.error(), boom));
    }
  }
}

// The rows come from literal SELECTs, so the table stays empty. No row at all is the not-found
// case; a row holding NULL, empty text or broken JSON is a bad row instead, and a bad second row
// spoils a good first one.
TEST_F(DocsTest, QueryDocReadsTheFirstColumnAsADocument) {
  struct Case {
    std::string_view name;
    std::string sql;
    std::optional<std::string> key;  // of the document read
    std::string error_prefix;        // when it fails
    bool not_found = false;
  };
  const Case cases[] = {
      {"a stored document", R"(SELECT '{"key":"a","extra":1}')", "a", "", false},
      {"keys match without regard to case", R"(SELECT '{"KEY":"b"}')", "b", "", false},
      {"bytes read as text", R"(SELECT CAST('{"key":"c"}' AS BLOB))", "c", "", false},
      {"no row", "SELECT 'x' WHERE 0", std::nullopt, "store: not found", true},
      {"NULL first value", "SELECT NULL", std::nullopt, "store: bad row: ", false},
      {"empty first value", "SELECT ''", std::nullopt, "store: bad row: ", false},
      {"not JSON", "SELECT 'nope'", std::nullopt, "store: bad row: ", false},
      {"a bad later row", R"(SELECT '{"key":"a"}' UNION ALL SELECT '[')", std::nullopt,
       "store: bad row: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = queryDoc<Note>(ctx_, *db_, c.sql);
    if (c.key) {
      ASSERT_TRUE(doc) << doc.error().Message();
      EXPECT_EQ(doc->Key, *c.key);
      continue;
    }
    ASSERT_FALSE(doc);
    EXPECT_TRUE(doc.error().Message().starts_with(c.error_prefix)) << doc.error().Message();
    EXPECT_EQ(base::Is(doc.error(), ErrNotFound), c.not_found);
  }
}

// Takes documents both ways: rowsStatements encodes them, json_each splits the array inside
// SQLite, and queryDocs decodes what was stored.
TEST_F(DocsTest, AngleBracketsAreStoredEscapedAndReadBack) {
  const std::vector<Note> notes = {{"a", "<b>bold</b> & more", 0}, {"b", "plain", 0.5}};
  auto chunked = rowsStatements(
      "INSERT INTO settings(key, value) SELECT value->>'$.key', value FROM json_each(?)", notes);
  ASSERT_TRUE(chunked) << chunked.error().Message();
  ASSERT_TRUE(db_->write(ctx_, *chunked));

  auto raw = db_->query(ctx_, "SELECT value FROM settings WHERE key = 'a'");
  ASSERT_TRUE(raw) << raw.error().Message();
  ASSERT_EQ(raw->Values.size(), 1u);
  const std::string text = str(raw->Values[0][0]);
  // The raw string keeps its backslashes, so this looks for the escape sequences as stored text,
  // not for the signs they stand for.
  EXPECT_NE(text.find(R"(\u003cb\u003ebold\u003c/b\u003e \u0026 more)"), std::string::npos) << text;
  EXPECT_EQ(text.find('<'), std::string::npos) << text;

  auto docs = queryDocs<Note>(ctx_, *db_, "SELECT value FROM settings ORDER BY key");
  ASSERT_TRUE(docs) << docs.error().Message();
  ASSERT_EQ(docs->size(), 2u);
  EXPECT_EQ((*docs)[0].Text, "<b>bold</b> & more");
  // 0.5 has an exact binary form, so the doubles can be compared for equality.
  EXPECT_EQ((*docs)[1].Weight, 0.5);
}

}  // namespace
}  // namespace tandrel::store
