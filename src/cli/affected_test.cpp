// The affected command as its users meet it: a repository captured by
// `tandrel ingest` at its first commit and changed afterwards, the text and
// JSON reports, the flags that choose the commits, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/testing/captured.h"
#include "cli/testing/program.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "project/testing/data_folder.h"

namespace tandrel::cli {
namespace {

namespace it = ingest::ingesttest;
namespace fs = std::filesystem;
using gitx::testing::Sh;
using gitx::testing::ShOut;

// Drives the built command from end to end: SetUp makes a repository with one commit, capture()
// ingests a passed run for a given commit, and change() adds two commits on top. The tests then
// compare exit status, output and errors with what those three commits must give. capture() and
// change() are called by each test as needed, because some cases need a repository that was never
// captured or never changed. The usage text is compared whole, so a change to the command's text
// has to be repeated here.
const std::string kAffectedUsage =
    "usage: tandrel affected [--project DIR] [--from SHA | --since SHA] [--to SHA] [--json] [DIR]\n"
    "\n"
    "Maps git changes between two commits onto captured journeys, screens and newly added uncaptured\n"
    "(\"dark\") source files so captures can run diff-scoped and agents know what new screens to explore.\n"
    "\n"
    "  --project DIR   repository path (default \".\", or positional DIR)\n"
    "  --from SHA      base commit (default: newest passed captured run commit)\n"
    "  --since SHA     alias for --from\n"
    "  --to SHA        target commit (default: HEAD)\n"
    "  --json          print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

using testing::tandrel;

// A repository whose first commit was captured: checkout ran the cart, a
// journey named with a line break ran the é file; later commits change both
// and add a source file no capture ran.
class AffectedCommandTest : public project::testing::DataFolderTest {
 protected:
  // All three files go into the first commit, so that later only src/new.ts counts as added.
  // first_ is also HEAD until change() runs.
  void SetUp() override {
    DataFolderTest::SetUp();
    repo_ = tmp_ / "repo";
    for (const char* file : {"src/cart.ts", "src/é.ts", "src/admin.ts"}) {
      gitx::testing::WriteFile(repo_ + "/" + file, "x\n");
    }
    Sh(repo_, "git init -q . && git add -A && git commit -qm first");
    first_ = ShOut(repo_, "git rev-parse HEAD");
  }

  // Writes a run folder with three steps, each with its own journey, screen and one source file,
  // and ingests it into the repository's project. commit goes into the run's meta as given, so a
  // test can pass a word that is no commit. A failed assertion here ends only this helper, not the
  // calling test.
  void capture(const std::string& commit) {
    it::Folder f(tmp_ / "runs/web");
    trace::Meta meta = it::Meta("web-1");
    meta.Commit = commit;
    f.meta(meta);
    struct ran {
      const char *step, *journey, *file;
    };
    // Raised before each use, so the steps are numbered 1, 2 and 3.
    int64_t seq = 0;
    for (const ran& r : {ran{"s1", "checkout", "src/cart.ts"}, ran{"s2", "sign\nin-é", "src/é.ts"},
                         ran{"s3", "admin", "src/admin.ts"}}) {
      f.journey(r.journey);
      trace::Step step = it::Step(r.step, ++seq, r.journey);
      step.Screen.emplace();
      step.Screen->Name = std::string("Screen ") + r.step;
      step.Screen->Surface = "screen";
      step.Screen->Identity.Method = "typed";
      // The step's id doubles as the screen's key, which keeps the three screens distinct.
      step.Screen->Identity.Key = r.step;
      f.step(step);
      f.attribution(r.step, r.file, "1F");
    }
    // The run has to end as passed: the command's default base is the commit of the newest passed
    // run.
    f.end("passed").write();
    testing::Ran ran = tandrel({"ingest", "--project", repo_, f.dir()});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }

  // Leaves src/admin.ts alone, so the admin journey must stay out of the reports. The spans are
  // then: first_ to middle_ one file, middle_ to head_ two, first_ to head_ three.
  void change() {
    Sh(repo_, "echo y >> src/cart.ts && git commit -qam one");
    middle_ = ShOut(repo_, "git rev-parse HEAD");
    // src/new.ts is untracked, so it needs git add -A; the -a of the commit before it takes in
    // tracked files only.
    Sh(repo_, "echo y >> src/é.ts && echo n > src/new.ts && git add -A && git commit -qm two");
    head_ = ShOut(repo_, "git rev-parse HEAD");
  }

  // middle_ and head_ stay empty until change() has run.
  std::string repo_, first_, middle_, head_;
};

// With no commit flags the base is the captured first_ and the target is HEAD. The journey's line
// break must come out as a backslash and an n in both forms, while é stays as it is.
TEST_F(AffectedCommandTest, PrintsTheCountsWithJourneysAndNewDarkFiles) {
  capture(first_);
  change();
  testing::Ran ran = tandrel({"affected", repo_});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "from " + first_.substr(0, 7) + " to " + head_.substr(0, 7) +
                         "\n"
                         "changed files:     3\n"
                         "affected journeys: 2\n"
                         "  - checkout\n"
                         "  - sign\\nin-é\n"
                         "new dark files:    1\n"
                         "  - src/new.ts\n");
  EXPECT_EQ(ran.err, "");

  ran = tandrel({"affected", "--json", "--project", repo_});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // src/é.ts sorts after src/new.ts because the order is by bytes and é starts with a byte above
  // the ASCII letters. The entries of affectedScreens are left open: this check stops at their
  // opening bracket and the next one starts at their closing one.
  EXPECT_TRUE(ran.out.starts_with("{\n  \"fromCommit\": \"" + first_ + "\",\n  \"toCommit\": \"" + head_ +
                                  "\",\n  \"changedFiles\": [\n    \"src/cart.ts\",\n    \"src/new.ts\",\n"
                                  "    \"src/é.ts\"\n  ],\n  \"affectedJourneys\": [\n    \"checkout\",\n"
                                  "    \"sign\\nin-é\"\n  ],\n  \"affectedScreens\": [\n"))
      << ran.out;
  EXPECT_TRUE(ran.out.ends_with("  ],\n  \"newDarkFiles\": [\n    \"src/new.ts\"\n  ]\n}\n")) << ran.out;
}

TEST_F(AffectedCommandTest, TheFlagsChooseTheCommitsAndTheFolder) {
  capture(first_);
  change();
  // This folder is not created, so the case that passes it succeeds only if --project is the one
  // used.
  const std::string elsewhere = tmp_ / "elsewhere";
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    int changed;
  };
  // The second case gives both base flags and expects 3 changed files, the count from first_; had
  // --since won, it would be 2.
  const Case cases[] = {
      {{"--since", middle_, repo_}, middle_.substr(0, 7) + " to " + head_.substr(0, 7), 2},
      {{"--from", first_, "--since", middle_, repo_}, first_.substr(0, 7) + " to " + head_.substr(0, 7), 3},
      {{"--to", middle_, repo_}, first_.substr(0, 7) + " to " + middle_.substr(0, 7), 1},
      // --project wins over the positional folder.
      {{"--project", repo_, elsewhere}, first_.substr(0, 7) + " to " + head_.substr(0, 7), 3},
      // Equal ends: no diff at all.
      {{"--from", head_, repo_}, head_.substr(0, 7) + " to " + head_.substr(0, 7), 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"affected"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    testing::Ran ran = tandrel(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(ran.out.starts_with("from " + c.first_line + "\nchanged files:     " +
                                    std::to_string(c.changed) + "\n"))
        << ran.out;
  }
}

// The run is stored, but its commit names nothing in the repository. That is reported as no base
// with zero counts and status 0, not as an error. change() is not called, so the target is first_.
TEST_F(AffectedCommandTest, NoCapturedCommitGivesNoneAndZeroCounts) {
  capture("unknown");
  testing::Ran ran = tandrel({"affected", "--project", repo_});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "from (none) to " + first_.substr(0, 7) +
                         "\nchanged files:     0\naffected journeys: 0\nnew dark files:    0\n");
}

TEST_F(AffectedCommandTest, RefusalsAndFailures) {
  const std::string never = tmp_ / "never";
  // A valid repository with a commit, so the refusal can come only from its never having been
  // captured.
  Sh(tmp_.Path(), "mkdir never && cd never && git init -q . && git commit -q --allow-empty -m never");
  testing::Ran ran = tandrel({"affected", never});
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.err.starts_with("tandrel affected: ")) << ran.err;
  EXPECT_EQ(ran.out, "");
  // Asking creates no store.
  EXPECT_FALSE(fs::exists(tmp_ / "data/projects"));

  // The capture comes after the check for data/projects, since ingesting a run creates the
  // project's store.
  capture(first_);
  change();
  const std::string leak = tmp_ / "leak";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // err: its start
  };
  // Help wins even when a folder is given. Of three positionals the second is the one named in the
  // error. For an unknown base the message shows the whole range, with HEAD already resolved to
  // its full hash.
  const Case cases[] = {
      {{"--help"}, 0, kAffectedUsage, ""},
      {{"-h", repo_}, 0, kAffectedUsage, ""},
      {{"--bogus", repo_}, 2, "", "tandrel affected: flag provided but not defined: -bogus\n\n" + kAffectedUsage},
      {{repo_, "b", "c"}, 2, "", "tandrel affected: unexpected argument \"b\"\n\n" + kAffectedUsage},
      {{"--from", "0123abc", repo_}, 1, "", "tandrel affected: git diff 0123abc.." + head_ + ": "},
      {{"--from=--output=" + leak, repo_}, 1, "", "tandrel affected: git diff --output=" + leak + ".."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"affected"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    ran = tandrel(args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_TRUE(ran.err.starts_with(c.err)) << ran.err;
  }
  EXPECT_FALSE(fs::exists(leak));
}

}  // namespace
}  // namespace tandrel::cli
