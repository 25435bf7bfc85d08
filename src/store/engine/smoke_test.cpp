// The SQLite smoke test on the library this build links, and its error forms.
#include "store/engine/smoke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {
namespace {

namespace fs = std::filesystem;

class SmokeTest : public testing::Test {
 protected:
  // Names whatever lies directly in the temporary folder; an empty list after a run shows that its
  // scratch folder is gone.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

  base::Context ctx_ = base::Background();
  base::testing::TempDir dir_;
};

TEST_F(SmokeTest, ThisSQLiteHasEverythingTheStoreNeeds) {
  SmokeReport report;
  auto st = SmokeInTemp(ctx_, dir_.Path(), report);
  ASSERT_TRUE(st) << st.error().Message();
  // The dot at the end accepts any patch release of 3.53 but not a number such as 3.530.
  EXPECT_TRUE(report.Version.starts_with("3.53.")) << report.Version;
  EXPECT_EQ(report.JournalMode, "wal");
  EXPECT_TRUE(report.ForeignKeys);
  EXPECT_TRUE(report.FTS5);
  EXPECT_TRUE(report.RTree);
  EXPECT_TRUE(report.JSON);
  EXPECT_TRUE(report.OK());
  EXPECT_TRUE(report.Path.starts_with(dir_ / "sqlite-smoke-")) << report.Path;
  EXPECT_TRUE(report.Path.ends_with("/smoke.db")) << report.Path;
  EXPECT_NE(std::ranges::find(report.Options, "ENABLE_FTS5"), report.Options.end());
  EXPECT_EQ(Entries(), std::vector<std::string>{});

  auto json = base::ToJson(report);
  ASSERT_TRUE(json) << json.error().Message();
  // Fixes the order of the keys and the lack of spaces. The path goes in as it is, so it must hold
  // nothing that JSON would escape, and the quote at the end requires at least one option.
  const std::string head =
      R"({"path":")" + report.Path + R"(","version":")" + report.Version +
      R"(","journalMode":"wal","foreignKeys":true,"fts5":true,"rtree":true,"json":true,"options":[")";
  EXPECT_TRUE(json->starts_with(head)) << *json;
}

// The script the speed comparison feeds the sqlite3 shell is the same test:
// it runs clean there and gives the answers the probes expect.
TEST_F(SmokeTest, TheScriptRunsInTheSqliteShell) {
  if (!base::testing::HaveProgram("sqlite3")) GTEST_SKIP() << "no sqlite3 shell";
  const std::string script = dir_ / "smoke.sql";
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before the shell reads it.
  std::ofstream(script) << SmokeScript();
  // With -bail the shell stops at the first failed statement and exits with a nonzero status.
  const auto ran = base::testing::Run("sqlite3 -bail " + base::testing::ShellQuote(dir_ / "s.db") +
                                      " < " + base::testing::ShellQuote(script) + " 2>&1");
  ASSERT_EQ(ran.Status, 0) << ran.Stdout;
  EXPECT_NE(ran.Stdout.find("\nwal\n"), std::string::npos) << ran.Stdout;
  // These are the FTS5 count, the R-Tree id, the sum and the name. The leading line break makes
  // the 1 a line of its own and not the end of a longer number; the setup statements in between
  // print nothing.
  EXPECT_TRUE(ran.Stdout.ends_with("\n1\n2\n6\nJob\n")) << ran.Stdout;
}

TEST_F(SmokeTest, AFailedRunLeavesNoScratchFolder) {
  auto [ended, cancel] = base::WithCancel(ctx_);
  // Cancelled before the run starts. The scratch folder is still made, since mkdir does not look
  // at the context, and its removal does not either, so the clean-up goes ahead.
  cancel();
  SmokeReport report;
  auto st = SmokeInTemp(ended, dir_.Path(), report);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled)) << st.error().Message();
  EXPECT_FALSE(report.OK());
  EXPECT_EQ(Entries(), std::vector<std::string>{});

  // mkdir fails here because the parent is missing, which ends the search for a free name at the
  // first attempt.
  auto missing = SmokeInTemp(ctx_, dir_ / "no/such/folder", report);
  EXPECT_FALSE(missing);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(SmokeTest, AGivenFileCanBeTestedAgain) {
  const std::string path = dir_ / "kept.db";
  // The second round finds the tables of the first and passes because the setup statements drop
  // them before creating them.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    SmokeReport report;
    auto st = Smoke(ctx_, path, report);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(report.Path, path);
    EXPECT_TRUE(report.OK());
  }
  EXPECT_TRUE(fs::exists(path));
}

TEST(SmokeReport, OKNeedsAVersionWalAndEveryProbe) {
  // Filled by position: the four true values are ForeignKeys, FTS5, RTree and JSON, so reordering
  // the struct's fields would change what this says.
  const SmokeReport good{"p", "3.53.0", "wal", true, true, true, true, {}};
  struct Case {
    std::string_view name;
    void (*change)(SmokeReport&);
    bool ok;
  };
  const Case cases[] = {
      {"everything passed", [](SmokeReport&) {}, true},
      {"no version", [](SmokeReport& r) { r.Version.clear(); }, false},
      {"journal mode kept", [](SmokeReport& r) { r.JournalMode = "delete"; }, false},
      {"no foreign keys", [](SmokeReport& r) { r.ForeignKeys = false; }, false},
      {"no FTS5", [](SmokeReport& r) { r.FTS5 = false; }, false},
      {"no R-Tree", [](SmokeReport& r) { r.RTree = false; }, false},
      {"no JSON", [](SmokeReport& r) { r.JSON = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that no more than one field differs from the good report.
    SmokeReport r = good;
    c.change(r);
    EXPECT_EQ(r.OK(), c.ok);
  }
}

TEST_F(SmokeTest, ErrorsNameTheStatementAndTheTypeReceived) {
  auto conn = Conn::Open(dir_ / "errors.db", false, std::chrono::milliseconds(5000));
  ASSERT_TRUE(conn) << conn.error().Message();
  struct Case {
    std::string_view name;
    // These lambdas capture the fixture and the connection, so a plain function pointer, as in the
    // test above, would not do.
    std::function<base::Status()> op;
    std::string error;
  };
  // Drops the value read, so that both readers fit the one signature of op.
  auto text = [&](std::string_view q) -> base::Status {
    TRY(oneText(ctx_, **conn, q));
    return base::Ok();
  };
  auto integer = [&](std::string_view q) -> base::Status {
    TRY(oneInt(ctx_, **conn, q));
    return base::Ok();
  };
  const Case cases[] = {
      {"NULL for an integer", [&] { return integer("SELECT NULL"); }, "SELECT NULL: got <nil>"},
      {"a real for an integer", [&] { return integer("SELECT 1.5"); }, "SELECT 1.5: got float64"},
      {"text for an integer", [&] { return integer("SELECT 'a'"); }, "SELECT 'a': got string"},
      {"an integer for text", [&] { return text("SELECT 1"); }, "SELECT 1: got int64"},
      {"bytes for text", [&] { return text("SELECT x'00'"); }, "SELECT x'00': got []uint8"},
      {"no row", [&] { return integer("SELECT 1 WHERE 0"); }, "SELECT 1 WHERE 0: no rows"},
      {"a failed query", [&] { return integer("SELECT nosuch()"); },
       "SELECT nosuch(): sqlite: no such function: nosuch (code 1)"},
      {"a failed statement names its first word",
       [&] {
         // The first statement succeeds, so the error must come from the second, and its two
         // leading spaces must not reach the message.
         return run(ctx_, **conn, {"SELECT 1", "  CREATE VIRTUAL TABLE t USING nosuchmodule(x)"});
       },
       "CREATE: sqlite: no such module: nosuchmodule (code 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.op();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
  }
  // The same connection must still answer after all the failures above, and then close without an
  // error.
  EXPECT_TRUE(text("SELECT 'x'"));
  EXPECT_TRUE((*conn)->Close());
}

}  // namespace
}  // namespace tandrel::store
