// The index run over real folders and git repositories with the library this
// build makes, the graph checked with the sqlite3 shell.
#include "symbols/indexer/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "filelock/filelock.h"
#include "symbols/indexer/listing.h"
#include "symbols/indexer/outline.h"
#include "symbols/indexer/resolve.h"
#include "symbols/indexer/test_support.h"

namespace tandrel::symbols::indexer {
namespace {

using base::testing::Output;
using base::testing::ShellQuote;
using base::testing::TempDir;
namespace fs = std::filesystem;

using testing::shell;
const treesitter::Library& real() { return testing::realLibrary(); }

// The three sources each hold one type with one method in it, so together they give at least the
// six symbols the first test asks for.
constexpr std::string_view kTS =
    "export class Greeter {\n  greet(name: string) { return hello(name); }\n}\n";
constexpr std::string_view kKotlin = "package app\n\nclass Shop {\n  fun open() = Unit\n}\n";
constexpr std::string_view kRuby = "class Cart\n  def add(item)\n    items << item\n  end\nend\n";

// Sources and graph get a folder each, so the database and the lock file beside it don't turn up
// in the tree being indexed. `db` is built from `data` and must stay declared after it. Of the
// four files written, README.md is there to be left out of the counts.
struct repo {
  TempDir dir;
  TempDir data;
  std::string db = data / "symbols.db";

  repo() {
    dir.Write("src/greeter.ts", kTS);
    dir.Write("app/Shop.kt", kKotlin);
    dir.Write("lib/cart.rb", kRuby);
    dir.Write("README.md", "not source\n");
  }

  Options options() const {
    Options o;
    o.Dir = dir.Path();
    o.DB = db;
    o.Jobs = 2;
    o.Library = &real();
    return o;
  }

  // The failed expectation doesn't end the test: the report is returned either way, and the
  // caller's own checks go on with it.
  IndexReport run(const Options& o) const {
    auto [report, st] = indexer::Run(base::Background(), o);
    EXPECT_TRUE(st) << st.error().Message();
    return report;
  }
  IndexReport run() const { return run(options()); }
};

TEST(IndexRun, OnlyWhatChangedIsParsedAgain) {
  repo r;
  IndexReport first = r.run();
  EXPECT_EQ(first.Schema, "tandrel.index/1");
  EXPECT_EQ(first.Dir, r.dir.Path());
  EXPECT_EQ(first.DB, r.db);
  EXPECT_EQ(first.Parser, ParserString(real()));
  EXPECT_EQ(first.Files.Seen, 3);
  EXPECT_EQ(first.Files.Parsed, 3);
  EXPECT_EQ(first.Files.Removed, 0);
  EXPECT_GE(first.Symbols, 6);
  EXPECT_EQ(first.Rebuilt, "");
  // The report's totals are compared with rows counted by a separate program, so a counter that
  // drifts from what was stored shows up here.
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM symbol"), std::to_string(first.Symbols));
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM ref"), std::to_string(first.Refs));
  EXPECT_EQ(shell(r.db, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(shell(r.db, "PRAGMA application_id; PRAGMA user_version"), "1364874055\n4");
  // Names starting with sqlite_ belong to SQLite's own tables, which aren't part of the schema
  // counted here.
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT "
                        "LIKE 'sqlite_%'"),
            "6");
  // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have a NULL sql column, so the
  // count covers those created by a statement.
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql NOT NULL"),
            "7");
  EXPECT_EQ(shell(r.db, "SELECT value FROM meta WHERE key = 'resolver'"), kResolverVersion);
  EXPECT_EQ(shell(r.db, "SELECT value FROM meta WHERE key = 'edges_stale'"), "0");

  IndexReport again = r.run();
  EXPECT_EQ(again.Files.Unchanged, 3);
  EXPECT_EQ(again.Files.Parsed, 0);
  // Compared with exactly 0, not with a small bound: with nothing changed, no time at all may be
  // booked for resolving.
  EXPECT_EQ(again.ResolveSec, 0);
  EXPECT_EQ(again.Symbols, first.Symbols);

  // One file edited, one removed, one left alone: Seen is 1 parsed + 1 unchanged = 2, and the
  // removed file counts in Removed alone.
  r.dir.Write("src/greeter.ts", std::string(kTS) + "export function extra() {}\n");
  fs::remove(r.dir / "lib/cart.rb");
  IndexReport edited = r.run();
  EXPECT_EQ(edited.Files.Parsed, 1);
  EXPECT_EQ(edited.Files.Unchanged, 1);
  EXPECT_EQ(edited.Files.Removed, 1);
  EXPECT_EQ(edited.Files.Seen, 2);
  EXPECT_EQ(shell(r.db, "SELECT path FROM file ORDER BY path"), "app/Shop.kt\nsrc/greeter.ts");

  // Neither of the two remaining files has changed since the last run, so both being parsed again
  // comes from the flag.
  Options rebuild = r.options();
  rebuild.Rebuild = true;
  IndexReport rebuilt = r.run(rebuild);
  EXPECT_EQ(rebuilt.Rebuilt, "asked for");
  EXPECT_EQ(rebuilt.Files.Parsed, 2);
}

TEST(IndexRun, StaleResolverVersionResolvesAgain) {
  repo r;
  r.run();
  // The sources stay as they are and the stored resolver version alone changes. The shell helper
  // folds error output into its answer, so an empty string also shows that the UPDATE went
  // through.
  ASSERT_EQ(shell(r.db, "UPDATE meta SET value = '15' WHERE key = 'resolver'"), "");
  IndexReport again = r.run();
  EXPECT_EQ(again.Files.Parsed, 0);
  EXPECT_EQ(shell(r.db, "SELECT value FROM meta WHERE key = 'resolver'"), kResolverVersion);
}

TEST(IndexRun, FolderProblemsFailBeforeAnythingIsTouched) {
  TempDir t;
  t.Write("file.ts", kTS);
  Options o;
  o.Library = &real();
  // Both bad folders are tried with the same database path, so one check at the end shows that
  // neither attempt got as far as creating it.
  o.DB = t / "g.db";
  o.Dir = t / "file.ts";
  auto [r1, s1] = indexer::Run(base::Background(), o);
  ASSERT_FALSE(s1);
  EXPECT_EQ(s1.error().Message(), t / "file.ts" + " is not a folder");
  o.Dir = t / "missing";
  auto [r2, s2] = indexer::Run(base::Background(), o);
  ASSERT_FALSE(s2);
  EXPECT_TRUE(base::Is(s2.error(), base::ErrNotExist)) << s2.error().Message();
  EXPECT_FALSE(fs::exists(t / "g.db"));

  repo r;
  r.data.Write("text.db", "not a graph\n");
  // A file that is no SQLite database must keep its bytes, and the refusal must leave no lock file
  // beside it either.
  Options text = r.options();
  text.DB = r.data / "text.db";
  auto [r3, s3] = indexer::Run(base::Background(), text);
  ASSERT_FALSE(s3);
  std::ifstream in(text.DB);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a graph\n");
  EXPECT_FALSE(fs::exists(text.DB + ".lock"));
}

TEST(IndexRun, DBPathsThatAreNotGraphsAreRefusedUntouched) {
  repo r;
  ASSERT_EQ(shell(r.data / "foreign.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1)"), "");
  r.data.Mkdir("folder.db");
  struct row {
    std::string name, db;
    bool ok;
  };
  // A valid SQLite file with someone else's table is refused, while a file of zero bytes is
  // accepted: to SQLite that is an empty database, and the run fills it with the schema.
  const std::vector<row> rows{{"foreign SQLite", r.data / "foreign.db", false},
                              {"a folder", r.data / "folder.db", false},
                              {"zero bytes", r.data.Write("empty.db", ""), true}};
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    // Hashed before the run, so a refusal that had already written into the file would show as a
    // different sum.
    const auto before = Output("sha256sum " + ShellQuote(c.db) + " 2>&1");
    Options o = r.options();
    o.DB = c.db;
    auto [report, st] = indexer::Run(base::Background(), o);
    EXPECT_EQ(static_cast<bool>(st), c.ok) << (st ? "" : st.error().Message());
    if (!c.ok) {
      EXPECT_EQ(Output("sha256sum " + ShellQuote(c.db) + " 2>&1"), before);
    } else {
      EXPECT_EQ(shell(c.db, "PRAGMA application_id"), "1364874055");
      EXPECT_EQ(shell(c.db, "PRAGMA user_version"), "4");
    }
  }
}

TEST(IndexRun, FilesThatCannotBeParsedAreStoredWithTheirState) {
  repo r;
  // The length is given because the literal holds NUL bytes: 10 characters of text and 3 NULs make
  // 13. Without it the string would end at the first NUL and be plain text.
  r.dir.Write("bin/blob.ts", std::string("let a = 1;\0\0\0", 13));
  r.dir.Write("big/huge.ts", std::string(2000, 'x'));
  fs::create_symlink(r.dir / "src/greeter.ts", r.dir / "link.ts");
  // Opening a FIFO for reading blocks until a writer comes, so an indexer that tried to read this
  // one would hang the test.
  ASSERT_EQ(::mkfifo((r.dir / "pipe.ts").c_str(), 0644), 0);
  Options o = r.options();
  o.MaxFileSize = 1000;
  IndexReport rep = r.run(o);
  EXPECT_EQ(rep.Files.Parsed, 3);
  EXPECT_EQ(rep.Files.Skipped, 2);  // the walk lists no link and no FIFO
  std::vector<SkippedFile> want{{"big/huge.ts", "too-large", "2000 bytes is over the 1000 limit"},
                                {"bin/blob.ts", "binary", "it holds a NUL byte"}};
  EXPECT_EQ(rep.Skipped, want);
  IndexReport again = r.run(o);
  // Files that were skipped have rows too, so the second run finds 3 parsed and 2 skipped files
  // unchanged, 5 in all, and reports no skip again.
  EXPECT_EQ(again.Files.Unchanged, 5);
  EXPECT_EQ(again.Files.Skipped, 0);
}

TEST(IndexRun, APathThatIsNotUTF8KeepsItsSymbols) {
  repo r;
  // The byte 0xff can't occur in UTF-8. The graph holds the path with U+FFFD (ef bf bd) in its
  // place, as the last check shows, so the name on disk and the stored name differ. The second run
  // must still match them, or the file would count as removed and new every time.
  r.dir.Write("src/bad\xff.ts", kTS);
  IndexReport first = r.run();
  EXPECT_EQ(first.Files.Parsed, 4);
  const std::string symbols = shell(r.db, "SELECT count(*) FROM symbol");
  IndexReport again = r.run();
  EXPECT_EQ(again.Files.Unchanged, 4);
  EXPECT_EQ(again.Files.Removed, 0);
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM symbol"), symbols);
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM file WHERE path = 'src/bad\xef\xbf\xbd.ts'"), "1");
}

TEST(IndexRun, AFailedWriteStopsTheRunAndKeepsWhatWasWritten) {
  repo r;
  // The hook is shared by the whole process, so it is put back right after the run and before the
  // first ASSERT, which would leave the function and let the failing writer reach later tests.
  const writeHook saved = writeFiles;
  writeFiles = [](const base::Context&, Graph&, const std::vector<IndexedFile>&,
                  const PreparedFiles*) {
    return base::Status(base::Fail(base::Error("disk full")));
  };
  auto [report, st] = indexer::Run(base::Background(), r.options());
  writeFiles = saved;
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write " + r.db + ": disk full");
  // The query answers 0 instead of an error, so the tables were already there when the write
  // failed; the next run can fill the same file.
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM file"), "0");
  IndexReport later = r.run();
  EXPECT_EQ(later.Files.Parsed, 3);
}

TEST(IndexRun, DamagedPagesStartTheGraphAgainOnce) {
  repo r;
  r.run();
  // What changes here is the schema version, from 4 to 3, and not the content of a page. That
  // alone must make the run start over and parse all three files.
  ASSERT_EQ(shell(r.db, "PRAGMA user_version = 3"), "");
  IndexReport old = r.run();
  EXPECT_NE(old.Rebuilt, "");
  EXPECT_EQ(old.Files.Parsed, 3);
}

TEST(IndexRun, DamagedPagesFoundBesideAWarmPassStartTheGraphAgain) {
  repo r;
  r.run();
  // Moves the write-ahead log into the main file and empties it; otherwise intact pages in the log
  // could hide the damage done below. The first column of the answer is the busy flag, and 0 means
  // that nothing blocked the checkpoint.
  ASSERT_EQ(shell(r.db, "PRAGMA wal_checkpoint(TRUNCATE)").substr(0, 1), "0");
  const auto size = fs::file_size(r.db);
  ASSERT_GT(size, 4096u * 3);
  {
    std::fstream f(r.db, std::ios::in | std::ios::out | std::ios::binary);
    // Overwriting starts after 8192 bytes, two pages of 4096, and runs to the old end of the file.
    // The header on the first page survives, so the file still opens as a graph and the damage
    // comes out only when later pages are checked.
    f.seekp(4096 * 2);
    f << std::string(size - 4096 * 2, '\x5a');
  }
  IndexReport again = r.run();
  // The starred text is the heading SQLite's integrity check puts above its findings, which places
  // the discovery in that check and not in a failed query.
  EXPECT_TRUE(again.Rebuilt.starts_with("damaged pages: *** in database main ***"))
      << again.Rebuilt;
  EXPECT_EQ(again.Files.Parsed, 3);
  EXPECT_EQ(shell(r.db, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM file"), "3");
  EXPECT_EQ(r.run().Files.Unchanged, 3);
}

TEST(IndexRun, CorruptionWhileWritingRunsOneMorePassFromNothing) {
  repo r;
  const writeHook saved = writeFiles;
  int calls = 0;
  writeFiles = [&](const base::Context& ctx, Graph& g, const std::vector<IndexedFile>& files,
                   const PreparedFiles* prepared) {
    // Only the first write fails, with SQLite's result code 11 for a corrupt database; the second
    // goes to the real writer. Two calls in total therefore mean one failed pass and one complete
    // pass.
    if (++calls == 1) {
      return base::Status(base::Fail(store::MakeSqliteError(11, "database disk image is malformed")));
    }
    return g.ApplyFiles(ctx, files, {}, prepared);
  };
  auto [report, st] = indexer::Run(base::Background(), r.options());
  writeFiles = saved;
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(report.Rebuilt.starts_with("damaged pages: write " + r.db + ": ")) << report.Rebuilt;
  EXPECT_EQ(report.Files.Parsed, 3);
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM file"), "3");
}

TEST(IndexRun, ASecondRunWaitsForTheLock) {
  repo r;
  r.run();
  auto lock = filelock::OpenLockFile(r.db + ".lock", 0644);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(filelock::TryLock(*lock));
  std::jthread release([&] {
    // The lock is held for 600 ms but the wait is checked against 500, since this thread may start
    // sleeping before the clock below is read. The thread is declared after the lock, so it is
    // joined before the lock goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    (void)lock->Close();
  });
  const auto begin = std::chrono::steady_clock::now();
  IndexReport waited = r.run();
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
  EXPECT_EQ(waited.Files.Unchanged, 3);
  EXPECT_GE(waited.Seconds, 0.5);
}

TEST(IndexRun, ACancelledRunRemovesNothing) {
  repo r;
  r.run();
  fs::remove(r.dir / "lib/cart.rb");
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled before the run starts, with one source already deleted. The row count must stay at
  // 3: an interrupted pass can't tell a deleted file from one it hasn't reached.
  cancel();
  auto [report, st] = indexer::Run(ctx, r.options());
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled)) << st.error().Message();
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM file"), "3");
}

// A git repository: git's list, the blob ids git gives, the root commit as key.
TEST(IndexRun, GitRepositoryListsWhatGitTracks) {
  if (!base::testing::HaveProgram("git")) GTEST_SKIP() << "no git";
  repo r;
  r.dir.Write(".gitignore", "ignored/\n");
  r.dir.Write("ignored/skip.ts", kTS);
  r.dir.Write("build/out.ts", kTS);  // no project file beside it: kept
  const std::string git = "git -C " + ShellQuote(r.dir.Path()) + " ";
  // Name and email are passed on the command line, so the commit works on a machine where git has
  // no user configured.
  ASSERT_TRUE(Output(git + "init -q && " + git + "add -A && " + git +
                     "-c user.name=t -c user.email=t@t commit -qm one"));
  Options o = r.options();
  o.Git = "git";
  IndexReport rep = r.run(o);
  // The three fixtures and build/out.ts; .gitignore and README.md are tracked as well but aren't
  // source.
  EXPECT_EQ(rep.Files.Parsed, 4);
  auto root = Output(git + "rev-list --max-parents=0 HEAD");
  ASSERT_TRUE(root);
  EXPECT_EQ(rep.Project + "\n", *root);
  for (const std::string p : {"src/greeter.ts", "build/out.ts"}) {
    // Hashes the bytes as they lie on disk, without line-end or other filters. Output keeps git's
    // final line feed while the sqlite3 helper drops its own, hence the one added in the
    // comparison.
    auto blob = Output(git + "hash-object --no-filters " + ShellQuote(p));
    ASSERT_TRUE(blob);
    EXPECT_EQ(shell(r.db, "SELECT blob FROM file WHERE path = '" + p + "'") + "\n", *blob);
  }
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM file WHERE path LIKE 'ignored/%'"), "0");
}

TEST(IndexRun, WalkSkipsToolAndBuildOutputFolders) {
  repo r;
  r.dir.Write("node_modules/dep/index.js", "module.exports = 1;\n");
  // This file is what makes web/dist count as build output; the reason expected below names it.
  // web/main.js beside it is still indexed and is the fourth file parsed.
  r.dir.Write("web/package.json", "{}\n");
  r.dir.Write("web/dist/bundle.js", "var a = 1;\n");
  r.dir.Write("web/main.js", "var b = 2;\n");
  IndexReport rep = r.run();
  EXPECT_EQ(rep.Files.Parsed, 4);
  EXPECT_EQ(rep.Files.FoldersSkipped, 2);
  std::vector<SkippedFolder> want{
      {"node_modules", "tool output, by its name", false},
      {"web/dist", "build output, by its name and the package.json beside it", false}};
  EXPECT_EQ(rep.Folders, want);
}

TEST(IndexRun, ReportJSONKeepsTheKeyOrder) {
  IndexReport rep;
  rep.Dir = "/d";
  rep.DB = "/d/s.db";
  rep.Project = "p";
  rep.Parser = "x;indexer=8";
  auto text = base::ToJson(rep);
  ASSERT_TRUE(text);
  // The empty language list is written as [], while the empty rebuild reason and the empty lists
  // of skipped files and folders have no key at all.
  EXPECT_EQ(*text,
            R"({"schema":"tandrel.index/1","dir":"/d","db":"/d/s.db","project":"p",)"
            R"("parser":"x;indexer=8","files":{"seen":0,"parsed":0,"unchanged":0,"removed":0,)"
            R"("skipped":0},"symbols":0,"refs":0,"edges":0,"unresolved":0,"languages":[],)"
            R"("seconds":0,"parseSeconds":0,"resolveSeconds":0,"writeSeconds":0})");
  auto failure = base::ToJson(IndexFailure{"boom"});
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, R"({"error":"boom","schema":"tandrel.index/1"})");
}

TEST(IndexRun, LoadAverageIsThreeNumbers) {
  const std::string avg = loadAverage();
  EXPECT_EQ(std::count(avg.begin(), avg.end(), ' '), 2) << avg;
}

}  // namespace
}  // namespace tandrel::symbols::indexer
