// The glance on real store files: what it reads from a closed project, that
// the file stays byte for byte as it was, and its failures.
#include "store/capture/glance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/capture/ingest.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::TempDir;

// Checks GlanceAt against databases built through a real Store or a bare connection and closed
// before the glance. The make helper opens, fills and closes a project, run and comment add its
// rows, and contents takes the whole file as bytes, so that two snapshots around a glance show
// whether it wrote anything.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class GlanceTest : public ::testing::Test {
 protected:
  // A project made through a store handle and closed again.
  void make(const std::function<void(Store&)>& fill) {
    // Opening creates the tables even when fill adds nothing, which the case without runs relies
    // on.
    auto s = Store::OpenAt(ctx_, db_, dir_ / "blobs");
    ASSERT_TRUE(s) << s.error().Message();
    fill(**s);
    // The close has to succeed before GlanceAt reads the file, as the tests are about a project
    // that is not open.
    ASSERT_TRUE((*s)->Close());
  }

  void run(Store& s, const std::string& id, const std::string& commit, bool wall_start) {
    auto r = storetest::makeRun(id, "web", "typed-only");
    r.Commit = commit;
    // Without a wallStart the query's COALESCE falls back to finished_at.
    if (!wall_start) r.WallStart.clear();
    auto st = storetest::landRun(ctx_, s, r, {});
    ASSERT_TRUE(st) << st.error().Message();
  }

  void comment(Store& s, const std::string& id, const std::string& status) {
    ASSERT_TRUE(storetest::addComment(ctx_, s, id, "f1", "", ""));
    if (status == "open") return;
    const std::string at = "2025-01-05T00:00:00.000000000Z";
    // The log entry and the comment's new status go into one write call, the log entry first.
    auto w = dbOf(s).write(ctx_, {{"INSERT INTO comment_status_log(comment_id, from_status, to_status,"
                             " actor_kind, actor, at) VALUES (?, 'open', ?, 'person', 'Ada', ?)",
                             {id, status, at}},
                            {"UPDATE comments SET status = ?, status_actor_kind = 'person',"
                             " status_at = ? WHERE id = ?",
                             {status, at, id}}});
    ASSERT_TRUE(w) << w.error().Message();
  }

  base::Context ctx_ = base::Background();
  TempDir dir_;
  std::string db_ = dir_ / "project.db";
};

TEST_F(GlanceTest, ReadsAClosedProjectAndLeavesItAsItWas) {
  make([&](Store& s) {
    run(s, "r1", "aaa111", true);
    // r2 brings the step and frame f1 that the comments below refer to, so it lands before they
    // are added.
    Batch b;
    b.Steps = {storetest::makeStep({"s1", "r2", 1, "", "", "f1", ""})};
    b.Frames = {storetest::makeFrame({"f1", "r2", "s1", "after"})};
    auto r2 = storetest::makeRun("r2", "web", "typed-only");
    r2.Commit = "bbb222";
    ASSERT_TRUE(storetest::landRun(ctx_, s, r2, b));
    // Open, sent and needs_review count as open, while resolved and dismissed do not: 3 of 5.
    for (auto [id, status] : {std::pair{"c1", "open"}, {"c2", "sent"}, {"c3", "resolved"},
                              {"c4", "dismissed"}, {"c5", "needs_review"}}) {
      comment(s, id, status);
    }
  });
  // Taken after make has closed the store, so the store's own writes are already in it.
  const std::string before = contents(db_);

  auto g = GlanceAt(ctx_, db_);
  ASSERT_TRUE(g) << g.error().Message();
  EXPECT_EQ(g->Commit, "bbb222");
  EXPECT_EQ(g->Time, "2025-01-02T03:04:05.000000000Z");
  EXPECT_EQ(g->OpenComments, 3);
  EXPECT_EQ(contents(db_), before);
}

TEST_F(GlanceTest, LatestRunAndItsTime) {
  struct Case {
    std::string_view name;
    bool wall_start;
    bool any_run;
    bool finished_time;  // the time is the run's finish time
  };
  const Case cases[] = {
      {"wall start", true, true, false},
      {"no wall start: the finish time", false, true, true},
      {"no runs", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new database; a run left from the case before would be found as the
    // latest.
    std::filesystem::remove(db_);
    std::string finished;
    make([&](Store& s) {
      if (!c.any_run) return;
      run(s, "r1", "ccc333", c.wall_start);
      auto at = dbOf(s).query(ctx_, "SELECT finished_at FROM runs");
      ASSERT_TRUE(at);
      // The finish time is read back from the row, so the expectation does not depend on how it
      // was set.
      finished = str(at->Values[0][0]);
    });
    auto g = GlanceAt(ctx_, db_);
    ASSERT_TRUE(g) << g.error().Message();
    EXPECT_EQ(g->Commit, c.any_run ? "ccc333" : "");
    EXPECT_EQ(g->Time, c.any_run ? (c.finished_time ? finished : "2025-01-02T03:04:05.000000000Z")
                                 : "");
    EXPECT_EQ(g->OpenComments, 0);
  }
}

TEST_F(GlanceTest, Failures) {
  const std::string missing = dir_ / "none.db";
  const std::string text = dir_ / "notes.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is used.
  std::ofstream(text) << "not a database";
  const std::string other = dir_ / "other.db";
  {
    auto c = Conn::Open(other, false, std::chrono::milliseconds(100));
    ASSERT_TRUE(c);
    // Has the columns the first query needs but no rows and no comments table, so the runs query
    // passes and the comments query fails.
    ASSERT_TRUE((*c)->Exec(ctx_, "CREATE TABLE runs (no INTEGER, doc TEXT, finished_at TEXT)"));
    ASSERT_TRUE((*c)->Close());
  }
  struct Case {
    std::string_view name;
    std::string path;
    std::string prefix;
  };
  const Case cases[] = {
      {"no file", missing, "glance: stat " + missing + ": No such file or directory"},
      {"not a database", text, "glance: runs: "},
      {"no comments table", other, "glance: comments: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool existed = std::filesystem::exists(c.path);
    const std::string before = existed ? contents(c.path) : "";
    auto g = GlanceAt(ctx_, c.path);
    ASSERT_FALSE(g);
    // Only the start is compared, because the rest of the text comes from layers below the glance.
    EXPECT_TRUE(g.error().Message().starts_with(c.prefix)) << g.error().Message();
    // A failed glance must not leave a new file behind where none was.
    EXPECT_EQ(std::filesystem::exists(c.path), existed);
    if (existed) {
      EXPECT_EQ(contents(c.path), before);
    }
  }
}

}  // namespace
}  // namespace tandrel::store
