// The run cache: which job folders go, which traces have ended, and the
// clean-up after a capture.
#include "upkeep/run_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "upkeep/testing/fixture.h"

namespace tandrel::upkeep {
namespace {

using namespace std::chrono_literals;
using namespace testing;

const std::string kMeta = R"({"type":"meta","runId":"r"})" "\n";
// Has no newline of its own, so each case decides whether its last line is complete.
const std::string kEnd = R"({"type":"end","status":"passed"})";

TEST(TraceEnded, ReadsTheLastCompleteLine) {
  base::testing::TempDir dir;
  const fs::path d(dir.Path());
  struct Case {
    std::string name;
    std::string content;
    bool ended;
  };
  // In the 9000-byte case the last line is longer than the first two reads together, 8192 bytes,
  // so its start is found only on the third. In the case before it, the long line comes first and
  // one read of 4096 bytes already holds the whole end record.
  const std::vector<Case> cases = {
      {"end then newline", kMeta + kEnd + "\n", true},
      {"end then blank lines", kMeta + kEnd + "\n\n\n", true},
      {"a single end line", kEnd + "\n", true},
      {"no final newline", kMeta + kEnd, false},
      {"last line not an end", kEnd + "\n" + kMeta, false},
      {"not a record", "garbage\n", false},
      {"only newlines", "\n\n", false},
      {"empty", "", false},
      {"end after a long line", std::string(10000, 'x') + "\n" + kEnd + "\n", true},
      {"end of 9000 bytes", kMeta + R"({"type":"end","status":"passed","x":")" +
                                std::string(9000, 'y') + "\"}\n", true},
  };
  for (const Case& c : cases) {
    const fs::path p = d / (c.name + ".ndjson");
    Put(p, c.content);
    EXPECT_EQ(TraceEnded(p.string()), c.ended) << c.name;
  }
  EXPECT_FALSE(TraceEnded((d / "missing").string()));
  // The link's target answers true on its own, so the false here comes from the path being a link.
  fs::create_symlink(d / "end then newline.ndjson", d / "link");
  EXPECT_FALSE(TraceEnded((d / "link").string()));
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(TraceEnded((d / "fifo").string()));  // never opened, so no hang
}

TEST(TraceEnded, ALastLineOverTheReadingLimitIsNotEnded) {
  base::testing::TempDir dir;
  const fs::path p = fs::path(dir.Path()) / "trace.ndjson";
  // The line is a proper end record, so only its length counts against it: 65 MiB is 68157440
  // bytes and the limit is 67108864. The tail does reach the line's start here, so it is the check
  // on the line itself that answers.
  Put(p, kMeta + R"({"type":"end","status":"passed","x":")" + std::string(65 << 20, 'y') +
             "\"}\n");
  EXPECT_FALSE(TraceEnded(p.string()));
}

// A run cache with job folders of set ages: a job folder holds one run folder
// whose trace has ended, and an artifact.
struct RunCache {
  base::testing::TempDir dir;
  fs::path root = fs::path(dir.Path()) / "runs";

  fs::path job(const std::string& rel, std::chrono::seconds age, bool artifact = true) {
    const fs::path j = root / rel;
    Put(j / "run" / "trace.ndjson", kMeta + kEnd + "\n", age);
    if (artifact) Put(j / "run" / "shot.png", "png", age);
    // Folder times are set after the files are written, because adding an entry refreshes the time
    // of the folder it goes into.
    Age(j / "run", age);
    Age(j, age);
    return j;
  }
  RunCachePruned prune(RunCacheOptions o = {}) {
    auto got = PruneRunCache(root.string(), o);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(RunCachePruned{});
  }
};

// All three ages are beyond the one hour that counts as recent, so each folder is idle. The
// default KeepLast of 2 keeps a and b, which lose one trace each, and c goes by the count alone.
TEST(PruneRunCache, KeepsTheTwoNewestAndStripsTheirEndedTraces) {
  RunCache rc;
  const fs::path a = rc.job("core/a", 2h), b = rc.job("core/b", 3h), c = rc.job("old/c", 4h);
  const RunCachePruned got = rc.prune();
  EXPECT_EQ(got.Jobs, 1);
  EXPECT_EQ(got.Traces, 2);
  EXPECT_TRUE(fs::exists(a / "run" / "shot.png"));
  EXPECT_FALSE(fs::exists(a / "run" / "trace.ndjson"));
  EXPECT_TRUE(fs::exists(b / "run" / "shot.png"));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_FALSE(fs::exists(rc.root / "old"));  // its empty parent went too
  EXPECT_TRUE(fs::exists(rc.root));
}

TEST(PruneRunCache, ActiveFoldersStayAndCountAsKept) {
  RunCache rc;
  // At 30 minutes young is active and takes the first of the two places, a takes the second, and b
  // is left without one.
  const fs::path young = rc.job("young", 30min), a = rc.job("a", 2h), b = rc.job("b", 3h);
  const RunCachePruned got = rc.prune();
  EXPECT_EQ(got.Jobs, 1);
  EXPECT_TRUE(fs::exists(young / "run" / "trace.ndjson"));  // active: not stripped
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
}

TEST(PruneRunCache, AgeEmptinessAllAndDryRun) {
  {
    RunCache rc;
    // A single folder is within the count, so the default age limit of 7 days is what removes it.
    const fs::path old = rc.job("old", 8 * 24h);
    EXPECT_EQ(rc.prune().Jobs, 1);
    EXPECT_FALSE(fs::exists(old));
  }
  {
    RunCache rc;
    const fs::path old = rc.job("old", 8 * 24h);
    RunCacheOptions o;
    // A negative MaxAge switches the age rule off, so the same folder stays.
    o.MaxAge = -1s;
    EXPECT_EQ(rc.prune(o).Jobs, 0);
    EXPECT_TRUE(fs::exists(old / "run" / "shot.png"));
  }
  {
    RunCache rc;
    // Neither folder holds a file and both places are free. The one of 2 hours goes because it is
    // empty; the one of 5 minutes counts as active.
    fs::create_directories(rc.root / "empty");
    Age(rc.root / "empty", 2h);
    fs::create_directories(rc.root / "fresh");
    Age(rc.root / "fresh", 5min);
    EXPECT_EQ(rc.prune().Jobs, 1);
    EXPECT_FALSE(fs::exists(rc.root / "empty"));
    // A folder just made for a running capture is left while it is still empty.
    EXPECT_TRUE(fs::exists(rc.root / "fresh"));
  }
  {
    RunCache rc;
    rc.job("a", 2h);
    rc.job("b", 3h);
    const fs::path young = rc.job("young", 10min);
    RunCacheOptions o;
    // All overrides the count and the age limit but not activity, so the folder of 10 minutes
    // stays.
    o.All = true;
    EXPECT_EQ(rc.prune(o).Jobs, 2);
    EXPECT_TRUE(fs::exists(young));
  }
  {
    RunCache rc;
    rc.job("a", 2h);
    rc.job("b", 3h);
    rc.job("c", 4h);
    // Only y is collected as an empty job folder, since x holds a plain folder; x then goes as an
    // emptied parent.
    fs::create_directories(rc.root / "x" / "y");
    Age(rc.root / "x" / "y", 2h);
    Age(rc.root / "x", 2h);
    const std::string before = Listing(rc.root);
    RunCacheOptions o;
    o.DryRun = true;
    const RunCachePruned dry = rc.prune(o);
    EXPECT_EQ(Listing(rc.root), before);
    // The dry run must predict the real one exactly, bytes included, while the listing before and
    // after it stays the same.
    const RunCachePruned real = rc.prune();
    EXPECT_EQ(dry, real);
    EXPECT_EQ(real.Jobs, 2);  // c and the empty x/y
    // The empty folder uses up no place, so a and b both stay and give one trace each.
    EXPECT_EQ(real.Traces, 2);
  }
}

TEST(PruneRunCache, ActiveRunsProtectThroughLinksAndNothingOutsideIsTouched) {
  RunCache rc;
  Outside outside;
  // At 5 days this is the oldest of the three and would go by the count if it were not active.
  const fs::path held = rc.job("held", 5 * 24h);
  rc.job("a", 2h);
  rc.job("b", 3h);
  fs::create_directory_symlink(outside.Path(), rc.root / "link");
  fs::create_directory_symlink(outside.Path(), rc.root / "a" / "outside");
  fs::create_directory_symlink(rc.root, fs::path(rc.dir.Path()) / "via");
  RunCacheOptions o;
  // The path goes through the link via, so it matches held only once both sides are resolved.
  o.Active = {(fs::path(rc.dir.Path()) / "via" / "held" / "run").string()};
  rc.prune(o);
  EXPECT_TRUE(fs::exists(held / "run" / "trace.ndjson"));
  EXPECT_TRUE(outside.Intact());
  EXPECT_TRUE(fs::is_symlink(rc.root / "a" / "outside"));
  // A missing root is a success with zero counts.
  auto missing = PruneRunCache((rc.root / "none").string(), {});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Jobs, 0);
}

TEST(CleanupCaptureOutDir, TidiesOneCaptureAndLeavesOthers) {
  {
    RunCache rc;
    const fs::path job = rc.job("a", 2h);
    // The root itself and a folder outside it must both be refused. Had pruning run, the ended
    // trace of this idle job would be gone.
    CleanupCaptureOutDir(rc.root.string(), rc.root.string(), true);
    CleanupCaptureOutDir(rc.root.string(), (fs::path(rc.dir.Path()) / "else").string(), true);
    EXPECT_TRUE(fs::exists(job / "run" / "trace.ndjson"));
  }
  {
    RunCache rc;
    // At 9 days the folder is past the age limit, so it survives the pruning that follows only
    // because it is passed as Keep. Its ended trace still goes, and the artifact stays.
    const fs::path job = rc.job("core/unfinished", 9 * 24h);
    CleanupCaptureOutDir(rc.root.string(), job.string(), false);
    EXPECT_TRUE(fs::exists(job / "run" / "shot.png"));
    EXPECT_FALSE(fs::exists(job / "run" / "trace.ndjson"));
  }
  {
    RunCache rc;
    // A finished capture's folder is removed whatever its age, even at one minute, and the emptied
    // core goes with it.
    const fs::path job = rc.job("core/done", 1min);
    CleanupCaptureOutDir(rc.root.string(), job.string(), true);
    EXPECT_FALSE(fs::exists(rc.root / "core"));
  }
}

}  // namespace
}  // namespace tandrel::upkeep
