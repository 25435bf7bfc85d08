// Freshness against real repositories (stored commits that look like git
// options included), hot code's sample, and dark files over a real tree and
// a real store.
#include "behavior/activity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::behavior {
namespace {

using gitx::testing::Sh;
using gitx::testing::ShOut;

// Checks freshness, hot code, dark files and the choice of coverage steps against git repositories
// built by shell scripts and a store filled with three steps. The freshness fixture gives each
// test its own ten-commit history. The store fixture's land() has to run before a test uses
// index_, since it writes the run and then loads the index from it. The tests of plain rules build
// runs or an index by hand. Case tables are walked under SCOPED_TRACE, so a failure names its row.
model::Run run(std::string commit, std::string status = "passed") {
  model::Run r;
  r.Commit = std::move(commit);
  r.Status = std::move(status);
  return r;
}

// Ten commits on main, HEAD at the last; c1 .. c10 name them.
class FreshnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commits change no files, so git would refuse them without --allow-empty.
    Sh(repo_.Path(),
       "git init -q . && for i in 1 2 3 4 5 6 7 8 9 10; do "
       "git commit -q --allow-empty -m c$i; done");
  }
  std::string commit(int n) {
    // Counts back from HEAD, so commit(3) is HEAD~7 and commit(10) is HEAD~0. This holds only
    // while HEAD is at the tenth commit.
    return ShOut(repo_.Path(), "git rev-parse HEAD~" + std::to_string(10 - n));
  }
  base::Context ctx_;
  base::testing::TempDir repo_;
};

TEST_F(FreshnessTest, AgainstHead) {
  const std::string c3 = commit(3), c10 = commit(10);
  // The side branch forks at c1 and gets a commit main lacks, so it is no ancestor of HEAD. The
  // last checkout puts HEAD back on c10, which every case expects.
  Sh(repo_.Path(),
     "git checkout -q -b side HEAD~9 && git commit -q --allow-empty -m side && "
     "git checkout -q main");
  const std::string side = ShOut(repo_.Path(), "git rev-parse side");
  // git's --output option would create this file, so its absence after each case shows that a
  // stored commit was not read as an option.
  const std::string out_file = repo_ / "out.txt";
  // From c3 to HEAD lie c4 to c10, hence 7. The commit at HEAD is wrapped in white space, which
  // must be trimmed before comparing. The side branch and the option-like commits have no
  // countable distance, so they stay at -1 but are stale.
  struct Case {
    std::string name;
    std::vector<model::Run> runs;
    int64_t behind;
    bool stale;
  } cases[] = {
      {"behind", {run(c10, "failed"), run(c3)}, 7, true},
      {"at head", {run(" " + c10 + "\n")}, 0, false},
      {"side branch", {run(side)}, -1, true},
      {"option commit", {run("--output=" + out_file)}, -1, true},
      {"option range", {run("--output=" + out_file + "..HEAD")}, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = InspectFreshnessRuns(ctx_, repo_.Path(), c.runs);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->HeadCommit, c10);
    EXPECT_EQ(f->CommitsBehind, c.behind);
    EXPECT_EQ(f->Stale, c.stale);
    EXPECT_FALSE(std::filesystem::exists(out_file));
  }
  // With an empty repository path git is not asked at all: the commit is kept, but nothing is
  // known about HEAD and the capture is not called stale.
  auto none = InspectFreshnessRuns(ctx_, "", {run(c3)});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->HeadCommit, "");
  EXPECT_EQ(none->CommitsBehind, -1);
  EXPECT_FALSE(none->Stale);
  // A folder that does not exist makes reading HEAD fail, which must give unknown fields and not
  // an absent result.
  auto unreadable = InspectFreshnessRuns(ctx_, repo_ / "missing", {run(c3)});
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->HeadCommit, "");
  EXPECT_FALSE(unreadable->Stale);
}

TEST_F(FreshnessTest, CountStopsAt501) {
  // commit-tree chains 600 commits onto c10, all with the same tree, and the reset then moves the
  // branch to the last. HEAD~600 is therefore c10 itself.
  Sh(repo_.Path(),
     "t=$(git rev-parse HEAD^{tree}); c=$(git rev-parse HEAD); "
     "for i in $(seq 600); do c=$(echo x | git commit-tree -p $c $t); done; "
     "git reset -q --hard $c");
  auto f = InspectFreshnessRuns(ctx_, repo_.Path(), {run("")});
  EXPECT_FALSE(f);  // no usable commit
  const std::string old = ShOut(repo_.Path(), "git rev-parse HEAD~600");
  f = InspectFreshnessRuns(ctx_, repo_.Path(), {run(old)});
  ASSERT_TRUE(f);
  // The true distance is 600; the count stops one past 500.
  EXPECT_EQ(f->CommitsBehind, 501);
}

TEST(Freshness, CapturedCommits) {
  // In the first row B failed and is dropped, while C's empty status counts as passed; newest
  // first gives C, A. In the second nothing passed, so the failed runs are used. In the third " A
  // " and "A" are one commit after trimming.
  struct Case {
    std::string name;
    std::vector<model::Run> runs;
    std::vector<std::string> want;
  } cases[] = {
      {"passed and empty status",
       {run("A", "passed"), run("B", "failed"), run("C", "")},
       {"C", "A"}},
      {"only failed", {run("A", "failed"), run("B", "crashed")}, {"B", "A"}},
      {"trimmed, once, no unknown", {run(" A "), run("unknown"), run(""), run("A")}, {"A"}},
  };
  base::Context ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty repository path keeps git out, so plain letters can stand as commits.
    auto f = InspectFreshnessRuns(ctx, "", c.runs);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Commits, c.want);
  }
  EXPECT_FALSE(InspectFreshnessRuns(ctx, "", {run("unknown"), run(" ")}));
  EXPECT_FALSE(InspectFreshness(ctx, "", nullptr));
}

TEST(DarkRules, PrefixesAndFiles) {
  // A ".." is fine as long as the path stays inside: "a/../b" resolves to b, while "a/../../x"
  // below climbs out.
  for (std::string p : {"src", "src/app", "./src", "a/../b"}) EXPECT_TRUE(ValidDarkPrefix(p)) << p;
  // Drive letters, backslashes and device names such as NUL, or COM1 with an extension, are
  // refused on every platform, not just on Windows.
  for (std::string p : {"", "/src", "C:src", "a\\b", "../x", "a/../../x", "NUL", "src/COM1.txt"})
    EXPECT_FALSE(ValidDarkPrefix(p)) << p;

  // Case is ignored for extensions but not for test endings, so Home.KT is a source file and
  // footest.kt no test. The last segment counts as a folder name too, which is why lib/vendor is
  // skipped.
  struct Case {
    std::string path;
    bool source, skipped, test;
  } cases[] = {
      {"Home.KT", true, false, false},
      {"Makefile", false, false, false},
      {"app/build/gen/R.java", true, true, false},
      {"web/node_modules/x.js", true, true, false},
      {"src/test/Foo.kt", true, false, true},
      {"FooTest.kt", true, false, true},
      {"footest.kt", true, false, false},
      {"a/b.spec.tsx", true, false, true},
      {"notes.", false, false, false},
      {"lib/vendor", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isSourceFile(c.path), c.source);
    EXPECT_EQ(isSkippedDir(c.path), c.skipped);
    EXPECT_EQ(isTestFile(c.path), c.test);
  }
}

Index indexOfSteps(int n) {
  Index idx;
  // Each id carries its position, so an expected sample can be read off directly: s10 is position
  // 10.
  for (int i = 0; i < n; ++i) idx.AllStepIDs.push_back("s" + std::to_string(i));
  return idx;
}

class ActivityStoreTest : public store::storetest::StoreTest {
 protected:
  // Steps s0..s2: Hot ran on s0, Home on the others, an accessor on all.
  void land() {
    using namespace store::storetest;
    store::Batch batch;
    for (int i = 0; i < 3; ++i) {
      std::string id = "s" + std::to_string(i);
      batch.Steps.push_back(makeStep({id, "r", i + 1, "", "", "", "Go " + std::to_string(i)}));
      model::Attribution a;
      a.StepID = id;
      a.RunID = "r";
      // Home's path is stored with a leading "./" so that the dark files test also covers matching
      // it with git's plain path.
      a.File = i == 0 ? "src/app/hot.kt" : "./src/app/home.kt";
      a.Symbol = i == 0 ? "Hot" : "Home";
      a.Tier = "handler";
      a.Source = "coverage";
      a.Lines = {{1, "F"}, {2, "F"}};
      batch.Attributions.push_back(a);
      // The vector holds its own copy of the first attribution, so the same object is changed for
      // the accessor; step, run, tier and source carry over.
      a.File = "src/app/getter.kt";
      a.Symbol = "Getter";
      a.Flags = {"accessor"};
      a.Lines = {};
      batch.Attributions.push_back(a);
    }
    ASSERT_TRUE(landRun(ctx_, store(), makeRun("r", "web", "native-tap"), batch));
    auto idx = LoadIndex(ctx_, store());
    ASSERT_TRUE(idx) << idx.error().Message();
    index_ = std::move(*idx);
  }
  Index index_;
};

TEST_F(ActivityStoreTest, HotCodeSamplesEvenly) {
  land();
  auto hot = HotCode(ctx_, store(), &index_, {});
  ASSERT_TRUE(hot) << hot.error().Message();
  EXPECT_EQ(hot->StepsSampled, 3);
  // Three steps are fewer than the default sample of 200, so all are used and the result is no
  // sample.
  EXPECT_FALSE(hot->Sampled);
  ASSERT_TRUE(hot->Entries);
  const std::vector<HotCodeEntry>& entries = *hot->Entries;
  ASSERT_EQ(entries.size(), 2u);  // the accessor never counts
  // Home ran on s1 and s2, Hot on s0 alone, so Home ranks first. Hot's share is 1 of 3, and its
  // two lines in one hit average 2.
  EXPECT_EQ(entries[0].Symbol, "Home");
  EXPECT_EQ(entries[0].StepsHit, 2);
  EXPECT_EQ(entries[1].Symbol, "Hot");
  EXPECT_NEAR(entries[1].StepShare, 1.0 / 3, 1e-9);
  EXPECT_DOUBLE_EQ(entries[1].AvgLines, 2);

  auto none = HotCode(ctx_, store(), nullptr, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->TotalSteps, 0);
  EXPECT_FALSE(none->Entries);

  // The default takes 200 of 1000, a request for 10000 is cut to 500, 150 steps fit whole, and 3
  // of 10 is taken as asked.
  struct Case {
    int steps;
    int64_t sample;
    int64_t want;
  } cases[] = {{1000, 0, 200}, {1000, 10000, 500}, {150, 0, 150}, {10, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    Index idx = indexOfSteps(c.steps);
    // The sample sizes come from the index alone, so most of these ids need not exist in the
    // store.
    auto r = HotCode(ctx_, store(), &idx, {"", "", c.sample, 0});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->StepsSampled, c.want);
    EXPECT_EQ(r->TotalSteps, c.steps);
    EXPECT_EQ(r->Sampled, c.want < c.steps);
  }
}

TEST_F(ActivityStoreTest, DarkFilesOverTheTree) {
  land();
  base::testing::TempDir repo;
  std::string script =
      "git init -q . && mkdir -p src/app/test web/node_modules && "
      "touch src/app/hot.kt src/app/home.kt src/app/getter.kt src/app/Cold.KT "
      "src/app/test/T.kt src/app/ColdTest.kt README.md web/node_modules/x.js "
      "web/a.ts && for i in $(seq 130); do touch src/gen$i.go; done && "
      "git add -A && git commit -qm tree";
  Sh(repo.Path(), script);
  const std::string head = ShOut(repo.Path(), "git rev-parse HEAD");
  // The 135 are four files in src/app, 130 generated ones and web/a.ts; README.md, node_modules
  // and the two test files drop out. Three are covered, leaving 132 dark: 100 listed and 32 more.
  // With tests included, src/app has 6. The getter counts as covered here, though hot code leaves
  // accessors out.
  struct Case {
    std::string prefix;
    bool tests;
    int64_t total, covered, listed, more;
  } cases[] = {
      {"", false, 135, 3, 100, 32},     {"src/app", false, 4, 3, 1, 0},
      {"./src/app/", true, 6, 3, 3, 0}, {"src/app/home.kt", false, 1, 1, 0, 0},
      {".", false, 135, 3, 100, 32},    {"web", false, 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto d = DarkFiles(ctx_, store(), &index_, repo.Path(), {c.prefix, "", c.tests, false, 0});
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(d->Commit, head);
    // Exact was not asked for, but three steps are within the limit for a full scan.
    EXPECT_TRUE(d->Exact);
    EXPECT_EQ(d->StepsScanned, 3);
    EXPECT_EQ(d->TotalSourceFiles, c.total);
    EXPECT_EQ(d->CoveredFiles, c.covered);
    EXPECT_EQ(d->DarkCount, c.total - c.covered);
    EXPECT_EQ(static_cast<int64_t>(d->Dark.size()), c.listed);
    EXPECT_EQ(d->More, c.more);
    EXPECT_TRUE(std::is_sorted(d->Dark.begin(), d->Dark.end()));
  }
  auto app = DarkFiles(ctx_, store(), &index_, repo.Path(), {"src/app", "", false, false, 0});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->Dark, (std::vector<std::string>{"src/app/Cold.KT"}));

  // Not a repository: the tree cannot be listed.
  base::testing::TempDir plain;
  EXPECT_FALSE(DarkFiles(ctx_, store(), &index_, plain.Path(), {}));
}

TEST_F(ActivityStoreTest, DarkFilesNeverPassesACommitAsAnOption) {
  land();
  // No commit yet, so HEAD cannot be read and the stored commit is the revision.
  base::testing::TempDir plain;
  Sh(plain.Path(), "git init -q .");
  const std::string out_file = plain / "out.txt";
  for (std::string commit : {"--output=" + out_file, "--output=" + out_file + "..HEAD"}) {
    SCOPED_TRACE(commit);
    Index idx = index_;
    // Makes the option-like text the newest captured commit, the one DarkFiles falls back to when
    // HEAD gives none.
    idx.Runs = {run(commit)};
    auto d = DarkFiles(ctx_, store(), &idx, plain.Path(), {});
    // The listing has to fail on such a revision, and without writing the file an option would
    // have made.
    EXPECT_FALSE(d);
    EXPECT_FALSE(std::filesystem::exists(out_file));
  }
}

TEST(Coverage, OperationsScreensThenEvenSample) {
  Index idx = indexOfSteps(20);
  Operation op;
  // s6 is left out as the second web step. The empty platform counts as one of its own, so s7
  // stays.
  for (auto [id, platform] : {std::pair{"s5", "web"}, {"s6", "web"}, {"s7", ""}, {"s8", "ios"}}) {
    StepRef r;
    r.StepID = id;
    r.Platform = platform;
    op.StepRefs.push_back(r);
  }
  idx.Operations = {op};
  ScreenNode screen;
  screen.BestStepID = "s9";
  ScreenNode empty;
  // The same screen twice adds s9 once, and the screen without a best step adds nothing.
  idx.Screens = {screen, empty, screen};
  // A limit of 2 is reached inside the operation, before any screen is looked at.
  EXPECT_EQ(coverageStepIDs(idx, 2), (std::vector<std::string>{"s5", "s7"}));
  // Four ids are taken before sampling, leaving room for two: positions 0 and 10 of the 20 steps.
  EXPECT_EQ(coverageStepIDs(idx, 6),
            (std::vector<std::string>{"s5", "s7", "s8", "s9", "s0", "s10"}));
  EXPECT_EQ(coverageStepIDs(indexOfSteps(3), 800), (std::vector<std::string>{"s0", "s1", "s2"}));
}

}  // namespace
}  // namespace tandrel::behavior
