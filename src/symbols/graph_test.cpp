// The symbol graph file against real files, checked with the sqlite3 shell
// where the bytes on disk are the point.
#include "symbols/graph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::symbols {
namespace {

using base::testing::Output;
using base::testing::ShellQuote;
using base::testing::TempDir;

// The sqlite3 shell's answer, trailing newline dropped.
std::string shell(const std::string& db, const std::string& sql) {
  // The shell's error output is joined to its answer, so a failed statement shows its message in
  // the comparison that fails.
  auto out = Output("sqlite3 " + ShellQuote(db) + " " + ShellQuote(sql) + " 2>&1");
  if (!out) return "<sqlite3 failed>";
  while (!out->empty() && out->back() == '\n') out->pop_back();
  return *out;
}

// Reads in binary so that comparisons cover the exact bytes; a file that can't be opened reads as
// empty.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// For paths where nothing should need rebuilding: a rebuild counts as a failure here too. It
// returns null when the open failed, so callers check the pointer before using it.
std::unique_ptr<Graph> mustOpen(const std::string& path) {
  auto opened = Open(base::Background(), path);
  EXPECT_TRUE(opened) << opened.error().Message();
  if (!opened) return nullptr;
  EXPECT_EQ(opened->rebuilt, "");
  return std::move(opened->graph);
}

// Makes a parsed file whose symbols form one chain and whose reference i stands in symbol i. With
// 3 symbols and 2 references, the parents are none, s0 and s1, and the references stand in s0 and
// s1. Tests change single fields afterwards to get their odd cases.
IndexedFile fileWith(std::string path, int symbols, int refs) {
  IndexedFile f;
  f.Outline.Path = std::move(path);
  f.Outline.Language = "typescript";
  f.Outline.Blob = "b";
  f.Outline.Quality.State = "ok";
  f.Outline.Quality.Score = 1;
  f.Parser = "p";
  // The symbol list is optional, and a parsed file has one even when it is empty; the timed-out
  // file in a later test has none.
  f.Outline.Symbols.emplace();
  for (int i = 0; i < symbols; ++i) {
    Symbol s;
    s.Name = "s" + std::to_string(i);
    s.Qualified = s.Name;
    // The first symbol gets -1, which stands for no parent.
    s.ParentIndex = i - 1;  // each inside the one before
    f.Outline.Symbols->push_back(s);
  }
  for (int i = 0; i < refs; ++i) {
    RawRef r;
    r.Kind = "call";
    r.Name = "r" + std::to_string(i);
    r.FromIndex = i;
    f.Refs.push_back(r);
  }
  return f;
}

// Gives each test a folder and a context of its own, with the data directory pointed into that
// folder so that paths under data/projects can count as a project's own graph paths.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Many checks read the file through the shell, so without it the tests are skipped rather than
    // failed.
    if (!base::testing::HaveProgram("sqlite3")) GTEST_SKIP() << "no sqlite3 shell";
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  }
  // The environment belongs to the whole process, so the variable is taken away again before
  // another test runs.
  void TearDown() override { ::unsetenv("TANDREL_DATA_DIR"); }
  TempDir dir;
  base::Context ctx = base::Background();
};

// Opens a path whose folders do not exist yet, then checks the closed file from outside.
TEST_F(GraphTest, FreshFileHasTheSchema) {
  const std::string db = dir / "a/b/symbols.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->Close());
  // kApplicationID in decimal: 0x515A5347 is 1364874055.
  EXPECT_EQ(shell(db, "PRAGMA application_id"), "1364874055");
  EXPECT_EQ(shell(db, "PRAGMA user_version"), "4");
  EXPECT_EQ(shell(db, "PRAGMA quick_check"), "ok");
  // Write-ahead logging is recorded in the file itself, so another connection sees it after the
  // close.
  EXPECT_EQ(shell(db, "PRAGMA journal_mode"), "wal");
  // sqlite_sequence is left out because SQLite makes that table itself to keep AUTOINCREMENT
  // counters.
  EXPECT_EQ(shell(db, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                      "type = 'table' AND name != 'sqlite_sequence' ORDER BY name)"),
            "file meta ref ref_edge symbol unresolved_ref");
  // Indexes SQLite makes for keys have no SQL text, so this condition leaves just the ones created
  // by name.
  EXPECT_EQ(shell(db, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                      "type = 'index' AND sql IS NOT NULL ORDER BY name)"),
            "edge_from edge_to ref_path symbol_name symbol_path symbol_qualified "
            "unresolved_reason");
  EXPECT_EQ(shell(db, "SELECT count(*) FROM meta"), "0");
}

TEST_F(GraphTest, OpenJudgesWhatLiesAtThePath) {
  // Lies under the data directory set in SetUp, where a damaged file is started again instead of
  // refused.
  const std::string owned = dir / "data/projects/p1/symbols.db";
  struct Case {
    std::string name;
    std::string path;
    std::function<void(const std::string&)> make;
    std::string refused;  // NotGraphError's Why; empty: opened
    std::string rebuilt;  // a prefix of the rebuild reason
  };
  auto text = [](const std::string& p) {
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p) << "just some text, not a database at all\n";
  };
  // The statement is captured by value because the returned function runs after this call has
  // ended.
  auto sqlite = [](std::string sql) {
    return [sql](const std::string& p) { ASSERT_NE(shell(p, sql), "<sqlite3 failed>"); };
  };
  // The graph's six table names with a dummy column are enough for the file to be taken as a
  // graph, so the old version number leads to a rebuild and not a refusal.
  const std::string six =
      "CREATE TABLE meta(k); CREATE TABLE file(k); CREATE TABLE symbol(k); CREATE TABLE ref(k);"
      "CREATE TABLE ref_edge(k); CREATE TABLE unresolved_ref(k);";
  // The same text is refused at an ordinary path but replaced at a project's own one, while a
  // folder is refused at both. The foreign database has three of the six tables, and the refusal
  // names the first one it lacks.
  const Case cases[] = {
      {"zero bytes", dir / "zero.db", [](const std::string& p) { std::ofstream{p}; }, "", ""},
      {"text", dir / "text.db", text, "it is not a SQLite file", ""},
      {"folder", dir / "folder.db",
       [](const std::string& p) { std::filesystem::create_directories(p); }, "it is a folder", ""},
      {"owned folder", owned,
       [](const std::string& p) { std::filesystem::create_directories(p); }, "it is a folder", ""},
      {"foreign", dir / "foreign.db",
       sqlite("CREATE TABLE meta(k); CREATE TABLE file(k); CREATE TABLE symbol(k);"),
       "it is a SQLite database with no ref table", ""},
      {"short header", dir / "short.db",
       [](const std::string& p) {
         // The length is given because the text holds a NUL, where a plain literal would end. The
         // 16 bytes of SQLite's signature are right, but 4 more bytes fall far short of its
         // 100-byte header.
         std::ofstream(p, std::ios::binary) << std::string("SQLite format 3\0abcd", 20);
       },
       "it can't be read: ", ""},
      {"old version", dir / "old.db", sqlite(six + "PRAGMA user_version = 3;"), "",
       "schema 3, this build uses 4"},
      {"text at an owned path", dir / "data/projects/p2/symbols.db", text, "",
       "the file can't be read: sqlite: file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(c.path);
    const bool is_file = std::filesystem::is_regular_file(c.path);
    // Kept to show that a refusal leaves the file byte for byte as it was; a folder has no bytes
    // to compare.
    const std::string before = is_file ? readAll(c.path) : "";
    auto opened = Open(ctx, c.path);
    if (!c.refused.empty()) {
      ASSERT_FALSE(opened);
      const NotGraphError* e = base::As<NotGraphError>(opened.error());
      ASSERT_NE(e, nullptr) << opened.error().Message();
      // Only the beginning is compared, since a reason such as "it can't be read: " goes on with
      // more detail.
      EXPECT_EQ(e->Why.substr(0, c.refused.size()), c.refused);
      EXPECT_EQ(e->Path, c.path);
      if (is_file) {
        EXPECT_EQ(readAll(c.path), before);
      }
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().Message();
    EXPECT_EQ(opened->rebuilt.substr(0, c.rebuilt.size()), c.rebuilt) << opened->rebuilt;
    // An empty prefix matches any text, so a case that expects no rebuild needs this exact check
    // as well.
    if (c.rebuilt.empty()) {
      EXPECT_EQ(opened->rebuilt, "");
    }
    ASSERT_TRUE(opened->graph->Close());
    // Whether the file was new, empty or rebuilt, it ends up at the current schema version.
    EXPECT_EQ(shell(c.path, "PRAGMA user_version"), "4");
  }
}

// Overwrites pages inside a real graph and expects the open to notice and begin with an empty one.
TEST_F(GraphTest, DamagedPagesStartTheGraphAgain) {
  const std::string db = dir / "damaged.db";
  {
    auto g = mustOpen(db);
    ASSERT_TRUE(g);
    std::vector<IndexedFile> files;
    // 50 files of 40 symbols and 40 references give 2000 rows of each kind, enough to fill the
    // region overwritten below.
    for (int i = 0; i < 50; ++i) files.push_back(fileWith("f" + std::to_string(i) + ".ts", 40, 40));
    ASSERT_TRUE(g->ApplyFiles(ctx, files, {}));
    ASSERT_TRUE(g->Close());
  }
  // Empties the log so that the pages are read from the main file and the damage can't be hidden
  // by newer copies. The first column of the answer is 0 when the checkpoint was not blocked.
  ASSERT_EQ(shell(db, "PRAGMA wal_checkpoint(TRUNCATE)").substr(0, 1), "0");
  {
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    // Skips the first 12288 bytes and overwrites the next 16384. The header and the start of the
    // file stay whole, so the file still passes for a SQLite database and the damage has to be
    // found in its pages.
    f.seekp(4096 * 3);
    f << std::string(4096 * 4, '\x5a');
  }
  auto opened = Open(ctx, db);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_NE(opened->rebuilt, "");
  // None of the 50 files is carried over into the new graph.
  auto n = opened->graph->intQuery(ctx, "SELECT count(*) FROM file");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
}

TEST_F(GraphTest, MetaAndIntQuery) {
  auto g = mustOpen(dir / "m.db");
  ASSERT_TRUE(g);
  // A key that was never set gives empty text, not an error.
  EXPECT_EQ(*g->Meta(ctx, "resolver"), "");
  ASSERT_TRUE(g->SetMeta(ctx, "resolver", "15"));
  ASSERT_TRUE(g->SetMeta(ctx, "resolver", "16"));
  EXPECT_EQ(*g->Meta(ctx, "resolver"), "16");
  // Setting the key twice replaced its value and left one row.
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM meta"), 1);
  // A real number is cut to an integer, not rounded, and a query without a row gives 0.
  EXPECT_EQ(*g->intQuery(ctx, "SELECT 2.9"), 2);
  EXPECT_EQ(*g->intQuery(ctx, "SELECT 1 WHERE 0"), 0);
}

// Follows one graph through a first write, a rewrite and a removal, reading the stored rows after
// each close.
TEST_F(GraphTest, ApplyFilesNumbersRowsAndLinksThem) {
  const std::string db = dir / "w.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  // A batch with no files and no removals does not mark the edges stale, so the key stays unset.
  ASSERT_TRUE(g->ApplyFiles(ctx, {}, {}));
  EXPECT_EQ(*g->Meta(ctx, "edges_stale"), "");

  IndexedFile a = fileWith("a.ts", 10, 3);
  // Indexes outside the file's symbols, which run from 0 to 9 here, are stored as no link: -1 lies
  // before them and 10 just past them.
  a.Refs[0].FromIndex = -1;
  a.Refs[1].FromIndex = 10;  // past the file's symbols
  // The angle brackets and the ampersand check the JSON escaping, and the second pair checks that
  // an empty qualifier is kept.
  a.Refs[2].OuterLambdas = {{"run<b>", "x&y"}, {"with", ""}};
  (*a.Outline.Symbols)[0].Modifiers = {"export", "default"};
  (*a.Outline.Symbols)[3].ParentIndex = 3;  // itself
  (*a.Outline.Symbols)[4].ParentIndex = 7;  // later
  // 0xFF can't occur in UTF-8, so the path has to be repaired before it is stored.
  IndexedFile b = fileWith(std::string("b\xff.ts"), 2, 1);
  (*b.Outline.Symbols)[1].Name = "\xe2\x82x\xff\xc3\xa9";  // cut short, stray, valid
  ASSERT_TRUE(g->ApplyFiles(ctx, {a, b}, {}));
  EXPECT_EQ(*g->Meta(ctx, "edges_stale"), "1");
  ASSERT_TRUE(g->Close());

  // Ids are the index plus one. Symbol 4 named itself as parent and symbol 5 a later symbol, so
  // both lose the link; symbol 6 still hangs below 5.
  EXPECT_EQ(shell(db, "SELECT group_concat(id || ':' || coalesce(parent_id, '-'), ' ') FROM "
                      "(SELECT * FROM symbol WHERE path = 'a.ts' ORDER BY id)"),
            "1:- 2:1 3:2 4:- 5:- 6:5 7:6 8:7 9:8 10:9");
  EXPECT_EQ(shell(db, "SELECT group_concat(id, ' ') FROM symbol WHERE path != 'a.ts'"), "11 12");
  // References are numbered apart from symbols. The third stands in index 2, which is symbol 3,
  // and the one of the second file stands in its first symbol, 11.
  EXPECT_EQ(shell(db, "SELECT group_concat(id || ':' || coalesce(from_id, '-'), ' ') FROM ref"),
            "1:- 2:- 3:3 4:11");
  EXPECT_EQ(shell(db, "SELECT outer_lambdas FROM ref WHERE id = 3"),
            R"([["run\u003cb\u003e","x\u0026y"],["with",""]])");
  // A reference without enclosing lambdas stores empty text, not an empty JSON array.
  EXPECT_EQ(shell(db, "SELECT count(*) FROM ref WHERE outer_lambdas = ''"), "3");
  EXPECT_EQ(shell(db, "SELECT quote(modifiers) FROM symbol WHERE id = 1"), "'export\ndefault'");
  EXPECT_EQ(shell(db, "SELECT count(*) FROM symbol WHERE modifiers = ''"), "11");
  // 62 is "b", EFBFBD is U+FFFD in place of the bad byte, and 2E7473 is ".ts".
  EXPECT_EQ(shell(db, "SELECT hex(path) FROM file WHERE path != 'a.ts'"), "62EFBFBD2E7473");
  // Each byte that starts no valid sequence is U+FFFD of its own.
  EXPECT_EQ(shell(db, "SELECT hex(name) FROM symbol WHERE id = 12"), "EFBFBDEFBFBD78EFBFBDC3A9");

  // Written again: the old rows go, and ids go on from the highest ever used.
  g = mustOpen(db);
  // The first writes used symbol ids up to 12, so the ten new symbols get 13 to 22 although 1 to
  // 10 were freed.
  ASSERT_TRUE(g->ApplyFiles(ctx, {fileWith("a.ts", 10, 0)}, {}));
  ASSERT_TRUE(g->Close());
  EXPECT_EQ(shell(db, "SELECT min(id) || '-' || max(id) FROM symbol WHERE path = 'a.ts'"), "13-22");
  EXPECT_EQ(shell(db, "SELECT count(*) FROM ref WHERE path = 'a.ts'"), "0");

  // Removed paths only; one the graph never held is no error.
  g = mustOpen(db);
  // Set back to fresh so that the mark made by a batch of removals alone can be seen.
  ASSERT_TRUE(g->SetMeta(ctx, "edges_stale", "0"));
  ASSERT_TRUE(g->ApplyFiles(ctx, {}, {"a.ts", "never.ts"}));
  EXPECT_EQ(*g->Meta(ctx, "edges_stale"), "1");
  ASSERT_TRUE(g->Close());
  // What is left is the second file with its two symbols and one reference.
  EXPECT_EQ(shell(db, "SELECT (SELECT count(*) FROM file) || ' ' || (SELECT count(*) FROM "
                      "symbol) || ' ' || (SELECT count(*) FROM ref)"),
            "1 2 1");
}

// Uses counts just past kChunkSize, and well past it for symbols, to show that splitting a batch
// loses and mixes up no rows.
TEST_F(GraphTest, ManyRowsAndPathsCrossChunks) {
  const std::string db = dir / "big.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  std::vector<IndexedFile> files = {fileWith("big.ts", 9000, 4001)};
  std::vector<std::string> removed;
  // 4001 paths are one more than a single JSON list carries, both for the files written and for
  // the paths removed.
  for (int i = 0; i < 4001; ++i) {
    files.push_back(fileWith("f" + std::to_string(i) + ".ts", 0, 0));
    removed.push_back("gone" + std::to_string(i));
  }
  ASSERT_TRUE(g->ApplyFiles(ctx, files, removed));
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM symbol"), 9000);
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM ref"), 4001);
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM file"), 4002);
  // Rows written many to a statement keep their own ids and links.
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM symbol WHERE parent_id IS NOT id - 1"), 1);
  // Reference i has id i + 1 and stands in symbol i + 1, so the two ids agree. IS NOT also counts
  // a missing link as a mismatch, where != would give NULL and pass over it.
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM ref WHERE from_id IS NOT id OR name != "
                              "'r' || (id - 1)"),
            0);
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM symbol WHERE name != 's' || (id - 1)"), 0);
  // Now the removals name files the graph holds, again one more than a list carries; big.ts alone
  // remains.
  removed.clear();
  for (int i = 0; i < 4001; ++i) removed.push_back("f" + std::to_string(i) + ".ts");
  ASSERT_TRUE(g->ApplyFiles(ctx, {}, removed));
  EXPECT_EQ(*g->intQuery(ctx, "SELECT count(*) FROM file"), 1);
}

TEST_F(GraphTest, ApplyFilesNumbersInPathOrder) {
  const std::string db = dir / "o.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  // The dot (0x2E) sorts before the slash (0x2F), so m.ts comes ahead of m/b.ts, while the batch
  // lists them the other way round.
  ASSERT_TRUE(g->ApplyFiles(
      ctx, {fileWith("z.ts", 2, 2), fileWith("m/b.ts", 1, 1), fileWith("m.ts", 2, 1)}, {}));
  ASSERT_TRUE(g->Close());
  // Byte order of the paths, whatever order the batch came in.
  EXPECT_EQ(shell(db, "SELECT group_concat(path || '=' || ids, ' ') FROM (SELECT path, "
                      "group_concat(id) AS ids FROM (SELECT * FROM symbol ORDER BY id) "
                      "GROUP BY path ORDER BY min(id))"),
            "m.ts=1,2 m/b.ts=3 z.ts=4,5");
  // The join shows that each reference points into its own file after the reordering, not just
  // that its number is right.
  EXPECT_EQ(shell(db, "SELECT group_concat(r.id || ':' || r.path || '>' || s.path, ' ') FROM "
                      "(SELECT * FROM ref ORDER BY id) r JOIN symbol s ON s.id = r.from_id"),
            "1:m.ts>m.ts 2:m/b.ts>m/b.ts 3:z.ts>z.ts 4:z.ts>z.ts");
  // Parents are renumbered with their children: m.ts links 1 and 2, z.ts links 4 and 5, and the
  // lone symbol of m/b.ts has no parent.
  EXPECT_EQ(shell(db, "SELECT group_concat(parent_id || '<' || id, ' ') FROM symbol WHERE "
                      "parent_id IS NOT NULL"),
            "1<2 4<5");
}

TEST_F(GraphTest, APreparedBatchWritesWhatApplyFilesBuildsItself) {
  // Each graph gets a first batch, then the prepared second one; the rows
  // must equal those of a graph given both batches unprepared, even when
  // the prepared ids are not the graph's next ones.
  const std::vector<IndexedFile> first = {fileWith("m.ts", 3, 2)};
  // Out of path order, and m.ts replaces a file of the first batch, so numbering, deletion and
  // insertion all take part.
  const std::vector<IndexedFile> second = {fileWith("z.ts", 2, 2), fileWith("a.ts", 4, 1),
                                           fileWith("m.ts", 1, 1)};
  const std::string dump =
      "SELECT group_concat(id || ':' || path || ':' || coalesce(parent_id, '-'), ' ') FROM "
      "(SELECT * FROM symbol ORDER BY id) UNION ALL SELECT group_concat(id || ':' || path || "
      "':' || coalesce(from_id, '-'), ' ') FROM (SELECT * FROM ref ORDER BY id) UNION ALL "
      "SELECT group_concat(path, ' ') FROM file";
  // Without ids the second batch is built inside ApplyFiles; with ids it is prepared from them
  // first. The prepared batch stays alive until ApplyFiles has returned, as that takes a pointer
  // to it.
  auto write = [&](const std::string& db, std::optional<std::pair<int64_t, int64_t>> ids) {
    auto g = mustOpen(db);
    EXPECT_TRUE(g->ApplyFiles(ctx, first, {}));
    std::optional<PreparedFiles> prepared;
    if (ids) prepared = *PrepareFiles(second, {"gone.ts"}, ids->first, ids->second);
    EXPECT_TRUE(g->ApplyFiles(ctx, second, {"gone.ts"}, prepared ? &*prepared : nullptr));
    EXPECT_TRUE(g->Close());
    return shell(db, dump);
  };
  const std::string want = write(dir / "plain.db", std::nullopt);
  // The first batch used symbols 1 to 3 and references 1 and 2, so the second starts at 4 and 3.
  // In path order a.ts gets symbols 4 to 7, m.ts 8 and z.ts 9 and 10.
  EXPECT_EQ(want,
            "4:a.ts:- 5:a.ts:4 6:a.ts:5 7:a.ts:6 8:m.ts:- 9:z.ts:- 10:z.ts:9\n"
            "3:a.ts:4 4:m.ts:8 5:z.ts:9 6:z.ts:10\na.ts m.ts z.ts");
  // The first pair is what the graph gives next, the second is too low on both sides, and the
  // third is wrong for references alone; each must give the same rows.
  const std::pair<int64_t, int64_t> cases[] = {{4, 3}, {1, 1}, {4, 9}};
  for (const auto& ids : cases) {
    EXPECT_EQ(write(dir / ("p" + std::to_string(ids.first) + std::to_string(ids.second) + ".db"),
                    ids),
              want)
        << ids.first << " " << ids.second;
  }
  // Seven symbols from 4 lead to 11, and four references from 3 lead to 7.
  const PreparedFiles p = *PrepareFiles(second, {}, 4, 3);
  EXPECT_EQ(p.NextSymbolID, 11);
  EXPECT_EQ(p.NextRefID, 7);
}

// Checks that a batch is written whole or not at all, including its deletions, its stale mark and
// the ids it took.
TEST_F(GraphTest, AFailingRowLeavesTheGraphAsItWas) {
  const std::string db = dir / "f.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->ApplyFiles(ctx, {fileWith("a.ts", 3, 2)}, {}));
  // Marked fresh first, so a mark left behind by the failed batch would show.
  ASSERT_TRUE(g->SetMeta(ctx, "edges_stale", "0"));
  // The second "dup.ts" breaks the file key in the middle of a many-row insert.
  std::vector<IndexedFile> batch;
  for (int i = 0; i < 18; ++i) batch.push_back(fileWith("f" + std::to_string(i) + ".ts", 2, 1));
  batch.push_back(fileWith("dup.ts", 1, 1));
  batch.push_back(fileWith("dup.ts", 1, 1));
  // The batch also removes a.ts, so the failure has to bring that file's rows back as well.
  EXPECT_FALSE(g->ApplyFiles(ctx, batch, {"a.ts"}));
  EXPECT_EQ(*g->Meta(ctx, "edges_stale"), "0");
  // Packs three counts into one number: 1 file, 3 symbols and 2 references make 100 + 30 + 2.
  EXPECT_EQ(*g->intQuery(ctx, "SELECT (SELECT count(*) FROM file) * 100 + (SELECT count(*) "
                              "FROM symbol) * 10 + (SELECT count(*) FROM ref)"),
            132);
  // The ids the failed batch took are given again.
  ASSERT_TRUE(g->ApplyFiles(ctx, {fileWith("b.ts", 1, 0)}, {}));
  // The highest id the graph kept is 3, so the next symbol is 4, with no gap from the failed
  // batch.
  EXPECT_EQ(*g->intQuery(ctx, "SELECT id FROM symbol WHERE path = 'b.ts'"), 4);
  ASSERT_TRUE(g->Close());
  EXPECT_EQ(shell(db, "PRAGMA quick_check"), "ok");
}

TEST_F(GraphTest, ReplaceEdges) {
  const std::string db = dir / "e.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  // The first edge has no reference and no source symbol, given as 0. The other two differ only in
  // provenance, and both must be kept.
  ASSERT_TRUE(g->ReplaceEdges(ctx, {{0, 0, 5, "call", "import", 0.5, "a.ts", 3, 4},
                                    {7, 8, 9, "call", "import", 1, "a.ts", 1, 0},
                                    {7, 8, 9, "call", "local", 1, "a.ts", 1, 0}},
                              {{3, "no-candidate", 0}}));
  EXPECT_EQ(*g->Meta(ctx, "edges_stale"), "0");
  auto [counts, st] = g->Counts(ctx);
  ASSERT_TRUE(st);
  EXPECT_EQ(counts.Edges, 3);
  EXPECT_EQ(counts.Unresolved, 1);
  ASSERT_EQ(counts.ByProvenance.size(), 2u);
  // The provenance with the most edges comes first: import has two and local one.
  EXPECT_EQ(counts.ByProvenance[0].Provenance, "import");
  EXPECT_EQ(counts.ByProvenance[0].Edges, 2);
  // quote() tells NULL apart from 0 and from empty text, so this shows that the zero ids were
  // stored as NULL.
  EXPECT_EQ(shell(db, "SELECT quote(ref_id) || quote(from_id) || ' ' || confidence FROM ref_edge "
                      "WHERE to_id = 5"),
            "NULLNULL 0.5");
  // Empty lists still replace what was there, which clears both tables.
  ASSERT_TRUE(g->ReplaceEdges(ctx, {}, {}));
  auto [none, st2] = g->Counts(ctx);
  ASSERT_TRUE(st2);
  EXPECT_EQ(none.Edges + none.Unresolved, 0);
  EXPECT_TRUE(none.ByProvenance.empty());
  // A confidence JSON can't carry refuses the write before anything runs.
  EXPECT_FALSE(g->ReplaceEdges(ctx, {{1, 1, 1, "call", "x", std::nan(""), "a", 1, 1}}, {}));
  EXPECT_EQ(*g->Meta(ctx, "edges_stale"), "0");
  // Unresolved rows in any order keep their own reasons and counts.
  ASSERT_TRUE(g->ReplaceEdges(ctx, {}, {{9, "b", 1}, {2, "a", 0}, {5, "b", 3}}));
  ASSERT_TRUE(g->Close());
  // The rows went in as 9, 2, 5 and are expected by reference id, each with the reason and count
  // it came with.
  EXPECT_EQ(shell(db, "SELECT group_concat(ref_id || reason || candidates, ' ') FROM "
                      "unresolved_ref"),
            "2a0 5b3 9b1");
}

// The file alone, without its log, answers only what was copied into it.
TEST_F(GraphTest, TheLogCopierPutsCommitsIntoTheFileWhileTheGraphIsOpen) {
  const std::string db = dir / "w.db";
  const std::string alone = dir / "alone.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  // Copies the database file without its -wal file and counts the symbols found there, which shows
  // what has reached the file itself.
  auto fileOnly = [&] {
    std::filesystem::copy_file(db, alone, std::filesystem::copy_options::overwrite_existing);
    return shell(alone, "SELECT count(*) FROM symbol");
  };
  auto copier = LogCopier::Start(ctx, db);
  ASSERT_TRUE(copier) << copier.error().Message();
  ASSERT_TRUE(g->ApplyFiles(ctx, {fileWith("a.ts", 3, 2)}, {}));
  // The commit is still in the log. The answer may be an error or another count, so the check is
  // only that it is not 3.
  EXPECT_NE(fileOnly(), "3");
  (*copier)->Committed();
  // Close finishes the copy asked for before it returns, so the test needs no waiting or polling.
  ASSERT_TRUE((*copier)->Close());
  EXPECT_EQ(fileOnly(), "3");
  // Writes go on after a copy, and the close copies the rest as before.
  ASSERT_TRUE(g->ApplyFiles(ctx, {fileWith("b.ts", 2, 0)}, {}));
  // The two new symbols are in the log and the copier is closed, so the file still answers 3.
  EXPECT_EQ(fileOnly(), "3");
  // The last connection to close copies the log back, which brings the file to 3 + 2 symbols.
  ASSERT_TRUE(g->Close());
  EXPECT_EQ(shell(db, "SELECT count(*) FROM symbol"), "5");
  EXPECT_EQ(shell(db, "PRAGMA quick_check"), "ok");
}

// Stores one file with errors, one timed-out file and one clean file of another language, then
// checks each read against them.
TEST_F(GraphTest, ReadsForResolveAndReport) {
  const std::string db = dir / "r.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->FileStates(ctx)->empty());

  IndexedFile ok = fileWith("ok.ts", 2, 2);
  ok.Outline.Quality.Score = 0.9;
  ok.Outline.Quality.Bytes = 100;
  ok.Outline.Quality.HasError = true;
  ok.Outline.Quality.ErrorNodes = 2;
  ok.Outline.Quality.ErrorBytes = 10;
  ok.Refs[1].OuterLambdas = {{"run", "a"}};
  IndexedFile slow = fileWith("slow.ts", 0, 0);
  // A file that was not parsed has no symbol list at all, unlike a parsed file whose list is
  // empty.
  slow.Outline.Symbols.reset();
  slow.Outline.Quality.State = "timed-out";
  slow.Outline.Quality.Reason = "the parser used up its 1s of CPU time";
  slow.Outline.Quality.Score = 0;
  slow.Outline.Quality.Bytes = 50;
  slow.Attempts = 2;
  IndexedFile clean = fileWith("clean.rb", 1, 0);
  clean.Outline.Language = "ruby";
  ASSERT_TRUE(g->ApplyFiles(ctx, {ok, slow, clean}, {}));

  auto states = g->FileStates(ctx);
  ASSERT_TRUE(states);
  EXPECT_EQ(states->at("slow.ts"), (FileState{"b", "p", "timed-out", 2}));

  auto all = g->ReadForResolve(ctx);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->symbols.size(), 3u);
  // In path order: clean.rb's one symbol, then ok.ts's two.
  EXPECT_EQ(all->symbols[0].Path, "clean.rb");
  // A top symbol's parent is NULL in the table and comes back as 0.
  EXPECT_EQ(all->symbols[1].ParentID, 0);
  EXPECT_EQ(all->symbols[2].ParentID, all->symbols[1].ID);
  ASSERT_EQ(all->refs.size(), 2u);
  EXPECT_EQ(all->refs[1].OuterLambdas, (std::vector<LambdaCall>{{"run", "a"}}));
  EXPECT_TRUE(all->refs[0].OuterLambdas.empty());

  auto quality = g->Quality(ctx);
  ASSERT_TRUE(quality);
  ASSERT_EQ(quality->size(), 2u);
  const LanguageQuality& rb = (*quality)[0];
  const LanguageQuality& ts = (*quality)[1];
  EXPECT_EQ(rb.Language, "ruby");
  // The ruby file has a size of 0, so its score is the 1 given when there is nothing to divide by.
  EXPECT_EQ(rb.Score, 1);  // no bytes at all
  EXPECT_EQ(ts.Bytes, 150);
  // The 10 error bytes of ok.ts and all 50 bytes of slow.ts are bad: 1 - 60 / 150 = 0.6.
  EXPECT_DOUBLE_EQ(ts.Score, 0.6);
  // The timed-out file scores 0 against 0.9 for ok.ts, so it is the worst although it was never
  // parsed.
  EXPECT_EQ(ts.WorstFile, "slow.ts");
  EXPECT_EQ(ts.WithErrors, 1);
  EXPECT_EQ(ts.TimedOut, 1);
  EXPECT_EQ(ts.Symbols, 2);

  auto worst = g->WorstFiles(ctx, 25);
  ASSERT_TRUE(worst);
  // slow.ts is left out for its state and clean.rb for having no errors.
  ASSERT_EQ(worst->size(), 1u);
  EXPECT_EQ((*worst)[0].Path, "ok.ts");
  auto skipped = g->SkippedFiles(ctx);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, (std::vector<SkippedFile>{
                          {"slow.ts", "timed-out", "the parser used up its 1s of CPU time"}}));

  // Breaks one stored list directly, as the graph's own writes go through the encoder.
  ASSERT_TRUE(g->Query(ctx, "UPDATE ref SET outer_lambdas = '[oops' WHERE id = 2"));
  auto broken = g->ReadForResolve(ctx);
  ASSERT_FALSE(broken);
  // The 22 characters compared end just after the reference's id, leaving out the decoder's own
  // words.
  EXPECT_EQ(broken.error().Message().substr(0, 22), "symbols: reference 2: ");
}

// Remove judges the path as an open does: a text file is refused and keeps its content, while a
// closed graph goes together with its log.
TEST_F(GraphTest, RemoveRefusesWhatIsNotAGraph) {
  const std::string text = dir / "notes.txt";
  std::ofstream(text) << "hello";
  EXPECT_FALSE(Remove(ctx, text));
  EXPECT_EQ(readAll(text), "hello");
  const std::string db = dir / "x.db";
  auto g = mustOpen(db);
  ASSERT_TRUE(g->Close());
  ASSERT_TRUE(Remove(ctx, db));
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db + "-wal"));
}

}  // namespace
}  // namespace tandrel::symbols
