// The ingest command as its users meet it: usage mistakes, one folder, a
// folder named twice, several folders with a failure among them, JSON out.
#include "cli/ingest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "project/testing/data_folder.h"
#include "store/store.h"
#include "store/testing/raw_access.h"

namespace tandrel::cli {
namespace {

namespace it = ingest::ingesttest;

// The status starts at -1, which none of the command's exit codes equals, so a value that was
// never set can't pass for a result.
struct Captured {
  int status = -1;
  std::string out, err;
};

// Runs the command with standard output and error sent to files.
Captured runCaptured(const std::vector<std::string>& args) {
  // Text still buffered from before must go out first; otherwise it would land in the capture
  // files once the descriptors are swapped.
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  // These copies keep the real output and error descriptors alive while 1 and 2 point at the
  // files; they are put back and closed after the run.
  int saved_out = ::dup(1), saved_err = ::dup(2);
  ::dup2(::fileno(out), 1);
  ::dup2(::fileno(err), 2);
  Captured ran;
  // The command runs inside the test process, so the redirection has to be undone before gtest
  // prints again.
  ran.status = runIngest(args);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  for (auto [f, text] : {std::pair{out, &ran.out}, std::pair{err, &ran.err}}) {
    // A duplicated descriptor shares its file position with the original, so after the run the
    // position stands behind the written text and reading would find nothing.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    // Closing a tmpfile also deletes it.
    std::fclose(f);
  }
  return ran;
}

// A copy of the command's own usage text, which is private to its source file: a change there has
// to be made here as well.
const std::string kIngestUsage =
    "usage: tandrel ingest --project DIR [--json] <run-dir>...\n"
    "\n"
    "Ingests one or more tandrel.trace/1 run folders directly into a project's Tandrel store.\n"
    "Useful for project-native harnesses (Playwright, Capybara, Compose/Gradle, Go tests, CI).\n"
    "\n"
    "  --project DIR   repository path (default \".\")\n"
    "  --json          print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

class IngestCommandTest : public project::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    repo_ = tmp_ / "shop";
    gitx::testing::Sh(tmp_.Path(), "mkdir shop");
    gitx::testing::InitRepo(repo_);
    // The store's folder is named after the root commit, the one without parents, and count builds
    // its path from this id. The line break git prints has to go first, or the path would not
    // exist.
    root_ = gitx::testing::ShOut(repo_, "git rev-list --max-parents=0 HEAD");
    while (!root_.empty() && root_.back() == '\n') root_.pop_back();
  }

  // A finished run folder: one journey, two steps with pictures, one attribution.
  std::string runFolder(const std::string& name) {
    // The counts the tests expect come from here: the two shots give 2 frames, while the tree of
    // s1 adds none, so the printed line reads 1 journeys, 2 steps, 2 frames, 1 attributions.
    it::Folder f(tmp_ / name);
    f.meta(it::Meta(name))
        .journey("j1")
        .step(it::Step("s1", 1, "j1", {f.shot("shots/1.png", 1), f.tree("t/1.json", {"Pay"})}))
        .step(it::Step("s2", 2, "j1", {f.shot("shots/2.png", 2)}))
        .attribution("s1")
        .end("passed")
        .write();
    return f.dir();
  }
  // Opens the store by its path and not through the command, so it checks what is on disk after
  // the command has closed its own handle. A failed open or query gives -1, which no count(*)
  // returns, so the comparison in the test fails.
  int64_t count(const std::string& sql) {
    auto st = store::Store::OpenAt(base::Background(), tmp_ / ("data/projects/" + root_ + "/project.db"),
                                   tmp_ / ("data/projects/" + root_ + "/blobs/sha256"));
    EXPECT_TRUE(st) << st.error().Message();
    if (!st) return -1;
    int64_t n = store::storetest::QueryInt(**st, sql).value_or(-1);
    (void)(*st)->Close();
    return n;
  }

  std::string repo_, root_;
};

TEST_F(IngestCommandTest, UsageMistakes) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"help", {"--help"}, 0, kIngestUsage, ""},
      {"short help", {"-h"}, 0, kIngestUsage, ""},
      {"no folder", {"--project", "."}, 2, "",
       "tandrel ingest: name at least one run folder\n\n" + kIngestUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured ran = runCaptured(c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
  // Kept out of the table because only the two ends of the message are fixed here; the words of
  // the flag parser between them are left open.
  Captured bad = runCaptured({"--bogus", "x"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("tandrel ingest: ")) << bad.err;
  EXPECT_TRUE(bad.err.ends_with("\n\n" + kIngestUsage)) << bad.err;
  // Usage mistakes return before the project is opened, so not even the projects folder may
  // appear.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "data/projects"));
}

TEST_F(IngestCommandTest, OneFolderPrintsWhatLanded) {
  std::string run = runFolder("r1");
  Captured ran = runCaptured({"--project", repo_, run});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "r1: passed (1 journeys, 2 steps, 2 frames, 1 attributions)\n");
  EXPECT_EQ(ran.err, "");
  // Again: nothing lands, and the line says so, as the JSON's "skipped" does.
  Captured again = runCaptured({"--project", repo_, run});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "r1: skipped: already landed (passed)\n");
  // The same numbers as after one run: the second pass doubled nothing.
  EXPECT_EQ(count("SELECT count(*) FROM steps"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM frames"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM attributions"), 1);
  // The run belongs to the project the store was made for.
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE doc ->> '$.projectId' = '" + root_ + "'"), 1);
  // The command never removes the folder's files.
  EXPECT_TRUE(std::filesystem::exists(run + "/shots/1.png"));
}

TEST_F(IngestCommandTest, AFolderNamedTwiceIsListedTwiceTheSecondSkipped) {
  // Two names, even of the same folder, take the bulk path, so this covers the shared cache and
  // the bulk write that the one-folder test doesn't reach.
  std::string run = runFolder("r1");
  // Options after the folders are options still.
  Captured ran = runCaptured({run, run, "--project", repo_, "--json"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  base::JsonValue doc = base::JsonValue::parse(ran.out);
  ASSERT_EQ(doc["runs"].size(), 2u);
  EXPECT_EQ(doc["runs"][0]["runId"], "r1");
  EXPECT_EQ(doc["runs"][0]["steps"], 2);
  // The key is left out when the run was not skipped, so its absence is checked here, not a false
  // value.
  EXPECT_FALSE(doc["runs"][0].contains("skipped"));
  EXPECT_EQ(doc["runs"][1]["skipped"], true);
  EXPECT_EQ(doc["runs"][1]["steps"], 0);
  // Fixes the layout of the text itself, two spaces a level, which parsing alone would not notice.
  EXPECT_TRUE(ran.out.starts_with("{\n  \"runs\": [\n"));
  EXPECT_EQ(count("SELECT count(*) FROM steps"), 2);
}

TEST_F(IngestCommandTest, AFailingFolderStopsAndPrintsNothing) {
  std::string first = runFolder("r1");
  std::string third = runFolder("r3");
  // An existing folder without a trace file, placed between two good ones to show what happens to
  // the runs on either side.
  std::filesystem::create_directories(tmp_ / "empty");
  Captured ran = runCaptured({"--project", repo_, first, tmp_ / "empty", third});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "tandrel ingest: " + (tmp_ / "empty") + ": lstat " + (tmp_ / "empty") +
                         "/trace.ndjson: No such file or directory\n");
  // The first run was landed before the failure and stays. Undoing the batch would give 0 here,
  // and carrying on to the third folder would give 2.
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
}

TEST_F(IngestCommandTest, AFolderThatIsNoRepositoryIsAnError) {
  gitx::testing::Sh(tmp_.Path(), "mkdir plain");
  // The folder exists but has no commits, so the command fails on the root commit, before there is
  // a name for a store folder.
  Captured ran = runCaptured({"--project", tmp_ / "plain", runFolder("r1")});
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.err.starts_with("tandrel ingest: reading the root commit of ")) << ran.err;
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "data/projects"));
}

TEST_F(IngestCommandTest, ADamagedStoreIsToldInPlainWords) {
  // This run creates the store that the cases then damage.
  ASSERT_EQ(runCaptured({"--project", repo_, runFolder("r1")}).status, 0);
  const std::string db = tmp_ / ("data/projects/" + root_ + "/project.db");
  const std::string plain =
      "tandrel ingest: Tandrel's data for shop is damaged. Open shop in Tandrel to move the damaged file aside and "
      "start afresh. (" + db + ": ";
  struct Case {
    const char* name;
    std::string damage;  // a shell line run in the store's folder
    std::string sqlite;  // SQLite's words, after the plain ones
  };
  const Case cases[] = {
      {"a table gone", "sqlite3 project.db 'DROP TABLE runs'", "no such table: runs"},
      {"no database", "rm -f project.db-wal project.db-shm && printf 'not a store' > project.db",
       "file is not a database"},
  };
  // Both cases work on the same file in this order: dropping a table needs a database that still
  // opens, and the second case then overwrites the whole file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gitx::testing::Sh(tmp_ / ("data/projects/" + root_), c.damage);
    Captured ran = runCaptured({"--project", repo_, runFolder("r2")});
    EXPECT_EQ(ran.status, 1);
    // The plain words must come first and SQLite's own somewhere after them; the text between is
    // not fixed.
    EXPECT_TRUE(ran.err.starts_with(plain)) << ran.err;
    EXPECT_NE(ran.err.find(c.sqlite), std::string::npos) << ran.err;
  }
}

}  // namespace
}  // namespace tandrel::cli
